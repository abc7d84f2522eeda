#pragma once

#include "bytes/Bytes.h"
#include "volumes/MacFile.h"

#include <optional>

namespace tamsel::BinHex {

// Whether the bytes look like BinHex 4.0 text. Reads at most the first 8192 bytes; never
// throws.
bool detect(ByteSpan bytes);

// The file inside BinHex text, or nothing when detect() says no. Throws
// DiskError::unsupported with the whole message when the text is BinHex but damaged or cut
// short. Only as much of the run-length layer is expanded as the header declares, so a
// small file cannot make the decoder allocate more than its forks. Dates are not carried.
std::optional<MacFile> decode(ByteSpan bytes);

// BinHex 4.0 text with line feeds. A file without a name is written as "Untitled"; names are
// cut to 63 Mac OS Roman bytes and each fork must be shorter than 4 GiB.
Bytes encode(const MacFile& file);

} // namespace tamsel::BinHex
