// The bounds on the work a document may cause: the budget the document libraries work
// within, and the limits HTML must keep before Qt imports it.
#include "DocumentBridge.h"
#include "core/ClassicDocuments.h"
#include "core/DocumentLimits.h"
#include "core/WordPerfect.h"
#include "samples/MacWriteBuilder.h"
#include "samples/WordPerfectBuilder.h"
#include "support/SampleDocuments.h"
#include "support/StandInBridge.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace tamsel;
using namespace tamsel::testing;
using WP = WordPerfectBuilder::Version;
using DocumentLimits::Exceeded;

namespace {

// The count must not be negative: it is converted to an unsigned size for the reserve, where a
// negative value would turn into a huge one.
std::string repeat(std::string_view piece, int times) {
    std::string out;
    out.reserve(piece.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// Numbers start at 1, so the last paragraph carries the count itself. The word after the number
// makes searches exact: "Paragraph 50 ends" cannot match inside paragraph 500.
std::vector<std::string> numbered(int count) {
    std::vector<std::string> out;
    for (int i = 1; i <= count; ++i) out.push_back("Paragraph " + std::to_string(i) + " ends here.");
    return out;
}

// Counts matches that do not overlap, as the search resumes after the whole piece. The piece must
// not be empty: an empty one is found at the same place again and the loop would not end.
std::size_t count(const std::string& text, std::string_view piece) {
    std::size_t n = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
    return n;
}

// ---- The libraries' budget -----------------------------------------------------------

struct Made {
    std::string html;
    int32_t status = -1;
    // Stays -1 when no budget is passed; otherwise holds what the bridge wrote, 1 for a cut and 0
    // for none.
    int32_t cut = -1;
    // Tells a null result from an empty string, which would both leave html empty.
    bool made = false;
};

// Copies the text before freeing it, because the bridge hands over a buffer that the caller must
// release. The cut flag comes back through the budget, so it is read only after the call, and a
// null budget means no bound at all.
Made wpd(const Bytes& doc, tsm_text_budget* budget) {
    Made m;
    char* text = tsm_wpd_text_html_within(doc.data(), doc.size(), budget, &m.status);
    m.made = text != nullptr;
    if (text) m.html = text;
    tsm_mwaw_free(text);
    if (budget) m.cut = budget->cut;
    return m;
}

// The same steps as for libwpd, so that the tests can compare the two libraries through one result
// type.
Made mwaw(const Bytes& doc, tsm_text_budget* budget) {
    Made m;
    char* text = tsm_mwaw_text_html_within(doc.data(), doc.size(), budget, &m.status);
    m.made = text != nullptr;
    if (text) m.html = text;
    tsm_mwaw_free(text);
    if (budget) m.cut = budget->cut;
    return m;
}

// The library is stopped at the budget, and what was open is closed: the HTML is a whole
// document of the first paragraphs.
TEST(TextBudget, StopsTheLibraryAndClosesWhatIsOpen) {
    const Bytes doc = WordPerfectBuilder::build(WP::wp5, sampleTitle, numbered(500));
    // The run without a budget is the yardstick for the cases below, in content and in size.
    const Made whole = wpd(doc, nullptr);
    ASSERT_TRUE(whole.made);
    EXPECT_EQ(whole.status, 0);
    EXPECT_NE(whole.html.find("Paragraph 500 ends"), std::string::npos);

    // A budget lists calls, characters, depth and the cut flag, in that order. Each of the first
    // three cases makes one bound tight and leaves the others wide, so the cut can only come from
    // the bound it names. The flag starts at -1, so a bridge that never wrote it would fail the
    // check for 0 as well as the one for 1.
    struct Case {
        const char* what;
        tsm_text_budget budget;
        bool cut;
    } cases[] = {
        {"calls", {60, 1'000'000, 64, -1}, true},
        {"characters", {1'000'000, 300, 64, -1}, true},
        {"depth", {1'000'000, 1'000'000, 1, -1}, true},
        {"room to spare", {1'000'000, 1'000'000, 64, -1}, false},
    };
    // Taken by plain reference since the bridge writes the cut flag into the case's budget.
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Made m = wpd(doc, &c.budget);
        ASSERT_TRUE(m.made);
        // A cut is no error: the status is still 0 and only the flag tells that text is missing.
        EXPECT_EQ(m.status, 0);
        EXPECT_EQ(m.cut, c.cut ? 1 : 0);
        if (!c.cut) {
            // A budget that is not reached must leave no trace in the HTML.
            EXPECT_EQ(m.html, whole.html);
            continue;
        }
        EXPECT_EQ(m.html.find("Paragraph 500 ends"), std::string::npos);
        // A fifth would be about 100 of the 500 paragraphs, so this fails if the library ran on
        // well past the bound.
        EXPECT_LT(m.html.size(), whole.html.size() / 5);
        EXPECT_NE(m.html.find("</body>"), std::string::npos) << m.html;
        // Equal counts show that elements open at the moment of the cut were given their end tags.
        EXPECT_EQ(count(m.html, "<p"), count(m.html, "</p>")) << m.html;
        EXPECT_EQ(count(m.html, "<span"), count(m.html, "</span>")) << m.html;
    }
    tsm_text_budget calls{60, 1'000'000, 64, -1};
    // The title comes first in the document, so 60 calls are enough to reach it: the cut takes the
    // end, not the beginning.
    EXPECT_NE(wpd(doc, &calls).html.find(sampleTitle), std::string::npos);
}

// Notes read within the budget: cut in the middle of many, the HTML is whole, and every
// note whose reference was read has its text placed (what was read of it).
TEST(TextBudget, NotesReadSoFarArePlaced) {
    using K = WordPerfectBuilder::Piece::Kind;
    WordPerfectBuilder::Layout layout;
    // Every paragraph cites one footnote between two pieces of text, so a cut is likely to fall
    // near or inside a note.
    for (int i = 1; i <= 300; ++i)
        layout.blocks.emplace_back(WordPerfectBuilder::Paragraph{
            {K::text, "Paragraph " + std::to_string(i)}, {K::footnote, "Note " + std::to_string(i)}, {K::text, "."}});
    const Bytes doc = WordPerfectBuilder::build5(layout);
    // The first budget runs out of calls, the second of characters. A paragraph with its note
    // holds 18 to 22 characters, so 700 are used up long before the 300th. The loop variable is a
    // copy because the elements of the list are const and the bridge must write to the budget.
    for (tsm_text_budget budget : {tsm_text_budget{200, 1'000'000, 64, -1}, tsm_text_budget{1'000'000, 700, 64, -1}}) {
        const Made m = wpd(doc, &budget);
        ASSERT_TRUE(m.made);
        EXPECT_EQ(m.cut, 1);
        // The first search also matches the links that stand before the note texts, since
        // "footnote-text-1" begins with "footnote-" too. Taking those away leaves the references
        // in the paragraphs.
        const std::size_t references = count(m.html, "<a href=\"#morvane-footnote-") - count(m.html, "#morvane-footnote-text-");
        // The two bounds keep the next check from passing on nothing: some notes were read, but
        // not all 300.
        EXPECT_GT(references, 5u);
        EXPECT_LT(references, 300u);
        // One placed text for each reference, so no link in a paragraph points at a note that was
        // dropped by the cut.
        EXPECT_EQ(count(m.html, "#morvane-footnote-text-"), references) << m.html;
        EXPECT_EQ(count(m.html, "<p"), count(m.html, "</p>")) << m.html;
        EXPECT_EQ(count(m.html, "<a "), count(m.html, "</a>")) << m.html;
        EXPECT_NE(m.html.find("</body>"), std::string::npos);
    }
}

// A paragraph longer than the budget's text keeps its beginning, cut between characters.
TEST(TextBudget, CutsALongParagraphBetweenCharacters) {
    // Each added piece is 15 characters and the loop stops at 20,000, so this single paragraph is
    // about twenty times the budget of 1,000. The closing " End" marks text that must not come
    // through.
    std::string paragraph = "Start";
    while (paragraph.size() < 20000) paragraph += " and more words";
    paragraph += " End";
    const Bytes doc = WordPerfectBuilder::build(WP::wp5, sampleTitle, {paragraph});
    tsm_text_budget budget{1'000'000, 1000, 64, -1};
    const Made m = wpd(doc, &budget);
    ASSERT_TRUE(m.made);
    EXPECT_EQ(m.cut, 1);
    EXPECT_NE(m.html.find("Start and more words and more"), std::string::npos);
    EXPECT_EQ(m.html.find(" End"), std::string::npos);
    // With 5 characters for "Start" and 15 for each piece, 1,000 characters hold at most 66
    // pieces. The lower bound of 50 leaves room for the title, and fails if the paragraph were
    // dropped whole or cut far too early.
    EXPECT_LT(count(m.html, "and more words"), 70u);
    EXPECT_GT(count(m.html, "and more words"), 50u);
    EXPECT_NE(m.html.find("</body>"), std::string::npos);
}

TEST(TextBudget, StopsLibmwawToo) {
    std::vector<std::string> paragraphs = numbered(300);
    const Bytes doc = MacWriteBuilder::build(sampleTitle, paragraphs);
    const Made whole = mwaw(doc, nullptr);
    ASSERT_TRUE(whole.made);
    EXPECT_NE(whole.html.find("Paragraph 300 ends"), std::string::npos);
    // 40 calls are far fewer than 300 paragraphs need, so the bound is reached whatever each
    // paragraph costs beyond one call.
    tsm_text_budget budget{40, 1'000'000, 64, -1};
    const Made cut = mwaw(doc, &budget);
    ASSERT_TRUE(cut.made);
    EXPECT_EQ(cut.status, 0);
    EXPECT_EQ(cut.cut, 1);
    EXPECT_EQ(cut.html.find("Paragraph 300 ends"), std::string::npos);
    EXPECT_NE(cut.html.find("</body>"), std::string::npos);
    // A refusal is the same within a budget.
    tsm_text_budget none{40, 1'000'000, 64, -1};
    // A WordPerfect document is refused by this path with status 6, budget or not.
    const Made refused = mwaw(WordPerfectBuilder::build(WP::wp5, "x", {}), &none);
    EXPECT_FALSE(refused.made);
    EXPECT_EQ(refused.status, 6);
    // The flag started at -1, so 0 shows that it is written on a refusal too, and that a refusal
    // is not reported as a cut.
    EXPECT_EQ(refused.cut, 0);
}

TEST(TextBudget, ReadersReportTheCutAndRefuseItForConversion) {
    const MacFile file = dataFile("long.wp5", WordPerfectBuilder::build(WP::wp5, sampleTitle, numbered(200)));
    // The reader's budget has no cut flag; the answer comes back beside the text. Given a budget,
    // the reader returns the shortened HTML and leaves the decision to the caller.
    const DocumentLimits::HTML first = WordPerfect::html(file, DocumentLimits::TextBudget{30, 1'000'000, 64});
    EXPECT_TRUE(first.cut);
    EXPECT_NE(first.text.find(sampleTitle), std::string::npos);
    EXPECT_EQ(first.text.find("Paragraph 200 ends"), std::string::npos);
    // 200 short paragraphs fit the conversion budget, which is why the call without a budget on
    // the next line returns the whole text and does not throw.
    EXPECT_FALSE(WordPerfect::html(file, DocumentLimits::conversion).cut);
    EXPECT_NE(WordPerfect::html(file).find("Paragraph 200 ends"), std::string::npos);

    // A document past the conversion budget is too complex, through either reader.
    DocumentBridgeFunctions bridge = standInBridge();
    standIn().text = "<html><body><p>a</p></body></html>";
    standIn().cut = 1;
    // The plus sign turns each lambda into a plain function pointer. Without it the two would have
    // different types and could not share one list.
    for (auto reader : {+[](const MacFile& f, const DocumentBridgeFunctions& b) { return WordPerfect::html(f, b); },
                        +[](const MacFile& f, const DocumentBridgeFunctions& b) { return ClassicDocuments::html(f, b); }}) {
        try {
            reader(file, bridge);
            // Reached only if the reader returned normally. Without it a reader that accepted cut
            // text would pass unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const DiskError& error) {
            EXPECT_TRUE(DocumentLimits::isTooComplex(error));
            EXPECT_EQ(error.errorDescription(), "This document is too complex for Morvane to convert.");
        }
    }
    standIn().cut = 0;
    // Within the budget the text comes through, spaces kept as the document has them.
    EXPECT_EQ(WordPerfect::html(file, bridge), "<html><body style=\"white-space: pre-wrap\"><p>a</p></body></html>");
}

// ---- HTML limits ---------------------------------------------------------------------

constexpr DocumentLimits::ImportLimits lowered{1000, 20, 6, 2, 8, 10};

// The lowered limits are, in order, 1000 bytes, 20 elements, depth 6, table depth 2, 8 cells and
// words of 10 characters. A value equal to its limit passes: 500 times "a " is 1000 bytes and is
// accepted, 501 times is 1002 and is not. Spans multiply, so a cell of 3 rows by 3 columns counts
// as 9 cells. Three nested tables pass both the depth and the table depth, and the table depth is
// the one reported. A result of nullopt means that every limit is kept.
TEST(ImportLimits, EachLimitAtALoweredValue) {
    struct Case {
        const char* what;
        std::string html;
        std::optional<Exceeded> expected;
    } cases[] = {
        {"plain paragraph", "<p>short words here</p>", std::nullopt},
        {"bytes", repeat("a ", 501), Exceeded::bytes},
        {"bytes at the limit", repeat("a ", 500), std::nullopt},
        {"elements", repeat("<p>a</p>", 21), Exceeded::elements},
        {"elements at the limit", repeat("<p>a</p>", 20), std::nullopt},
        {"closed elements never nest", repeat("<b>x</b>", 10), std::nullopt},
        {"void elements never open", repeat("<br>", 15) + "<img src=a><hr/>", std::nullopt},
        {"self-closing tags never open", repeat("<span/>", 10), std::nullopt},
        {"a paragraph ends the one before", repeat("<p>a", 12), std::nullopt},
        {"list items and cells end the one before",
         "<table><tr><td>a<td>b<tr><td>c</table><ul><li>x<li>y</ul>", std::nullopt},
        {"unclosed inline elements", repeat("<b><i><u><s><font>", 2), Exceeded::depth},
        {"an end tag closes what is open inside it", repeat("<div><b><i></div>", 5), std::nullopt},
        {"an end tag without its start closes nothing", "<b><i>" + repeat("</u>", 10) + "<u><s><font>", std::nullopt},
        {"nested tables", repeat("<table><tr><td>", 3), Exceeded::tableDepth},
        {"tables side by side", repeat("<table><tr><td>a</td></tr></table>", 4), std::nullopt},
        {"cells", "<table><tr>" + repeat("<td>a</td>", 9) + "</tr></table>", Exceeded::cells},
        {"a cell spanning many columns", R"(<table><tr><td colspan="9">a</td></tr></table>)", Exceeded::cells},
        {"a cell spanning rows and columns", "<table><tr><TD ROWSPAN=3 colspan='3'>a</table>", Exceeded::cells},
        {"cells spanning a few", R"(<table><tr><td colspan="4">a</td><td rowspan=2>b</td></tr></table>)", std::nullopt},
        {"a long word", "<p>" + std::string(11, 'x') + "</p>", Exceeded::word},
        {"a word at the limit", "<p>" + std::string(10, 'x') + " " + std::string(10, 'x') + "</p>", std::nullopt},
        {"inline tags do not break a word", "<p>xxxxxx<b>xxxxx</b></p>", Exceeded::word},
        {"a line break breaks a word", "<p>xxxxxx<br>xxxxxx</p>", std::nullopt},
        {"ideographs break anywhere", "<p>" + repeat("\xE5\xAD\x97", 30) + "</p>", std::nullopt},
        {"accented letters count once", "<p>" + repeat("\xC3\xA9", 10) + "</p>", std::nullopt},
        {"markup in comments", "<!-- " + repeat("<b>", 30) + " -->", std::nullopt},
        // Where parsers might differ, every tag any of them could see counts.
        {"markup in a style sheet", "<style>" + repeat("<b>", 30) + "</style><p>a</p>", Exceeded::depth},
        {"a quote does not hide tags", "<img alt=\"x" + repeat("<table><tr><td>", 3) + "\">", Exceeded::depth},
        {"a quoted > ends the tag early", R"(<p title="a>b">text</p>)", std::nullopt},
        {"a tag left open at the end", "<p>a</p><b", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DocumentLimits::exceeded(c.html, lowered), c.expected);
    }
}

// The hostile shapes at full size, against the real limits.
TEST(ImportLimits, HostileDocumentsAreTooComplex) {
    // Every span has a colour of its own, so no two neighbouring runs share a format.
    std::string spans = "<p>";
    for (int i = 0; i < 100000; ++i) {
        // Six hexadecimal digits and the closing zero need 7 bytes; the largest value, 99,999, is
        // only 5 digits before padding.
        char colour[8];
        std::snprintf(colour, sizeof colour, "%06x", i);
        spans += std::string("<span style=\"color:#") + colour + "\">w </span>";
    }
    // Each shape names the limit that must stop it, not just that one does. The 2 MB word, for
    // instance, has to fail as a word and not for its bytes, and 1,300,000 repeats of a 21-byte
    // phrase, 27,300,000 bytes, for their bytes.
    struct Case {
        const char* what;
        std::string html;
        Exceeded expected;
    } cases[] = {
        {"tables nested 16 deep",
         repeat("<table><tr><td>", 16) + "x" + repeat("</td></tr></table>", 16), Exceeded::tableDepth},
        {"10,000 unclosed inline elements", repeat("<b><i><u><s><font>", 10000) + "x", Exceeded::depth},
        {"100,000 coloured spans", spans + "</p>", Exceeded::elements},
        {"800 KB of line breaks", "<p>" + repeat("<br>", 200000) + "</p>", Exceeded::elements},
        {"a 2 MB word", "<p>" + std::string(2'000'000, 'x') + "</p>", Exceeded::word},
        {"a table of 30,000 cells", "<table>" + repeat("<tr>" + repeat("<td>1</td>", 10) + "</tr>", 3000) + "</table>",
         Exceeded::cells},
        {"a cell a million columns wide", R"(<table><tr><td colspan="1000000">x</td></tr></table>)", Exceeded::cells},
        {"25 MB of text", repeat("words and more words ", 1'300'000), Exceeded::bytes},
        // Found by the fuzzer: tables nested 16 deep behind an attribute's opening quote.
        {"tables behind a quote",
         "<p><img \xDC\x8C=\"da<td>" + repeat("<table><tr><td>", 16) + "x" + repeat("</td></tr></table>", 16),
         Exceeded::tableDepth},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Called without limits, so the real ones apply; a change to them can alter which limit is
        // reported here.
        EXPECT_EQ(DocumentLimits::exceeded(c.html), c.expected);
    }
}

// What the libraries make of real documents is well inside the limits.
TEST(ImportLimits, RealDocumentsPass) {
    for (WP v : WordPerfectBuilder::allCases) {
        // 2000 paragraphs make a long but ordinary document. If a limit were lowered so far that
        // this failed, normal files would be refused.
        const MacFile file = dataFile("a.wp", WordPerfectBuilder::build(v, sampleTitle, numbered(2000)));
        EXPECT_EQ(DocumentLimits::exceeded(WordPerfect::html(file)), std::nullopt);
    }
    const MacFile mw = dataFile("a.mw", MacWriteBuilder::build(sampleTitle, numbered(2000)));
    EXPECT_EQ(DocumentLimits::exceeded(ClassicDocuments::html(mw)), std::nullopt);
    // 400 rows of 6 cells make 2,400 cells and 5,201 elements, counting the table, its rows, its
    // cells and their paragraphs.
    const std::string table = "<table border=1>" + repeat("<tr>" + repeat("<td><p>cell text</p></td>", 6) + "</tr>", 400) +
                              "</table>";
    EXPECT_EQ(DocumentLimits::exceeded("<html><body>" + table + "</body></html>"), std::nullopt);
}

// The cut falls before the start tag that would pass the element limit, or after the last
// character allowed, and elements still open are not closed: with 4 characters, "one" takes 3 and
// the second paragraph ends as "<p>t". A two-byte letter counts as one character and is never
// split. Style sheet text and tags inside comments do not count, and with 0 elements allowed plain
// text still comes through.
TEST(ImportLimits, BeginningCutsAtATagOrBetweenCharacters) {
    struct Case {
        std::string html;
        std::size_t elements, characters;
        std::string expected;
    } cases[] = {
        {"<p>one</p><p>two</p><p>three</p>", 2, 100, "<p>one</p><p>two</p>"},
        {"<p>one</p><p>two</p>", 5, 100, "<p>one</p><p>two</p>"},
        {"<p>one</p><p>two</p>", 5, 4, "<p>one</p><p>t"},
        {"<p>\xC3\xA9t\xC3\xA9</p>", 5, 2, "<p>\xC3\xA9t"},
        {"<head><style>p { color: red }</style></head><p>ab</p>", 5, 1, "<head><style>p { color: red }</style></head><p>a"},
        {"<!-- <p>x</p> --><p>ab</p>", 1, 100, "<!-- <p>x</p> --><p>ab</p>"},
        {std::string(50, 'x'), 0, 10, std::string(10, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(DocumentLimits::beginning(c.html, c.elements, c.characters), c.expected);
    }
}

// Head and style contents are left out, runs of spaces become one, and a block ends with a single
// line feed even where a cell and its row close together. Only explicit breaks add blank lines:
// "b<br><br>c" gives one. Unknown entities stay as written. The bound counts UTF-8 bytes here: 3
// leave room for one two-byte letter, not for half of the second. Text that reaches the bound gets
// no closing line feed.
TEST(ImportLimits, PlainTextOfHTML) {
    struct Case {
        std::string html;
        std::size_t characters;
        std::string expected;
    } cases[] = {
        {"<html><head><title>T</title><style>.a{}</style></head><body><p>One  two</p>\n<p>three</p></body></html>",
         100, "One two\nthree\n"},
        {"<p>a<br>b<br><br>c</p>", 100, "a\nb\n\nc\n"},
        {"<b><i>bold</i> text</b>", 100, "bold text"},
        {"<p>&amp; &lt;x&gt; &quot;&#233;&#x263A;&nbsp;&bogus;</p>", 100, "& <x> \"\xC3\xA9\xE2\x98\xBA\xC2\xA0&bogus;\n"},
        {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", 100, "a\nb\nc\n"},
        {"<p>" + std::string(50, 'x') + "</p>", 10, std::string(10, 'x')},
        {"<p>\xC3\xA9\xC3\xA9</p>", 3, "\xC3\xA9"},
        {repeat("<b><i><u><s><font>", 1000) + "deep", 100, "deep"},
    };
    for (const Case& c : cases) {
        // Shortened because the last case's HTML is about 18,000 characters long and would swamp a
        // failure message.
        SCOPED_TRACE(c.html.substr(0, 80));
        EXPECT_EQ(DocumentLimits::plainText(c.html, c.characters), c.expected);
    }
}

} // namespace
