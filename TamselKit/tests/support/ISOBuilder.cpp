/*
 * Lays out ISO 9660 structures byte by byte in a zero-filled image held in memory. Descriptors,
 * terminators and directories are each assembled in a buffer of their own and then go through put,
 * which extends the image when they reach past its end. ISORecord::bytes serves both the entries
 * of a directory and the root record inside a descriptor. Callers place each structure by sector
 * number, and where two overlap the later call wins.
 */
#include "support/ISOBuilder.h"

#include "bytes/Unicode.h"

#include <algorithm>
#include <stdexcept>

namespace tamsel::testing {

namespace {
constexpr std::int64_t block = 2048;

// Stores the value twice, little-endian in the first four bytes and big-endian in the next four,
// as ISO 9660 wants: 2048 becomes 00 08 00 00 00 00 08 00.
void both32(Bytes& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        out[at + 7 - i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

void both16(Bytes& out, std::size_t at, std::uint16_t v) {
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
    out[at + 2] = static_cast<std::uint8_t>(v >> 8);
    out[at + 3] = static_cast<std::uint8_t>(v);
}
} // namespace

Bytes ascii(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes ucs2(const std::string& utf8) {
    Bytes out;
    auto unit = [&](char32_t u) {
        out.push_back(static_cast<std::uint8_t>(u >> 8));
        out.push_back(static_cast<std::uint8_t>(u));
    };
    for (char32_t c : unicode::decodeUtf8(utf8)) {
        if (c >= 0x10000) {
            // Above U+FFFF a character takes a surrogate pair: U+1F600 leaves 0xF600 after the
            // subtraction, which gives D83D and DE00.
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
    }
    return out;
}

ISORecord ISORecord::file(const std::string& id, std::uint32_t lba, std::uint32_t length,
                          std::uint8_t flags) {
    return {ascii(id), lba, length, flags, isoDefaultDate};
}

ISORecord ISORecord::folder(const std::string& id, std::uint32_t lba, std::uint32_t length) {
    return {ascii(id), lba, length, 0x02, isoDefaultDate};
}

Bytes ISORecord::bytes() const {
    // The pad byte keeps the record's length even: a one-byte identifier gives 34, an eight-byte
    // one 42. The length must fit the single byte at offset 0, so the longest identifier accepted
    // is 221 bytes.
    std::size_t size = 33 + identifier.size() + (identifier.size() % 2 == 0 ? 1 : 0);
    if (size > 255) throw std::invalid_argument("identifier too long");
    Bytes out(size, 0);
    out[0] = static_cast<std::uint8_t>(size);
    both32(out, 2, lba);
    both32(out, 10, length);
    for (std::size_t i = 0; i < 7; ++i)
        out[18 + i] = date[i];
    out[25] = flags;
    both16(out, 28, 1);
    out[32] = static_cast<std::uint8_t>(identifier.size());
    std::copy(identifier.begin(), identifier.end(), out.begin() + 33);
    return out;
}

ISOBuilder::ISOBuilder(std::uint32_t sectors) : image_(sectors * block, 0) {}

void ISOBuilder::put(std::int64_t offset, const Bytes& bytes) {
    if (offset + static_cast<std::int64_t>(bytes.size()) > static_cast<std::int64_t>(image_.size()))
        image_.resize(static_cast<std::size_t>(offset) + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), image_.begin() + offset);
}

void ISOBuilder::put16le(std::int64_t offset, std::uint16_t value) {
    put(offset, Bytes{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)});
}

void ISOBuilder::descriptor(std::uint32_t sector, std::uint8_t type, const Bytes& volumeId,
                            std::uint32_t rootLba, std::uint32_t rootLength,
                            std::array<std::uint8_t, 3> escapes) {
    Bytes d(block, 0);
    d[0] = type;
    std::copy_n("CD001", 5, d.begin() + 1);
    d[6] = 1;
    bool joliet = type == 2 && escapes[0] == 0x25;
    // A Joliet space is the pair 00 20, hence the zeros at even offsets.
    for (std::size_t i = 0; i < 32; ++i) // padded with spaces in either character set
        d[40 + i] = joliet && i % 2 == 0 ? 0 : ' ';
    std::copy_n(volumeId.begin(), std::min<std::size_t>(volumeId.size(), 32), d.begin() + 40);
    // The volume size is taken from the image as it stands now; if the image grows later, this
    // figure stays as it was.
    both32(d, 80, static_cast<std::uint32_t>(image_.size() / block));
    std::copy(escapes.begin(), escapes.end(), d.begin() + 88);
    both16(d, 120, 1);
    both16(d, 124, 1);
    both16(d, 128, static_cast<std::uint16_t>(block));
    // The one-byte identifier makes this record exactly the 34 bytes that a descriptor reserves
    // for the root.
    Bytes root = ISORecord{{0}, rootLba, rootLength, 0x02, isoDefaultDate}.bytes();
    std::copy(root.begin(), root.end(), d.begin() + 156);
    // Sixteen '0' digits followed by a zero byte mean a date not given. The first of the four is
    // then overwritten with a real one.
    for (std::size_t at : {813u, 830u, 847u, 864u}) {
        std::fill_n(d.begin() + at, 16, '0');
    }
    std::copy_n("1999123123595800", 16, d.begin() + 813);
    d[881] = 1;
    put(sector * block, d);
}

void ISOBuilder::terminator(std::uint32_t sector) {
    Bytes d(block, 0);
    d[0] = 255;
    std::copy_n("CD001", 5, d.begin() + 1);
    d[6] = 1;
    put(sector * block, d);
}

std::uint32_t ISOBuilder::directory(std::uint32_t lba, std::uint32_t parentLba,
                                    const std::vector<ISORecord>& records, std::uint32_t blocks) {
    std::uint32_t length = blocks * block;
    std::vector<ISORecord> all{{{0}, lba, length, 0x02, isoDefaultDate},
                               {{1}, parentLba, block, 0x02, isoDefaultDate}};
    all.insert(all.end(), records.begin(), records.end());
    Bytes data(length, 0);
    std::size_t pos = 0;
    for (const ISORecord& r : all) {
        Bytes b = r.bytes();
        // A record may not cross a block boundary: at position 2030 a record of 42 bytes moves to
        // 2048. The bytes skipped stay zero, and a zero length byte tells a reader to go on to the
        // next block.
        if (pos % block + b.size() > block) pos = (pos / block + 1) * block;
        if (pos + b.size() > data.size()) throw std::invalid_argument("directory too small");
        std::copy(b.begin(), b.end(), data.begin() + static_cast<std::ptrdiff_t>(pos));
        pos += b.size();
    }
    put(lba * block, data);
    return length;
}

} // namespace tamsel::testing
