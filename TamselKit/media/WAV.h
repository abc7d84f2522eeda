#pragma once

#include "bytes/Bytes.h"
#include "media/SoundResource.h"

// Canonical RIFF WAVE output of decoded classic sounds.
namespace tamsel::WAV {

// A PCM WAVE file: one "fmt " and one "data" chunk, the samples as they are held (8-bit
// unsigned, 16-bit signed little-endian, as WAVE wants them), the rate rounded. Every
// sound that SoundResource decodes fits; a sound made by hand whose channels, sample size
// or rate the header's fields cannot hold throws DiskError::unsupported rather than
// writing a file that misdescribes its samples.
Bytes encode(const ClassicSound& sound);

} // namespace tamsel::WAV
