#pragma once

#include "bytes/Bytes.h"

#include <vector>

// Simple `snd ` resources and tones for sample and test files.
namespace tamsel::SoundBuilder {

// A format 1 `snd ` resource: one sampled-sound modifier, one buffer command pointing at
// a standard sound header at offset 20, then the unsigned 8-bit samples. The caller keeps
// fewer than 2^32 samples and rate * 65536 within 32 bits.
Bytes build(ByteSpan samples, double rate);

// Unsigned 8-bit samples of one fading note per frequency, each `seconds` long.
Bytes chime(const std::vector<double>& frequencies, double seconds, double rate);

} // namespace tamsel::SoundBuilder
