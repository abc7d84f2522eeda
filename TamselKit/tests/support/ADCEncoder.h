#pragma once

// A small ADC compressor for building test images: literal runs, short copies and long
// copies, chosen greedily from the last occurrence of each three-byte sequence.

#include "bytes/Bytes.h"

namespace tamsel::testing {

Bytes adcEncode(ByteSpan input);

} // namespace tamsel::testing
