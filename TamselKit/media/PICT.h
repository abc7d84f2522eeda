#pragma once

#include "bytes/Bytes.h"
#include "bytes/FourCC.h"
#include "media/Bitmap.h"

#include <cstdint>
#include <optional>

// QuickDraw pictures, versions 1 and 2. The decoder paints the pixel images a picture holds
// onto a white canvas the size of its frame, keeps the first embedded JPEG, and counts the
// line, shape and text opcodes it steps over (callers use the counts to tell drawings from
// bitmaps). Lines, shapes and text are not drawn.
namespace tamsel::PICT {

// The most pixels a frame holds.
inline constexpr std::int64_t maxPixels = 64'000'000;

struct Result {
    Bitmap bitmap;
    std::int64_t bitmapsDrawn = 0; // 1 when the bitmap is an embedded JPEG
    std::int64_t drawingOps = 0;
    int version = 0; // 1 or 2
    // The bitmap's size had it not been drawn within decode's `mostPixels`: the frame's, or
    // an embedded JPEG's own. Larger than the bitmap's when it was drawn smaller.
    std::int64_t fullWidth = 0, fullHeight = 0;
};

// Where the picture starts: 512 (behind a PICT file header) or 0, or nothing.
std::optional<std::int64_t> pictureStart(ByteSpan bytes);
// True for type 'PICT' whatever the bytes, else when a picture is found.
bool looksLike(ByteSpan bytes, std::optional<FourCC> type);
// Whether the bytes hold a whole PICT opening where a file has one, behind the 512-byte
// file header or at the start: the version opcode, and before it a frame that decode()
// accepts. A file that passes is a PICT whatever its name or other tests say.
bool isPicture(ByteSpan bytes);

// Throws DiskError: unsupported when there is no picture, corrupt("PICT frame") for a frame
// outside 1…16,384 a side or over 64,000,000 pixels. Damage inside the opcodes ends the walk
// quietly with what was drawn so far.
// The canvas holds at most `mostPixels` pixels: a larger frame is drawn scaled down by one
// factor each way, every canvas pixel taking the colour at the point of the picture under its
// centre (as sampling the whole picture would), and an embedded JPEG is decoded at the
// largest of the JPEG decoder's scales that fits. Drawing costs what lands on the canvas, so
// a smaller canvas is quicker.
Result decode(ByteSpan bytes, std::int64_t mostPixels = maxPixels);

// A version 2 PICT file (512-byte header included) holding one 32-bit direct pixel map.
// Width at most 16,383 and height at most 65,535.
Bytes encodeDirect(const Bitmap& bitmap);
// A version 1 picture (no file header) holding one packed 1-bit image: `height` rows of
// `rowBytes` bytes, 1 = black, most significant bit first.
Bytes encodeBits(int width, int height, ByteSpan bits, int rowBytes);

} // namespace tamsel::PICT
