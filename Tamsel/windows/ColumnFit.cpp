/*
 * Shares a table's width among its columns and keeps the shares up to date. `fit()` is the pure
 * calculation; the measuring functions give the widths that callers can feed into it through a
 * `Sizer`. The `Sizer` runs `fit()` when the viewport changes size or on request, and listens to
 * the header to learn of widths the user drags. `fitting_` tells its own resizing from the user's,
 * as both arrive by the same signal.
 */
#include "windows/ColumnFit.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFontMetricsF>
#include <QHash>
#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionHeader>

#include <algorithm>
#include <cmath>

namespace tamsel::columns {

// Take a whole column (least 40, whole 80, ideal 100) and an eliding one (least 50, content 120,
// ideal 200) in 250 pixels. They start at 80 and 50, leaving 120; the second takes 70 to reach its
// content. The last 50 are split over the 20 and 80 still lacking, giving 90 and 160.
std::vector<int> fit(std::span<const Column> columns, int room) {
    const std::size_t count = columns.size();
    std::vector<int> width(count), top(count);
    int left = room;
    for (std::size_t i = 0; i < count; ++i) {
        const Column& c = columns[i];
        if (c.fixed > 0) {
            // With its top equal to its width, a dragged column lacks nothing and gets no share
            // below.
            width[i] = top[i] = c.fixed;
        } else {
            width[i] = c.whole > 0 ? std::max(c.least, c.whole) : c.least;
            // Never below the starting width, which the clamp further down relies on.
            top[i] = std::max(c.ideal, width[i]);
        }
        left -= width[i];
    }
    if (left <= 0) return width;
    // Eliding columns first, up to their widest value.
    for (std::size_t i = 0; i < count && left > 0; ++i) {
        const Column& c = columns[i];
        if (c.fixed > 0 || c.whole > 0 || c.content <= 0) continue;
        // Earlier columns are served first, so a later one may find nothing left.
        const int give = std::min(std::clamp(c.content, width[i], top[i]) - width[i], left);
        width[i] += give;
        left -= give;
    }
    // Then every column towards its ideal, each in proportion to what it lacks.
    long long lacking = 0;
    for (std::size_t i = 0; i < count; ++i)
        lacking += top[i] - width[i];
    // Past this line `lacking` is above `left` and so above zero, which makes the division safe
    // from a zero divisor.
    if (lacking <= left) return top;
    const int spare = left;
    // Each share is rounded down, so a few pixels may stay unused but the sum never passes `room`.
    // The wider type keeps the product from overflowing.
    for (std::size_t i = 0; i < count; ++i)
        width[i] += static_cast<int>(static_cast<long long>(top[i] - width[i]) * spare / lacking);
    return width;
}

int cellWidth(const QWidget* view, const QFont& font, const QString& text) {
    // The style draws a cell's text this far in from each side of the cell.
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    // Rounded up, because a cell even a fraction too narrow would elide its text.
    return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text))) + 2 * margin;
}

int titleWidth(const QHeaderView* header, int section, bool sorted) {
    QStyleOptionHeader option;
    option.initFrom(header);
    option.orientation = header->orientation();
    option.section = section;
    if (header->model())
        option.text = header->model()->headerData(section, header->orientation()).toString();
    // A header that marks the selected rows' sections sets their titles in bold.
    QFont font = header->font();
    if (header->highlightSections()) font.setBold(true);
    // The style measures the title with these metrics, so they must come from the font made bold
    // above.
    option.fontMetrics = QFontMetrics(font);
    option.sortIndicator = sorted ? QStyleOptionHeader::SortDown : QStyleOptionHeader::None;
    return header->style()
        ->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header)
        .width();
}

QString widestDigits(const QString& text, const QFontMetricsF& metrics) {
    QHash<char16_t, QChar> widest; // by the zero of each digit set met
    QString out = text;
    for (QChar& c : out) {
        if (c.category() != QChar::Number_DecimalDigit) continue;
        // Subtracting a digit's value gives the zero of its set, so digits of other scripts stay
        // in their script. If 8 is the widest, "12:05" becomes "88:88".
        const char16_t zero = static_cast<char16_t>(c.unicode() - c.digitValue());
        auto it = widest.find(zero);
        if (it == widest.end()) {
            QChar best(zero);
            for (char16_t d = 1; d < 10; ++d) {
                const QChar digit(static_cast<char16_t>(zero + d));
                if (metrics.horizontalAdvance(digit) > metrics.horizontalAdvance(best))
                    best = digit;
            }
            it = widest.insert(zero, best);
        }
        c = *it;
    }
    return out;
}

Sizer::Sizer(QAbstractItemView* view, QHeaderView* header, std::vector<Column> columns)
    : QObject(view), viewport_(view->viewport()), header_(header), columns_(std::move(columns)) {
    viewport_->installEventFilter(this);
    connect(header_, &QHeaderView::sectionResized, this,
            [this](int section, int, int size) { sectionResized(section, size); });
}

void Sizer::setWhole(int column, int width) {
    at(column).whole = width;
}
void Sizer::setContent(int column, int width) {
    at(column).content = width;
}

// `resizeSection()` emits `sectionResized` before it returns, so the flag has to be up for the
// whole loop; without it each fitted width would be stored as one the user chose. Columns beyond
// the shorter of the two lists are left alone.
void Sizer::refit() {
    const std::vector<int> widths = fit(columns_, viewport_->width());
    fitting_ = true;
    for (int c = 0; c < static_cast<int>(widths.size()) && c < header_->count(); ++c)
        if (header_->sectionSize(c) != widths[static_cast<std::size_t>(c)])
            header_->resizeSection(c, widths[static_cast<std::size_t>(c)]);
    fitting_ = false;
}

void Sizer::sectionResized(int section, int size) {
    if (fitting_ || section < 0 || section >= static_cast<int>(columns_.size())) return;
    // The header widens its last section over the viewport by itself.
    if (header_->stretchLastSection() && header_->visualIndex(section) == header_->count() - 1)
        return;
    if (size < at(section).least) {
        // This resize comes back here as a nested call that stores the least width: with a least
        // of 60, a drag to 45 ends as `fixed` 60.
        header_->resizeSection(section, at(section).least);
        return;
    }
    // The other columns keep their widths until the next `refit()`.
    at(section).fixed = size;
}

bool Sizer::eventFilter(QObject* watched, QEvent* event) {
    // Compared with the viewport kept, not asked of the view: the view may be partly gone
    // while its viewport still gets events.
    if (event->type() == QEvent::Resize && watched == viewport_) refit();
    // The event is only observed; the viewport still handles it.
    return QObject::eventFilter(watched, event);
}

} // namespace tamsel::columns
