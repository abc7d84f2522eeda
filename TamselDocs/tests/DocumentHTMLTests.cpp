/*
 * Checks two passes that rewrite HTML text: one keeps a document's own spaces and blank
 * paragraphs, the other takes symbol fonts out of styles. Each pass has a table of input and
 * expected HTML, run as a parameterised suite that compares whole strings, and the rows do not
 * depend on one another. After each table a plain test reads fixture documents through the
 * WordPerfect or ClassicDocuments reader, which shows that the readers' own output has been
 * through the pass.
 */
#include "core/ClassicDocuments.h"
#include "core/DocumentHTML.h"
#include "core/WordPerfect.h"
#include "support/SampleDocuments.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tamsel;
using namespace tamsel::testing;

namespace {

struct WhitespaceCase {
    // Becomes part of the test's name, so it must stay unique once punctuation and spaces are
    // turned into underscores.
    const char* what;
    std::string html;
    // The complete expected output, markup included; one byte more or less fails the case.
    std::string kept;
};

class DocumentHTMLWhitespace : public ::testing::TestWithParam<WhitespaceCase> {};

} // namespace

TEST_P(DocumentHTMLWhitespace, KeepsTheDocumentsOwn) {
    EXPECT_EQ(DocumentHTML::keepingWhitespace(GetParam().html), GetParam().kept);
}

// A line break beside a tag goes, one between words stays: "one\ntwo\r\n" before an end tag
// becomes "one\ntwo". That matters because the body gets pre-wrap, under which a leftover break
// would show as a real one. Only a whole "&nbsp;" is replaced, so "&amp;nbsp;" stays as it is. A
// body or paragraph that already has a style attribute is left alone, and a paragraph counts as
// empty even when it holds an empty span.
INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentHTMLWhitespace,
    ::testing::Values(
        // The generator's line break between styled runs is no space inside the word.
        WhitespaceCase{"runs", "<p class=\"para0\"><span class=\"span0\">Strange </span>\n<span class=\"span1\">c</span>\n"
                               "<span class=\"span2\">h</span>\n<span class=\"span0\">aracter</span>\n</p>\n",
                       "<p class=\"para0\"><span class=\"span0\">Strange </span><span class=\"span1\">c</span>"
                       "<span class=\"span2\">h</span><span class=\"span0\">aracter</span></p>"},
        WhitespaceCase{"body", "<html>\n<body>\n<p class=\"p\"><span class=\"s\">\tTab\ttab</span>\n</p>\n</body>\n</html>\n",
                       "<html><body style=\"white-space: pre-wrap\"><p class=\"p\"><span class=\"s\">\tTab\ttab</span></p>"
                       "</body></html>"},
        WhitespaceCase{"spaces", "<span>a &nbsp;&nbsp;b &amp;nbsp;</span>", "<span>a   b &amp;nbsp;</span>"},
        WhitespaceCase{"line break", "<span>one<br>\ntwo</span>\n", "<span>one<br>two</span>"},
        WhitespaceCase{"break inside text", "<span>one\ntwo\r\n</span>", "<span>one\ntwo</span>"},
        WhitespaceCase{"empty paragraphs",
                       "<p class=\"para0\"><span class=\"span1\"></span>\n</p>\n<p></p><p class=\"x\"><span>x</span></p>",
                       "<p class=\"para0\" style=\"-qt-paragraph-type:empty\"><span class=\"span1\"></span></p>"
                       "<p style=\"-qt-paragraph-type:empty\"></p><p class=\"x\"><span>x</span></p>"},
        WhitespaceCase{"styled already", "<body style=\"a\"><p style=\"b\"></p></body>",
                       "<body style=\"a\"><p style=\"b\"></p></body>"},
        // A tag is read from its '<' to the first '>': the "<body" inside the paragraph's
        // tag is no tag of its own (found by the fuzzer).
        WhitespaceCase{"tag inside a tag", "<p <body class=\"x\"><span></span></p><body>",
                       "<p <body class=\"x\" style=\"-qt-paragraph-type:empty\"><span></span></p>"
                       "<body style=\"white-space: pre-wrap\">"},
        WhitespaceCase{"tags not closed", "<p class=\"x\"\n", "<p class=\"x\"\n"},
        WhitespaceCase{"empty", "", ""}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores here, so "tag inside a tag"
        // becomes "tag_inside_a_tag".
        std::string name = info.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

// Through the real libraries: the documents' HTML has no line break beside a styled run
// and no "&nbsp;", and its blank paragraph is marked.
TEST(DocumentHTML, WordPerfectAndMacWriteHTMLKeepTheirWhitespace) {
    // Both fixtures must hold the same phrases, since one set of expectations below serves the two
    // readers.
    const std::vector<std::string> texts{
        WordPerfect::html(dataFile("styled.wp5", readFile(fixture("documents/styled.wp5")))),
        ClassicDocuments::html(dataFile("styled.mw", readFile(fixture("documents/styled.mw"))))};
    for (const std::string& html : texts) {
        EXPECT_EQ(html.find("</span>\n"), std::string::npos) << html;
        EXPECT_EQ(html.find("&nbsp;"), std::string::npos) << html;
        // The exact tag is searched for, so this also fails if the body came with attributes of
        // its own.
        EXPECT_NE(html.find("<body style=\"white-space: pre-wrap\">"), std::string::npos) << html;
        EXPECT_NE(html.find("-qt-paragraph-type:empty"), std::string::npos) << html;
        // Two and three spaces in a row must survive unchanged; ordinary HTML handling would fold
        // each run into one.
        EXPECT_NE(html.find("Two  spaces, three   and "), std::string::npos) << html;
        EXPECT_NE(html.find("tabs\tset here"), std::string::npos) << html;
    }
}

namespace {

// Here the expected text may equal the input: those rows show what the pass must not touch.
struct SymbolFontCase {
    const char* what;
    std::string html;
    std::string drawn;
};

class DocumentHTMLSymbolFonts : public ::testing::TestWithParam<SymbolFontCase> {};

} // namespace

TEST_P(DocumentHTMLSymbolFonts, TakesThemOutOfTheStyles) {
    const std::string once = DocumentHTML::withoutSymbolFonts(GetParam().html);
    EXPECT_EQ(once, GetParam().drawn);
    // A second pass must change nothing, so removing one declaration may not leave behind
    // something that the pass would then take for another.
    EXPECT_EQ(DocumentHTML::withoutSymbolFonts(once), once);
}

// Font names are compared whole and without regard to case, quoted or not: "webdings" goes,
// "Symbola" stays. In a list only the symbol fonts go, so "Zapf Dingbats", Geneva, ZapfDingbats,
// serif becomes Geneva, serif. When no name is left the whole declaration goes, though the style
// attribute itself stays, even empty. A declaration whose quote is never closed is kept as it is.
INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentHTMLSymbolFonts,
    ::testing::Values(
        // The generator's style element: the whole declaration goes.
        SymbolFontCase{"style element",
                       "<style>\n.span0 {\n color: #000000; font-size: 12.0000pt; font-family: 'Symbol';\n}\n"
                       ".span1 {\n font-family: 'Geneva';\n}\n</style><p><span class=\"span0\">α</span></p>",
                       "<style>\n.span0 {\n color: #000000; font-size: 12.0000pt; }\n"
                       ".span1 {\n font-family: 'Geneva';\n}\n</style><p><span class=\"span0\">α</span></p>"},
        SymbolFontCase{"style attribute", "<span style=\"font-family: Wingdings\">✌</span>",
                       "<span style=\"\">✌</span>"},
        SymbolFontCase{"between others", "<p style='color: red; FONT-FAMILY:webdings ; font-size: 9pt'>x</p>",
                       "<p style='color: red; font-size: 9pt'>x</p>"},
        SymbolFontCase{"in a list", "<span style='font-family: \"Zapf Dingbats\", Geneva, ZapfDingbats, serif'>✓</span>",
                       "<span style='font-family: Geneva, serif'>✓</span>"},
        SymbolFontCase{"other names", "<p style=\"font-family: ITC Zapf Dingbats; font-family: 'Symbol MT'\">",
                       "<p style=\"\">"},
        // Unicode fonts whose names only look alike stay; so does everything outside a tag.
        SymbolFontCase{"look-alikes", "<p style=\"font-family: Symbola, OpenSymbol; x-font-family: Symbol\">",
                       "<p style=\"font-family: Symbola, OpenSymbol; x-font-family: Symbol\">"},
        SymbolFontCase{"document text", "<p>font-family: Symbol;</p>", "<p>font-family: Symbol;</p>"},
        SymbolFontCase{"quote not closed", "<p style=\"font-family: 'Symbol\">a</p>",
                       "<p style=\"font-family: 'Symbol\">a</p>"},
        SymbolFontCase{"empty", "", ""}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

// Through libmwaw: the MacWrite document's runs in Symbol and Zapf Dingbats keep their
// characters and lose the fonts.
TEST(DocumentHTML, MacWriteSymbolRunsKeepTheirCharactersNotTheirFonts) {
    const std::string html = ClassicDocuments::html(dataFile("symbol.mw", readFile(fixture("documents/symbol.mw"))));
    // The whole HTML is searched, style sheet and text alike, so the fixture's own text may not
    // contain these names either.
    for (const char* family : {"Symbol", "Zapf Dingbats"}) EXPECT_EQ(html.find(family), std::string::npos) << html;
    // The first three are characters from the symbol runs; Geneva is an ordinary font that must
    // still be named, so a pass that dropped every font would fail here.
    for (const char* text : {"α", "Σ μ αβγ", "✓✔✕", "Geneva"}) EXPECT_NE(html.find(text), std::string::npos) << html;
}
