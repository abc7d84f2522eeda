#include "samples/WordPerfectBuilder.h"

#include "bytes/ByteWriter.h"
#include "bytes/DiskError.h"
#include "bytes/Unicode.h"

#include <limits>

namespace tamsel::WordPerfectBuilder {

namespace {

Bytes ascii(const std::string& text, bool wp6) {
    Bytes out;
    for (char32_t c : unicode::decodeUtf8(text)) {
        std::uint8_t b = c >= 32 && c <= 127 ? static_cast<std::uint8_t>(c) : '?';
        if (wp6 && b == ' ') b = 0x80; // the version 6 space
        out.push_back(b);
    }
    return out;
}

// The 16-byte prefix of versions 5 and 6.
void prefix(ByteWriter& w, std::uint32_t documentOffset, std::uint8_t major, std::uint8_t minor) {
    w.u8(0xFF);
    w.u8('W');
    w.u8('P');
    w.u8('C');
    w.u32le(documentOffset);
    w.u8(1);    // product type
    w.u8(0x0A); // file type: document
    w.u8(major);
    w.u8(minor);
    w.zeros(4);
}

void putLE32(ByteWriter& w, std::uint32_t v, std::int64_t at) {
    for (int i = 0; i < 4; ++i) w.put8(static_cast<std::uint8_t>(v >> (8 * i)), at + i);
}

} // namespace

Bytes build(Version version, const std::string& title, const std::vector<std::string>& paragraphs) {
    const bool wp6 = version == Version::wp6;
    const Bytes heading = ascii(title, wp6);
    std::vector<Bytes> body;
    body.reserve(paragraphs.size());
    for (const auto& p : paragraphs) body.push_back(ascii(p, wp6));

    if (wp6) {
        std::uint64_t total = 48 + 6 + heading.size() + 2;
        for (const auto& b : body) total += b.size() + 2;
        if (total > std::numeric_limits<std::uint32_t>::max())
            throw DiskError::unsupported("A WordPerfect 6 document must be smaller than 4 GB.");
    }

    ByteWriter w;
    std::uint8_t lineEnd = 0x0A;
    switch (version) {
    case Version::wp42:
        w.u8(0x9D); // bold on
        w.append(heading);
        w.u8(0x9C); // bold off
        break;
    case Version::wp5:
        prefix(w, 16, 0, 1);
        w.append(Bytes{0xC3, 0x0C, 0xC3}); // attribute 12 (bold) on
        w.append(heading);
        w.append(Bytes{0xC4, 0x0C, 0xC4});
        break;
    case Version::wp6:
        prefix(w, 48, 2, 1);
        w.zeros(32 - w.count());
        w.u8(0x02); // index header
        w.u8(0x00);
        w.zeros(48 - w.count());
        w.append(Bytes{0xF2, 0x0C, 0xF2}); // bold on
        w.append(heading);
        w.append(Bytes{0xF3, 0x0C, 0xF3});
        lineEnd = 0xCC;
        break;
    }
    w.u8(lineEnd);
    w.u8(lineEnd);
    for (const auto& b : body) {
        w.append(b);
        w.u8(lineEnd);
        w.u8(lineEnd);
    }
    if (wp6) {
        w.put8(0x20, 14); // the index header sits at offset 32
        w.put8(0x00, 15);
        putLE32(w, static_cast<std::uint32_t>(w.count()), 20);
    }
    return std::move(w).take();
}

} // namespace tamsel::WordPerfectBuilder
