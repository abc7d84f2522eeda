#pragma once

#include "bytes/Bytes.h"

#include <cstdint>
#include <optional>

namespace tamsel::AudioFile {

// How the samples of a decoded file are held, ready for an audio sink: interleaved frames,
// little-endian, 8-bit unsigned (128 is silence), 16- and 32-bit signed, or 32-bit float.
enum class SampleFormat { uint8, int16, int32, float32 };

struct Pcm {
    int sampleRate = 0;
    int channels = 0;
    SampleFormat format = SampleFormat::int16;
    Bytes samples; // whole frames only

    int bytesPerSample() const;
    std::int64_t frames() const;
    double duration() const; // seconds
};

// Limits a sound file must keep to; anything else is refused rather than guessed at.
inline constexpr int maxChannels = 8;
inline constexpr int maxSampleRate = 768000;

// The samples of a RIFF WAVE file (PCM or float, plain or extensible) or of an AIFF or
// AIFF-C file whose samples are not compressed ('NONE', 'twos', 'sowt'). Every chunk must
// lie inside `file`. None for anything else: compressed AIFF-C (MACE, IMA 4:1), a damaged
// or truncated file, or a format outside the limits above. Never throws.
std::optional<Pcm> read(ByteSpan file);

} // namespace tamsel::AudioFile
