// Converted documents keep their words: for every WordPerfect and classic text document
// the tests know, the TXT output is what libwpd's and libmwaw's own text tools print (line
// by line, tabs as tabs), and pandoc (DOCX, RTF) and pdftotext (PDF) read the same words
// in the same order. Headers, footers and notes are where each format keeps them: the page
// header and footer and the notes of Word and Rich Text (python-docx, pandoc, LibreOffice),
// the top and bottom of every PDF page and the text after the paragraph that cites a note
// (pdftotext).
#include "Converter.h"
#include "DocumentWriter.h"
#include "OfficeTools.h"
#include "PDFTools.h"
#include "Samples.h"

#include "bytes/ByteSource.h"
#include "core/ClassicDocuments.h"
#include "images/DiskCopy42.h"
#include "samples/MacWriteBuilder.h"
#include "samples/SampleDisks.h"
#include "samples/WordPerfectBuilder.h"
#include "support/SampleDocuments.h"
#include "support/TestSupport.h"
#include "volumes/HFSVolume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <regex>
#include <sstream>
#include <stdexcept>

using namespace tamsel;
using namespace tamsel::testing;
using F = OutputFormat;
using WP = WordPerfectBuilder::Version;

namespace {

enum class Library { wpd, mwaw };

struct DocumentCase {
    const char* what;
    std::function<MacFile()> file;
    Library library;
    // The document has headers, footers or notes, which the formats keep apart from its
    // text (DocumentPlacement checks their words).
    bool placed = false;
};

MacFile fixtureFile(const char* name) {
    return dataFile(name, readFile(fixture(std::string("documents/") + name)));
}

MacFile builtWordPerfect(WP version, const char* name) {
    return dataFile(name, WordPerfectBuilder::build(version, sampleTitle, sampleParagraphs));
}

using Piece = WordPerfectBuilder::Piece;
using K = Piece::Kind;
using WPParagraph = WordPerfectBuilder::Paragraph;

WPParagraph text(std::string run) {
    return {{K::text, std::move(run)}};
}

// What a document has besides its text, and the text that cites each note.
struct Cited {
    std::string before; // the text just before the note's reference
    std::string note;   // the note's text (its first paragraph)
    bool inTable = false;
};
struct Placement {
    std::string header;
    std::string footer;
    std::vector<Cited> footnotes;
    std::vector<Cited> endnotes;
};

const Placement printerPlacement{
    "WordPerfect 5.1 Printer Test",
    "Printed on a laser printer",
    {{"The Tables Options", "Although only a few options are shown, there are more."}},
    {{"Totals are added", "By the Math feature."}}};

// A page laid out like WordPerfect 5.1's printer test: a header and a footer on every page,
// a paragraph that cites a footnote, a table, a paragraph that cites an endnote.
MacFile printerTest() {
    const Placement& p = printerPlacement;
    WordPerfectBuilder::Layout layout;
    layout.header = p.header;
    layout.footer = p.footer;
    layout.blocks = {
        text("Tables"),
        WPParagraph{},
        WPParagraph{{K::text, p.footnotes[0].before},
                    {K::footnote, p.footnotes[0].note},
                    {K::text, " can be used to change the look of a table."}},
        text("Lines and shading follow."),
        WordPerfectBuilder::Table{{text("Region"), text("Sales")}, {text("North"), text("1,200")},
                                  {text("South"), text("950")}},
        text("The table ends here."),
        WPParagraph{{K::text, p.endnotes[0].before},
                    {K::endnote, p.endnotes[0].note},
                    {K::text, " at the end of the report."}},
    };
    return dataFile("printer.wp5", WordPerfectBuilder::build5(layout));
}

const Placement notesPlacement{
    "",
    "",
    {{"A paragraph that cites two notes", "The first note."},
     {"and a second", "The second note, of two paragraphs."},
     {"1,200", "A note in a cell of the table.", true}},
    {}};

// Notes without margins: two in one paragraph, one of two paragraphs, one in a table's cell
// (the row's last, so that a PDF's text, read row by row, keeps the TXT output's order).
MacFile notesTest() {
    const Placement& p = notesPlacement;
    WordPerfectBuilder::Layout layout;
    layout.blocks = {
        WPParagraph{{K::text, p.footnotes[0].before},
                    {K::footnote, p.footnotes[0].note},
                    {K::text, " " + p.footnotes[1].before},
                    {K::footnote, p.footnotes[1].note + "\nIts second paragraph."},
                    {K::text, " follow it."}},
        WordPerfectBuilder::Table{{text("Region"), text("Sales")},
                                  {text("North"),
                                   WPParagraph{{K::text, p.footnotes[2].before}, {K::footnote, p.footnotes[2].note}}}},
        text("After the table."),
    };
    return dataFile("notes.wp5", WordPerfectBuilder::build5(layout));
}

// Tables one after the other and one that ends the document: no empty line between or
// after them.
MacFile tablesTest() {
    WordPerfectBuilder::Layout layout;
    layout.blocks = {
        text("Two tables follow."),
        WordPerfectBuilder::Table{{text("a1"), text("b1")}, {text("a2"), text("b2")}},
        WordPerfectBuilder::Table{{text("c1")}, {text("c2")}},
        text("Between the tables."),
        WordPerfectBuilder::Table{{text("d1"), text("e1"), text("f1")}},
    };
    return dataFile("tables.wp5", WordPerfectBuilder::build5(layout));
}

const Placement memoPlacement{"Quarterly memo, two lines\nof header", "Company confidential", {}, {}};

// Margins on a document of several pages.
MacFile longMemo() {
    WordPerfectBuilder::Layout layout;
    layout.header = memoPlacement.header;
    layout.footer = memoPlacement.footer;
    for (int i = 1; i <= 130; ++i) layout.blocks.emplace_back(text("Paragraph " + std::to_string(i) + " of the memo."));
    return dataFile("memo.wp5", WordPerfectBuilder::build5(layout));
}

const Placement macWritePlacement{"Minutes of the meeting", "Page footer of the minutes", {}, {}};

MacFile macWriteMargins() {
    return dataFile("minutes.mw", MacWriteBuilder::build(sampleTitle, sampleParagraphs,
                                                         {macWritePlacement.header, macWritePlacement.footer}));
}

const DiskNode* findNode(const DiskNode& folder, const std::string& name) {
    if (!folder.children) return nullptr;
    for (const DiskNode& child : *folder.children) {
        if (child.name == name) return &child;
        if (const DiskNode* found = findNode(child, name)) return found;
    }
    return nullptr;
}

// The MacWrite letter of the "Sampler" sample disk, read from its HFS volume.
MacFile samplerLetter() {
    const Bytes image = SampleDisks::sampler();
    const auto volume = HFSVolume::open(
        std::make_shared<SliceSource>(std::make_shared<DataSource>(image), DiskCopy42::headerSize,
                                      static_cast<std::int64_t>(image.size()) - DiskCopy42::headerSize));
    const DiskNode* node = findNode(volume->root(), "Letter to Aunt Ida");
    if (!node) throw std::runtime_error("no letter on the Sampler disk");
    MacFile file;
    file.name = node->name;
    file.data = volume->read(*node, Fork::data);
    file.resource = volume->read(*node, Fork::resource);
    if (node->finder) file.finder = *node->finder;
    return file;
}

// What the library's own text tool prints for the bytes the library is given.
std::string toolText(const MacFile& file, Library library) {
    TempDir dir;
    const Bytes input = library == Library::wpd ? file.data : ClassicDocuments::input(file);
    writeFile(dir / "document", input);
    return runOk({library == Library::wpd ? "wpd2text" : "mwaw2text", (dir / "document").string()}).outText();
}

// The lines of a text, each without its trailing spaces and tabs; a last line break ends
// the last line rather than starting an empty one.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        line.erase(line.find_last_not_of(" \t\r") + 1);
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

// The words of pandoc's plain text, without the rules it draws above and below a table.
std::vector<std::string> pandocWords(const std::string& text) {
    std::vector<std::string> out = words(text);
    std::erase_if(out, [](const std::string& w) { return w.find_first_not_of('-') == std::string::npos; });
    return out;
}

std::vector<std::string> words(const std::vector<PDFWord>& pdf) {
    std::vector<std::string> out;
    for (const PDFWord& w : pdf) out.push_back(w.text);
    return out;
}

std::string exported(const Rendered& rendition, F format) {
    const Bytes bytes = Converter::exportAs(rendition, format).bytes;
    return std::string(bytes.begin(), bytes.end());
}

class DocumentText : public ::testing::TestWithParam<DocumentCase> {};

} // namespace

TEST_P(DocumentText, EveryFormatKeepsTheToolsWords) {
    const MacFile file = GetParam().file();
    const std::string expected = toolText(file, GetParam().library);
    ASSERT_FALSE(words(expected).empty());
    const Rendered rendition = Converter::render(file);
    ASSERT_TRUE(std::holds_alternative<rendered::Document>(rendition)) << summary(rendition);

    const std::string txt = exported(rendition, F::txt);
    EXPECT_EQ(lines(txt), lines(expected)) << txt;
    for (const std::string& line : lines(txt)) EXPECT_FALSE(line.ends_with(' ')) << line;
    if (GetParam().placed) return;

    const Bytes docx = Converter::exportAs(rendition, F::docx).bytes;
    EXPECT_EQ(pandocWords(pandoc(docx, "docx", "plain")), words(expected));
    const Bytes rtf = Converter::exportAs(rendition, F::rtf).bytes;
    EXPECT_EQ(pandocWords(pandoc(rtf, "rtf", "plain")), words(expected));
    const Bytes pdf = Converter::exportAs(rendition, F::pdf).bytes;
    EXPECT_EQ(words(pdfWords(pdf)), words(expected));
}

// The tabs of the tool's text are tabs in the TXT output too, and tabs in the Word
// document (python-docx gives a tab as a tab).
TEST_P(DocumentText, TabsStayTabs) {
    const MacFile file = GetParam().file();
    const std::string expected = toolText(file, GetParam().library);
    const Rendered rendition = Converter::render(file);
    const auto tabs = [](const std::string& text) { return std::count(text.begin(), text.end(), '\t'); };
    EXPECT_EQ(tabs(exported(rendition, F::txt)), tabs(expected));
    EXPECT_EQ(tabs(pythonDocxText(Converter::exportAs(rendition, F::docx).bytes)), tabs(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Documents, DocumentText,
    ::testing::Values(
        DocumentCase{"styled_wp42", [] { return fixtureFile("styled.wp"); }, Library::wpd},
        DocumentCase{"styled_wp5", [] { return fixtureFile("styled.wp5"); }, Library::wpd},
        DocumentCase{"styled_wp6", [] { return fixtureFile("styled.wpd"); }, Library::wpd},
        DocumentCase{"styled_macwrite", [] { return fixtureFile("styled.mw"); }, Library::mwaw},
        DocumentCase{"symbol_macwrite", [] { return fixtureFile("symbol.mw"); }, Library::mwaw},
        DocumentCase{"built_wp42", [] { return builtWordPerfect(WP::wp42, "memo.wp"); }, Library::wpd},
        DocumentCase{"built_wp5", [] { return builtWordPerfect(WP::wp5, "memo.wp5"); }, Library::wpd},
        DocumentCase{"built_wp6", [] { return builtWordPerfect(WP::wp6, "memo.wpd"); }, Library::wpd},
        DocumentCase{"sample_wp5", [] { return wordPerfect5(); }, Library::wpd},
        DocumentCase{"tables_wp5", tablesTest, Library::wpd},
        DocumentCase{"printer_test_wp5", printerTest, Library::wpd, true},
        DocumentCase{"notes_wp5", notesTest, Library::wpd, true},
        DocumentCase{"long_memo_wp5", longMemo, Library::wpd, true},
        DocumentCase{"margins_macwrite", macWriteMargins, Library::mwaw, true},
        DocumentCase{"built_macwrite",
                     [] { return dataFile("notes.mw", MacWriteBuilder::build(sampleTitle, sampleParagraphs)); },
                     Library::mwaw},
        DocumentCase{"typed_macwrite", [] { return macWrite(3); }, Library::mwaw},
        DocumentCase{"sample_disk_letter", samplerLetter, Library::mwaw}),
    [](const auto& info) { return std::string(info.param.what); });


// ---- Headers, footers and notes where each format keeps them ---------------------------

namespace {

struct PlacedCase {
    const char* what;
    std::function<MacFile()> file;
    const Placement* placed;
};

const PlacedCase placedCases[] = {
    {"printer_test_wp5", printerTest, &printerPlacement},
    {"notes_wp5", notesTest, &notesPlacement},
    {"long_memo_wp5", longMemo, &memoPlacement},
    {"margins_macwrite", macWriteMargins, &macWritePlacement},
};

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::string lastWord(const std::string& text) {
    const auto all = words(text);
    return all.empty() ? std::string() : all.back();
}

// pandoc's Markdown of a document with notes: each note's reference right after the text
// that cites it ("Options[^1]"), its text among the notes ("[^1]: Although…"); no label
// of the HTML generator's ("F1", "E1") anywhere, and no header or footer in the text.
void expectNotesAndNoMargins(const std::string& markdown, const Placement& placed, bool richText) {
    for (const auto* notes : {&placed.footnotes, &placed.endnotes}) {
        for (const Cited& cited : *notes) {
            // pandoc's Rich Text reader ends a table where a note's text begins.
            if (richText && cited.inTable) continue;
            const auto at = markdown.find(cited.before + "[^");
            ASSERT_NE(at, std::string::npos) << cited.before << "\n" << markdown;
            const int number = std::atoi(markdown.c_str() + at + cited.before.size() + 2);
            EXPECT_NE(markdown.find("[^" + std::to_string(number) + "]: " + cited.note), std::string::npos)
                << cited.note << "\n" << markdown;
        }
    }
    for (const char* label : {"F1", "E1"}) EXPECT_EQ(markdown.find(label), std::string::npos) << markdown;
    for (const std::string* margin : {&placed.header, &placed.footer})
        for (const std::string& line : splitLines(*margin))
            EXPECT_EQ(markdown.find(line), std::string::npos) << line << "\n" << markdown;
}

class DocumentPlacement : public ::testing::TestWithParam<PlacedCase> {};

} // namespace

// Word: the page header and footer hold the document's, its notes are Word's footnotes and
// endnotes at their references.
TEST_P(DocumentPlacement, WordHasThemInItsHeaderFooterAndNotes) {
    const Placement& placed = *GetParam().placed;
    const Bytes docx = Converter::exportAs(Converter::render(GetParam().file()), F::docx).bytes;
    EXPECT_EQ(docxProblems(docx), "");
    const WordMargins margins = pythonDocxMargins(docx);
    EXPECT_EQ(margins.header, placed.header.empty() ? "" : placed.header + "\n");
    EXPECT_EQ(margins.footer, placed.footer.empty() ? "" : placed.footer + "\n");
    expectNotesAndNoMargins(pandoc(docx, "docx", "markdown"), placed, false);
}

TEST_P(DocumentPlacement, RichTextHasThemAsNotes) {
    const Bytes rtf = Converter::exportAs(Converter::render(GetParam().file()), F::rtf).bytes;
    expectNotesAndNoMargins(pandoc(rtf, "rtf", "markdown"), *GetParam().placed, true);
}

// The PDF prints the header at the top and the footer at the bottom of every page, outside
// the text area; the text between reads as the TXT output does, each note's mark a
// superscript number after the text that cites it and again before the note's text.
TEST_P(DocumentPlacement, PDFHasMarginsOnEveryPageAndNotesAfterTheirParagraph) {
    const Placement& placed = *GetParam().placed;
    const Rendered rendition = Converter::render(GetParam().file());
    const Bytes pdf = Converter::exportAs(rendition, F::pdf).bytes;
    const int pages = std::stoi(pdfInfo(pdf).at("Pages"));
    const std::vector<PDFWord> all = pdfWords(pdf);
    std::vector<PDFWord> body;
    for (int page = 1; page <= pages; ++page) {
        std::string top, bottom;
        for (const PDFWord& w : all) {
            if (w.page != page) continue;
            if (w.yMax <= DocumentWriter::margin) top += (top.empty() ? "" : " ") + w.text;
            else if (w.yMin >= DocumentWriter::pageHeight - DocumentWriter::margin)
                bottom += (bottom.empty() ? "" : " ") + w.text;
            else body.push_back(w);
        }
        EXPECT_EQ(top, squeezed(placed.header)) << "page " << page;
        EXPECT_EQ(bottom, squeezed(placed.footer)) << "page " << page;
    }
    if (GetParam().placed == &memoPlacement) EXPECT_GE(pages, 3);

    // The TXT output without the header's and footer's lines, its marks unbracketed.
    std::string expected;
    const auto marginLines = splitLines(placed.header + "\n" + placed.footer);
    for (const std::string& line : splitLines(exported(rendition, F::txt)))
        if (std::find(marginLines.begin(), marginLines.end(), line) == marginLines.end()) expected += line + "\n";
    expected = std::regex_replace(expected, std::regex(R"(\[([0-9]+)\])"), " $1 ");
    // pdftotext reads a table's cells in an order of its own: the words, in any order.
    auto sorted = [](std::vector<std::string> list) {
        std::sort(list.begin(), list.end());
        return list;
    };
    EXPECT_EQ(sorted(words(body)), sorted(words(expected)));

    const auto below = [](const PDFWord& a, const PDFWord& b) {
        return a.page > b.page || (a.page == b.page && a.yMin > b.yMax);
    };
    for (const auto* notes : {&placed.footnotes, &placed.endnotes}) {
        int number = 0;
        for (const Cited& cited : *notes) {
            SCOPED_TRACE(cited.note);
            const std::string mark = std::to_string(++number);
            const std::string before = lastWord(cited.before);
            auto it = std::find_if(body.begin(), body.end(), [&](const PDFWord& w) { return w.text == before; });
            ASSERT_TRUE(it != body.end() && it + 1 != body.end()) << before;
            const PDFWord& reference = *(it + 1);
            EXPECT_EQ(reference.text, mark);
            EXPECT_LT(reference.yMax - reference.yMin, 0.8 * (it->yMax - it->yMin)) << "not a superscript";
            EXPECT_LT(reference.yMin, it->yMin) << "not raised";
            // The note's text, opened by its mark, follows below the paragraph that cites it.
            const std::string first = words(cited.note).front();
            auto label = std::adjacent_find(it + 2, body.end(), [&](const PDFWord& a, const PDFWord& b) {
                return a.text == mark && b.text == first;
            });
            ASSERT_NE(label, body.end());
            EXPECT_TRUE(below(*label, reference));
            EXPECT_LT(label->yMax - label->yMin, 0.8 * ((label + 1)->yMax - (label + 1)->yMin));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Documents, DocumentPlacement, ::testing::ValuesIn(placedCases),
                         [](const auto& info) { return std::string(info.param.what); });

// LibreOffice, reading our Word and Rich Text files, finds the page header and footer and
// each note's text (the independent check of Rich Text's header and footer, which pandoc
// does not read).
TEST(DocumentPlacementOffice, LibreOfficeFindsHeaderFooterAndNotes) {
    if (!haveSoffice()) GTEST_SKIP() << "LibreOffice is not installed";
    std::map<std::string, Bytes> files;
    for (const PlacedCase& c : placedCases) {
        const Rendered rendition = Converter::render(c.file());
        files[std::string(c.what) + "_docx.docx"] = Converter::exportAs(rendition, F::docx).bytes;
        files[std::string(c.what) + "_rtf.rtf"] = Converter::exportAs(rendition, F::rtf).bytes;
    }
    const auto html = sofficeHTML(files);
    ASSERT_TRUE(html);
    // The text of the element that opens with `start`, its tags dropped.
    const auto textOf = [](const std::string& page, const std::string& start) {
        const auto at = page.find(start);
        if (at == std::string::npos) return std::string("(none)");
        const auto end = page.find("</div>", at);
        std::string inner = std::regex_replace(page.substr(at, end - at), std::regex("<[^>]*>"), " ");
        return squeezed(inner);
    };
    for (const PlacedCase& c : placedCases) {
        for (const char* format : {"_docx.docx", "_rtf.rtf"}) {
            const std::string name = std::string(c.what) + format;
            SCOPED_TRACE(name);
            const std::string& page = html->at(name);
            const Placement& placed = *c.placed;
            if (!placed.header.empty()) EXPECT_EQ(textOf(page, "<div title=\"header\""), squeezed(placed.header));
            if (!placed.footer.empty()) EXPECT_EQ(textOf(page, "<div title=\"footer\""), squeezed(placed.footer));
            int number = 0;
            for (const Cited& cited : placed.footnotes) {
                const std::string note = textOf(page, "<div id=\"sdfootnote" + std::to_string(++number) + "\"");
                EXPECT_NE(note.find(cited.note), std::string::npos) << note;
            }
            number = 0;
            for (const Cited& cited : placed.endnotes) {
                const std::string note = textOf(page, "<div id=\"sdendnote" + std::to_string(++number) + "\"");
                EXPECT_NE(note.find(cited.note), std::string::npos) << note;
            }
        }
    }
}
