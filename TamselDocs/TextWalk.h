#pragma once

// What the DOCX and RTF writers share: the walk over a document's paragraphs and tables,
// the characters a run may carry, and the lengths and fonts as a word processor reads them.
// Private to TamselDocs.

#include <QColor>
#include <QString>
#include <QTextBlock>
#include <QTextCharFormat>

#include "DocumentWriter.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QTextDocument;
class QTextFrame;
class QTextTable;

namespace tamsel::textwalk {

// Tables inside tables are written as tables up to this depth; deeper ones give their
// cells' paragraphs one after the other.
inline constexpr int maxTableDepth = 8;

// One table as a grid: each position is the cell that starts there, a position covered by
// a cell starting above it (a vertical merge) or by one starting to its left.
struct TablePosition {
    enum class Kind { start, coveredFromAbove, coveredFromLeft };
    Kind kind;
    int rowSpan = 1;
    int columnSpan = 1;
};
TablePosition position(const QTextTable& table, int row, int column);

struct Walker {
    std::function<void(const QTextBlock&)> paragraph;
    // A table at `depth` (1 for a table in the body); the writer visits its cells and
    // calls `walkCell` for each one's contents.
    std::function<void(QTextTable&, int depth)> table;
};
// A paragraph, or a table with what its cells hold.
struct Item {
    QTextBlock block; // a paragraph when `table` is null
    QTextTable* table = nullptr;
};
// The document's paragraphs and tables in order, by what they belong to (see `partOf`). A
// table belongs where its first paragraph does; a note's paragraphs inside a cell of another
// part's table belong to the note, and the cell's walk passes them by.
struct DocumentParts {
    std::vector<Item> body;
    // The first header's and footer's: the one every page of a Word or Rich Text document
    // shows.
    std::vector<Item> header;
    std::vector<Item> footer;
    // By the note's number.
    std::map<int, std::vector<Item>> footnotes;
    std::map<int, std::vector<Item>> endnotes;
};
DocumentParts documentParts(const QTextDocument& document);
// The items in order, tables at depth 1.
void walkItems(const std::vector<Item>& items, const Walker& walker);
// The paragraphs and tables inside one cell; `depth` is that of the cell's table.
void walkCell(QTextTable& table, int row, int column, int depth, const Walker& walker);

// The characters of a run's text as writers take them: tabs and line breaks (U+2028, LF
// and CR) on their own; other characters as code points, with those XML 1.0 cannot carry
// (control characters, U+FFFE, U+FFFF, lone surrogates) and the object character of a
// picture dropped.
struct RunText {
    std::function<void(char32_t)> character;
    std::function<void()> tab;
    std::function<void()> lineBreak;
};
void splitRunText(const QString& text, const RunText& out);

// The label a list item is shown with: the number as Qt counts it, or a bullet.
QString listLabel(const QTextBlock& block);

// Lengths of a block format (CSS pixels, 96 an inch) in twips.
int twips(double pixels);
// Qt's indent step of a list level or block indent, in twips.
int indentTwips(int levels);

// The character format's font family: the one the text names, else the document's.
QString fontFamily(const QTextCharFormat& format, const QTextDocument& document);
// Its size in points as laid out (HTML's relative sizes resolved).
double pointSize(const QTextCharFormat& format, const QTextDocument& document);
bool isBold(const QTextCharFormat& format);
bool isUnderlined(const QTextCharFormat& format);
// The text colour and background when the format sets them.
std::optional<QColor> foreground(const QTextCharFormat& format);
std::optional<QColor> background(const QTextCharFormat& format);

} // namespace tamsel::textwalk
