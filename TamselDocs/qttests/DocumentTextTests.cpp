// Converted documents keep their words: for every WordPerfect and classic text document
// the tests know, the TXT output is what libwpd's and libmwaw's own text tools print (line
// by line, tabs as tabs), and pandoc (DOCX, RTF) and pdftotext (PDF) read the same words
// in the same order.
#include "Converter.h"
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
#include <functional>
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
};

MacFile fixtureFile(const char* name) {
    return dataFile(name, readFile(fixture(std::string("documents/") + name)));
}

MacFile builtWordPerfect(WP version, const char* name) {
    return dataFile(name, WordPerfectBuilder::build(version, sampleTitle, sampleParagraphs));
}

// A page laid out like WordPerfect 5.1's printer test: a header and a footer on every page,
// a paragraph that cites a footnote, a table, a paragraph that cites an endnote.
MacFile printerTest() {
    using Piece = WordPerfectBuilder::Piece;
    using K = Piece::Kind;
    WordPerfectBuilder::Layout layout;
    layout.header = "WordPerfect 5.1 Printer Test";
    layout.footer = "Printed on a laser printer";
    layout.blocks = {
        WordPerfectBuilder::Paragraph{{K::text, "Tables"}},
        WordPerfectBuilder::Paragraph{},
        WordPerfectBuilder::Paragraph{{K::text, "The Tables Options"},
                                      {K::footnote, "Although only a few options are shown, there are more."},
                                      {K::text, " can be used to change the look of a table."}},
        WordPerfectBuilder::Paragraph{{K::text, "Lines and shading follow."}},
        WordPerfectBuilder::Table{{"Region", "Sales"}, {"North", "1,200"}, {"South", "950"}},
        WordPerfectBuilder::Paragraph{{K::text, "Totals are added"}, {K::endnote, "By the Math feature."},
                                      {K::text, " at the end."}},
        WordPerfectBuilder::Paragraph{{K::text, "Last line."}},
    };
    return dataFile("printer.wp5", WordPerfectBuilder::build5(layout));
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

    const Bytes docx = Converter::exportAs(rendition, F::docx).bytes;
    EXPECT_EQ(words(pandoc(docx, "docx", "plain")), words(expected));
    const Bytes rtf = Converter::exportAs(rendition, F::rtf).bytes;
    EXPECT_EQ(words(pandoc(rtf, "rtf", "plain")), words(expected));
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
        DocumentCase{"built_wp42", [] { return builtWordPerfect(WP::wp42, "memo.wp"); }, Library::wpd},
        DocumentCase{"built_wp5", [] { return builtWordPerfect(WP::wp5, "memo.wp5"); }, Library::wpd},
        DocumentCase{"built_wp6", [] { return builtWordPerfect(WP::wp6, "memo.wpd"); }, Library::wpd},
        DocumentCase{"sample_wp5", [] { return wordPerfect5(); }, Library::wpd},
        DocumentCase{"printer_test_wp5", printerTest, Library::wpd},
        DocumentCase{"built_macwrite",
                     [] { return dataFile("notes.mw", MacWriteBuilder::build(sampleTitle, sampleParagraphs)); },
                     Library::mwaw},
        DocumentCase{"typed_macwrite", [] { return macWrite(3); }, Library::mwaw},
        DocumentCase{"sample_disk_letter", samplerLetter, Library::mwaw}),
    [](const auto& info) { return std::string(info.param.what); });
