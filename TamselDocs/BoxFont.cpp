/*
 * Builds a TrueType font in memory, table by table, and separately asks fontconfig which
 * characters the installed fonts cover. make() sorts its characters, and their order fixes the
 * glyph numbers: glyph 0 is .notdef and the first character kept is glyph 1. The character map,
 * outlines, offsets and metrics all depend on that one list and its count, so they must change
 * together. The directory with its checksums follows once the tables are complete, and the
 * checksum of the whole font is patched in last. The fontconfig query shares no state with the
 * building and keeps its answer for the life of the program.
 */
#include "BoxFont.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>

namespace tamsel::BoxFont {

namespace {

// Big-endian bytes of the tables.
class Writer {
  public:
    void u8(std::uint8_t v) { bytes_.append(static_cast<char>(v)); }
    // Keeps the low 16 bits and drops the rest without notice, so the caller has to see that a
    // value fits.
    void u16(std::uint32_t v) {
        u8(static_cast<std::uint8_t>(v >> 8));
        u8(static_cast<std::uint8_t>(v));
    }
    // Negative values go out in two's complement: -200 becomes 0xFF38.
    void i16(int v) { u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(v))); }
    void u32(std::uint32_t v) {
        u16(v >> 16);
        u16(v & 0xFFFF);
    }
    // Reads exactly four characters, so a shorter string must not be passed.
    void tag(const char* t) { bytes_.append(t, 4); }
    void zeros(int n) { bytes_.append(n, '\0'); }
    const QByteArray& bytes() const { return bytes_; }

  private:
    QByteArray bytes_;
};

constexpr int unitsPerEm = 1000;
// The box spans 50 to 550 of this width, which leaves 50 units free on either side.
constexpr int advance = 600;
// The box: an outer rectangle clockwise, an inner one counter-clockwise.
constexpr int left = 50, right = 550, bottom = 0, top = 700, stroke = 50;
// Points 0 to 3 are the outer contour and 4 to 7 the inner one; boxGlyph() writes 3 and 7 as the
// contours' last points. The opposite directions make the inner rectangle a hole; with equal ones
// the box would be filled solid.
constexpr std::array<std::pair<int, int>, 8> boxPoints{{{left, bottom},
                                                        {left, top},
                                                        {right, top},
                                                        {right, bottom},
                                                        {left + stroke, bottom + stroke},
                                                        {right - stroke, bottom + stroke},
                                                        {right - stroke, top - stroke},
                                                        {left + stroke, top - stroke}}};

QByteArray boxGlyph() {
    Writer w;
    w.i16(2); // contours
    w.i16(left);
    w.i16(bottom);
    w.i16(right);
    w.i16(top);
    w.u16(3);
    w.u16(7);
    w.u16(0); // no instructions
    for (std::size_t i = 0; i < boxPoints.size(); ++i) w.u8(0x01); // on the curve, long deltas
    // Coordinates are stored as steps from the previous point, starting at the origin, with all x
    // before all y. The x steps here are 50, 0, 500, 0, -450, 400, 0, -400.
    int x = 0, y = 0;
    for (const auto& [px, py] : boxPoints) {
        w.i16(px - x);
        x = px;
    }
    for (const auto& [px, py] : boxPoints) {
        w.i16(py - y);
        y = py;
    }
    // The size is 10 bytes of header, 4 of contour ends, 2 of instruction length, 8 flags and 32
    // bytes of steps.
    return w.bytes(); // 56 bytes, a multiple of four
}

// A format 4 map: each run of characters with consecutive glyphs is one segment.
QByteArray characterMap(const std::vector<std::uint16_t>& characters) {
    // The characters must come sorted and without duplicates, or the segments would be out of
    // order or overlap.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> segments; // first and last character
    for (std::uint16_t c : characters) {
        if (!segments.empty() && segments.back().second + 1 == c) {
            segments.back().second = c;
        } else {
            segments.emplace_back(c, c);
        }
    }
    // The delta added to a character gives its glyph. For 65, 66, 67 and 97 the segments are 65–67
    // and 97–97 with deltas -64 and -93, so 67 maps to glyph 3 and 97 to glyph 4.
    std::vector<int> deltas;
    int glyph = 1;
    for (const auto& [first, last] : segments) {
        deltas.push_back(glyph - first);
        glyph += last - first + 1;
    }
    // The format demands a closing segment at 0xFFFF. Its delta of 1 wraps the sum to 0, which is
    // .notdef.
    segments.emplace_back(0xFFFF, 0xFFFF);
    deltas.push_back(1);
    const auto count = static_cast<std::uint32_t>(segments.size());
    // Ends as twice the largest power of two not above the segment count, a help for binary
    // search: 3 segments give a range of 4, a selector of 1 and a shift of 2.
    std::uint32_t searchRange = 2, entrySelector = 0;
    while (searchRange * 2 <= count * 2) {
        searchRange *= 2;
        ++entrySelector;
    }

    Writer w;
    w.u16(0); // version
    w.u16(1); // one encoding: Windows, Unicode BMP
    w.u16(3);
    w.u16(1);
    w.u32(12);
    w.u16(4);
    // The length field has 16 bits. With the 8,000 runs that make() allows and the closing segment
    // it is 16 + 8 * 8001 = 64,024, which fits.
    w.u16(16 + 8 * count);
    w.u16(0); // language
    w.u16(2 * count);
    w.u16(searchRange);
    w.u16(entrySelector);
    w.u16(2 * count - searchRange);
    for (const auto& segment : segments) w.u16(segment.second);
    w.u16(0);
    for (const auto& segment : segments) w.u16(segment.first);
    // The map adds deltas modulo 65,536, so a negative one is stored wrapped: -64 as 0xFFC0.
    for (int delta : deltas) w.u16(static_cast<std::uint16_t>(delta & 0xFFFF));
    // A range offset of zero tells the reader to use the delta alone, so no glyph array follows.
    for (std::size_t i = 0; i < segments.size(); ++i) w.u16(0);
    return w.bytes();
}

QByteArray names(const QString& family) {
    // Spaces, control characters and everything beyond ASCII are dropped: "Box Font" becomes
    // "BoxFont".
    QString postscript;
    for (QChar c : family)
        if (c.unicode() > 32 && c.unicode() < 127) postscript += c;
    const std::array<std::pair<int, QString>, 4> records{
        {{1, family}, {2, QStringLiteral("Regular")}, {4, family}, {6, postscript}}};
    Writer w;
    w.u16(0);
    w.u16(records.size());
    w.u16(6 + 12 * records.size());
    // Offsets count bytes from the start of the text area, two for each UTF-16 unit. The texts
    // must therefore be written in the same order as their records.
    int offset = 0;
    for (const auto& [id, text] : records) {
        w.u16(3);
        w.u16(1);
        w.u16(0x0409);
        w.u16(id);
        w.u16(2 * text.size());
        w.u16(offset);
        offset += 2 * text.size();
    }
    for (const auto& [id, text] : records)
        for (QChar c : text) w.u16(c.unicode());
    return w.bytes();
}

std::uint32_t checksum(const QByteArray& data) {
    std::uint32_t sum = 0;
    for (qsizetype i = 0; i < data.size(); i += 4) {
        // A last word that is cut short is filled up with zero bytes, so the sum is the same
        // before and after a table is padded. The sum itself wraps at 32 bits, as the format
        // wants.
        std::uint32_t word = 0;
        for (int k = 0; k < 4; ++k)
            word = word << 8 | (i + k < data.size() ? static_cast<std::uint8_t>(data[i + k]) : 0);
        sum += word;
    }
    return sum;
}

} // namespace

QByteArray make(const std::vector<char32_t>& characters, const QString& family) {
    std::vector<std::uint16_t> all;
    // 0xFFFF itself is left out too, since the closing segment of the character map takes it.
    for (char32_t c : characters)
        if (c < 0xFFFF) all.push_back(static_cast<std::uint16_t>(c));
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    // A format 4 map is at most 65,535 bytes: 8 bytes a run and a few more.
    constexpr int maxRuns = 8'000;
    std::vector<std::uint16_t> kept;
    int runs = 0;
    for (std::uint16_t c : all) {
        // Only a character that opens a new run can hit the limit; one that continues the last run
        // is still kept. Since the list is sorted, the characters lost are the highest.
        if (kept.empty() || kept.back() + 1 != c) {
            if (runs == maxRuns) break;
            ++runs;
        }
        kept.push_back(c);
    }
    const auto glyphs = static_cast<std::uint32_t>(kept.size() + 1); // .notdef first

    // The tables are added in the byte order of their tags, capitals first, because the directory
    // must be sorted and is written in this order.
    std::vector<std::pair<const char*, QByteArray>> tables;
    {
        Writer w; // OS/2, version 3
        w.u16(3);
        w.i16(advance);
        w.u16(400); // weight
        w.u16(5);   // width
        w.u16(0);   // installable: may be embedded
        for (int v : {650, 600, 0, 75, 650, 600, 0, 350, stroke, 300}) w.i16(v);
        w.i16(0);      // family class
        w.zeros(10);   // PANOSE
        w.zeros(16);   // Unicode ranges
        w.tag("NONE"); // vendor
        w.u16(0x40);   // regular
        w.u16(kept.empty() ? 0x20 : kept.front());
        w.u16(kept.empty() ? 0x20 : kept.back());
        // Ascent 800 and descent 200 appear again in the two values below and in hhea, so line
        // height is 1,000 units, one em, whichever set a program reads.
        for (int v : {800, -200, 0}) w.i16(v);
        w.u16(800);
        w.u16(200);
        w.u32(0);
        w.u32(0);
        for (int v : {500, top}) w.i16(v);
        w.u16(0);
        w.u16(0x20);
        w.u16(0);
        tables.emplace_back("OS/2", w.bytes());
    }
    tables.emplace_back("cmap", characterMap(kept));
    const QByteArray glyph = boxGlyph();
    {
        QByteArray data;
        data.reserve(glyph.size() * glyphs);
        // Every glyph, .notdef included, has its own copy of the outline: 100 characters make 101
        // copies, or 5,656 bytes.
        for (std::uint32_t i = 0; i < glyphs; ++i) data += glyph;
        tables.emplace_back("glyf", data);
    }
    {
        Writer w;
        w.u32(0x00010000); // version
        w.u32(0x00010000); // revision
        w.u32(0);          // checksum adjustment, set below
        w.u32(0x5F0F3CF5);
        w.u16(0x000B);
        w.u16(unitsPerEm);
        w.zeros(16); // created, modified
        // All glyphs are the same box, so its edges are also the bounds of the whole font.
        for (int v : {left, bottom, right, top}) w.i16(v);
        w.u16(0);  // style
        w.u16(8);  // smallest readable size
        w.i16(2);  // direction
        w.i16(1);  // long offsets in loca
        w.i16(0);  // glyph data format
        tables.emplace_back("head", w.bytes());
    }
    {
        Writer w;
        w.u32(0x00010000);
        for (int v : {800, -200, 0}) w.i16(v);
        w.u16(advance);
        for (int v : {left, advance - right, right, 1, 0, 0, 0, 0, 0, 0, 0}) w.i16(v);
        w.u16(1); // one advance for all glyphs
        tables.emplace_back("hhea", w.bytes());
    }
    {
        Writer w;
        // One full entry with the advance, then only a left bearing for each further glyph. This
        // matches the count of 1 that ends hhea; the two must change together.
        w.u16(advance);
        w.i16(left);
        for (std::uint32_t i = 1; i < glyphs; ++i) w.i16(left);
        tables.emplace_back("hmtx", w.bytes());
    }
    {
        Writer w;
        // One entry more than there are glyphs, as a glyph's length is the distance to the next
        // offset: one character gives 0, 56 and 112.
        for (std::uint32_t i = 0; i <= glyphs; ++i) w.u32(i * static_cast<std::uint32_t>(glyph.size()));
        tables.emplace_back("loca", w.bytes());
    }
    {
        Writer w;
        w.u32(0x00010000);
        w.u16(glyphs);
        w.u16(boxPoints.size());
        w.u16(2);
        w.u16(0);
        w.u16(0);
        w.u16(2); // zones
        w.zeros(16);
        tables.emplace_back("maxp", w.bytes());
    }
    tables.emplace_back("name", names(family));
    {
        Writer w;
        w.u32(0x00030000); // no glyph names
        w.u32(0);          // upright
        w.i16(-100);
        w.i16(stroke);
        w.u32(1); // fixed pitch
        w.zeros(16);
        tables.emplace_back("post", w.bytes());
    }

    // The directory, then each table on a four-byte boundary.
    Writer directory;
    const auto count = static_cast<std::uint32_t>(tables.size());
    // The same search helper as in the character map, in units of 16 bytes: the ten tables give a
    // range of 128, a selector of 3 and a shift of 32.
    std::uint32_t searchRange = 16, entrySelector = 0;
    while (searchRange * 2 <= count * 16) {
        searchRange *= 2;
        ++entrySelector;
    }
    directory.u32(0x00010000);
    directory.u16(count);
    directory.u16(searchRange);
    directory.u16(entrySelector);
    directory.u16(count * 16 - searchRange);
    QByteArray body;
    // Counted from the start of the font. With ten tables the directory takes 172 bytes, so OS/2
    // starts there and cmap, after its 96 bytes, at 268.
    std::uint32_t offset = 12 + 16 * count;
    qsizetype headAt = 0;
    for (auto& [tag, data] : tables) {
        directory.tag(tag);
        directory.u32(checksum(data));
        directory.u32(offset);
        // The directory gets the length without padding, while the next offset is worked out from
        // the padded body.
        directory.u32(static_cast<std::uint32_t>(data.size()));
        if (std::string(tag) == "head") headAt = offset;
        body += data;
        while (body.size() % 4) body += '\0';
        offset = 12 + 16 * count + static_cast<std::uint32_t>(body.size());
    }
    QByteArray font = directory.bytes() + body;
    // Summed while the adjustment field is still zero, and set so that the finished font adds up
    // to the constant. The directory's checksum for head was also taken with the field at zero, so
    // this has to stay the last step.
    const std::uint32_t adjustment = 0xB1B0AFBA - checksum(font);
    for (int k = 0; k < 4; ++k) font[headAt + 8 + k] = static_cast<char>(adjustment >> (24 - 8 * k));
    return font;
}

const std::vector<bool>& installedCharacters() {
    static const std::vector<bool> installed = [] {
        // One entry for each 16-bit code, all false at first. If fontconfig can't supply a list
        // they stay false, and no error is raised.
        std::vector<bool> has(0x10000);
        FcPattern* pattern = FcPatternCreate();
        FcObjectSet* objects = FcObjectSetBuild(FC_CHARSET, nullptr);
        FcFontSet* fonts = pattern && objects ? FcFontList(nullptr, pattern, objects) : nullptr;
        FcCharSet* all = FcCharSetCreate();
        for (int i = 0; fonts && all && i < fonts->nfont; ++i) {
            // The set obtained here still belongs to the font's pattern, so it is merged but not
            // destroyed.
            FcCharSet* set = nullptr;
            if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &set) == FcResultMatch && set)
                FcCharSetMerge(all, set, nullptr);
        }
        // Page by page: a page is 256 characters as a bit map of eight 32-bit words.
        FcChar32 map[FC_CHARSET_MAP_SIZE];
        FcChar32 next = 0;
        // Pages come in ascending order, so the loop can stop at the first one beyond 0xFFFF; that
        // bound also keeps base + bit inside the vector.
        for (FcChar32 base = all ? FcCharSetFirstPage(all, map, &next) : FC_CHARSET_DONE;
             base != FC_CHARSET_DONE && base < 0x10000; base = FcCharSetNextPage(all, map, &next)) {
            // Bit 65 of page 0, the letter A, is bit 1 of word 2.
            for (FcChar32 bit = 0; bit < 256; ++bit)
                if (map[bit / 32] & (FcChar32{1} << (bit % 32))) has[base + bit] = true;
        }
        if (all) FcCharSetDestroy(all);
        if (fonts) FcFontSetDestroy(fonts);
        if (objects) FcObjectSetDestroy(objects);
        if (pattern) FcPatternDestroy(pattern);
        return has;
    }();
    return installed;
}

} // namespace tamsel::BoxFont
