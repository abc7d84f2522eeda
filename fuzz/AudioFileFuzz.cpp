// Reads random bytes as a WAVE, AIFF or AIFF-C file, as the preview's sound output does.
#include "windows/preview/AudioFile.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto pcm = tamsel::AudioFile::read(tamsel::ByteSpan(data, size));
    if (!pcm) return 0;
    // What is read is whole frames within the limits, and never much more than was given
    // (24-bit samples widen to 32).
    if (pcm->channels < 1 || pcm->channels > tamsel::AudioFile::maxChannels) __builtin_trap();
    if (pcm->sampleRate < 1 || pcm->sampleRate > tamsel::AudioFile::maxSampleRate) __builtin_trap();
    const std::size_t frame = std::size_t(pcm->bytesPerSample()) * std::size_t(pcm->channels);
    if (pcm->samples.size() % frame != 0) __builtin_trap();
    if (pcm->samples.size() > size * 2) __builtin_trap();
    return 0;
}
