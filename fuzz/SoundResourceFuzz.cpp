#include "bytes/DiskError.h"
#include "media/SoundResource.h"
#include "media/WAV.h"

#include <cstdint>

namespace {

void check(const tamsel::ClassicSound& sound) {
    if (sound.channels < 1 || sound.channels > tamsel::ClassicSound::maxChannels ||
        (sound.bitsPerSample != 8 && sound.bitsPerSample != 16) || sound.samples.empty() ||
        sound.samples.size() > 64 * 1024 * 1024 || !(sound.sampleRate >= 1))
        __builtin_trap();
    // Every decoded sound has a WAV form of exactly its samples plus the header.
    tamsel::Bytes wav = tamsel::WAV::encode(sound);
    if (wav.size() != 44 + sound.samples.size() + sound.samples.size() % 2) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tamsel::ByteSpan input(data, size);
    try {
        check(tamsel::SoundResource::decode(input));
    } catch (const tamsel::DiskError&) {
    }
    // The same bytes as a whole resource fork.
    for (const auto& named : tamsel::SoundResource::sounds(input)) {
        if (named.sound.has_value() == named.problem.has_value()) __builtin_trap();
        if (named.sound) check(*named.sound);
    }
    return 0;
}
