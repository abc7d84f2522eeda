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

// A version 5 function of variable length: its code and subgroup, the length of what
// follows it, the contents, then the length, subgroup and code again.
void function5(ByteWriter& w, std::uint8_t code, std::uint8_t subgroup, const Bytes& contents) {
    if (contents.size() > 0xFFF0) throw DiskError::unsupported("A WordPerfect 5 function holds at most 65,520 bytes.");
    const auto length = static_cast<std::uint16_t>(contents.size() + 4);
    w.u8(code);
    w.u8(subgroup);
    w.u16le(length);
    w.append(contents);
    w.u16le(length);
    w.u8(subgroup);
    w.u8(code);
}

Bytes le16(std::uint16_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
}

// Text whose line breaks are hard returns.
Bytes lines5(const std::string& text) {
    Bytes out;
    std::size_t from = 0;
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
        const Bytes line = ascii(text.substr(from, at - from), false);
        out.insert(out.end(), line.begin(), line.end());
        out.push_back(0x0A);
        from = at + 1;
    }
    const Bytes last = ascii(text.substr(from), false);
    out.insert(out.end(), last.begin(), last.end());
    return out;
}

// Header A or footer A (subgroups 0 and 2) on every page: seven bytes, the occurrence
// (1: all pages), ten bytes, then the text.
void headerFooter5(ByteWriter& w, std::uint8_t subgroup, const std::string& text) {
    Bytes contents(7, 0);
    contents.push_back(1);
    contents.resize(contents.size() + 10, 0);
    const Bytes body = lines5(text);
    contents.insert(contents.end(), body.begin(), body.end());
    function5(w, 0xD5, subgroup, contents);
}

// A footnote: flags, its number, no further pages, eleven bytes of position, the text; an
// endnote: flags, its number, four bytes, the text.
void note5(ByteWriter& w, Piece::Kind kind, std::uint16_t number, const std::string& text) {
    Bytes contents{0};
    const Bytes n = le16(number);
    contents.insert(contents.end(), n.begin(), n.end());
    if (kind == Piece::Kind::footnote) {
        contents.push_back(0);
        contents.resize(contents.size() + 11, 0);
    } else {
        contents.resize(contents.size() + 4, 0);
    }
    const Bytes body = lines5(text);
    contents.insert(contents.end(), body.begin(), body.end());
    function5(w, 0xD6, kind == Piece::Kind::footnote ? 0 : 1, contents);
}

// The table definition (group 0xD2, subgroup 0x0B) of columns an inch and a half wide, an
// inch from the page's edge; then for each row a row start (0xDC, 1) and for each cell a
// cell start (0xDC, 0: column, one column and one row spanned) before its text; then the
// table's end (0xDC, 2).
void pieces5(ByteWriter& w, const Paragraph& paragraph, std::uint16_t& footnotes, std::uint16_t& endnotes);

void table5(ByteWriter& w, const Table& table, std::uint16_t& footnotes, std::uint16_t& endnotes) {
    const std::size_t columns = table.empty() ? 0 : table.front().size();
    if (columns == 0 || columns > 32) throw DiskError::unsupported("A WordPerfect 5 table has 1 to 32 columns.");
    Bytes definition(24, 0); // the old definition: no columns
    definition.push_back(0); // position: at the left margin
    definition.push_back(0);
    const Bytes count = le16(static_cast<std::uint16_t>(columns));
    definition.insert(definition.end(), count.begin(), count.end());
    definition.resize(definition.size() + 18, 0); // gutters and the rest
    const Bytes offset = le16(1200);
    definition.insert(definition.end(), offset.begin(), offset.end());
    for (std::size_t c = 0; c < columns; ++c) {
        const Bytes width = le16(1800);
        definition.insert(definition.end(), width.begin(), width.end());
    }
    definition.resize(definition.size() + 3 * columns, 0); // attributes, alignment
    function5(w, 0xD2, 0x0B, definition);
    for (const auto& row : table) {
        if (row.size() != columns) throw DiskError::unsupported("Every row of a table has the same columns.");
        function5(w, 0xDC, 1, {});
        for (std::size_t c = 0; c < columns; ++c) {
            Bytes cell{0, static_cast<std::uint8_t>(c), 1, 1, 0, 0, 0, 0, 0, 0, 0};
            function5(w, 0xDC, 0, cell);
            pieces5(w, row[c], footnotes, endnotes);
        }
    }
    function5(w, 0xDC, 2, {});
}

void pieces5(ByteWriter& w, const Paragraph& paragraph, std::uint16_t& footnotes, std::uint16_t& endnotes) {
    for (const Piece& piece : paragraph) {
        if (piece.kind == Piece::Kind::text) w.append(ascii(piece.text, false));
        else if (piece.kind == Piece::Kind::footnote) note5(w, piece.kind, ++footnotes, piece.text);
        else note5(w, piece.kind, ++endnotes, piece.text);
    }
}

} // namespace

Bytes build5(const Layout& layout) {
    ByteWriter w;
    prefix(w, 16, 0, 1);
    if (!layout.header.empty()) headerFooter5(w, 0, layout.header);
    if (!layout.footer.empty()) headerFooter5(w, 2, layout.footer);
    std::uint16_t footnotes = 0, endnotes = 0;
    for (const auto& block : layout.blocks) {
        if (const auto* table = std::get_if<Table>(&block)) {
            table5(w, *table, footnotes, endnotes);
            continue;
        }
        pieces5(w, std::get<Paragraph>(block), footnotes, endnotes);
        w.u8(0x0A);
    }
    return std::move(w).take();
}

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
