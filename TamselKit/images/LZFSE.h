#pragma once

#include "bytes/Bytes.h"

#include <cstddef>
#include <optional>
#include <span>

// LZFSE: a sequence of blocks, each stored ("bvx-"), LZVN-coded ("bvxn") or FSE-coded with
// its header plain ("bvx1") or packed ("bvx2"), ended by "bvx$". Matches may reach back
// into earlier blocks.
namespace tamsel::LZFSE {

// Decodes a stream into `destination` and returns the number of bytes written: the whole
// stream, or destination.size() when the stream holds more (its first bytes are kept).
// Nothing when the stream is damaged, ends early or lacks its end marker. Every length,
// count, state and distance is checked before use: no read or write leaves the two spans.
std::optional<std::size_t> decode(ByteSpan source, std::span<std::uint8_t> destination);

} // namespace tamsel::LZFSE
