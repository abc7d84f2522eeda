#include "DocumentBridge.h"
#include "core/ClassicDocuments.h"
#include "samples/MacWriteBuilder.h"
#include "samples/WordPerfectBuilder.h"
#include "support/SampleDocuments.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

using namespace tamsel;
using namespace tamsel::testing;
using WP = WordPerfectBuilder::Version;

namespace {

struct Html {
    char* text = nullptr;
    int32_t status = -1;
    ~Html() { tsm_mwaw_free(text); }
    std::string str() const { return text ? std::string(text) : std::string(); }
};

struct Pages {
    char** pages = nullptr;
    int32_t count = -1;
    int32_t status = -1;
    ~Pages() { tsm_mwaw_free_pages(pages, count); }
};

Html mwawHTML(const Bytes& b) {
    Html h;
    h.text = tsm_mwaw_text_html(b.data(), b.size(), &h.status);
    return h;
}
Html wpdHTML(const Bytes& b) {
    Html h;
    h.text = tsm_wpd_text_html(b.data(), b.size(), &h.status);
    return h;
}
Pages svg(const Bytes& b) {
    Pages p;
    p.pages = tsm_mwaw_svg_pages(b.data(), b.size(), &p.count, &p.status);
    return p;
}
Pages csv(const Bytes& b) {
    Pages p;
    p.pages = tsm_mwaw_csv_sheets(b.data(), b.size(), &p.count, &p.status);
    return p;
}

Bytes macWrite() { return MacWriteBuilder::build(sampleTitle, sampleParagraphs); }

} // namespace

struct Refused {
    const char* what;
    bool null;
    std::size_t length;
};

class DocumentBridgeRefusal : public ::testing::TestWithParam<Refused> {};

// Nothing reaches a library: a 1-byte buffer claiming 2^32 bytes would be read past its end
// under AddressSanitizer if it did.
TEST_P(DocumentBridgeRefusal, GivesZerosAndPresetStatuses) {
    auto buffer = std::make_unique<std::uint8_t[]>(1);
    buffer[0] = 0xFF;
    const std::uint8_t* bytes = GetParam().null ? nullptr : buffer.get();
    const std::size_t length = GetParam().length;

    const tsm_mwaw_identity id = tsm_mwaw_identify(bytes, length);
    EXPECT_EQ(id.kind, 0);
    EXPECT_EQ(id.type, 0);
    EXPECT_EQ(id.confidence, 0);
    EXPECT_EQ(tsm_wpd_confidence(bytes, length), 0);

    int32_t status = -1, count = -1;
    EXPECT_EQ(tsm_mwaw_text_html(bytes, length, &status), nullptr);
    EXPECT_EQ(status, 5);
    status = -1;
    EXPECT_EQ(tsm_mwaw_svg_pages(bytes, length, &count, &status), nullptr);
    EXPECT_EQ(status, 5);
    EXPECT_EQ(count, 0);
    status = count = -1;
    EXPECT_EQ(tsm_mwaw_csv_sheets(bytes, length, &count, &status), nullptr);
    EXPECT_EQ(status, 5);
    EXPECT_EQ(count, 0);
    status = -1;
    EXPECT_EQ(tsm_wpd_text_html(bytes, length, &status), nullptr);
    EXPECT_EQ(status, 6);
    // Without status or count pointers nothing is written and nothing fails.
    EXPECT_EQ(tsm_mwaw_svg_pages(bytes, length, nullptr, nullptr), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, DocumentBridgeRefusal,
    ::testing::Values(Refused{"null", true, 100}, Refused{"empty", false, 0},
                      Refused{"0xFFFFFFFF", false, 0xFFFFFFFFull},
                      Refused{"2^32", false, std::size_t{1} << 32},
                      Refused{"SIZE_MAX", false, SIZE_MAX}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(DocumentBridge, MacWriteGivesHTMLWithTitleAndParagraphs) {
    const Bytes doc = macWrite();
    const tsm_mwaw_identity id = tsm_mwaw_identify(doc.data(), doc.size());
    EXPECT_EQ(id.kind, 1);
    EXPECT_EQ(id.type, 34); // MacWrite
    EXPECT_EQ(id.confidence, 3);

    const Html html = mwawHTML(doc);
    EXPECT_EQ(html.status, 0);
    ASSERT_NE(html.text, nullptr);
    EXPECT_NE(html.str().find(sampleTitle), std::string::npos) << html.str();
    for (const auto& p : sampleParagraphs) EXPECT_NE(html.str().find(p), std::string::npos);
}

TEST(DocumentBridge, TextDocumentIsNoSheetOrPage) {
    const Bytes doc = macWrite();
    const Pages sheets = csv(doc);
    EXPECT_EQ(sheets.pages, nullptr);
    EXPECT_EQ(sheets.status, 6);
    EXPECT_EQ(sheets.count, 0);
    const Pages pages = svg(doc);
    EXPECT_EQ(pages.pages, nullptr);
    EXPECT_EQ(pages.status, 6);
}

TEST(DocumentBridge, WordPerfectGoesThroughLibwpdOnly) {
    for (WP v : WordPerfectBuilder::allCases) {
        const Bytes doc = WordPerfectBuilder::build(v, sampleTitle, sampleParagraphs);
        const Html mwaw = mwawHTML(doc);
        EXPECT_EQ(mwaw.text, nullptr);
        EXPECT_EQ(mwaw.status, 6);
        EXPECT_EQ(tsm_wpd_confidence(doc.data(), doc.size()), 3);
        const Html wpd = wpdHTML(doc);
        EXPECT_EQ(wpd.status, 0);
        EXPECT_NE(wpd.str().find(sampleTitle), std::string::npos) << wpd.str();
    }
}

// The header's encryption key set, as WordPerfect writes a document given a password: libwpd
// recognises it as encrypted, and the bridge answers with the password status rather than
// with "not recognised".
TEST(DocumentBridge, WordPerfectWithAPasswordGetsThePasswordStatus) {
    // Version 5 (libwpd turns a version 6 document with a password away as unknown).
    for (WP v : {WP::wp5}) {
        Bytes doc = WordPerfectBuilder::build(v, sampleTitle, sampleParagraphs);
        doc[12] = 0x34;
        doc[13] = 0x12;
        const std::int32_t confidence = tsm_wpd_confidence(doc.data(), doc.size());
        EXPECT_TRUE(confidence == 1 || confidence == 2) << confidence;
        const Html wpd = wpdHTML(doc);
        EXPECT_EQ(wpd.text, nullptr);
        EXPECT_EQ(wpd.status, confidence == 2 ? 4 : 3);
    }
}

TEST(DocumentBridge, NoWordPerfectIsStatus7) {
    const Bytes doc = macWrite();
    EXPECT_EQ(tsm_wpd_confidence(doc.data(), doc.size()), 0);
    const Html html = wpdHTML(doc);
    EXPECT_EQ(html.text, nullptr);
    EXPECT_EQ(html.status, 7);
}

// A paint document goes through the drawing generator: SVG pages, no namespace prefix.
TEST(DocumentBridge, MacPaintGivesSVGPages) {
    const Bytes doc = ClassicDocuments::input(macPaintFile());
    const tsm_mwaw_identity id = tsm_mwaw_identify(doc.data(), doc.size());
    EXPECT_EQ(id.kind, 3);
    EXPECT_EQ(id.type, 26);
    const Pages pages = svg(doc);
    EXPECT_EQ(pages.status, 0);
    ASSERT_NE(pages.pages, nullptr);
    ASSERT_GE(pages.count, 1);
    ASSERT_NE(pages.pages[0], nullptr);
    const std::string first = pages.pages[0];
    EXPECT_NE(first.find("<svg"), std::string::npos);
    EXPECT_EQ(first.find("<svg:"), std::string::npos);
    const Html html = mwawHTML(doc);
    EXPECT_EQ(html.status, 6);
}

TEST(DocumentBridge, PICTOfLinesIsADrawing) {
    const Bytes doc = linesPICT();
    const tsm_mwaw_identity id = tsm_mwaw_identify(doc.data(), doc.size());
    EXPECT_EQ(id.kind, 2);
    EXPECT_EQ(id.type, 54); // PICT
    EXPECT_EQ(id.confidence, 3);
    const Pages pages = svg(doc);
    EXPECT_EQ(pages.status, 0);
    ASSERT_GE(pages.count, 1);
    EXPECT_NE(std::string(pages.pages[0]).find("<svg"), std::string::npos);
}

TEST(DocumentBridge, FreePagesEdgeCases) {
    tsm_mwaw_free_pages(nullptr, 5);
    tsm_mwaw_free(nullptr);
    // With a count of 0 only the array goes: freeing the entry, which is no heap block,
    // would stop the test under AddressSanitizer.
    char notHeap[] = "page";
    auto** pages = static_cast<char**>(std::calloc(1, sizeof(char*)));
    pages[0] = notHeap;
    tsm_mwaw_free_pages(pages, 0);
    // NULL entries are skipped.
    pages = static_cast<char**>(std::calloc(2, sizeof(char*)));
    pages[1] = static_cast<char*>(std::malloc(3));
    tsm_mwaw_free_pages(pages, 2);
}

// libmwaw's and libwpd's own HTML tools give the same HTML for the same bytes.
TEST(DocumentBridge, HTMLMatchesTheDebianTools) {
    TempDir dir;
    const Bytes mw = macWrite();
    writeFile(dir / "doc.mw", mw);
    EXPECT_EQ(mwawHTML(mw).str(), runOk({"mwaw2html", (dir / "doc.mw").string()}).outText());
    for (WP v : WordPerfectBuilder::allCases) {
        const Bytes wp = WordPerfectBuilder::build(v, sampleTitle, sampleParagraphs);
        writeFile(dir / "doc.wpd", wp);
        EXPECT_EQ(wpdHTML(wp).str(), runOk({"wpd2html", (dir / "doc.wpd").string()}).outText())
            << static_cast<int>(v);
    }
}

// Headers, footers and notes come where a reader meets them, marked by links: the header's
// and footer's paragraphs first (where libwpd opens the page), each note's reference in its
// paragraph, the footnote right after the paragraph that cites it, the endnote at the end;
// none of the generator's own labels or rules. MacWrite's header and footer too.
TEST(DocumentBridge, NotesAndMarginsComeWhereAReaderMeetsThem) {
    using K = WordPerfectBuilder::Piece::Kind;
    using Paragraph = WordPerfectBuilder::Paragraph;
    WordPerfectBuilder::Layout layout;
    layout.header = "Head";
    layout.footer = "Foot";
    layout.blocks = {Paragraph{{K::text, "First"}, {K::footnote, "Footnote text"}, {K::text, " cites."}},
                     Paragraph{{K::text, "Second"}, {K::endnote, "Endnote text"}},
                     Paragraph{{K::text, "Third"}}};
    const Html wpd = wpdHTML(WordPerfectBuilder::build5(layout));
    ASSERT_EQ(wpd.status, 0);
    const std::string html = wpd.str();
    const std::string space = "\xE2\x80\x8B"; // zero-width
    const std::vector<std::string> inOrder{
        "<a href=\"#morvane-header-1\">" + space + "</a>", "Head",
        "<a href=\"#morvane-footer-1\">" + space + "</a>", "Foot",
        "First", "<a href=\"#morvane-footnote-1\">1</a>", " cites.", "</p>",
        "<a href=\"#morvane-footnote-text-1\">1</a>", "Footnote text", "</p>",
        "Second", "<a href=\"#morvane-endnote-1\">1</a>", "</p>",
        "Third", "</p>",
        "<a href=\"#morvane-endnote-text-1\">1</a>", "Endnote text", "</body>"};
    std::size_t at = 0;
    for (const std::string& piece : inOrder) {
        at = html.find(piece, at);
        ASSERT_NE(at, std::string::npos) << piece << "\n" << html;
    }
    for (const char* label : {"F1", "E1", "<hr>", "<sup"}) EXPECT_EQ(html.find(label), std::string::npos) << label;

    const Html mw = mwawHTML(MacWriteBuilder::build(sampleTitle, {"Body"}, {"Top", "Bottom"}));
    ASSERT_EQ(mw.status, 0);
    const std::string classic = mw.str();
    const auto header = classic.find("#morvane-header-1"), footer = classic.find("#morvane-footer-1");
    ASSERT_NE(header, std::string::npos) << classic;
    ASSERT_NE(footer, std::string::npos) << classic;
    EXPECT_LT(header, classic.find("Top"));
    EXPECT_LT(classic.find("Top"), footer);
    EXPECT_LT(footer, classic.find("Bottom"));
    EXPECT_LT(classic.find("Bottom"), classic.find(sampleTitle));
}

namespace {
std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}
} // namespace

// Debian 12 ships no mwawFile; mwaw2raw, which drives libmwaw through the interface of the
// document's kind, shows the kind instead: a page span for text, pages of shapes for
// drawings and paint. Our pages hold what it lists.
TEST(DocumentBridge, KindsAgreeWithMwaw2raw) {
    TempDir dir;
    writeFile(dir / "doc.mw", macWrite());
    const std::string text = runOk({"mwaw2raw", (dir / "doc.mw").string()}).outText();
    EXPECT_NE(text.find("openPageSpan("), std::string::npos);
    EXPECT_NE(text.find("insertText(text: " + sampleTitle + ")"), std::string::npos);

    const Bytes pict = linesPICT();
    writeFile(dir / "lines.pict", pict);
    const std::string lines = runOk({"mwaw2raw", (dir / "lines.pict").string()}).outText();
    EXPECT_NE(lines.find("startPage("), std::string::npos);
    EXPECT_EQ(occurrences(lines, "drawPolyline"), 10u);
    const Pages pages = svg(pict);
    ASSERT_EQ(pages.count, 1);
    EXPECT_EQ(occurrences(pages.pages[0], "<line "), 10u);

    const Bytes paint = ClassicDocuments::input(macPaintFile());
    writeFile(dir / "paint", paint);
    const std::string picture = runOk({"mwaw2raw", (dir / "paint").string()}).outText();
    EXPECT_NE(picture.find("startPage("), std::string::npos);
    EXPECT_EQ(occurrences(picture, "drawGraphicObject"), 1u);
    const Pages painted = svg(paint);
    ASSERT_EQ(painted.count, 1);
    EXPECT_EQ(occurrences(painted.pages[0], "<image "), 1u);
}
