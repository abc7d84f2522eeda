#pragma once

#include "bytes/Bytes.h"
#include "bytes/FourCC.h"

#include <array>
#include <cstdint>

namespace tamsel {

// The classic Finder information of a file (32 bytes on disk, big-endian).
struct FinderInfo {
    FourCC type;
    FourCC creator;
    std::uint16_t flags = 0;
    std::int16_t vertical = 0;
    std::int16_t horizontal = 0;
    std::int16_t folder = 0;
    std::array<std::uint8_t, 16> extended{};

    // `extended` is zero-padded or cut to 16 bytes.
    static FinderInfo make(FourCC type, FourCC creator, std::uint16_t flags = 0,
                           std::int16_t vertical = 0, std::int16_t horizontal = 0,
                           std::int16_t folder = 0, ByteSpan extended = {});
    // From the on-disk form; shorter input reads as zeros, bytes past 32 are ignored.
    static FinderInfo fromBytes(ByteSpan bytes);

    // Type, creator and flags (bits 0 and 8 cleared), then 22 zero bytes.
    std::array<std::uint8_t, 32> bytes() const;

    bool isInvisible() const { return flags & 0x4000; }
    bool hasCustomIcon() const { return flags & 0x0400; }

    bool operator==(const FinderInfo&) const = default;
};

// Flags as written into any output: the initialised and on-desktop bits cleared.
inline constexpr std::uint16_t writtenFlagsMask = 0xFEFE;

} // namespace tamsel
