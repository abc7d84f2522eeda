/*
 * Exports documents as DOCX and RTF and reads the bytes back with pandoc, python-docx, unrtf and
 * LibreOffice, so the writers are judged by other programs' reading. The input is a rendered
 * sample file, a piece of HTML, plain text or a Qt document. A table of readers pairs each tool
 * with its format and with a filter for the characters that tool cannot return. The filter is
 * applied to the expected text as well as to the text read. LibreOffice is optional, so its checks
 * stand at the end of a test, after which the test may be skipped.
 */
#include "Converter.h"
#include "DocumentWriter.h"
#include "OfficeTools.h"
#include "Samples.h"

#include "samples/WordPerfectBuilder.h"
#include "support/SampleDocuments.h"
#include "support/TestSupport.h"

#include <QTextDocument>

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <sstream>

using namespace tamsel;
using namespace tamsel::testing;
using F = OutputFormat;
using WP = WordPerfectBuilder::Version;

namespace {

// Copies the bytes as they are, with no decoding. A local variable called `text` hides this
// function, and the call then has to be written `::text`.
std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// An EXPECT is used because an ASSERT cannot leave a function that returns a value; the rendition
// is returned even when it is of another kind.
Rendered renderedFile(const MacFile& file) {
    Rendered r = Converter::render(file);
    EXPECT_TRUE(std::holds_alternative<rendered::Document>(r)) << summary(r);
    return r;
}

MacFile wordPerfect(WP version, const char* name) {
    return dataFile(name, WordPerfectBuilder::build(version, sampleTitle, sampleParagraphs));
}

// The title and then the sentences that macWrite in Samples.cpp puts in its document, for the same
// count. The two have to be changed together.
std::vector<std::string> macWriteParagraphs(int count) {
    std::vector<std::string> out{sampleTitle};
    for (int i = 0; i < count; ++i)
        out.push_back("Paragraph " + std::to_string(i + 1) + ": " + sampleParagraphs[i % 2] + " " +
                      sampleParagraphs[(i + 1) % 2]);
    return out;
}

// A plain text of tabs, line breaks (U+2028) and characters of one to four UTF-8 bytes.
const std::string plainSample = "Caf\xC3\xA9 \xC3\xA0 5 \xE2\x82\xAC\tnet \xF0\x9F\x98\x80\n"
                                "Second\xE2\x80\xA8line after a break\n"
                                "\tIndented by a tab";
// Its paragraphs as readers give them, with a space where the tab and the break stood.
const std::vector<std::string> plainParagraphs{"Caf\xC3\xA9 \xC3\xA0 5 \xE2\x82\xAC net \xF0\x9F\x98\x80",
                                               "Second line after a break", "Indented by a tab"};

// Exactly as a reader that keeps tabs and line breaks gives it.
const std::string plainExact = "Caf\xC3\xA9 \xC3\xA0 5 \xE2\x82\xAC\tnet \xF0\x9F\x98\x80\n"
                               "Second\nline after a break\n"
                               "\tIndented by a tab\n";

// The text without the characters beyond U+FFFF (readers that give them as two U+FFFD).
std::string withoutAstral(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The first byte of a UTF-8 sequence tells its length: 0x43 gives 1, 0xC3 gives 2, 0xE2
        // gives 3 and 0xF0 gives 4. This holds as long as the text is valid UTF-8, so that `i`
        // lands on a first byte each time.
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        const std::string one = text.substr(i, length);
        // U+FFFD is dropped along with the four-byte characters, so the original text and a
        // reading with two U+FFFD in place of the emoji both come out without it.
        if (length < 4 && one != "\xEF\xBF\xBD") out += one;
        i += length;
    }
    return out;
}
// Only the ASCII characters, without question marks (unrtf's text for any other character).
std::string asciiOnly(const std::string& text) {
    std::string out;
    // Every byte of a multi-byte UTF-8 character is 0x80 or above, so such characters vanish whole
    // and leave no stray bytes.
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x80 && c != '?') out += c;
    return out;
}

// One program that reads a format back as text. `keep` removes what the program cannot represent,
// and it must be applied to both sides of a comparison or they would never match.
struct Reader {
    std::string name;
    F format;
    std::function<std::string(const Bytes&)> read;
    // Without a filter of its own, a reader has to return every character.
    std::function<std::string(const std::string&)> keep = [](const std::string& t) { return t; };
};

const std::vector<Reader>& readers() {
    // Built on the first call and shared by the tests after that.
    static const std::vector<Reader> all{
        {"pandoc docx", F::docx, [](const Bytes& b) { return pandoc(b, "docx", "plain"); }},
        {"python-docx", F::docx, pythonDocxText},
        // pandoc 2.17 reads a surrogate pair as two U+FFFD.
        {"pandoc rtf", F::rtf, [](const Bytes& b) { return pandoc(b, "rtf", "plain"); }, withoutAstral},
        {"unrtf --text", F::rtf, unrtfText, asciiOnly},
        {"unrtf --html", F::rtf, unrtfHTMLText, withoutAstral},
    };
    return all;
}

// Every paragraph in order in what the reader gave, spaces squeezed on both sides.
void expectParagraphs(const std::string& read, const std::vector<std::string>& paragraphs,
                      const std::function<std::string(const std::string&)>& keep, const std::string& what) {
    std::vector<std::string> wanted;
    for (const auto& p : paragraphs) wanted.push_back(squeezed(keep(p)));
    // The filter runs before the squeezing because a removed character can leave two spaces
    // together: "5 €" and its neighbours shrink to ASCII with gaps, which are then closed in both
    // texts alike.
    const std::string got = squeezed(keep(read));
    // Gives the index of the first paragraph that is not found in its turn, or -1 when all are
    // there; the message below uses it to name the paragraph.
    const int missing = firstMissing(got, wanted);
    EXPECT_EQ(missing, -1) << what << ": " << (missing >= 0 ? wanted[missing] : "") << "\nin\n" << got;
}

// Tells whether each RTF group is closed, which a reader needs to find where a group's formatting
// ends.
bool bracesBalance(const std::string& rtf) {
    // The depth must never fall below zero, so "}{" fails although it has one brace of each kind.
    int depth = 0;
    for (std::size_t i = 0; i < rtf.size(); ++i) {
        // Skips the character after a backslash, so the literal braces \{ and \} and an escaped
        // backslash are not taken for structure. A control word merely loses its first letter
        // here, which doesn't affect the count.
        if (rtf[i] == '\\') ++i;
        else if (rtf[i] == '{') ++depth;
        else if (rtf[i] == '}' && --depth < 0) return false;
    }
    return depth == 0;
}

// A text made straight from a Qt document, for characters UTF-8 cannot carry.
AttributedText fromQt(const QString& plain) {
    // The AttributedText takes over the document, so the pointer is moved into it and not used
    // again.
    auto document = std::make_unique<QTextDocument>();
    document->setPlainText(plain);
    return AttributedText(std::move(document));
}

// Counts matches that do not overlap. A pattern such as "<tr" leaves the tag open so that tags
// with attributes count too.
long count(const std::string& text, const char* pattern) {
    const std::regex re(pattern);
    return std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator());
}

// The rendition as DOCX, which must be a sound package (unzip -t, xmllint, the parts named).
Bytes checkedDocx(const Rendered& rendition) {
    // The bytes are returned even when the package has problems, so a test goes on and can show
    // what its readers make of them.
    Bytes docx = Converter::exportAs(rendition, F::docx).bytes;
    EXPECT_EQ(docxProblems(docx), "");
    return docx;
}

// `at` throws when the package has no main document part, which fails the test at once.
std::string documentXML(const Bytes& docx) { return docxParts(docx).at("word/document.xml"); }

} // namespace

// Documents of three formats and a plain text, read back by every reader of each format.
TEST(WordRichText, EveryReaderGetsTheParagraphsInOrder) {
    // A rendition together with the paragraphs every reader must find in it, in this order.
    struct Source {
        std::string name;
        Rendered rendition;
        std::vector<std::string> paragraphs;
    };
    // The builder is given the title separately, but it is read back as the first paragraph.
    std::vector<std::string> wordPerfectParagraphs{sampleTitle};
    wordPerfectParagraphs.insert(wordPerfectParagraphs.end(), sampleParagraphs.begin(), sampleParagraphs.end());
    const std::vector<Source> sources{
        {"macwrite", renderedFile(macWrite(3)), macWriteParagraphs(3)},
        {"wp5", renderedFile(wordPerfect(WP::wp5, "letter.wp5")), wordPerfectParagraphs},
        {"wp6", renderedFile(wordPerfect(WP::wp6, "letter.wpd")), wordPerfectParagraphs},
        {"plain", rendered::Text{plainSample}, plainParagraphs},
    };
    // Both maps are keyed by file name, such as "wp5-w.docx", so that a text LibreOffice returns
    // under that name can be matched to its source.
    std::map<std::string, Bytes> forLibreOffice;
    std::map<std::string, const Source*> sourceOf;
    for (const Source& source : sources) {
        const Bytes docx = checkedDocx(source.rendition);
        const Bytes rtf = Converter::exportAs(source.rendition, F::rtf).bytes;
        EXPECT_TRUE(bracesBalance(text(rtf))) << source.name;
        for (const Reader& reader : readers())
            expectParagraphs(reader.read(reader.format == F::docx ? docx : rtf), source.paragraphs, reader.keep,
                             source.name + " by " + reader.name);
        forLibreOffice[source.name + "-w.docx"] = docx;
        forLibreOffice[source.name + "-r.rtf"] = rtf;
        // The pointers stay valid because `sources` is constant and outlives the map.
        sourceOf[source.name + "-w.docx"] = sourceOf[source.name + "-r.rtf"] = &source;
    }
    // All the files are handed over in a single call once the other readers are done. A skip here
    // leaves any earlier failure standing.
    const auto soffice = sofficeTexts(forLibreOffice);
    if (!soffice) GTEST_SKIP() << "soffice is not installed: LibreOffice's reading is not checked";
    for (const auto& [name, read] : *soffice) {
        expectParagraphs(read, sourceOf.at(name)->paragraphs, [](const std::string& t) { return t; },
                         name + " by LibreOffice");
        // Tabs and line breaks as themselves.
        if (name.rfind("plain-", 0) == 0) EXPECT_EQ(read, plainExact) << name;
    }
}

// Tabs and line breaks come back as themselves, not as spaces. (pandoc reads an RTF tab as
// a space; unrtf writes one as a run of no-break spaces.)
TEST(WordRichText, TabsAndLineBreaksStay) {
    const Rendered plain = rendered::Text{plainSample};
    const Bytes docx = checkedDocx(plain);
    const Bytes rtf = Converter::exportAs(plain, F::rtf).bytes;
    // An exact comparison, without squeezing, since that would make a tab and a space look alike.
    EXPECT_EQ(pythonDocxText(docx), plainExact);
    const std::string unrtf = unrtfHTMLText(rtf);
    // The tab after the euro sign must show as at least one no-break space; an ordinary space
    // alone would mean that the tab was lost.
    EXPECT_TRUE(std::regex_search(unrtf, std::regex("\xE2\x82\xAC(\xC2\xA0)+\\s*net"))) << unrtf;
    EXPECT_TRUE(std::regex_search(unrtf, std::regex("Second\n+line after a break\n+(\xC2\xA0)+\\s*Indented")))
        << unrtf;
    // LibreOffice's reading of the same is checked with the paragraphs above.
}

TEST(WordRichText, KeepsTitlesFontsAlignmentAndThePage) {
    const Rendered macWriteDocument = renderedFile(macWrite(2));
    const Bytes docx = checkedDocx(macWriteDocument);
    // Markdown marks bold with two asterisks, so this finds the title only if its bold survived.
    EXPECT_NE(pandoc(docx, "docx", "markdown").find("**" + sampleTitle + "**"), std::string::npos);
    const std::string xml = documentXML(docx);
    // The title's run: 18 points bold in the font the HTML names.
    const std::regex titleRun(R"(<w:r><w:rPr><w:rFonts w:ascii="NewYork"[^>]*/><w:b/>(<[^>]*>)*<w:sz w:val="36"/>.*?Harbour Notes)");
    // w:sz counts half points, so 36 stands for 18 points. The pattern lets other properties stand
    // between the bold mark and the size.
    EXPECT_TRUE(std::regex_search(xml, titleRun)) << xml;
    EXPECT_NE(xml.find("w:ascii=\"Geneva\""), std::string::npos);
    // Page measures are in twips, 1440 to the inch: 12240 by 15840 is 8.5 by 11 inches, and the
    // margins of 1440 are one inch each.
    EXPECT_NE(xml.find("<w:pgSz w:w=\"12240\" w:h=\"15840\"/>"), std::string::npos);
    EXPECT_NE(xml.find("w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\""), std::string::npos);
    const std::string rtf = text(Converter::exportAs(macWriteDocument, F::rtf).bytes);
    // Searching backwards from position 0 can only match at the very start, where an RTF file must
    // have its signature.
    EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi\\ansicpg1252", 0), 0u);
    // The same page and margins as in the DOCX, since both formats measure in twips.
    EXPECT_NE(rtf.find("\\paperw12240\\paperh15840\\margl1440\\margr1440\\margt1440\\margb1440"), std::string::npos);
    const std::string unrtf = unrtfHTML(Converter::exportAs(macWriteDocument, F::rtf).bytes);
    // unrtf turns point sizes into HTML's small scale of font sizes: the title gets 5 and the body
    // text below gets 3. Other tags may stand between these and the words.
    EXPECT_TRUE(std::regex_search(unrtf, std::regex(R"(<font face="NewYork"><font size="5"><b>(<[^>]*>)*Harbour Notes)")))
        << unrtf;
    EXPECT_TRUE(std::regex_search(unrtf, std::regex(R"(<font face="Geneva"><font size="3">(<[^>]*>)*Paragraph 1:)")));

    // A WordPerfect 4.2 file has no header to name its font: Courier New.
    const Bytes wp42 = checkedDocx(renderedFile(wordPerfect(WP::wp42, "memo.wp")));
    EXPECT_NE(documentXML(wp42).find("w:ascii=\"Courier New\""), std::string::npos);

    // Centred, right-aligned and justified paragraphs, and a paragraph's own styles.
    const Rendered aligned = rendered::Document{
        "<p align=center>Middle</p><p align=right>Right</p><p align=justify>Both</p>"
        "<p><u>under</u> <s>struck</s> <i>slanted</i> <sup>up</sup> <sub>down</sub> "
        "<span style=\"color:#ff0000; background-color:#00ff00\">red</span></p>",
        "MacWrite"};
    // Both formats are turned into Markdown by the same program, so one set of checks serves for
    // the two.
    const std::string docxMarkdown = pandoc(checkedDocx(aligned), "docx", "markdown");
    const std::string rtfMarkdown = pandoc(Converter::exportAs(aligned, F::rtf).bytes, "rtf", "markdown");
    // Markdown has its own signs for struck, slanted, raised and lowered text. Underlining and
    // colour are checked further down with python-docx and unrtf.
    for (const std::string& markdown : {docxMarkdown, rtfMarkdown}) {
        EXPECT_NE(markdown.find("~~struck~~"), std::string::npos) << markdown;
        EXPECT_NE(markdown.find("*slanted*"), std::string::npos) << markdown;
        EXPECT_NE(markdown.find("^up^"), std::string::npos) << markdown;
        EXPECT_NE(markdown.find("~down~"), std::string::npos) << markdown;
    }
    // Prints a line for each paragraph with its text, its alignment and, for each run, the
    // underline and colour. Runs of spaces alone are left out, and a property that is not set
    // prints as None.
    const std::string python = R"(
import sys, docx
for p in docx.Document(sys.argv[1]).paragraphs:
    runs = [r for r in p.runs if r.text.strip()]
    print(p.text, p.alignment, [(r.underline, r.font.color.rgb and str(r.font.color.rgb)) for r in runs])
)";
    TempDir dir;
    writeFile(dir / "a.docx", checkedDocx(aligned));
    const std::string read = runOk({"/usr/bin/python3", "-c", python, (dir / "a.docx").string()}).outText();
    EXPECT_NE(read.find("Middle CENTER (1)"), std::string::npos) << read;
    EXPECT_NE(read.find("Right RIGHT (2)"), std::string::npos) << read;
    EXPECT_NE(read.find("Both JUSTIFY (3)"), std::string::npos) << read;
    // The underlined run, which has no colour of its own; the next check is the red run, which has
    // no underline.
    EXPECT_NE(read.find("(True, None)"), std::string::npos) << read;
    EXPECT_NE(read.find("(None, 'FF0000')"), std::string::npos) << read;
    const std::string rtfHTML = unrtfHTML(Converter::exportAs(aligned, F::rtf).bytes);
    EXPECT_TRUE(std::regex_search(rtfHTML, std::regex("<center>(<[^>]*>)*Middle"))) << rtfHTML;
    EXPECT_TRUE(std::regex_search(rtfHTML, std::regex("<u>under</u>"))) << rtfHTML;
    // The text colour and the background must both apply to the same word.
    EXPECT_TRUE(std::regex_search(rtfHTML, std::regex("<font color=\"#ff0000\"><span style=\"background:#00ff00\">red"))) << rtfHTML;
}

// An HTML table becomes a table of the same rows and cells, a cell spanning two columns
// and one spanning two rows included.
TEST(WordRichText, TablesStayTables) {
    // A grid of three columns and three rows. "Wide" covers the first two columns of row 1 and
    // "Tall" the third column of rows 1 and 2, so the HTML has only two cells in its second row.
    const Rendered table = rendered::Document{
        "<p>Before</p><table border=1>"
        "<tr><td colspan=2>Wide</td><td rowspan=2>Tall</td></tr>"
        "<tr><td>A2</td><td>B2</td></tr>"
        "<tr><td>A3</td><td>B3<br>more</td><td>C3</td></tr></table><p>After</p>",
        "MacWrite"};
    const Bytes docx = checkedDocx(table);
    const Bytes rtf = Converter::exportAs(table, F::rtf).bytes;
    // pandoc's HTML of the DOCX: one table, three rows, cells in order.
    const std::string html = pandoc(docx, "docx", "html");
    // A single table shows that the merged cells did not split it or produce a table within it.
    EXPECT_EQ(count(html, "<table"), 1) << html;
    EXPECT_EQ(count(html, "<tr"), 3) << html;
    // The extended grammar is needed because its dot also matches line breaks, while the dot of
    // the default grammar stops at the end of a line.
    EXPECT_TRUE(std::regex_search(html, std::regex("Before.*<table.*Wide.*Tall.*A2.*B2.*A3.*B3.*more.*C3.*</table>.*After",
                                                   std::regex::extended)))
        << html;
    // Joins the cells of a row with "|" and writes a line break inside a cell as "/", so the whole
    // grid can be compared as one string.
    const std::string python = R"(
import sys, docx
t = docx.Document(sys.argv[1]).tables[0]
for row in t.rows:
    print('|'.join(c.text.replace('\n', '/') for c in row.cells))
)";
    TempDir dir;
    writeFile(dir / "t.docx", docx);
    // python-docx repeats a merged cell at every position it covers.
    EXPECT_EQ(runOk({"/usr/bin/python3", "-c", python, (dir / "t.docx").string()}).outText(),
              "Wide|Wide|Tall\nA2|B2|Tall\nA3|B3/more|C3\n");

    const std::string fromRTF = unrtfHTML(rtf);
    EXPECT_EQ(count(fromRTF, "<table"), 1) << fromRTF;
    EXPECT_EQ(count(fromRTF, "<tr>"), 3) << fromRTF;
    // The source has seven cells, but RTF gives each row its own: row 1 has two, row 2 has A2, B2
    // and the continuation of "Tall", and row 3 has three, which makes eight.
    EXPECT_EQ(count(fromRTF, "<td>"), 8) << fromRTF;
    const std::string rtfText = squeezed(unrtfHTMLText(rtf));
    // The line break in B3 counts as a space once the text is squeezed, hence "B3 more".
    EXPECT_EQ(firstMissing(rtfText, {"Before", "Wide", "Tall", "A2", "B2", "A3", "B3 more", "C3", "After"}), -1) << rtfText;
    // pandoc's HTML of the RTF: one table of three rows.
    const std::string rtfHTML = pandoc(rtf, "rtf", "html");
    EXPECT_EQ(count(rtfHTML, "<table"), 1) << rtfHTML;
    EXPECT_EQ(count(rtfHTML, "<tr"), 3) << rtfHTML;
}

// A table inside a cell stays a table in the Word document; Rich Text gives its cells'
// paragraphs inside the outer cell.
TEST(WordRichText, NestedTables) {
    // The outer table has one row of two cells, and the first of them holds both a text and the
    // inner table.
    const Rendered nested = rendered::Document{
        "<table border=1><tr><td>Out<table border=1><tr><td>In1</td><td>In2</td></tr></table></td>"
        "<td>Side</td></tr></table><p>After</p>",
        "MacWrite"};
    const Bytes docx = checkedDocx(nested);
    const Bytes rtf = Converter::exportAs(nested, F::rtf).bytes;
    const std::string html = pandoc(docx, "docx", "html");
    // The outer table and the inner one, each kept as a table.
    EXPECT_EQ(count(html, "<table"), 2) << html;
    EXPECT_TRUE(std::regex_search(html, std::regex("Out.*<table.*In1.*In2.*</table>.*Side.*</table>.*After",
                                                   std::regex::extended)))
        << html;
    const std::string fromRTF = unrtfHTML(rtf);
    // Only the outer table is left in RTF, with its two cells; the inner texts must still be read,
    // in order, between "Out" and "Side".
    EXPECT_EQ(count(fromRTF, "<table"), 1) << fromRTF;
    EXPECT_EQ(count(fromRTF, "<td>"), 2) << fromRTF;
    EXPECT_EQ(firstMissing(squeezed(unrtfHTMLText(rtf)), {"Out", "In1", "In2", "Side", "After"}), -1);
    const std::string rtfHTML = pandoc(rtf, "rtf", "html");
    EXPECT_EQ(count(rtfHTML, "<tr"), 1) << rtfHTML;
    // A cell has to end after "In2" and another begin before "Side", so the inner texts cannot
    // have moved into the second cell or out of the table.
    EXPECT_TRUE(std::regex_search(rtfHTML, std::regex("<td>.*Out.*In1.*In2.*</td>.*<td>.*Side.*</td>.*After",
                                                      std::regex::extended)))
        << rtfHTML;
}

// Control characters, U+FFFE, U+FFFF and unpaired surrogates are not allowed in XML 1.0, so they
// must go without a trace and the letters around them close up to "abcde" and "xy". Characters
// with a meaning in XML or RTF must come back as themselves.
TEST(WordRichText, HostileTextIsDroppedOrEscaped) {
    // The two surrogates are kept apart by the "d", since side by side they would form a valid
    // pair and stand for a real character.
    const QString hostile = QStringLiteral("a") + QChar(0x0001) + QStringLiteral("b") + QChar(0xFFFE) +
                            QStringLiteral("c") + QChar(0xD800) + QStringLiteral("d") + QChar(0xDC00) +
                            QStringLiteral("e\n&<>\"' {}\\ end\nx") + QChar(0xFFFF) + QChar(0x001F) + QStringLiteral("y");
    const AttributedText text = fromQt(hostile);
    // The writers are called directly because a rendition holds its text as UTF-8, which has no
    // form for a lone surrogate.
    const Bytes docx = DocumentWriter::docx(text);
    const Bytes rtf = DocumentWriter::rtf(text);
    EXPECT_EQ(docxProblems(docx), "");
    EXPECT_TRUE(bracesBalance(::text(rtf)));
    const std::vector<std::string> paragraphs{"abcde", "&<>\"' {}\\ end", "xy"};
    for (const Reader& reader : readers())
        expectParagraphs(reader.read(reader.format == F::docx ? docx : rtf), paragraphs, reader.keep, reader.name);
    // An exact comparison, so a replacement character or space left where something was dropped
    // would show.
    EXPECT_EQ(pythonDocxText(docx), "abcde\n&<>\"' {}\\ end\nxy\n");
    const auto soffice = sofficeTexts({{"h.docx", docx}, {"h.rtf", rtf}});
    if (!soffice) GTEST_SKIP() << "soffice is not installed: LibreOffice's reading is not checked";
    for (const auto& [name, read] : *soffice) EXPECT_EQ(read, "abcde\n&<>\"' {}\\ end\nxy\n") << name;
}

// Checks that a long text loses, repeats or reorders nothing at its start, middle and end, in
// either format.
TEST(WordRichText, TenThousandParagraphsWriteAndReadBack) {
    std::string plain;
    for (int i = 1; i <= 10000; ++i) plain += "Line " + std::to_string(i) + "\n";
    const AttributedText text = DocumentWriter::plainAttributedString(plain);
    const Bytes docx = DocumentWriter::docx(text);
    const Bytes rtf = DocumentWriter::rtf(text);
    EXPECT_EQ(docxProblems(docx), "");
    // One reader for each format is enough here: python-docx for the DOCX and pandoc for the RTF.
    for (const std::string& read : {pythonDocxText(docx), pandoc(rtf, "rtf", "plain")}) {
        std::vector<std::string> lines;
        // pandoc puts an empty line between paragraphs and python-docx does not, so empty lines
        // are passed over. The paragraphs are too short for pandoc to wrap, which keeps one line
        // to a paragraph.
        std::istringstream in(read);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) lines.push_back(line);
        ASSERT_EQ(lines.size(), 10000u);
        EXPECT_EQ(lines.front(), "Line 1");
        EXPECT_EQ(lines[4999], "Line 5000");
        EXPECT_EQ(lines.back(), "Line 10000");
    }
}

// One text gives the same bytes every time; an empty text still gives a sound document.
TEST(WordRichText, SameTextSameBytes) {
    // A document with fonts and styles, a text with tabs and breaks, and a text with nothing in
    // it.
    const std::vector<Rendered> renditions{renderedFile(macWrite(5)), rendered::Text{plainSample}, rendered::Text{""}};
    for (const Rendered& r : renditions)
        for (F format : {F::docx, F::rtf}) {
            // The same rendition is exported twice and compared byte for byte, so a random
            // identifier or an unstable order of parts in the output would fail here.
            const Bytes first = Converter::exportAs(r, format).bytes;
            EXPECT_EQ(Converter::exportAs(r, format).bytes, first) << title(format);
            if (format == F::docx) EXPECT_EQ(docxProblems(first), "");
            else EXPECT_TRUE(bracesBalance(text(first)));
        }
    // An empty text must still make a package that opens, and reading it back must give no words
    // in either format.
    const Bytes empty = checkedDocx(rendered::Text{""});
    EXPECT_EQ(squeezed(pandoc(empty, "docx", "plain")), "");
    EXPECT_EQ(squeezed(pandoc(Converter::exportAs(rendered::Text{""}, F::rtf).bytes, "rtf", "plain")), "");
}
