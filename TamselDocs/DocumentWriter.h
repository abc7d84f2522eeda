#pragma once

#include "OutputFormat.h"
#include "bytes/Bytes.h"
#include "core/DocumentLimits.h"
#include "media/Bitmap.h"

#include <QImage>
#include <QString>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QTextDocument;
class QTextList;
class QTextTable;

namespace tamsel {

// What a paragraph of a document belongs to besides its body. The document libraries give
// headers, footers and notes where a reader meets them (see DocumentBridge.h): a header's
// or footer's paragraphs where its pages begin, a footnote's paragraphs after the paragraph
// that cites it, endnotes at the end. The import marks them, so each writer can put them
// where its format keeps them.
enum class TextPart { body, header, footer, footnote, endnote };
struct PartOf {
    TextPart part = TextPart::body;
    // The header's or footer's number, counted through the document from 1 (a document
    // whose pages change their header has several), or the note's, counted by kind.
    int number = 0;
    bool operator==(const PartOf&) const = default;
};
PartOf partOf(const QTextBlock& block);

// A run that stands for a note: the reference in the text that cites it, or the label its
// first paragraph opens with. The run's text is the note's mark ("1", "*"), set as
// superscript.
struct NoteMark {
    TextPart note = TextPart::footnote; // footnote or endnote
    int number = 0;
    bool label = false;
    bool operator==(const NoteMark&) const = default;
};
std::optional<NoteMark> noteMark(const QTextCharFormat& format);

// One run of a paragraph: text that shares one character format. A picture is a run of
// its own whose text is the object character U+FFFC and whose format is an image format
// (`format.isImageFormat()`; `format.toImageFormat().name()` names it, and
// `AttributedText::picture` gives its pixels).
struct TextRun {
    QString text;
    // Font (family, point size, weight, italic, underline, strike-out), colours, vertical
    // alignment (super/subscript) and, for a link, `isAnchor()` and `anchorHref()`.
    QTextCharFormat format;
    bool isPicture() const { return format.isImageFormat(); }
};

// One paragraph, in document order. Line breaks inside it (HTML <br>) are U+2028 in the
// runs' text. Every paragraph of the document is listed, those in table cells too.
struct TextParagraph {
    QTextBlock block;          // the paragraph inside the document, for anything else
    QTextBlockFormat format;   // alignment, indents, margins, line height, page breaks
    std::vector<TextRun> runs; // in order; none for an empty paragraph
    // A list item: its list (style and indent in `list->format()`) and its number in it,
    // counted from 0.
    QTextList* list = nullptr;
    int listItem = -1;
    // A paragraph inside a table cell: the table and the cell's row and column. A cell
    // holds one or more paragraphs, listed one after the other.
    QTextTable* table = nullptr;
    int row = -1;
    int column = -1;
    PartOf part; // body, or the header, footer or note it belongs to
};

// Text with attributes: an owned QTextDocument, read through `paragraphs()` (or the
// document's own blocks and fragments). The document reads no file and no address: its
// only resources are the `data:` pictures and style sheets of the HTML it was made from,
// decoded once when it was made; a picture named any other way, or one that cannot be
// decoded or is larger than a picture file may be, is left out. Movable, not copyable; one thread uses it at a time
// (several threads may each use their own). Pointers in its paragraphs live as long as it.
class AttributedText {
  public:
    explicit AttributedText(std::unique_ptr<QTextDocument> document);
    AttributedText(AttributedText&&) noexcept;
    AttributedText& operator=(AttributedText&&) noexcept;
    ~AttributedText();

    const QTextDocument& document() const { return *document_; }
    // Hands the document over (to move it to another thread, say); nothing of this value
    // may be used afterwards.
    std::unique_ptr<QTextDocument> release() && { return std::move(document_); }

    std::vector<TextParagraph> paragraphs() const;
    // The pixels of a picture run; a null image for a run that is no picture.
    QImage picture(const TextRun& run) const;
    // The plain characters as the document libraries' own text tools print them: every
    // paragraph followed by LF, line breaks inside a paragraph as LF, object characters
    // dropped; a note's reference as "[1]", its text opening "[1] ", the footnotes after
    // the paragraph that cites them between empty lines, the endnotes after an empty line;
    // the empty line Qt keeps beside every table left out. An empty document is empty.
    std::string plainText() const;

  private:
    std::unique_ptr<QTextDocument> document_;
};

// The page geometry and the writers of documents, pictures and drawings. Every function is
// reentrant: each call owns its document, writer and library handles, so several threads
// may call them at once. None needs the GUI thread, but a QGuiApplication must exist.
namespace DocumentWriter {

// US Letter in points, 72 points a side as margin: the text area is 468 × 648 at (72, 72).
inline constexpr double pageWidth = 612;
inline constexpr double pageHeight = 792;
inline constexpr double margin = 72;
// Pages of one text PDF; text past the last of them is not written.
inline constexpr int maxPages = 2000;
// Pixels of one rasterised drawing (about 400 MB of RGBA).
inline constexpr std::int64_t maxDrawingPixels = 99'999'999;

// The HTML (UTF-8) as attributed text. Throws DiskError::corrupt("document") for empty or
// blank HTML, and DocumentLimits::tooComplex() for HTML past the limits (checked before Qt
// sees any of it); any other text imports.
AttributedText attributedString(std::string_view html,
                                const DocumentLimits::ImportLimits& limits = DocumentLimits::importLimits);
// Plain text in Geneva 12 pt black, or the system font at 12 pt when Geneva is missing.
AttributedText plainAttributedString(std::string_view text);

// The text written as `format`: pdf (paginated), docx, rtf and txt (`plainText()`). Any
// other format throws DiskError::unsupported("Documents can’t be saved as " + title + ".").
Bytes write(const AttributedText& text, OutputFormat format);

// The text as a Word document (Office Open XML) and as Rich Text, on the PDF's page: its
// paragraphs with alignment, indents and spacing, runs with fonts, sizes, styles and
// colours, tabs, line breaks, list items (their labels written as text) and tables.
// Pictures are left out. Characters XML cannot carry (control characters other than tab,
// LF and CR, U+FFFE, U+FFFF, lone surrogates) are dropped from both; one text always
// gives the same bytes. docx throws DiskError::io when the package cannot be made.
Bytes docx(const AttributedText& text);
Bytes rtf(const AttributedText& text);

struct PaginatedPDF {
    Bytes bytes;
    int pages = 0;
    bool cut = false; // the text went on past `pageLimit` pages and was not all written
};
// The text laid out on US Letter pages in whole lines, at most `pageLimit` pages; an
// empty text gives one blank page. Empty bytes when the PDF cannot be made.
PaginatedPDF paginatedPDF(const AttributedText& text, int pageLimit = maxPages);
// What paginatedPDF does to its copy of the text once laid out on pages `pageHeight` high:
// a paragraph that runs on from one page to the next is split where each new page begins,
// so every page starts with a paragraph of its own (Qt would draw the last line of the
// earlier page again, out of sight). Tables are left as they are. The document is told of
// the splits once, so it lays out again once. Returns the number of splits.
int startPagesWithParagraphs(QTextDocument& document, double pageHeight);
// paginatedPDF(text).bytes.
Bytes pdf(const AttributedText& text);

// One page per picture at its pixel size in points, its pixels drawn without smoothing
// and stored losslessly. Empty bytes when the PDF cannot be made.
Bytes pdf(const std::vector<QImage>& images);

struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;
};
// The pixels of a drawing of `width` × `height` points at `scale`, whole numbers cut
// down: nothing when a side is not finite or under 1, or there are over `pixelLimit`.
std::optional<PixelSize> pixelSize(double width, double height, double scale,
                                   std::int64_t pixelLimit = maxDrawingPixels);

// A drawing's size in points, as bitmap() reads it before drawing: nothing for SVG that
// does not load or has a side that is not finite or not above 0.
struct PageSize {
    double width = 0;
    double height = 0;
};
std::optional<PageSize> pageSize(std::string_view svg);

// The drawing rasterised at `scale` pixels a point over white: nothing for SVG that does
// not load (including a size of 0 on a side), for a size that is not finite, under 1
// pixel a side or over maxDrawingPixels (checked before anything is allocated).
// The SVG may use `data:` pictures; it reads nothing else.
std::optional<Bitmap> bitmap(std::string_view svg, double scale,
                             std::int64_t pixelLimit = maxDrawingPixels);
// That bitmap's PNG, or nothing.
std::optional<Bytes> png(std::string_view svg, double scale);
// A vector PDF of one page per SVG page that loads, each at its own size in points over
// white; nothing when no page loads.
std::optional<Bytes> pdf(const std::vector<std::string>& svgPages);

} // namespace DocumentWriter
} // namespace tamsel
