/*
 * Converts Finder information between fields and bytes, but not symmetrically: fromBytes() keeps
 * all 32 bytes, while bytes() drops position, folder and extended data, so a round trip loses
 * them.
 */
#include "volumes/FinderInfo.h"

#include "bytes/ByteReader.h"

#include <algorithm>

namespace tamsel {

FinderInfo FinderInfo::make(FourCC type, FourCC creator, std::uint16_t flags, std::int16_t vertical,
                            std::int16_t horizontal, std::int16_t folder, ByteSpan extended) {
    FinderInfo info{type, creator, flags, vertical, horizontal, folder, {}};
    std::copy_n(extended.begin(), std::min<std::size_t>(extended.size(), 16),
                info.extended.begin());
    return info;
}

FinderInfo FinderInfo::fromBytes(ByteSpan input) {
    // Padding first keeps the fixed offsets below in range: a 10-byte input yields type, creator
    // and flags, with zeros after.
    Bytes padded(32, 0);
    std::copy_n(input.begin(), std::min<std::size_t>(input.size(), 32), padded.begin());
    ByteReader r(std::move(padded));
    FinderInfo info;
    info.type = FourCC(r.u32(0));
    info.creator = FourCC(r.u32(4));
    info.flags = r.u16(8);
    info.vertical = r.i16(10);
    info.horizontal = r.i16(12);
    info.folder = r.i16(14);
    // Copied from the reader because padded was moved into it.
    std::copy_n(r.bytes().begin() + 16, 16, info.extended.begin());
    return info;
}

std::array<std::uint8_t, 32> FinderInfo::bytes() const {
    std::array<std::uint8_t, 32> out{};
    auto t = type.bytes(), c = creator.bytes();
    std::copy(t.begin(), t.end(), out.begin());
    std::copy(c.begin(), c.end(), out.begin() + 4);
    // For example, flags 0x4101 become 0x4000, written as 0x40 then 0x00; the invisible bit
    // survives.
    std::uint16_t f = flags & writtenFlagsMask;
    out[8] = static_cast<std::uint8_t>(f >> 8);
    out[9] = static_cast<std::uint8_t>(f);
    return out;
}

} // namespace tamsel
