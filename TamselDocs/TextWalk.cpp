/*
 * Sorts a Qt text document's paragraphs and tables by the part they belong to, then feeds them to
 * a writer through callbacks. `documentParts` builds the lists, `walkItems` replays one of them,
 * and the writer's table callback calls `walkCell`, which hands any nested table back to the same
 * callback one level deeper. Depth travels in the arguments, so no state is kept between calls.
 * The remaining functions turn characters, lengths and formats into the values a writer puts out.
 */
#include "TextWalk.h"

#include <QFont>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

#include <cmath>

namespace tamsel::textwalk {

namespace {

bool isNote(const PartOf& part) {
    return part.part == TextPart::footnote || part.part == TextPart::endnote;
}

// A plain frame arrives as null from a failed `qobject_cast`, and callers then descend into it.
// The row and column test also guarantees that cell (0, 0) exists for `owner`.
bool walkable(const QTextTable* table, int depth) {
    return table && depth < maxTableDepth && table->rows() > 0 && table->columns() > 0;
}

// The part a table belongs to: its first paragraph's.
PartOf owner(const QTextTable& table) {
    return partOf(table.cellAt(0, 0).firstCursorPosition().block());
}

// Inside a table of `within`: paragraphs of other notes are passed by.
void walk(QTextFrame::iterator it, int depth, const Walker& walker, const PartOf& within) {
    for (; !it.atEnd(); ++it) {
        if (QTextFrame* frame = it.currentFrame()) {
            // A table met in a cell at depth 7 goes to the writer as depth 8; one met at depth 8
            // is flattened, its paragraphs joining the surrounding cell.
            auto* table = qobject_cast<QTextTable*>(frame);
            if (walkable(table, depth))
                walker.table(*table, depth + 1);
            else
                walk(frame->begin(), depth, walker, within);
        } else if (const QTextBlock block = it.currentBlock(); block.isValid()) {
            const PartOf part = partOf(block);
            // `Collector::collect` has already filed these under their note, so passing them on
            // here would write them twice. In a table that itself belongs to the note, the parts
            // match and they stay.
            if (isNote(part) && part != within) continue;
            walker.paragraph(block);
        }
    }
}

struct Collector {
    DocumentParts& parts;
    int header = 0; // the number of the header that is kept
    int footer = 0;

    void add(const PartOf& part, const Item& item) {
        switch (part.part) {
        case TextPart::body: parts.body.push_back(item); break;
        case TextPart::header:
            // Zero means none met yet, and the first number met wins: with headers 2, 2, 3 the
            // first two items are kept and the third is dropped.
            if (header == 0) header = part.number;
            if (part.number == header) parts.header.push_back(item);
            break;
        case TextPart::footer:
            if (footer == 0) footer = part.number;
            if (part.number == footer) parts.footer.push_back(item);
            break;
        case TextPart::footnote: parts.footnotes[part.number].push_back(item); break;
        case TextPart::endnote: parts.endnotes[part.number].push_back(item); break;
        }
    }

    void collect(QTextFrame::iterator it) {
        for (; !it.atEnd(); ++it) {
            if (QTextFrame* frame = it.currentFrame()) {
                auto* table = qobject_cast<QTextTable*>(frame);
                if (!walkable(table, 0)) {
                    collect(frame->begin());
                    continue;
                }
                const PartOf part = owner(*table);
                add(part, Item{{}, table});
                // Notes cited in its cells.
                const QTextDocument* document = table->document();
                // Goes by document position rather than by frame, so note paragraphs in nested
                // tables are found too. Other cell contents stay with the table until `walkCell`
                // reaches them.
                for (QTextBlock block = document->findBlock(table->firstPosition());
                     block.isValid() && block.position() < table->lastPosition(); block = block.next()) {
                    const PartOf inside = partOf(block);
                    if (isNote(inside) && inside != part) add(inside, Item{block, nullptr});
                }
            } else if (const QTextBlock block = it.currentBlock(); block.isValid()) {
                add(partOf(block), Item{block, nullptr});
            }
        }
    }
};

} // namespace

TablePosition position(const QTextTable& table, int row, int column) {
    const QTextTableCell cell = table.cellAt(row, column);
    if (!cell.isValid()) return {TablePosition::Kind::start, 1, 1};
    TablePosition out{TablePosition::Kind::start, std::max(1, cell.rowSpan()), std::max(1, cell.columnSpan())};
    // `cellAt` gives the covering cell for a covered position, so its origin tells the kind.
    // Column goes first: for a 2 by 2 cell at (0, 0), position (1, 0) is covered from above but
    // (1, 1) from the left.
    if (cell.column() != column) out.kind = TablePosition::Kind::coveredFromLeft;
    else if (cell.row() != row) out.kind = TablePosition::Kind::coveredFromAbove;
    return out;
}

// The items point into the document, so it must outlive them and keep its structure while they are
// in use.
DocumentParts documentParts(const QTextDocument& document) {
    DocumentParts parts;
    Collector{parts}.collect(document.rootFrame()->begin());
    return parts;
}

void walkItems(const std::vector<Item>& items, const Walker& walker) {
    for (const Item& item : items) {
        if (item.table) walker.table(*item.table, 1);
        else walker.paragraph(item.block);
    }
}

// Call this only for positions of kind `start`; a covered position resolves to its covering cell
// and would repeat the contents.
void walkCell(QTextTable& table, int row, int column, int depth, const Walker& walker) {
    const QTextTableCell cell = table.cellAt(row, column);
    if (cell.isValid()) walk(cell.begin(), depth, walker, owner(table));
}

void splitRunText(const QString& text, const RunText& out) {
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text.at(i).unicode();
        char32_t c = unit;
        if (QChar::isHighSurrogate(unit)) {
            // Only the lone high surrogate is dropped; the unit after it is examined on its own
            // next. A valid pair such as D83D DE00 becomes U+1F600.
            if (i + 1 >= size || !QChar::isLowSurrogate(text.at(i + 1).unicode())) continue;
            c = QChar::surrogateToUcs4(unit, text.at(i + 1).unicode());
            ++i;
        } else if (QChar::isLowSurrogate(unit)) {
            continue;
        }
        if (c == U'\t') out.tab();
        else if (c == 0x2028 || c == 0x2029 || c == U'\n' || c == U'\r') out.lineBreak();
        else if (c < 0x20 || c == 0xFFFE || c == 0xFFFF || c == 0xFFFC) continue;
        else out.character(c);
    }
}

QString listLabel(const QTextBlock& block) {
    QTextList* list = block.textList();
    if (!list) return {};
    switch (list->format().style()) {
    case QTextListFormat::ListDisc: return QStringLiteral("\u2022");
    case QTextListFormat::ListCircle: return QStringLiteral("\u25E6");
    case QTextListFormat::ListSquare: return QStringLiteral("\u25AA");
    default: return list->itemText(block);
    }
}

// An inch is 1440 twips or 96 pixels, hence 15 per pixel: 10 pixels give 150.
int twips(double pixels) {
    if (!std::isfinite(pixels)) return 0;
    // A length beyond any page is one a reader would refuse; keep it to 22 inches.
    return static_cast<int>(std::lround(std::clamp(pixels * 15, -31680.0, 31680.0)));
}

int indentTwips(int levels) {
    // Qt indents each level by 40 pixels.
    return twips(40.0 * std::clamp(levels, 0, 50));
}

QString fontFamily(const QTextCharFormat& format, const QTextDocument& document) {
    // The first name that isn't blank wins, and later fallbacks are ignored.
    const QStringList families = format.fontFamilies().toStringList();
    for (const QString& family : families)
        if (!family.trimmed().isEmpty()) return family.trimmed();
    return document.defaultFont().family();
}

double pointSize(const QTextCharFormat& format, const QTextDocument& document) {
    QFont font = format.font().resolve(document.defaultFont());
    double size = font.pointSizeF();
    // A font sized in pixels reports a point size of -1; 16 pixels become 12 points.
    if (size <= 0 && font.pixelSize() > 0) size = font.pixelSize() * 0.75;
    if (!(size > 0) || !std::isfinite(size)) size = 12;
    // Word's sizes run from 1 to 1638 points.
    return std::clamp(size, 1.0, 1638.0);
}

bool isBold(const QTextCharFormat& format) {
    return format.fontWeight() >= QFont::DemiBold;
}

bool isUnderlined(const QTextCharFormat& format) {
    return format.fontUnderline() || format.underlineStyle() != QTextCharFormat::NoUnderline;
}

std::optional<QColor> foreground(const QTextCharFormat& format) {
    // Without this test an unset colour would look the same as a default brush.
    if (!format.hasProperty(QTextFormat::ForegroundBrush)) return std::nullopt;
    const QBrush brush = format.foreground();
    if (brush.style() == Qt::NoBrush || !brush.color().isValid()) return std::nullopt;
    return brush.color();
}

std::optional<QColor> background(const QTextCharFormat& format) {
    if (!format.hasProperty(QTextFormat::BackgroundBrush)) return std::nullopt;
    const QBrush brush = format.background();
    // A fully transparent background paints nothing, so it counts as not set.
    if (brush.style() == Qt::NoBrush || !brush.color().isValid() || brush.color().alpha() == 0)
        return std::nullopt;
    return brush.color();
}

} // namespace tamsel::textwalk
