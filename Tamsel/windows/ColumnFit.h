#pragma once

#include <QObject>
#include <QString>

#include <span>
#include <vector>

class QAbstractItemView;
class QFont;
class QFontMetricsF;
class QHeaderView;
class QWidget;

namespace tamsel::columns {

// How one column of a table takes its share of the width.
struct Column {
    int least = 0; // never laid out narrower
    int ideal = 0; // its width when there is room for every column's
    // Above zero: the width its widest value needs. Such a column always shows its values
    // whole; it is never narrower than this, and grows up to `ideal` only with room to spare.
    int whole = 0;
    // For a column that elides (no `whole`): the width that shows its widest value, or zero
    // when unknown. What is left after the whole columns goes to these first, up to `ideal`.
    int content = 0;
    // Above zero: a width the user dragged the column to, kept as it is.
    int fixed = 0;
};

// The columns' widths in `room` pixels. Fixed and whole columns get theirs, eliding columns
// their least; what is left goes first to eliding columns up to their content, then to every
// column up to its ideal in proportion to what it still lacks. The widths add up to no more
// than `room` unless the columns' least widths already do.
std::vector<int> fit(std::span<const Column> columns, int room);

// The width a cell of `view` needs to show `text` whole in `font`: the text and the margins
// the style draws it within.
int cellWidth(const QWidget* view, const QFont& font, const QString& text);
// The width a header section needs to show its title whole, with room for the sort
// indicator when the table is sorted by it.
int titleWidth(const QHeaderView* header, int section, bool sorted);
// `text` with each decimal digit replaced by the widest digit of `metrics`: no text of the
// same shape (the same characters but for its digits) is wider.
QString widestDigits(const QString& text, const QFontMetricsF& metrics);

// Keeps the sections of a table's header fitted to its viewport: on every change of the
// viewport's size and on `refit()`. A column the user drags to a new width keeps it for as
// long as the table exists (a section the header stretches itself is not the user's); a drag
// below a column's least width stops there.
class Sizer : public QObject {
    Q_OBJECT
  public:
    Sizer(QAbstractItemView* view, QHeaderView* header, std::vector<Column> columns);

    // The needs of a column's values; they take effect at the next `refit()`.
    void setWhole(int column, int width);
    void setContent(int column, int width);
    const Column& column(int column) const { return columns_[static_cast<std::size_t>(column)]; }
    bool userSized(int column) const { return this->column(column).fixed > 0; }
    void refit();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    Column& at(int column) { return columns_[static_cast<std::size_t>(column)]; }
    void sectionResized(int section, int size);

    QWidget* viewport_;
    QHeaderView* header_;
    std::vector<Column> columns_;
    bool fitting_ = false;
};

} // namespace tamsel::columns
