/*
 * Pins down the bytes that the MacWrite and WordPerfect builders write, then has separate readers
 * confirm that they make sense. The byte tests use short texts whose layout can be worked out by
 * hand, with macWriteParagraphs walking a MacWrite document from its header to its end. The tool
 * tests write documents to a temporary directory, run mwaw2text, wpd2text or wpd2html on them, and
 * look at the output. Those tools must be installed for these tests to pass. Input that doesn't
 * fit a format must raise a DiskError.
 */
#include "bytes/ByteReader.h"
#include "bytes/DiskError.h"
#include "samples/MacWriteBuilder.h"
#include "samples/WordPerfectBuilder.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tamsel;
using namespace tamsel::testing;
using WP = WordPerfectBuilder::Version;

namespace {

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    // The search resumes one character after a match, so overlapping matches count: "aa" occurs
    // twice in "aaa".
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Reads go through at(), so a document that is too short throws instead of being read past its
// end.
std::uint16_t be16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b.at(at) << 8 | b.at(at + 1)); }
std::uint32_t le32(const Bytes& b, std::size_t at) {
    // The top byte is cast before the shift because it would otherwise be shifted as a signed int,
    // where a value of 0x80 or more doesn't fit.
    return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | static_cast<std::uint32_t>(b.at(at + 3)) << 24;
}

// The paragraph data of a MacWrite document: (type, data) per paragraph.
std::vector<std::pair<std::uint16_t, Bytes>> macWriteParagraphs(const Bytes& doc) {
    std::vector<std::pair<std::uint16_t, Bytes>> out;
    // The header gives the offset of the first paragraph at 2 and the number of paragraphs at 4. A
    // paragraph is a type, a length and that many bytes, so the next one starts 4 + length further
    // on.
    std::size_t at = be16(doc, 2);
    for (int i = 0; i < be16(doc, 4); ++i) {
        const std::uint16_t type = be16(doc, at);
        const std::uint16_t length = be16(doc, at + 2);
        out.emplace_back(type, Bytes(doc.begin() + static_cast<long>(at + 4),
                                     doc.begin() + static_cast<long>(at + 4 + length)));
        at += 4 + length;
    }
    // The walk must end exactly at the end of the document, which proves that the lengths add up
    // and nothing trails behind.
    EXPECT_EQ(at, doc.size());
    return out;
}

} // namespace

TEST(MacWriteBuilder, EmptyDocumentIsHeaderRulerAndTitle) {
    const Bytes doc = MacWriteBuilder::build("Title", {});
    EXPECT_EQ(be16(doc, 0), 3);
    // Information entries are 8 bytes each and start at 242, so the two for ruler and title end at
    // 258, where the paragraphs begin.
    EXPECT_EQ(be16(doc, 2), 258);
    EXPECT_EQ(be16(doc, 4), 2);
    EXPECT_EQ(be16(doc, 18), 0x0001);
    EXPECT_EQ(be16(doc, 18 + 2 * 15), 0x0318);
    EXPECT_EQ(be16(doc, 82), 1);
    EXPECT_EQ(be16(doc, 84), 9999);
    EXPECT_EQ(be16(doc, 86), 1);
    // Information array: ruler (height 0, position 0), title (16, 0).
    EXPECT_EQ(be16(doc, 242), 0);
    EXPECT_EQ(be16(doc, 244), 0);
    EXPECT_EQ(be16(doc, 250), 16);
    EXPECT_EQ(be16(doc, 252), 0);

    const auto paragraphs = macWriteParagraphs(doc);
    // Stops the test before the paragraphs are indexed.
    ASSERT_EQ(paragraphs.size(), 2u);
    EXPECT_EQ(paragraphs[0].first, 0);
    EXPECT_EQ(paragraphs[0].second, Bytes(34, 0));
    EXPECT_EQ(paragraphs[1].first, 1);
    // "Title\r" is 6 bytes: no padding; then the run: length 6, start 0, 18 pt, bold, New York.
    const Bytes title{0, 6, 'T', 'i', 't', 'l', 'e', 0x0D, 0, 6, 0, 0, 18, 1, 0, 2};
    EXPECT_EQ(paragraphs[1].second, title);
}

TEST(MacWriteBuilder, OddTextLengthGetsOnePaddingByte) {
    const auto paragraphs = macWriteParagraphs(MacWriteBuilder::build("Titles", {"Body"}));
    ASSERT_EQ(paragraphs.size(), 3u);
    // The stored length stays 7, the text with its return; the zero after 0x0D only brings the run
    // that follows to an even offset.
    const Bytes title{0, 7, 'T', 'i', 't', 'l', 'e', 's', 0x0D, 0, 0, 6, 0, 0, 18, 1, 0, 2};
    EXPECT_EQ(paragraphs[1].second, title);
    const Bytes body{0, 5, 'B', 'o', 'd', 'y', 0x0D, 0, 0, 6, 0, 0, 12, 0, 0, 3};
    EXPECT_EQ(paragraphs[2].second, body);
}

TEST(MacWriteBuilder, VerticalPositionsAddUpHeights) {
    const Bytes doc = MacWriteBuilder::build("T", {"a", "b", "c"});
    // A position is the sum of the heights before it. The ruler adds 0, so the title is also at 0;
    // the title and the paragraphs add 16 each.
    const std::uint16_t expected[] = {0, 0, 16, 32, 48};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(be16(doc, 242 + 8 * i + 2), expected[i]) << i;
}

TEST(MacWriteBuilder, TextOutsideMacRomanIsReplaced) {
    const auto paragraphs = macWriteParagraphs(MacWriteBuilder::build("T", {"caf\u00e9 \u2713"}));
    const Bytes& data = paragraphs[2].second;
    // é is 0x8E in Mac OS Roman; the check mark has no form there.
    const Bytes text{'c', 'a', 'f', 0x8E, ' ', '?', 0x0D};
    // Skips the two length bytes and compares the seven bytes of text, so each replaced or
    // converted character takes one byte.
    EXPECT_EQ(Bytes(data.begin() + 2, data.begin() + 9), text);
}

TEST(MacWriteBuilder, LimitsThrowUnsupported) {
    // The data length must fit 16 bits. With 65523 letters and a return it is 2 + 65524 + 8 =
    // 65534; one more letter makes the text odd and adds padding, 2 + 65525 + 1 + 8 = 65536.
    EXPECT_NO_THROW(MacWriteBuilder::build("T", {std::string(65523, 'x')}));
    EXPECT_THROW(MacWriteBuilder::build("T", {std::string(65524, 'x')}), DiskError);
    EXPECT_THROW(MacWriteBuilder::build(std::string(70000, 'x'), {}), DiskError);
    // Paragraph n is at position 16 * n, so number 4095 is at 65520, while number 4096 would be at
    // 65536, beyond a 16-bit field.
    EXPECT_NO_THROW(MacWriteBuilder::build("T", std::vector<std::string>(4095, "p")));
    // Caught by hand because the kind of the error matters here, not just its type.
    try {
        MacWriteBuilder::build("T", std::vector<std::string>(4096, "p"));
        FAIL() << "no error";
    } catch (const DiskError& e) {
        EXPECT_EQ(e.kind(), DiskError::Kind::unsupported);
    }
}

TEST(WordPerfectBuilder, Version42IsBoldTitleAndHardReturns) {
    // The title stands between 0x9D and 0x9C, and two returns follow it even when there are no
    // paragraphs.
    EXPECT_EQ(WordPerfectBuilder::build(WP::wp42, "abc", {}),
              (Bytes{0x9D, 'a', 'b', 'c', 0x9C, 0x0A, 0x0A}));
    EXPECT_EQ(WordPerfectBuilder::build(WP::wp42, "a", {"b c"}),
              (Bytes{0x9D, 'a', 0x9C, 0x0A, 0x0A, 'b', ' ', 'c', 0x0A, 0x0A}));
}

TEST(WordPerfectBuilder, Version5HasItsPrefix) {
    const Bytes doc = WordPerfectBuilder::build(WP::wp5, "ab", {"c"});
    // The first 16 bytes are the prefix. The little-endian 16 at offset 4 is where the text
    // starts, straight after it.
    const Bytes expected{0xFF, 'W', 'P', 'C', 16, 0, 0, 0, 1, 0x0A, 0, 1, 0, 0, 0, 0,
                         0xC3, 0x0C, 0xC3, 'a', 'b', 0xC4, 0x0C, 0xC4, 0x0A, 0x0A, 'c', 0x0A, 0x0A};
    EXPECT_EQ(doc, expected);
}

TEST(WordPerfectBuilder, Version6HeaderFieldsAndSpaces) {
    const Bytes doc = WordPerfectBuilder::build(WP::wp6, "a b", {"c d", "e"});
    // The text starts at 48, the offset stored here, and the field at 20 holds the size of the
    // whole document, so both must follow any change to the header.
    EXPECT_EQ(le32(doc, 4), 48u);
    EXPECT_EQ(le32(doc, 20), doc.size());
    EXPECT_EQ(doc[10], 2);
    EXPECT_EQ(doc[11], 1);
    EXPECT_EQ(doc[14], 0x20);
    EXPECT_EQ(doc[15], 0x00);
    EXPECT_EQ(doc[32], 0x02);
    EXPECT_EQ(doc[33], 0x00);
    const Bytes body(doc.begin() + 48, doc.end());
    // Version 6 writes a space as 0x80 and a return as 0xCC, unlike the plain ASCII of the older
    // two.
    const Bytes expected{0xF2, 0x0C, 0xF2, 'a', 0x80, 'b', 0xF3, 0x0C, 0xF3, 0xCC, 0xCC,
                         'c', 0x80, 'd', 0xCC, 0xCC, 'e', 0xCC, 0xCC};
    EXPECT_EQ(body, expected);
}

TEST(WordPerfectBuilder, LineBreaksAndNonASCIIBecomeQuestionMarks) {
    for (WP v : WordPerfectBuilder::allCases) {
        const Bytes doc = WordPerfectBuilder::build(v, "T", {"x\ny\tz\u00e9\u2713"});
        // The sample has no spaces because version 6 writes them differently. Searching for the
        // bytes lets one expectation serve all versions, whatever prefix and title codes come
        // before.
        const Bytes text{'x', '?', 'y', '?', 'z', '?', '?'};
        EXPECT_NE(std::search(doc.begin(), doc.end(), text.begin(), text.end()), doc.end())
            << static_cast<int>(v);
    }
}

// libmwaw's and libwpd's own text tools, independent readers of what the builders write,
// find the title and every paragraph.
TEST(DocumentBuilders, DebianToolsReadTitleAndParagraphs) {
    const std::string title = "Quarterly Report";
    const std::vector<std::string> paragraphs{"The first paragraph of the report.",
                                              "A second, shorter one.", "Third and last."};
    TempDir dir;
    writeFile(dir / "report.mw", MacWriteBuilder::build(title, paragraphs));
    const std::string mw = runOk({"mwaw2text", (dir / "report.mw").string()}).outText();
    EXPECT_NE(mw.find(title), std::string::npos) << mw;
    for (const auto& p : paragraphs) EXPECT_NE(mw.find(p), std::string::npos) << mw;

    for (WP v : WordPerfectBuilder::allCases) {
        // The version number in the name gives each document its own file.
        const auto path = dir / ("report" + std::to_string(static_cast<int>(v)) + ".wpd");
        writeFile(path, WordPerfectBuilder::build(v, title, paragraphs));
        const std::string text = runOk({"wpd2text", path.string()}).outText();
        EXPECT_NE(text.find(title), std::string::npos) << static_cast<int>(v) << text;
        for (const auto& p : paragraphs) EXPECT_NE(text.find(p), std::string::npos) << text;
    }
}

// The version 5 layout as libwpd reads it: wpd2text prints the header and footer, the
// paragraphs with each note's mark and, after the paragraph that cites it, the footnote;
// the endnote at the end; wpd2html makes a table of the rows and cells.
TEST(WordPerfectBuilder, Version5NotesMarginsAndTablesAsLibwpdReadsThem) {
    using Piece = WordPerfectBuilder::Piece;
    using K = Piece::Kind;
    using Paragraph = WordPerfectBuilder::Paragraph;
    WordPerfectBuilder::Layout layout;
    layout.header = "Head line";
    layout.footer = "Foot line";
    // The line break inside the footnote is meant to survive as a real break, whereas build turns
    // one in a paragraph into a question mark.
    layout.blocks = {
        Paragraph{{K::text, "Cites"}, {K::footnote, "Foot note\nof two lines"}, {K::text, " here."}},
        WordPerfectBuilder::Table{{Paragraph{{K::text, "a1"}}, Paragraph{{K::text, "b1"}}},
                                  {Paragraph{{K::text, "a2"}}, Paragraph{{K::text, "b2"}, {K::footnote, "In a cell"}}}},
        Paragraph{{K::text, "Ends"}, {K::endnote, "End note"}},
    };
    TempDir dir;
    writeFile(dir / "layout.wp5", WordPerfectBuilder::build5(layout));
    const std::string text = runOk({"wpd2text", (dir / "layout.wp5").string()}).outText();
    // Footnotes are numbered through text and table alike, so the one in cell b2 is 2. Endnotes
    // have a count of their own and start again at 1.
    EXPECT_EQ(text, "Head line\nFoot line\nCites[1] here.\n\n[1] Foot note\nof two lines\n\n"
                    "a1\nb1\na2\nb2[2]\n\n[2] In a cell\n\nEnds[1]\n\n[1] End note\n");
    const std::string html = runOk({"wpd2html", (dir / "layout.wp5").string()}).outText();
    // Two rows of two cells make four cells in one table.
    EXPECT_EQ(occurrences(html, "<table>"), 1u);
    EXPECT_EQ(occurrences(html, "<tr "), 2u);
    EXPECT_EQ(occurrences(html, "<td "), 4u);
    EXPECT_NE(html.find(">b2</span>"), std::string::npos) << html;

    // A table of any other shape is refused.
    layout.blocks = {WordPerfectBuilder::Table{{Paragraph{}}, {Paragraph{}, Paragraph{}}}};
    EXPECT_THROW(WordPerfectBuilder::build5(layout), DiskError);
    layout.blocks = {WordPerfectBuilder::Table{}};
    EXPECT_THROW(WordPerfectBuilder::build5(layout), DiskError);
}

// A version 5 function: its code, subgroup and length (of what follows the length, up to
// and including the closing code), the contents, then length, subgroup and code again.
TEST(WordPerfectBuilder, Version5FunctionsAreClosedByTheirOwnLengthAndCodes) {
    WordPerfectBuilder::Layout layout;
    layout.blocks = {WordPerfectBuilder::Paragraph{{WordPerfectBuilder::Piece::Kind::endnote, "E"}}};
    const Bytes doc = WordPerfectBuilder::build5(layout);
    // Endnote contents: flags, number 1, four bytes, the text "E": 8 bytes; length 12.
    const Bytes expected{0xD6, 1, 12, 0, 0, 1, 0, 0, 0, 0, 0, 'E', 12, 0, 1, 0xD6, 0x0A};
    // Leaves out the 16-byte prefix, which has its own test.
    EXPECT_EQ(Bytes(doc.begin() + 16, doc.end()), expected);
}

// libmwaw reads the MacWrite header and footer: mwaw2text prints them before the text.
TEST(MacWriteBuilder, HeaderAndFooterAsLibmwawReadsThem) {
    TempDir dir;
    writeFile(dir / "m.mw", MacWriteBuilder::build("Title", {"Body"}, {"Top of page", "Bottom of page"}));
    EXPECT_EQ(runOk({"mwaw2text", (dir / "m.mw").string()}).outText(), "Top of page\nBottom of page\nTitle\nBody\n");
    // An empty header must leave no blank line in the output, and the footer must still be read as
    // a footer.
    writeFile(dir / "f.mw", MacWriteBuilder::build("Title", {"Body"}, {"", "Bottom only"}));
    EXPECT_EQ(runOk({"mwaw2text", (dir / "f.mw").string()}).outText(), "Bottom only\nTitle\nBody\n");
    // Without margins the bytes are those of the plain document.
    EXPECT_EQ(MacWriteBuilder::build("T", {"b"}, {}), MacWriteBuilder::build("T", {"b"}));
}
