/*
 * Packs text into a 32-bit code and back through Mac OS Roman.
 */
#include "bytes/FourCC.h"

#include "bytes/MacRoman.h"

namespace tamsel {

FourCC::FourCC(std::string_view text) {
    Bytes b = MacRoman::bytes(text);
    // Added whatever the length, so even empty text has four bytes; "ab" gives 0x61622020.
    b.insert(b.end(), 4, 0x20);
    value = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
            std::uint32_t{b[3]};
}

std::string FourCC::description() const {
    auto b = bytes();
    return MacRoman::string(b);
}

} // namespace tamsel
