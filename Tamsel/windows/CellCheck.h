#pragma once

#include <QString>

#include <vector>

class QAbstractItemView;
class QWidget;

namespace tamsel::cells {

// One cell of a table as it is drawn: the width its text needs in its font and the width
// the style leaves for the text, or, when the text fits but not all of it is inside the
// viewport, the width of the part that is (less than it needs).
struct Cell {
    QString table;  // the view's accessible name
    QString column; // the column's title
    int row = 0;    // counted from the first row in view
    QString text;
    double needed = 0;
    int available = 0;
    bool cut() const { return needed > available; }
};

// Every cell of the rows in view (each column, in view or not) of a table or tree.
std::vector<Cell> visible(const QAbstractItemView& view);
// The same for every visible table in `window`, one tab-separated line per cell: table,
// column, row, needed and available width (needed rounded up), "cut" or "whole", text.
QString report(const QWidget& window);

// With `path` set, Ctrl+Alt+Shift+F12 in any window of the program writes `report()` of
// `window` to that file (replacing it whole), for checks of the running program.
void installReportKey(QWidget& window, const QString& path);

} // namespace tamsel::cells
