/*
 * Makes fading tones as unsigned 8-bit samples and wraps such samples in a sound resource; the two
 * steps share no state, so both must be given the same rate.
 */
#include "samples/SoundBuilder.h"

#include "bytes/ByteWriter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tamsel::SoundBuilder {

Bytes build(ByteSpan samples, double rate) {
    ByteWriter w;
    w.u16(1);          // format 1
    w.u16(1);          // one modifier:
    w.u16(5);          //   sampled sound synthesizer
    w.u32(0x00000080); //   initialisation options
    w.u16(1);          // one command:
    w.u16(0x8051);     //   buffer command, parameter 2 is an offset
    w.u16(0);
    // The fields up to here take 2+2+2+4+2+2+2+4 = 20 bytes; adding a modifier or command moves
    // the header and this offset.
    w.u32(20);
    // Standard sound header.
    w.u32(0);
    w.u32(static_cast<std::uint32_t>(samples.size()));
    // The rate is stored as 16.16 fixed point: 22,050 becomes 1,445,068,800.
    w.u32(static_cast<std::uint32_t>(std::llround(rate * 65536)));
    w.u32(0);
    w.u32(0);
    w.u8(0);  // encode: standard
    w.u8(60); // base frequency: middle C
    w.append(samples);
    return std::move(w).take();
}

Bytes chime(const std::vector<double>& frequencies, double seconds, double rate) {
    const auto n = static_cast<std::int64_t>(seconds * rate);
    Bytes out;
    if (n <= 0) return out;
    out.reserve(frequencies.size() * static_cast<std::size_t>(n));
    const double pi = std::numbers::pi;
    for (double f : frequencies)
        for (std::int64_t j = 0; j < n; ++j) {
            const double t = static_cast<double>(j) / rate;
            // The fade restarts at 1 for each note.
            const double fade = 1 - static_cast<double>(j) / static_cast<double>(n);
            // The swing is at most 0.75 * 110 = 82.5 around the midpoint 128, so the clamp is only
            // a guard.
            double v =
                (0.6 * std::sin(2 * pi * f * t) + 0.15 * std::sin(4 * pi * f * t)) * fade * 110 +
                128;
            out.push_back(static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)));
        }
    return out;
}

} // namespace tamsel::SoundBuilder
