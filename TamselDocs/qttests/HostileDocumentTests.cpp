// Documents that would make Qt's import, layout or the writers work without end: they are
// refused before Qt sees them, and a long paragraph is paginated in one layout pass.
#include "Converter.h"
#include "DocumentWriter.h"
#include "PDFTools.h"
#include "Samples.h"

#include "bytes/DiskError.h"
#include "support/StandInBridge.h"

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>
#include <string>

using namespace tamsel;
using namespace tamsel::testing;
using F = OutputFormat;

namespace {

const std::string tooComplex = "This document is too complex for Morvane to convert.";

std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

std::string message(const std::function<void()>& f) {
    try {
        f();
    } catch (const DiskError& e) {
        return e.errorDescription();
    }
    return "no error";
}

// One paragraph of numbered words, "w1 w2 w3 …".
std::string numberedWords(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += "w" + std::to_string(i) + (i < count ? " " : "");
    return text;
}

// ---- Pagination ------------------------------------------------------------------------

// The document hears of all the splits of a long paragraph at once, so it lays the text out
// once more, not once a split (each of which laid out the rest of the paragraph again).
TEST(Pagination, SplitsALongParagraphInOneEdit) {
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setPlainText(QString::fromStdString(numberedWords(12000)));
    document.setPageSize(QSizeF(468, 648));
    ASSERT_EQ(document.blockCount(), 1);
    const int pages = document.pageCount();
    ASSERT_GE(pages, 15);

    int changes = 0;
    QObject::connect(&document, &QTextDocument::contentsChange, [&](int, int, int) { ++changes; });
    const int splits = DocumentWriter::startPagesWithParagraphs(document, 648);
    EXPECT_EQ(splits, pages - 1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(document.blockCount(), pages);
    EXPECT_EQ(document.pageCount(), pages);
    // Each piece begins its own page.
    QTextBlock block = document.begin();
    for (int page = 0; page < pages; ++page, block = block.next()) {
        ASSERT_TRUE(block.isValid());
        const QRectF box = document.documentLayout()->blockBoundingRect(block);
        EXPECT_EQ(static_cast<int>(box.top() / 648 + 0.01), page) << "piece " << page;
    }
}

// A document of one long paragraph (with space below it, as HTML gives a paragraph) comes
// out as pages of whole lines, every word once, in order and inside the text area.
TEST(Pagination, OneLongParagraphKeepsEveryWordOnceInOrder) {
    constexpr int words = 9000;
    const std::string html = "<html><body><p>" + numberedWords(words) + "</p></body></html>";
    const AttributedText text = DocumentWriter::attributedString(html);
    const auto pdf = DocumentWriter::paginatedPDF(text);
    ASSERT_FALSE(pdf.bytes.empty());
    EXPECT_FALSE(pdf.cut);
    EXPECT_GE(pdf.pages, 10);
    EXPECT_EQ(std::stoi(pdfInfo(pdf.bytes).at("Pages")), pdf.pages);
    EXPECT_TRUE(qpdfChecks(pdf.bytes));

    const auto found = pdfWords(pdf.bytes);
    ASSERT_EQ(found.size(), static_cast<std::size_t>(words));
    int lastPage = 0;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const PDFWord& w = found[i];
        ASSERT_EQ(w.text, "w" + std::to_string(i + 1)) << "word " << i + 1;
        EXPECT_GE(w.yMin, 72 - 0.5) << w.text;
        EXPECT_LE(w.yMax, 720 + 0.5) << w.text;
        EXPECT_GE(w.page, lastPage);
        lastPage = w.page;
    }
    EXPECT_EQ(lastPage, pdf.pages);
}

// ---- Import limits ----------------------------------------------------------------------

TEST(HostileHTML, HostileHTMLIsRefusedBeforeQtSeesIt) {
    const std::string cases[] = {
        repeat("<table><tr><td>", 16) + "x" + repeat("</td></tr></table>", 16),
        repeat("<b><i><u><s><font>", 10000) + "x",
        "<p>" + repeat("<br>", 200000) + "</p>",
        "<p>" + std::string(2'000'000, 'x') + "</p>",
    };
    for (const std::string& html : cases) {
        SCOPED_TRACE(html.substr(0, 40));
        EXPECT_EQ(message([&] { DocumentWriter::attributedString(html); }), tooComplex);
        for (F format : {F::pdf, F::docx, F::rtf, F::txt})
            EXPECT_EQ(message([&] { Converter::exportAs(rendered::Document{html, "HTML"}, format); }), tooComplex);
    }
}

TEST(HostileHTML, LoweredLimitsRefuseWhatTheRealOnesTake) {
    const DocumentLimits::ImportLimits lowered{1000, 30, 4, 1, 4, 8};
    const std::string within = "<p>short <b>words</b></p><table><tr><td>a</td><td>b</td></tr></table>";
    EXPECT_EQ(DocumentWriter::attributedString(within, lowered).plainText(), "short words\na\nb\n");
    for (const std::string& html : {repeat("<b><i>", 3) + "x", std::string("<p>") + std::string(9, 'x'),
                                    std::string("<table><tr><td><table><tr><td>x</table></table>")}) {
        EXPECT_EQ(message([&] { DocumentWriter::attributedString(html, lowered); }), tooComplex) << html;
        EXPECT_EQ(message([&] { DocumentWriter::attributedString(html); }), "no error") << html;
    }
}

// A document the reader stopped at the conversion budget renders as too complex, not as
// damaged.
TEST(HostileHTML, RenderingSaysTooComplex) {
    DocumentBridgeFunctions bridge = standInBridge();
    standIn().wpdConfidence = 3;
    standIn().text = "<html><body><p>a</p></body></html>";
    standIn().cut = 1;
    const Rendered r = Converter::render(wordPerfect5(), bridge);
    const auto* unsupported = std::get_if<rendered::Unsupported>(&r);
    ASSERT_NE(unsupported, nullptr);
    EXPECT_EQ(unsupported->reason, tooComplex);

    standIn() = StandIn{};
    standIn().identity = {1, 34, 3}; // a MacWrite text document
    standIn().text = "<html><body><p>a</p></body></html>";
    standIn().cut = 1;
    const Rendered classic = Converter::render(macWrite(2), bridge);
    const auto* refused = std::get_if<rendered::Unsupported>(&classic);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->reason, tooComplex);

    // Converting it says the same, whatever the format.
    for (F format : {F::pdf, F::docx, F::rtf, F::txt})
        EXPECT_EQ(message([&] { Converter::exportAs(r, format); }), tooComplex) << title(format);
}

// ---- Rich Text of many colours ---------------------------------------------------------

// Every run refers to its own colour in the table, however many there are.
TEST(RichText, ManyColoursEachInTheTableOnce) {
    constexpr int colours = 600;
    std::string html = "<html><body><p>";
    for (int i = 0; i < colours; ++i) {
        char colour[8];
        std::snprintf(colour, sizeof colour, "%06x", i * 97);
        html += std::string("<span style=\"color:#") + colour + "\">c" + std::to_string(i) + "</span> ";
    }
    html += "<span style=\"color:#000000\">again</span></p></body></html>";
    const Bytes bytes = DocumentWriter::rtf(DocumentWriter::attributedString(html));
    const std::string rtf(bytes.begin(), bytes.end());

    const std::size_t tableStart = rtf.find("{\\colortbl;");
    ASSERT_NE(tableStart, std::string::npos);
    const std::string table = rtf.substr(tableStart, rtf.find('}', tableStart) - tableStart);
    std::vector<int> entries; // the colour of each index from 1
    const std::regex entry(R"(\\red(\d+)\\green(\d+)\\blue(\d+);)");
    for (auto it = std::sregex_iterator(table.begin(), table.end(), entry); it != std::sregex_iterator(); ++it)
        entries.push_back(std::stoi((*it)[1]) << 16 | std::stoi((*it)[2]) << 8 | std::stoi((*it)[3]));
    std::map<int, int> seen;
    for (int value : entries) EXPECT_EQ(++seen[value], 1) << "colour " << value << " twice";

    const std::regex run(R"(\\cf(\d+)[^ ]* c(\d+)\})");
    int runs = 0;
    for (auto it = std::sregex_iterator(rtf.begin(), rtf.end(), run); it != std::sregex_iterator(); ++it, ++runs) {
        const int index = std::stoi((*it)[1]);
        const int number = std::stoi((*it)[2]);
        ASSERT_GE(index, 1);
        ASSERT_LE(index, static_cast<int>(entries.size()));
        EXPECT_EQ(entries[static_cast<std::size_t>(index - 1)], number * 97) << "run c" << number;
    }
    EXPECT_EQ(runs, colours);
    EXPECT_EQ(entries.size(), static_cast<std::size_t>(colours));
}

} // namespace
