/*
 * Measures, cell by cell, whether the text in tables and trees is drawn whole or cut. `visible()`
 * walks the rows on screen and has `measure()` ask the view, its delegate and its style for the
 * same options they draw with. `report()` turns the cells of a window's visible tables into
 * tab-separated lines, and `installReportKey()` writes that report to a file on a key press.
 * Nothing is stored between calls, so each result describes the moment it was taken.
 */
#include "windows/CellCheck.h"

#include <QAbstractItemView>
#include <QFile>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QSaveFile>
#include <QShortcut>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTreeView>

#include <algorithm>
#include <cmath>

namespace tamsel::cells {

namespace {

// The options a view and its delegate give a cell to draw it with are protected; these
// only make them reachable.
struct ViewOptions : QAbstractItemView {
    using QAbstractItemView::initViewItemOption;
};
// The member pointer taken through this type still belongs to `QStyledItemDelegate`, so it is
// called on the real delegate without a cast, and a delegate's own override runs.
struct DelegateOptions : QStyledItemDelegate {
    using QStyledItemDelegate::initStyleOption;
};

// Null for views that are neither tree nor table, which `visible()` and `report()` then skip.
const QHeaderView* columnsOf(const QAbstractItemView& view) {
    if (auto* tree = qobject_cast<const QTreeView*>(&view)) return tree->header();
    if (auto* table = qobject_cast<const QTableView*>(&view)) return table->horizontalHeader();
    return nullptr;
}

// In a tree the next row may be a child or lie under another parent, so the tree itself is asked.
// In a table the index turns invalid after the last row, which ends the walk.
QModelIndex rowBelow(const QAbstractItemView& view, const QModelIndex& index) {
    if (auto* tree = qobject_cast<const QTreeView*>(&view)) return tree->indexBelow(index);
    return index.sibling(index.row() + 1, 0);
}

// The cell at `index` as `view` draws it.
Cell measure(const QAbstractItemView& view, const QModelIndex& index) {
    const QWidget* viewport = view.viewport();
    QStyle* style = view.style();
    QStyleOptionViewItem option;
    (view.*&ViewOptions::initViewItemOption)(&option);
    option.rect = view.visualRect(index);
    // The delegate may change text and font, so its options are used; any other kind of delegate
    // gets the model's plain text.
    if (auto* delegate = qobject_cast<QStyledItemDelegate*>(view.itemDelegateForIndex(index)))
        (delegate->*&DelegateOptions::initStyleOption)(&option, index);
    else
        option.text = index.data().toString();
    // The style draws the text this far in from each side of its area.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
    const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &option, &view)
                           .adjusted(margin, 0, -margin, 0);
    // A cell without a rectangle has no room at all.
    const int width = option.rect.isEmpty() ? 0 : std::max(area.width(), 0);

    Cell cell;
    cell.table = view.accessibleName();
    cell.column = view.model()->headerData(index.column(), Qt::Horizontal).toString();
    cell.text = option.text;
    if (!option.text.isEmpty())
        cell.needed = QFontMetricsF(option.font).horizontalAdvance(option.text);
    if (cell.needed > width) { // elided, and perhaps not all in view either
        // `right()` is the last pixel inside, hence the 1. An area from 150, 100 wide, in a
        // viewport of 200 shows 50; one wholly outside comes out negative and is clamped to 0.
        const int seen = std::min(area.right() + 1, viewport->width()) - std::max(area.left(), 0);
        cell.available = std::clamp(seen, 0, width);
        return cell;
    }
    // Where the text is drawn in its area: it is seen whole only inside the viewport.
    const Qt::Alignment side = QStyle::visualAlignment(option.direction, option.displayAlignment) &
                               Qt::AlignHorizontal_Mask;
    // With the area at 10 and 94 wide, a right-aligned text of 40 starts at 64 and ends at 104.
    double start = area.left();
    if (side & Qt::AlignRight)
        start += width - cell.needed;
    else if (side & Qt::AlignHCenter)
        start += (width - cell.needed) / 2;
    const double end = start + cell.needed;
    if (start >= 0 && end <= viewport->width()) {
        cell.available = width;
    } else {
        const double seen = std::min(end, double(viewport->width())) - std::max(start, 0.0);
        // Part of the text is outside, so `seen` is below `needed`, and rounding down keeps it
        // there: `cut()` answers true.
        cell.available = static_cast<int>(std::floor(std::max(seen, 0.0)));
    }
    return cell;
}

} // namespace

std::vector<Cell> visible(const QAbstractItemView& view) {
    std::vector<Cell> cells;
    const QHeaderView* header = columnsOf(view);
    if (!view.model() || !header) return cells;
    const int bottom = view.viewport()->height();
    int row = 0;
    // An empty table gives an invalid index and no cells. Going to column 0 matters when the view
    // is scrolled sideways and the corner shows another column.
    for (QModelIndex at = view.indexAt(QPoint(1, 1)).siblingAtColumn(0);
         at.isValid() && view.visualRect(at).top() < bottom; at = rowBelow(view, at), ++row) {
        for (int column = 0; column < header->count(); ++column) {
            // Hidden columns are left out, while columns scrolled out of view are measured.
            if (header->isSectionHidden(column)) continue;
            Cell cell = measure(view, at.siblingAtColumn(column));
            cell.row = row;
            cells.push_back(std::move(cell));
        }
    }
    return cells;
}

QString report(const QWidget& window) {
    QString out;
    for (const QAbstractItemView* view : window.findChildren<const QAbstractItemView*>()) {
        if (!view->isVisible() || !columnsOf(*view)) continue;
        for (const Cell& cell : visible(*view)) {
            QString text = cell.text;
            // Tabs and line feeds separate the report's fields and lines, so those in the text
            // become spaces.
            text.replace(QLatin1Char('\t'), QLatin1Char(' '))
                .replace(QLatin1Char('\n'), QLatin1Char(' '));
            // The verdict uses the unrounded width: 80.2 needed with 80 available prints 81, 80
            // and "cut".
            out += QStringList{cell.table,
                               cell.column,
                               QString::number(cell.row),
                               QString::number(static_cast<int>(std::ceil(cell.needed))),
                               QString::number(cell.available),
                               cell.cut() ? QStringLiteral("cut") : QStringLiteral("whole"),
                               text}
                       .join(QLatin1Char('\t')) +
                   QLatin1Char('\n');
        }
    }
    return out;
}

void installReportKey(QWidget& window, const QString& path) {
    if (path.isEmpty()) return;
    auto* key = new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_F12), &window);
    key->setContext(Qt::ApplicationShortcut);
    // The window is the connection's context, so the handler ends with the window it refers to.
    QObject::connect(key, &QShortcut::activated, &window, [&window, path] {
        // Written aside and renamed into place: a reader never sees half a report.
        QSaveFile file(path);
        // A file that can't be opened is passed over silently, and an earlier report stays as it
        // was until `commit()`.
        if (!file.open(QIODevice::WriteOnly)) return;
        file.write(report(window).toUtf8());
        file.commit();
    });
}

} // namespace tamsel::cells
