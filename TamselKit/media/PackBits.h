#pragma once

#include "bytes/Bytes.h"

#include <cstdint>

// Apple's PackBits run-length codec, as MacPaint bodies and packed PICT rows use it.
// Decoding never fails: input that runs out or is damaged only gives shorter output, and
// callers compare the length with what they need.
namespace tamsel::PackBits {

struct Expanded {
    Bytes bytes;
    std::int64_t used = 0; // input bytes consumed from `from` on
};

// Decodes byte-wise from `from` until `count` bytes come out or the input ends; a run
// that overshoots is cut to `count`. `count` must not be negative.
Expanded expand(ByteSpan input, std::int64_t from, std::int64_t count);

// Decodes the whole input in 16-bit units (packed 16-bit pixel rows); at most `count`
// bytes. `count` must not be negative.
Bytes expandWords(ByteSpan input, std::int64_t count);

// Encodes bytes; runs of three or more become repeats, everything else literals of at
// most 128 bytes. The result expands back to the input.
Bytes pack(ByteSpan input);

} // namespace tamsel::PackBits
