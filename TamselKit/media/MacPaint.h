#pragma once

#include "bytes/Bytes.h"
#include "bytes/FourCC.h"
#include "media/Bitmap.h"

#include <cstdint>
#include <optional>

// MacPaint documents: one-bit 576 x 720 pictures, a 512-byte header and then 720 rows of
// 72 bytes, each packed with PackBits. Files may still sit behind a MacBinary header.
namespace tamsel::MacPaint {

inline constexpr int width = 576;
inline constexpr int height = 720;
inline constexpr int rowBytes = 72;
inline constexpr std::int64_t pictureBytes = rowBytes * height; // 51,840

// Whether the bytes are a MacPaint document: always for type 'PNTG', otherwise when the
// version is 0 to 3 and the packed data unpacks to exactly 720 rows of 72 bytes (no run
// reaching past the picture) without running past the file, from packed bytes that are not
// all zero (zeros are a blank disk, not a picture). Never throws.
bool looksLike(ByteSpan bytes, std::optional<FourCC> type = std::nullopt);

// The 51,840 unpacked bytes, rows of 72, most significant bit leftmost, 1 black. A
// picture that breaks off after its first half ends in white rows. Throws
// DiskError::truncated when nothing follows the header, corrupt when less than half the
// picture unpacks.
Bytes decodeBits(ByteSpan bytes);

// The picture as an opaque black-and-white bitmap; throws what decodeBits throws.
Bitmap decode(ByteSpan bytes);

// A version 2 document of the picture. `bits` must hold 51,840 bytes; missing bytes
// are taken as white and extra ones ignored.
Bytes encode(ByteSpan bits);

} // namespace tamsel::MacPaint
