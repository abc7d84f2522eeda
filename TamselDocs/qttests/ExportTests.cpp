/*
 * Turns renditions into files and reads the results back: refusals and their messages, output
 * names, the import of HTML into attributed text, and the PDFs of text and pictures. A test makes
 * a Rendered value by hand or with Converter::render and passes it to Converter::exportAs, or
 * calls DocumentWriter directly to see one stage alone. PDFs are judged by what other programs and
 * the PDFTools.h helpers find in them, not byte by byte. An assertion that guards an index or a
 * pointer is an ASSERT and comes before the use. Files needed by a tool live in a TempDir local to
 * the test, so the tests here share nothing but constant data.
 */
#include "Converter.h"
#include "DocumentWriter.h"
#include "PDFTools.h"
#include "Samples.h"

#include "bytes/DiskError.h"
#include "media/MacPaint.h"
#include "support/SampleDocuments.h"
#include "support/TestSupport.h"

#include <QByteArray>
#include <QFontDatabase>
#include <QTextList>
#include <QTextTable>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>

using namespace tamsel;
using namespace tamsel::testing;
using F = OutputFormat;

namespace {

// The MacWrite document of `paragraphs` paragraphs as the bridge renders it.
std::string macWriteHTML(int paragraphs) {
    const Rendered r = Converter::render(macWrite(paragraphs));
    const auto* document = std::get_if<rendered::Document>(&r);
    // ASSERT macros return nothing and so cannot stand in a function that returns a string. The
    // failure is recorded and an empty string goes back, which the import then refuses as a
    // damaged document.
    if (!document) ADD_FAILURE() << summary(r);
    return document ? document->html : std::string();
}

// Gives the text of the DiskError that `f` throws. A call that throws nothing yields "no error",
// which matches no expected message, so a missing refusal shows up as a plain mismatch. An
// exception of another type passes through and fails the test.
std::string message(const std::function<void()>& f) {
    try {
        f();
    } catch (const DiskError& e) {
        return e.errorDescription();
    }
    return "no error";
}

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// `colour` is an ImageMagick source such as xc:red. The PNG comes from standard output, without a
// file, and its 4 × 4 size is what the import test expects to get back.
Bytes pngOf(const char* colour) {
    return runOk({"convert", "-size", "4x4", colour, "png:-"}).out;
}

// Base64 has no quotes or spaces and toBase64 adds no line breaks, so the result can stand inside
// a quoted src attribute as it is.
std::string dataURL(const Bytes& png) {
    const QByteArray raw(reinterpret_cast<const char*>(png.data()), static_cast<qsizetype>(png.size()));
    return "data:image/png;base64," + raw.toBase64().toStdString();
}

// Two inches by one with a view box of 144 by 72, so one drawing unit is one point. It is a sound
// page, so the refusal to save it as text comes from the format and not from the drawing.
const std::string drawingPage =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="2in" height="1in" viewBox="0 0 144 72">)"
    R"(<rect x="10" y="10" width="50" height="30" fill="#000"/></svg>)";


} // namespace

// ---- The export table ------------------------------------------------------------------

TEST(Export, RefusesWhatTheRenditionDoesNotOffer) {
    const Rendered picture = rendered::Picture{Bitmap(2, 2, std::uint8_t{255}), std::nullopt};
    const Rendered table = rendered::Table{{"a,b"}, "ClarisWorks"};
    // The list is not empty, but its one sound has an error message in place of samples, so there
    // is nothing to write as WAV.
    const Rendered failedSounds = rendered::Sounds{{NamedSound{128, "Broken", std::nullopt, "It broke."}}};
    const Rendered noPages = rendered::Drawing{{}, "MacDraw"};
    // Two pages are present and neither is an SVG. Having pages is thus not enough: both PDF and
    // PNG need one that can be drawn.
    const Rendered brokenPages = rendered::Drawing{{"<svg", "not svg"}, "MacDraw"};
    struct Case {
        std::string what;
        Rendered rendition;
        F format;
        std::string message;
    };
    // Text and documents are refused as "Documents", the other kinds as "This file". The blank
    // document differs: PDF is a format documents do offer, so its error comes from importing the
    // text and says that the document is damaged. The messages have a curly apostrophe, and a
    // straight one would not compare equal.
    const std::vector<Case> cases{
        {"table as PDF", table, F::pdf, "This file can’t be saved as PDF."},
        {"picture as text", picture, F::txt, "This file can’t be saved as Plain text."},
        {"empty bitmap as PNG", rendered::Picture{Bitmap(), std::nullopt}, F::png,
         "This file can’t be saved as PNG picture."},
        {"empty bitmap as PDF", rendered::Picture{Bitmap(), std::nullopt}, F::pdf,
         "This file can’t be saved as PDF."},
        {"text as PNG", rendered::Text{"hello"}, F::png, "Documents can’t be saved as PNG picture."},
        {"document as CSV", rendered::Document{"<p>hi</p>", "MacWrite"}, F::csv,
         "Documents can’t be saved as CSV (.csv)."},
        {"blank document", rendered::Document{" \n\t", "MacWrite"}, F::pdf, "The document is damaged."},
        {"drawing without pages as PNG", noPages, F::png, "This file can’t be saved as PNG picture."},
        {"drawing of broken pages as PDF", brokenPages, F::pdf, "This file can’t be saved as PDF."},
        {"drawing of broken pages as PNG", brokenPages, F::png, "This file can’t be saved as PNG picture."},
        {"drawing as text", rendered::Drawing{{drawingPage}, "MacDraw"}, F::txt,
         "This file can’t be saved as Plain text."},
        {"sounds that all failed", failedSounds, F::wav, "This file can’t be saved as WAV sound."},
        {"audio as WAV", rendered::Audio{Bytes{1, 2}}, F::wav, "This file can’t be saved as WAV sound."},
        {"unsupported", rendered::Unsupported{"No."}, F::txt, "This file can’t be saved as Plain text."},
    };
    // EXPECT lets the loop go on after a mismatch, and `what` tells which row failed.
    for (const auto& c : cases)
        EXPECT_EQ(message([&] { Converter::exportAs(c.rendition, c.format); }), c.message) << c.what;
}

TEST(Export, WritesEachOfferedPair) {
    // The smallest AIFF shell: the size field, 4, counts just the form type after it. Audio is
    // handed on as it came, so the bytes need not hold a playable sound.
    const Bytes aiff{'F', 'O', 'R', 'M', 0, 0, 0, 4, 'A', 'I', 'F', 'F'};
    EXPECT_EQ(Converter::exportAs(rendered::Audio{aiff}, F::aiff).bytes, aiff);
    // Plain text also passes through untouched: the two bytes of é and the CR LF stay. A document
    // saved as TXT gets LF endings instead, as the end of this test shows.
    EXPECT_EQ(text(Converter::exportAs(rendered::Text{"caf\xC3\xA9\r\nx"}, F::txt).bytes), "caf\xC3\xA9\r\nx");
    // Two tables are joined by one line feed, and none is added after the last: "a,b\n1,2" and "c"
    // give three lines without a final line end.
    EXPECT_EQ(text(Converter::exportAs(rendered::Table{{"a,b\n1,2", "c"}, "ClarisWorks"}, F::csv).bytes),
              "a,b\n1,2\nc");

    // The first decoded sound, as WAV.
    const Rendered sounds = Converter::render(soundFile(1, 1));
    const Bytes wav = Converter::exportAs(sounds, F::wav).bytes;
    // A plain PCM WAV has a header of 44 bytes, so a larger file holds samples too. This also
    // makes the slice of four bytes below valid.
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(text(Bytes(wav.begin(), wav.begin() + 4)), "RIFF");

    // A picture as PNG, read back by ImageMagick.
    Bitmap bitmap(3, 2, std::uint8_t{255});
    // One red pixel on white, off the diagonal's start and in a bitmap that is not square. Red and
    // white both have 255 in the red channel, so it is the green value, 0 against 255, that tells
    // them apart.
    bitmap.set(1, 1, 255, 0, 0, 255);
    const Bytes png = Converter::exportAs(rendered::Picture{bitmap, std::nullopt}, F::png).bytes;
    TempDir dir;
    writeFile(dir / "p.png", png);
    EXPECT_EQ(runOk({"identify", "-format", "%wx%h %[fx:int(255*p{1,1}.r)],%[fx:int(255*p{1,1}.g)],%[fx:int(255*p{0,0}.g)]",
                     (dir / "p.png").string()}).outText(),
              "3x2 255,0,255");

    // Text as TXT through a document: paragraphs end in LF, pictures are dropped.
    const Rendered doc = rendered::Document{"<p>one</p><p>two<br>three<img src=\"" + dataURL(pngOf("xc:red")) +
                                                "\"></p>",
                                            "MacWrite"};
    // By hand: "one" and LF, then "two", LF for the <br>, "three" and LF. The picture leaves no
    // placeholder character behind, and its loss is not reported in `remark`.
    const Converter::Exported txt = Converter::exportAs(doc, F::txt);
    EXPECT_EQ(text(txt.bytes), "one\ntwo\nthree\n");
    EXPECT_FALSE(txt.remark);
}

TEST(Export, NamesTheOutputFile) {
    struct Case {
        std::string source;
        F format;
        std::string name;
    };
    // A known extension is replaced whatever its case, and just the last one: Budget.cwk.wks keeps
    // its .cwk. An unknown one such as .old counts as part of the name. A slash becomes a colon,
    // since it would otherwise split the name into a folder and a file, and ".." must not survive
    // as a path to the parent folder.
    const std::vector<Case> cases{
        {"Report.cwk", F::docx, "Report.docx"},
        {"Report.old", F::pdf, "Report.old.pdf"},
        {"Photo.JPG", F::png, "Photo.png"},
        {"Song.AIFF", F::aiff, "Song.aiff"},
        {"notes.text", F::txt, "notes.txt"},
        {"Letter.wp51", F::rtf, "Letter.rtf"},
        {"Chart", F::pdf, "Chart.pdf"},
        {"a/b.pict", F::png, "a:b.png"},
        {"Budget.cwk.wks", F::csv, "Budget.cwk.csv"},
        {"..", F::txt, "Untitled.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(Converter::outputName(c.source, c.format), c.name) << c.source;

    // A name of 255 bytes keeps within 255 with its new extension.
    const std::string longName(251, 'x');
    // All three sources are 255 bytes long: 251 + 4, 255, and 120 + 2 + 133. With ".docx" they
    // would come to 256, 260 and 260, so the stem has to shrink to 250 bytes or fewer. The start
    // of the name must survive the shortening.
    for (const std::string& source : {longName + ".doc", std::string(255, 'y'), std::string(120, 'z') + "\xC3\xA9" +
                                                                                     std::string(133, 'z')}) {
        const std::string name = Converter::outputName(source, F::docx);
        EXPECT_LE(name.size(), 255u) << source;
        EXPECT_EQ(name.substr(name.size() - 5), ".docx");
        EXPECT_EQ(name.substr(0, 3), source.substr(0, 3));
    }
}

// ---- Attributed text -------------------------------------------------------------------

TEST(AttributedText, ImportsParagraphsRunsListsTablesAndPictures) {
    const std::string html = "<p align=\"center\">plain <b>bold</b> <i>italic</i> <font color=\"#ff0000\" "
                             "size=\"5\">red</font></p>"
                             "<ul><li>first</li><li>second</li></ul>"
                             "<table><tr><td>a1</td><td>b1</td></tr><tr><td>a2</td><td>b2</td></tr></table>"
                             "<p>pic <img src=\"" +
                             dataURL(pngOf("xc:blue")) + "\"></p>";
    const AttributedText text = DocumentWriter::attributedString(html);
    const std::vector<TextParagraph> paragraphs = text.paragraphs();

    // Returns the first paragraph that starts with the text, or null, so the starts used here must
    // differ from one another. The pointer goes into `paragraphs`, which has to outlive it.
    auto find = [&](const QString& start) -> const TextParagraph* {
        for (const auto& p : paragraphs)
            if (p.block.text().startsWith(start)) return &p;
        return nullptr;
    };
    const TextParagraph* first = find("plain");
    ASSERT_TRUE(first);
    // The alignment can carry vertical flags as well, so just the horizontal part is compared.
    EXPECT_EQ(first->format.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    std::map<QString, QTextCharFormat> runs;
    // Trimming lets "plain " be found as "plain". The spaces between the tags may form runs of
    // their own, which all fall under the empty key and overwrite one another without harm. A run
    // that is missing makes `at` throw and fails the test.
    for (const auto& run : first->runs) runs[run.text.trimmed()] = run.format;
    EXPECT_EQ(runs.at("plain").fontWeight(), QFont::Normal);
    EXPECT_EQ(runs.at("bold").fontWeight(), QFont::Bold);
    EXPECT_TRUE(runs.at("italic").fontItalic());
    EXPECT_EQ(runs.at("red").foreground().color(), QColor(255, 0, 0));

    const TextParagraph* second = find("second");
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->list);
    // List items count from zero, as do the rows and columns below: "second" is item 1, and "b2"
    // is row 1, column 1.
    EXPECT_EQ(second->listItem, 1);
    EXPECT_EQ(second->list->format().style(), QTextListFormat::ListDisc);

    const TextParagraph* cell = find("b2");
    ASSERT_TRUE(cell);
    ASSERT_TRUE(cell->table);
    EXPECT_EQ(cell->row, 1);
    EXPECT_EQ(cell->column, 1);
    EXPECT_FALSE(find("plain")->table);

    const TextParagraph* withPicture = find("pic");
    ASSERT_TRUE(withPicture);
    // The text before the picture is one run and the picture a run of its own, which is why index
    // 1 is used from here on.
    ASSERT_EQ(withPicture->runs.size(), 2u);
    ASSERT_TRUE(withPicture->runs[1].isPicture());
    const QImage picture = text.picture(withPicture->runs[1]);
    ASSERT_EQ(picture.size(), QSize(4, 4));
    EXPECT_EQ(picture.pixelColor(2, 2), QColor(0, 0, 255));
}

// The document reads only `data:` pictures and style sheets: a picture or a style sheet
// named by a path or a file address stays out, in the text and in its PDF.
TEST(AttributedText, ReadsNothingFromDisk) {
    TempDir dir;
    // Both files really exist, so their absence from the result means that they were not read, not
    // that they could not be found.
    writeFile(dir / "red.png", pngOf("xc:red"));
    writeFile(dir / "red.css", std::string("p { color: #ff0000; }"));
    const std::string file = "file://" + (dir / "red.png").string();
    // The picture is named once by a file address and once by a bare path; the style sheet has a
    // file address both times.
    for (const std::string& source : {file, (dir / "red.png").string()}) {
        const std::string html = "<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"file://" +
                                 (dir / "red.css").string() + "\"></head><body><p>see <img src=\"" + source +
                                 "\" width=\"40\" height=\"40\"></p></body></html>";
        const AttributedText text = DocumentWriter::attributedString(html);
        const auto paragraphs = text.paragraphs();
        ASSERT_FALSE(paragraphs.empty());
        for (const auto& run : paragraphs.front().runs) {
            // Red text would show that the style sheet was applied, a picture run that the image
            // was loaded.
            EXPECT_NE(run.format.foreground().color(), QColor(255, 0, 0)) << source;
            EXPECT_FALSE(run.isPicture()) << source;
        }
        // The PDF is checked as well as the runs, because a picture can also be asked for when the
        // text is laid out, after the import.
        const Bytes pdf = DocumentWriter::pdf(text);
        EXPECT_TRUE(pdfImages(pdf).empty()) << source;
    }
    // The same picture as a data address does come in.
    const AttributedText inline_ = DocumentWriter::attributedString("<p><img src=\"" + dataURL(pngOf("xc:red")) + "\"></p>");
    // The counterpart to the empty lists above: it shows that pdfImages does report a picture when
    // there is one.
    EXPECT_EQ(pdfImages(DocumentWriter::pdf(inline_)).size(), 1u);
}

TEST(AttributedText, BlankHTMLIsDamagedAndAnyOtherImports) {
    for (const std::string html : {"", " ", "\n\t  \r\n"})
        EXPECT_EQ(message([&] { DocumentWriter::attributedString(html); }), "The document is damaged.");
    // Blank is judged by the source and not by the text it gives: "<p></p>" shows nothing, yet it
    // imports. Unclosed tags and bytes that are not UTF-8 must not throw either.
    for (const std::string html : {"<p></p>", "x", "<html></html>", "<b>unclosed", "\xFF\xFE garbage"})
        EXPECT_NO_THROW(DocumentWriter::attributedString(html)) << html;
}

TEST(AttributedText, PlainTextIsTwelvePointBlack) {
    const AttributedText text = DocumentWriter::plainAttributedString("one\ntwo");
    const auto paragraphs = text.paragraphs();
    ASSERT_EQ(paragraphs.size(), 2u);
    // Geneva is not installed everywhere, so the expected family follows the machine: Geneva if Qt
    // knows it, otherwise the general system font.
    const QString family = QFontDatabase::hasFamily("Geneva") ? QString("Geneva")
                                                              : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    for (const auto& p : paragraphs) {
        ASSERT_EQ(p.runs.size(), 1u);
        EXPECT_EQ(p.runs[0].format.font().pointSizeF(), 12);
        EXPECT_EQ(p.runs[0].format.font().family(), family);
        EXPECT_EQ(p.runs[0].format.foreground().color(), QColor(Qt::black));
    }
    // plainText ends both paragraphs with LF, so it is one character longer than the source. Empty
    // text stays empty and does not become a lone LF.
    EXPECT_EQ(text.plainText(), "one\ntwo\n");
    EXPECT_EQ(DocumentWriter::plainAttributedString("").plainText(), "");
}

// ---- Text PDF --------------------------------------------------------------------------

TEST(TextPDF, EmptyTextIsOneBlankLetterPage) {
    // Empty plain text makes a page, by the direct call and through exportAs alike, whereas a
    // blank document is refused as damaged.
    for (const Bytes& pdf : {DocumentWriter::pdf(DocumentWriter::plainAttributedString("")),
                             Converter::exportAs(rendered::Text{""}, F::pdf).bytes}) {
        const auto info = pdfInfo(pdf);
        EXPECT_EQ(info.at("Pages"), "1");
        // US Letter at 72 points to the inch: 8.5 × 72 = 612 and 11 × 72 = 792.
        EXPECT_EQ(info.at("Page size"), "612 x 792 pts (letter)");
        EXPECT_TRUE(qpdfChecks(pdf));
    }
}

// A long MacWrite document: every paragraph in order, every word inside the text area, no
// line split across a page edge.
TEST(TextPDF, PaginatesALongDocumentInWholeLines) {
    constexpr int paragraphs = 600;
    const Converter::Exported exported = Converter::exportAs(rendered::Document{macWriteHTML(paragraphs), "MacWrite"}, F::pdf);
    EXPECT_FALSE(exported.remark);
    const Bytes& pdf = exported.bytes;
    EXPECT_TRUE(qpdfChecks(pdf));
    const auto info = pdfInfo(pdf);
    const int pages = std::stoi(info.at("Pages"));
    EXPECT_GE(pages, 10);
    EXPECT_EQ(info.at("Page size"), "612 x 792 pts (letter)");

    const std::string all = pdfText(pdf);
    std::size_t at = all.find(sampleTitle);
    ASSERT_NE(at, std::string::npos);
    for (int i = 1; i <= paragraphs; ++i) {
        // The search starts at the previous match, so a paragraph out of order is not found. The
        // colon keeps "Paragraph 1:" from matching "Paragraph 10:".
        const std::size_t next = all.find("Paragraph " + std::to_string(i) + ":", at);
        ASSERT_NE(next, std::string::npos) << "paragraph " << i;
        at = next;
    }

    const auto words = pdfWords(pdf);
    ASSERT_GT(words.size(), 1000u);
    // A page without words gets no entry in the loop. The last check would then create one with
    // zeros, which fails because it asks for more than 720 - 40 = 680.
    std::map<int, std::pair<double, double>> used; // a page's highest top and lowest bottom
    int lastPage = 0;
    for (const auto& w : words) {
        // The text area is the page less 72 points on each side: x from 72 to 612 - 72 = 540, y
        // from 72 to 792 - 72 = 720, with y counted from the top. Half a point allows for
        // rounding.
        EXPECT_GE(w.xMin, 72 - 0.5) << w.text << " page " << w.page;
        EXPECT_LE(w.xMax, 540 + 0.5) << w.text << " page " << w.page;
        EXPECT_GE(w.yMin, 72 - 0.5) << w.text << " page " << w.page;
        EXPECT_LE(w.yMax, 720 + 0.5) << w.text << " page " << w.page;
        // The first word of a page sets both values; for later words try_emplace changes nothing,
        // and the minimum and maximum widen the range.
        auto [it, fresh] = used.try_emplace(w.page, w.yMin, w.yMax);
        it->second.first = std::min(it->second.first, w.yMin);
        it->second.second = std::max(it->second.second, w.yMax);
        lastPage = std::max(lastPage, w.page);
    }
    // The last page with a word on it is the last page of the file, so no blank page trails the
    // text.
    EXPECT_EQ(lastPage, pages);
    // Every full page is filled to near its foot; a clipped line would leave words missing
    // above, a moved one leaves at most one line's room.
    for (int p = 1; p < pages; ++p) EXPECT_GT(used[p].second, 720 - 40) << "page " << p;
}

// Lines 24 pixels (18 points) high at the least, 36 to the page, so that line 36 ends exactly
// on the first page's bottom edge, once as a paragraph of its own and once inside a
// paragraph that runs on to the next page. Each page holds its own lines only: pdftotext
// finds no line on two pages, and every line once.
TEST(TextPDF, ALineEndingOnThePageEdgeIsOnThatPageOnly) {
    const auto line = [](int i) { return "Line " + std::to_string(i); };
    // The leading space separates the attribute from "<p". Without a margin the lines stand 18
    // points apart, and 648 / 18 = 36 fill the text area.
    const std::string style = R"( style="margin: 0; line-height: 24px")";
    struct Case {
        const char* what;
        std::string body;
    };
    std::string ownParagraphs, oneParagraph;
    for (int i = 1; i <= 40; ++i)
        ownParagraphs += "<p" + style + ">" + line(i) + "</p>";
    for (int i = 1; i <= 30; ++i)
        oneParagraph += "<p" + style + ">" + line(i) + "</p>";
    oneParagraph += "<p" + style + ">";
    for (int i = 31; i <= 40; ++i)
        oneParagraph += (i > 31 ? "<br>" : "") + line(i);
    oneParagraph += "</p>";

    for (const Case& c : {Case{"paragraphs", ownParagraphs}, Case{"one paragraph", oneParagraph}}) {
        SCOPED_TRACE(c.what);
        const Bytes pdf = DocumentWriter::pdf(
            DocumentWriter::attributedString("<html><body>" + c.body + "</body></html>"));
        // Forty lines make 36 on the first page and 4 on the second.
        ASSERT_EQ(pdfInfo(pdf).at("Pages"), "2");
        std::map<std::string, int> pageOf;
        std::vector<std::string> all;
        for (int page = 1; page <= 2; ++page) {
            TempDir dir;
            writeFile(dir / "a.pdf", pdf);
            std::istringstream lines(runOk({"pdftotext", "-f", std::to_string(page), "-l",
                                            std::to_string(page), (dir / "a.pdf").string(), "-"})
                                         .outText());
            for (std::string text; std::getline(lines, text);) {
                // pdftotext ends a page with a form feed, which would otherwise count as a line.
                // If nothing but spaces and form feeds is there, find_last_not_of gives npos, and
                // adding 1 wraps to 0, so the whole line is erased.
                text.erase(text.find_last_not_of(" \f") + 1);
                if (text.empty()) continue;
                // The first page a line is seen on is kept; a second sighting leaves `fresh`
                // false. The line is still added to `all`, so the comparison of the whole list
                // fails as well.
                const auto [it, fresh] = pageOf.try_emplace(text, page);
                EXPECT_TRUE(fresh)
                    << "\"" << text << "\" on page " << it->second << " and page " << page;
                all.push_back(text);
            }
        }
        std::vector<std::string> expected;
        for (int i = 1; i <= 40; ++i)
            expected.push_back(line(i));
        EXPECT_EQ(all, expected);
        // The text does reach the edge: the last line of page 1 is line 36.
        EXPECT_EQ(pageOf[line(36)], 1);
        EXPECT_EQ(pageOf[line(37)], 2);
    }
}

TEST(TextPDF, StopsAtThePageLimitAndSaysSo) {
    const AttributedText text = DocumentWriter::attributedString(macWriteHTML(200));
    const auto whole = DocumentWriter::paginatedPDF(text);
    // With three pages or fewer the limit of 3 below would cut nothing, and the test would prove
    // nothing.
    ASSERT_GT(whole.pages, 3);
    EXPECT_FALSE(whole.cut);
    EXPECT_EQ(std::stoi(pdfInfo(whole.bytes).at("Pages")), whole.pages);

    const auto cut = DocumentWriter::paginatedPDF(text, 3);
    EXPECT_EQ(cut.pages, 3);
    EXPECT_TRUE(cut.cut);
    EXPECT_EQ(pdfInfo(cut.bytes).at("Pages"), "3");
    EXPECT_TRUE(qpdfChecks(cut.bytes));
    const std::string shown = pdfText(cut.bytes);
    EXPECT_NE(shown.find("Paragraph 1:"), std::string::npos);
    EXPECT_EQ(shown.find("Paragraph 200:"), std::string::npos);

    // A limit equal to the page count is not a cut: `cut` tells that text was left over, not that
    // the limit was reached.
    const auto exact = DocumentWriter::paginatedPDF(text, whole.pages);
    EXPECT_FALSE(exact.cut);
}

// ---- Picture PDF -----------------------------------------------------------------------

TEST(PicturePDF, MacPaintPageKeepsItsPixelsSharpAndLossless) {
    const Rendered r = Converter::render(macPaintFile());
    const auto* picture = std::get_if<rendered::Picture>(&r);
    ASSERT_TRUE(picture);
    const Bytes pdf = Converter::exportAs(r, F::pdf).bytes;
    EXPECT_TRUE(qpdfChecks(pdf));
    const auto info = pdfInfo(pdf);
    EXPECT_EQ(info.at("Pages"), "1");
    EXPECT_EQ(info.at("Page size"), "576 x 720 pts");

    // page num type width height color comp bpc enc interp object ID x-ppi y-ppi size ratio
    const auto images = pdfImages(pdf);
    ASSERT_EQ(images.size(), 1u);
    // Columns count from zero in the heading above: 3 and 4 are width and height, 8 the encoding,
    // 9 the interpolation. With "no" there, the PDF does not ask a viewer to smooth the pixels.
    EXPECT_EQ(images[0][3], "576");
    EXPECT_EQ(images[0][4], "720");
    EXPECT_NE(images[0][8], "jpeg");
    EXPECT_EQ(images[0][9], "no");

    // Two rasterisers look at the same page. The cairo one must match the bitmap pixel for pixel;
    // the splash one is held to its count of dark pixels alone.
    const GrayPage exact = pdfPage(pdf, 1, Rasteriser::cairo);
    const GrayPage splash = pdfPage(pdf, 1, Rasteriser::splash);
    for (const GrayPage* page : {&exact, &splash}) {
        ASSERT_EQ(page->width, 576);
        ASSERT_EQ(page->height, 720);
    }
    int black = 0, splashBlack = 0;
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 576; ++x) {
            const bool isBlack = picture->bitmap.pixel(x, y).r == 0;
            // Rows follow one another without gaps: x = 5, y = 2 is at 2 × 576 + 5 = 1157.
            const std::size_t i = std::size_t(y) * 576 + x;
            black += isBlack;
            splashBlack += splash.pixels[i] < 128;
            ASSERT_EQ(exact.pixels[i], isBlack ? 0 : 255) << x << "," << y;
        }
    // A bitmap that is white all over would pass the comparison above, so some black must be
    // there. The splash count may then differ by a fiftieth, or 2 percent.
    EXPECT_GT(black, 0);
    EXPECT_NEAR(splashBlack, black, black / 50);
}

TEST(PicturePDF, OnePagePerPictureAtItsPixelSize) {
    // One image has no alpha channel and the other has one that is opaque throughout; one is very
    // wide and the other very tall, so swapped sides would show.
    QImage wide(300, 20, QImage::Format_RGB32), tall(13, 400, QImage::Format_ARGB32);
    wide.fill(QColor(10, 200, 30));
    tall.fill(QColor(200, 10, 30, 255));
    // 612 × 790 is near Letter: it must stay as it is.
    QImage nearLetter(612, 790, QImage::Format_RGB32);
    nearLetter.fill(Qt::white);
    const Bytes pdf = DocumentWriter::pdf(std::vector<QImage>{wide, tall, nearLetter});
    EXPECT_TRUE(qpdfChecks(pdf));
    EXPECT_EQ(pdfInfo(pdf).at("Pages"), "3");
    EXPECT_EQ(pdfInfo(pdf, 1).at("Page size"), "300 x 20 pts");
    EXPECT_EQ(pdfInfo(pdf, 2).at("Page size"), "13 x 400 pts");
    EXPECT_EQ(pdfInfo(pdf, 3).at("Page size"), "612 x 790 pts");
    for (const auto& image : pdfImages(pdf)) EXPECT_NE(image[8], "jpeg");
    const GrayPage first = pdfPage(pdf, 1);
    ASSERT_EQ(first.width, 300);
    // Index 150 is the middle of the top row. The weights for grey give 3 + 118 + 3.3 = 124.3, so
    // 124 and 125 pass.
    EXPECT_NEAR(first.pixels[150], 0.3 * 10 + 0.59 * 200 + 0.11 * 30, 1);
}
