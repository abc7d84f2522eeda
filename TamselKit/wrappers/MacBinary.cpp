/*
 * Reads and writes MacBinary files: a 128-byte header, then the data fork, then the resource fork,
 * each fork padded to a multiple of 128. Decoding takes names, lengths and dates from header(),
 * then applies a stricter size test of its own before copying the forks. Encoding builds the
 * header first and appends the forks. The offsets read in header() must match the order of writes
 * in encodeHeader(), and both use the same checksum.
 */
#include "wrappers/MacBinary.h"

#include "bytes/ByteReader.h"
#include "bytes/ByteWriter.h"
#include "bytes/MacRoman.h"

#include <algorithm>
#include <array>

namespace tamsel::MacBinary {

namespace {

constexpr std::int64_t headerSize = 128;

// Entry i is the checksum of the single byte i, built once on the first call. For i = 1, seven
// shifts bring 0x0100 to 0x8000 and the eighth carries the bit out, leaving 0x1021.
const std::array<std::uint16_t, 256>& crcTable() {
    static const auto table = [] {
        std::array<std::uint16_t, 256> t{};
        for (unsigned i = 0; i < 256; ++i) {
            std::uint16_t r = static_cast<std::uint16_t>(i << 8);
            for (int bit = 0; bit < 8; ++bit)
                r = (r & 0x8000) ? static_cast<std::uint16_t>((r << 1) ^ 0x1021)
                                 : static_cast<std::uint16_t>(r << 1);
            t[i] = r;
        }
        return t;
    }();
    return table;
}

// Gives 0 for 0, 128 for 1 to 128, and 256 for 129.
std::int64_t roundUp128(std::int64_t n) {
    return (n + 127) / 128 * 128;
}

} // namespace

std::uint16_t crc(ByteSpan bytes, std::uint16_t running) {
    const auto& table = crcTable();
    for (std::uint8_t b : bytes)
        running = static_cast<std::uint16_t>((running << 8) ^ table[((running >> 8) ^ b) & 0xFF]);
    return running;
}

std::uint16_t crc(ByteSpan bytes) {
    return crc(bytes, 0);
}

std::optional<Header> header(ByteSpan input) {
    if (input.size() < headerSize) return std::nullopt;
    ByteReader r(input.first(headerSize));
    const auto& b = r.bytes();
    std::uint8_t nameLength = b[1];
    if (b[0] != 0 || b[74] != 0 || b[82] != 0 || nameLength < 1 || nameLength > 63)
        return std::nullopt;

    // The checksum covers bytes 0 to 123 and is stored big-endian right behind them.
    std::uint16_t computed = crc(ByteSpan(b).first(124));
    std::uint16_t stored = r.u16(124);
    // A header whose bytes 99 to 125 are all zero has no checksum to compare, so it passes on the
    // field tests above alone.
    bool macBinaryOne = std::all_of(b.begin() + 99, b.begin() + 126, [](auto x) { return x == 0; });
    if (!macBinaryOne && computed != stored) return std::nullopt;

    Header h;
    h.dataLength = r.u32(83);
    h.resourceLength = r.u32(87);
    auto size = static_cast<std::int64_t>(input.size());
    // Up to 254 bytes may be missing, twice the longest padding of 127: forks of 1000 and 500
    // bytes need 1374 bytes of input, not 1628. Exactly 128 bytes pass whatever the lengths say,
    // so a header can be read on its own.
    if (size != headerSize && size + 254 < headerSize + h.dataLength + h.resourceLength)
        return std::nullopt;

    // The two halves of the Finder flags lie apart: the high byte at 73, the low byte at 101.
    std::uint16_t flags = static_cast<std::uint16_t>(b[73] << 8);
    if (computed == stored) flags |= b[101];
    h.finder = FinderInfo::make(FourCC(r.u32(65)), FourCC(r.u32(69)), flags, r.i16(75), r.i16(77),
                                r.i16(79));
    h.name = MacRoman::string(r.view(2, nameLength));
    h.created = MacDate::date(r.u32(91));
    h.modified = MacDate::date(r.u32(95));
    return h;
}

std::optional<MacFile> decode(ByteSpan input) {
    auto h = header(input);
    if (!h) return std::nullopt;
    auto size = static_cast<std::int64_t>(input.size());
    // The resource fork starts on a 128-byte boundary: a data fork of 300 bytes fills 384, which
    // puts the resource fork at 512. header() tolerates short input, so the test below is what
    // keeps both subspans within it.
    std::int64_t resourceStart = headerSize + roundUp128(h->dataLength);
    // An empty resource fork needs no room: writers often leave the last padding out.
    if (size < headerSize + h->dataLength ||
        (h->resourceLength > 0 && size < resourceStart + h->resourceLength))
        return std::nullopt;
    MacFile file;
    file.name = h->name;
    auto data = input.subspan(headerSize, static_cast<std::size_t>(h->dataLength));
    file.data.assign(data.begin(), data.end());
    if (h->resourceLength > 0) {
        auto resource = input.subspan(static_cast<std::size_t>(resourceStart),
                                      static_cast<std::size_t>(h->resourceLength));
        file.resource.assign(resource.begin(), resource.end());
    }
    file.finder = h->finder;
    file.created = h->created;
    file.modified = h->modified;
    return file;
}

Bytes encode(const MacFile& file) {
    Bytes out = encodeHeader(file, static_cast<std::int64_t>(file.data.size()),
                             static_cast<std::int64_t>(file.resource.size()));
    ByteWriter w;
    w.append(out);
    w.append(file.data);
    w.pad(128);
    w.append(file.resource);
    w.pad(128);
    return std::move(w).take();
}

Bytes encodeHeader(const MacFile& file, std::int64_t dataLength, std::int64_t resourceLength) {
    // An empty name would make the header unreadable.
    Bytes name = MacRoman::bytes(file.name.empty() ? std::string("Untitled") : file.name);
    // The limit counts Mac Roman bytes, so the cut comes after the conversion.
    if (name.size() > 63) name.resize(63);

    std::uint16_t flags = file.finder.flags & writtenFlagsMask;
    ByteWriter w;
    w.u8(0);
    w.u8(static_cast<std::uint8_t>(name.size()));
    w.append(name);
    // Fills the name field to 63 bytes so that the type lands at offset 65; "Untitled" takes 55
    // zeros.
    w.zeros(63 - static_cast<std::int64_t>(name.size()));
    w.u32(file.finder.type.value);
    w.u32(file.finder.creator.value);
    w.u8(static_cast<std::uint8_t>(flags >> 8));
    w.u8(0);
    w.u16(static_cast<std::uint16_t>(file.finder.vertical));
    w.u16(static_cast<std::uint16_t>(file.finder.horizontal));
    w.u16(static_cast<std::uint16_t>(file.finder.folder));
    w.u8(0); // protected
    w.u8(0);
    w.u32(static_cast<std::uint32_t>(dataLength));
    w.u32(static_cast<std::uint32_t>(resourceLength));
    w.u32(MacDate::seconds(file.created));
    w.u32(MacDate::seconds(file.modified));
    w.u16(0); // Get Info comment length
    w.u8(static_cast<std::uint8_t>(flags));
    w.u32(FourCC("mBIN").value);
    w.u8(0);                       // script of the name
    w.u8(file.finder.extended[8]); // extended Finder flags
    w.zeros(8);
    w.u32(0); // total length when packed
    w.u16(0); // secondary header length
    w.u8(130);
    w.u8(129);
    // Exactly 124 bytes have been written here. A field added or resized above would move the
    // checksum and change what it covers.
    w.u16(crc(w.bytes()));
    w.zeros(2);
    return std::move(w).take();
}

} // namespace tamsel::MacBinary
