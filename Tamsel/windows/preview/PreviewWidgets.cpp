/*
 * Supplies the parts a content preview is built from: shortened text, captions, a picture fitted
 * to its column, a document view limited to inline images, and a spreadsheet grid. PictureView
 * gets its frame from fitted() both when the layout asks for a size and when it paints.
 * DocumentView shows a copy of the given text in its own SafeDocument and compares pointers, then
 * HTML, to skip needless redraws. TablePreview gives its rows to a TableModel and reads them back
 * through cell() to size columns and copy the selection.
 */
#include "windows/preview/PreviewWidgets.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QUrl>

#include <algorithm>
#include <map>

namespace tamsel::previewview {

// Counts grapheme clusters, not UTF-16 units, so a surrogate pair or a letter with combining marks
// is not split. With limit 3, "abcde" becomes "abc", a line break and an ellipsis, while "abc"
// comes back unchanged.
QString cutText(const QString& text, int limit) {
    // Every grapheme cluster has at least one UTF-16 unit, so a shorter text is whole.
    if (text.size() <= limit) return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int clusters = 0;
    qsizetype end = 0;
    while (clusters < limit) {
        const qsizetype next = finder.toNextBoundary();
        // The text ran out before the limit: it has many units but few clusters, so nothing is
        // cut.
        if (next < 0) return text;
        end = next;
        ++clusters;
    }
    if (end >= text.size()) return text;
    return text.left(end) + QStringLiteral("\n\u2026");
}

QString plainToolTip(const QString& text) {
    // Tooltips guess at rich text; an escaped text inside <qt> is always read as rich text
    // and so shows its characters literally.
    return QStringLiteral("<qt style=\"white-space:pre\">") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}

// Joins the parts that apply with middle dots. For "CSV", 50 rows, more to come and 3 sheets it
// gives "CSV table · first 50 rows · first of 3 sheets · converts to CSV"; a single sheet is not
// mentioned.
QString tableCaption(const QString& format, int rows, bool more, int sheets) {
    QStringList parts{format + QStringLiteral(" table")};
    if (more && rows == 1) parts << QStringLiteral("first row");
    else if (more) parts << QStringLiteral("first ") + QString::number(rows) + QStringLiteral(" rows");
    else if (rows == 1) parts << QStringLiteral("1 row");
    else parts << QString::number(rows) + QStringLiteral(" rows");
    if (sheets >= 2) parts << QStringLiteral("first of ") + QString::number(sheets) + QStringLiteral(" sheets");
    parts << QStringLiteral("converts to CSV");
    return parts.join(QStringLiteral(" \u00B7 "));
}

// --- PictureView ----------------------------------------------------------------------------

PictureView::PictureView(QImage image, int maxWidth, int maxHeight, bool smooth, QWidget* parent)
    : QWidget(parent), image_(std::move(image)), maxWidth_(maxWidth), maxHeight_(maxHeight), smooth_(smooth) {
    image_.setDevicePixelRatio(1);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Fits the width first, then shrinks both sides if the height is over its limit. An 800 x 600
// image in a 380 wide column with no width limit and a height limit of 240 starts as 380 x 285 and
// ends as 320 x 240. Small images are enlarged the same way. An empty image or column gives 0 x 0;
// otherwise each side is at least 1.
QSize PictureView::fitted(int width) const {
    const double w = image_.width(), h = image_.height();
    if (w <= 0 || h <= 0 || width <= 0) return {0, 0};
    double fitW = maxWidth_ > 0 ? std::min<double>(width, maxWidth_) : width;
    double fitH = fitW * h / w;
    if (fitH > maxHeight_) {
        fitH = maxHeight_;
        fitW = fitH * w / h;
    }
    return {std::max(1, int(std::lround(fitW))), std::max(1, int(std::lround(fitH)))};
}

int PictureView::heightForWidth(int width) const { return fitted(width).height(); }

QSize PictureView::sizeHint() const {
    const int width = maxWidth_ > 0 ? maxWidth_ : image_.width();
    return fitted(width);
}

void PictureView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QSize size = fitted(width()).boundedTo(QSize(width(), height()));
    const QRect frame(QPoint(0, 0), size);
    // White goes down first, so transparent parts of the image show white and not the window
    // behind.
    painter.fillRect(frame, Qt::white);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth_);
    painter.drawImage(QRectF(frame), image_, QRectF(image_.rect()));
    QColor line = palette().color(QPalette::WindowText);
    line.setAlphaF(0.2);
    painter.setPen(QPen(line, 1));
    // The half-pixel inset centres the 1 px pen on the outermost pixels; on the edge itself, half
    // the line would fall outside the frame.
    painter.drawRect(QRectF(frame).adjusted(0.5, 0.5, -0.5, -0.5));
}

// --- Documents ------------------------------------------------------------------------------

namespace {

// The payload of an image given as a data: URL, or nothing.
QVariant inlineImage(int type, const QUrl& name) {
    if (type != QTextDocument::ImageResource || name.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) != 0)
        return {};
    // The fully encoded form is plain ASCII, so the Latin-1 conversion loses nothing.
    const QByteArray path = name.toString(QUrl::FullyEncoded).toLatin1().mid(5); // after "data:"
    const qsizetype comma = path.indexOf(',');
    if (comma < 0) return {};
    const QByteArray header = path.left(comma);
    // Percent escapes are undone before Base64, because characters such as "+" or "=" may arrive
    // as %2B or %3D.
    QByteArray payload = QByteArray::fromPercentEncoding(path.mid(comma + 1));
    if (header.endsWith(";base64")) payload = QByteArray::fromBase64(payload);
    QImage image;
    if (!image.loadFromData(payload)) return {};
    return image;
}

} // namespace

// Does not fall back to the base class, which would try local files. The address is recorded even
// when the answer is empty.
QVariant SafeDocument::loadResource(int type, const QUrl& name) {
    requested_.append(name);
    return inlineImage(type, name);
}

DocumentView::DocumentView(QWidget* parent) : QTextBrowser(parent), document_(new SafeDocument(this)) {
    setObjectName(names::document);
    setReadOnly(true);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setAccessibleName(QStringLiteral("Document preview"));
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::Text, Qt::black);
    setPalette(colours);
    setAutoFillBackground(true);
    document_->setDocumentMargin(14);
    setDocument(document_);
    setFrameShape(QFrame::Box);
    setMinimumHeight(360);
    setMaximumHeight(520);
}

// Overrides the browser's own lookup, which searches for files, with the same inline-only rule as
// the document.
QVariant DocumentView::loadResource(int type, const QUrl& name) { return inlineImage(type, name); }

// The same non-null pointer returns at once, without the cost of making HTML. A null `text`
// empties the view and returns true, even when it was already empty.
bool DocumentView::show(const std::shared_ptr<const QTextDocument>& text) {
    if (text == shown_ && shown_) return false;
    const QString html = text ? text->toHtml() : QString();
    // Equal content under a new pointer: keep the new pointer so that the next call with it takes
    // the quick exit above, and leave the view untouched.
    if (shown_ && html == shownHtml_) {
        shown_ = text;
        return false;
    }
    shown_ = text;
    shownHtml_ = html;
    document_->clear();
    if (text) {
        // The fragment carries the content but not the document-wide default font, so that is
        // copied separately.
        document_->setDefaultFont(text->defaultFont());
        document_->setDefaultStyleSheet(text->defaultStyleSheet());
        QTextCursor cursor(document_);
        cursor.insertFragment(QTextDocumentFragment(text.get()));
    }
    document_->setDocumentMargin(14);
    // The view's own cursor moved along with the inserted text, to its end, and the view
    // would follow it there: a new document opens at its top.
    setTextCursor(QTextCursor(document_));
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    return true;
}

// --- Tables ---------------------------------------------------------------------------------

TableModel::TableModel(std::vector<std::vector<QString>> rows, QObject* parent)
    : QAbstractTableModel(parent), rows_(std::move(rows)) {
    // Rows of 3 and 55 cells give 40 columns. The surplus cells stay in rows_, but cell() treats
    // them as out of range.
    for (const auto& row : rows_) columns_ = std::max(columns_, int(std::min<std::size_t>(row.size(), maxColumns)));
}

int TableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }
int TableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

// Returns a reference, so the empty string for missing cells is static and outlives the call. A
// reference to a real cell lasts as long as the model's rows.
const QString& TableModel::cell(int row, int column) const {
    static const QString empty;
    if (row < 0 || row >= int(rows_.size()) || column < 0 || column >= columns_) return empty;
    const auto& cells = rows_[std::size_t(row)];
    return std::size_t(column) < cells.size() ? cells[std::size_t(column)] : empty;
}

QVariant TableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const QString& text = cell(index.row(), index.column());
    switch (role) {
    case Qt::DisplayRole: return text;
    case Qt::ToolTipRole: return text.isEmpty() ? QVariant() : QVariant(plainToolTip(text));
    case Qt::AccessibleTextRole: return text.isEmpty() ? QStringLiteral("Empty cell") : text;
    case Qt::BackgroundRole:
        if (index.row() % 2 == 1) {
            QColor tint = QApplication::palette().color(QPalette::Text);
            tint.setAlphaF(0.04);
            return tint;
        }
        return {};
    default: return {};
    }
}

TablePreview::TablePreview(std::vector<std::vector<QString>> rows, QWidget* parent) : QTableView(parent) {
    setObjectName(names::table);
    // Taken before the rows are moved into the model; the accessible name below needs it.
    const int count = int(rows.size());
    auto* model = new TableModel(std::move(rows), this);
    setModel(model);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setShowGrid(true);
    setWordWrap(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setAccessibleName(QStringLiteral("Spreadsheet preview, ") + QString::number(count) +
                      (count == 1 ? QStringLiteral(" row") : QStringLiteral(" rows")));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    setFont(mono);
    const QFontMetrics metrics(mono);
    verticalHeader()->setDefaultSectionSize(metrics.height() + 6);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Widths from the text itself, each between 60 and 220: no per-cell size hints.
    horizontalHeader()->setMinimumSectionSize(60);
    horizontalHeader()->setMaximumSectionSize(220);
    for (int column = 0; column < model->columnCount(); ++column) {
        // Adds 12 to each text's width and stops scanning once the cap is reached. Texts at most
        // 30 wide give 42, raised to 60; 150 gives 162; 400 gives 412, cut to 220.
        int widest = 0;
        for (int row = 0; row < model->rowCount() && widest < 220; ++row)
            widest = std::max(widest, metrics.horizontalAdvance(model->cell(row, column)) + 12);
        setColumnWidth(column, std::clamp(widest, 60, 220));
    }
    setMinimumHeight(200);
    setMaximumHeight(520);
}

QString TablePreview::selectedText() const {
    // The selection's index order is not guaranteed, so the nested maps sort it by row, then
    // column. Unselected cells leave no gap: picking columns 0 and 2 of a row gives two fields
    // with one tab between them.
    std::map<int, std::map<int, QString>> cells;
    // The cast relies on the constructor having set a TableModel; giving this view another kind of
    // model would break it.
    auto* grid = static_cast<TableModel*>(model());
    for (const QModelIndex& index : selectionModel()->selectedIndexes())
        cells[index.row()][index.column()] = grid->cell(index.row(), index.column());
    QStringList lines;
    for (const auto& [row, columns] : cells) {
        QStringList fields;
        for (const auto& [column, text] : columns) fields << text;
        lines << fields.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n'));
}

// Handles Copy before the base class, which would copy the current cell alone.
void TablePreview::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        QApplication::clipboard()->setText(selectedText());
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

} // namespace tamsel::previewview
