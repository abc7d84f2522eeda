/*
 * Writes a `ClassicSound` as a WAVE file: a 44-byte header, then the samples unchanged. `encode`
 * first asks `fitsHeader`, and the narrowing casts and 32-bit sums after it rely on those limits.
 */
#include "media/WAV.h"

#include "bytes/ByteWriter.h"
#include "bytes/DiskError.h"

#include <cmath>
#include <cstdint>

namespace tamsel::WAV {

namespace {

constexpr double most32 = 4294967295.0;

// Whether every field of the header can hold what it describes; decoded sounds always
// pass, so only hand-made ones are refused.
bool fitsHeader(const ClassicSound& sound) {
    if (sound.channels < 1 || sound.channels > ClassicSound::maxChannels) return false;
    if (sound.bitsPerSample != 8 && sound.bitsPerSample != 16) return false;
    double rate = std::round(sound.sampleRate);
    int blockAlign = sound.channels * sound.bitsPerSample / 8;
    // Tested before any cast, as turning NaN, an infinity or a value out of range into an integer
    // is undefined.
    if (!std::isfinite(rate) || rate < 0 || rate * blockAlign > most32) return false;
    // 37 is the 36 header bytes counted by the RIFF size plus a possible pad byte, so that sum
    // cannot wrap.
    return static_cast<double>(sound.samples.size()) <= most32 - 37;
}

} // namespace

Bytes encode(const ClassicSound& sound) {
    if (!fitsHeader(sound))
        throw DiskError::unsupported("This sound can’t be written as a WAV file.");
    const auto n = static_cast<std::uint32_t>(sound.samples.size());
    // Chunks are padded to even length: 5 sample bytes give a RIFF size of 42, a data size of 5
    // and a file of 50 bytes.
    const std::uint32_t pad = n % 2;
    const auto rate = static_cast<std::uint32_t>(std::round(sound.sampleRate));
    const auto blockAlign = static_cast<std::uint16_t>(sound.channels * sound.bitsPerSample / 8);

    ByteWriter w;
    w.append(Bytes{'R', 'I', 'F', 'F'});
    w.u32le(36 + n + pad);
    w.append(Bytes{'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    w.u32le(16);
    w.u16le(1);
    w.u16le(static_cast<std::uint16_t>(sound.channels));
    w.u32le(rate);
    w.u32le(rate * blockAlign);
    w.u16le(blockAlign);
    w.u16le(static_cast<std::uint16_t>(sound.bitsPerSample));
    w.append(Bytes{'d', 'a', 't', 'a'});
    w.u32le(n);
    Bytes out = std::move(w).take();
    out.reserve(out.size() + n + pad);
    out.insert(out.end(), sound.samples.begin(), sound.samples.end());
    if (pad) out.push_back(0);
    return out;
}

} // namespace tamsel::WAV
