#pragma once

#include "bytes/Bytes.h"

#include <cstdint>

// Apple Data Compression, the LZ77 variant of Disk Copy 6 and UDIF chunks.
namespace tamsel::ADC {

// Expands packed bytes towards `capacity` bytes. Never fails: it stops, returning what it
// produced so far, when the input ends (a cut-off operation is dropped whole) or a copy
// refers back before the start. The capacity is tested only between operations, so the
// output may run past it by up to one operation (127 literal or 66 copied bytes); the
// caller judges the length. A capacity of 0 or less gives an empty output.
Bytes expand(ByteSpan packed, std::int64_t capacity);

} // namespace tamsel::ADC
