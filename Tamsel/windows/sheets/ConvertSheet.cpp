/*
 * Shows the files to be converted as a table in a dialog, lets the format of a waiting file be
 * changed, and starts or stops the job. The items stay in the AppModel: ConvertListModel presents
 * them as rows, FileDelegate draws the names, and FormatDelegate edits the formats. A choice runs
 * from the pop-up through setModelData() and setData() into AppModel::setConvertItems(). Signals
 * from the AppModel update the table through itemsChanged() and the footer and buttons through
 * refresh(). The row count shown_ is kept apart from the item list, since a view must be told of
 * new rows in a set order.
 */
#include "windows/sheets/ConvertSheet.h"

#include "model/AppModel.h"
#include "volumes/FileKinds.h"
#include "windows/Kit.h"
#include "windows/sheets/SheetParts.h"
#include "windows/sheets/StatusSymbol.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

namespace tamsel {

QString formatTitle(OutputFormat format) {
    const std::string_view text = title(format);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// There is no default case, so a compiler that checks switches can point out a format added to the
// enumeration and not here. Such a format gets an empty text.
QString formatDetail(OutputFormat format) {
    switch (format) {
    case OutputFormat::png: return QStringLiteral("A picture that opens anywhere.");
    case OutputFormat::pdf: return QStringLiteral("A fixed copy for printing and keeping.");
    case OutputFormat::docx: return QStringLiteral("Opens in LibreOffice, Word and Google Docs, and stays editable.");
    case OutputFormat::rtf: return QStringLiteral("Rich text that LibreOffice and almost every word processor open.");
    case OutputFormat::txt: return QStringLiteral("Just the words, without any formatting.");
    case OutputFormat::csv: return QStringLiteral("The values, for LibreOffice Calc and Excel.");
    case OutputFormat::wav: return QStringLiteral("A sound that plays in VLC, your music player and every audio app.");
    case OutputFormat::aiff: return QStringLiteral("The sound file as it is, which Macs and most audio apps play.");
    }
    return QString();
}

namespace {

QString text(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The file column: the kind's symbol in a frame 20 wide, then the name and under it the kind
// and path (or the failure reason in the warning colour, up to two lines), the symbol and the
// two lines centred in the row's height, 10 apart.
class FileDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int frame = 20;
    static constexpr int gap = 10;
    static constexpr int padding = 2;

    // Both paint() and sizeHint() measure with this font, so the height reserved is the height
    // drawn. A 13-point font gives 11.05 points.
    static QFont smallFont(const QFont& font) {
        QFont small = font;
        small.setPointSizeF(small.pointSizeF() * 0.85);
        return small;
    }

    // Works in two passes: the style draws the cell's background and selection from an item
    // stripped of its content, then the symbol and the two lines are drawn over it at positions
    // computed here.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem base = option;
        initStyleOption(&base, index);
        const QString name = base.text;
        const QIcon symbol = base.icon;
        // Name and symbol have been saved above. Left in, the style would draw them too, and the
        // decoration would also push the text area used below to the right.
        base.text.clear();
        base.icon = QIcon();
        base.features &= ~QStyleOptionViewItem::HasDecoration;
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : nullptr;
        if (style) style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);
        // Without a widget there is no style to ask, and the whole cell serves as the area.
        const QRect area = style ? style->subElementRect(QStyle::SE_ItemViewItemText, &base, widget) : option.rect;

        const QFontMetrics fm(option.font);
        const QFont small = smallFont(option.font);
        const QFontMetrics sm(small);
        const bool failed = index.data(ConvertListModel::failedRole).toBool();
        const QString second = index.data(ConvertListModel::subtitleRole).toString();
        const QRect row = option.rect.adjusted(0, padding, 0, -padding);

        // The symbol: a little taller than the name's line, as a symbol in the text's font is,
        // and no wider than its frame.
        const int side = std::clamp(fm.height() + 3, 16, frame);
        const QRect box(area.left(), row.top(), frame, row.height());
        symbol.paint(painter,
                     QRect(box.left() + (frame - side) / 2, box.top() + (box.height() - side) / 2,
                           side, side),
                     Qt::AlignCenter,
                     option.state & QStyle::State_Enabled ? QIcon::Normal : QIcon::Disabled);

        // QRect::right() is the last pixel inside, hence the + 1. With the area starting at 4, the
        // frame ends at 23 and the text begins at 34, which is 4 + 20 + 10.
        const int left = box.right() + 1 + gap;
        // In a column narrower than the frame and the gap the width would be negative, so it stops
        // at 0.
        const int width = std::max(0, area.right() + 1 - left);
        const int lines = failed && sm.horizontalAdvance(second) > width ? 2 : 1;
        const int below = sm.lineSpacing() * (lines - 1) + sm.height();
        // The 1 is the gap between the name and the text under it. A name 15 high over two small
        // lines makes 15 + 1 + 25 = 41.
        const int stack = fm.height() + 1 + below;
        // In a row with 45 to spare, a stack of 41 starts 2 down and one of 28 starts 8 down. A
        // stack taller than the row starts at its top and not above it.
        const int top = row.top() + std::max(0, (row.height() - stack) / 2);

        painter->save();
        QRect first(left, top, width, fm.height());
        painter->setPen(option.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                                   : QPalette::Text));
        painter->drawText(first, Qt::AlignLeft | Qt::AlignVCenter,
                          fm.elidedText(name, Qt::ElideRight, first.width()));
        painter->setFont(small);
        painter->setPen(failed ? kit::statusColor(kit::Status::warning, option.palette)
                               : option.palette.color(QPalette::PlaceholderText));
        // QRect::bottom() is the last pixel inside, so + 2 leaves the one-pixel gap that stack
        // counted.
        QRect rest(left, first.bottom() + 2, width, below);
        if (failed) {
            // At most two lines, the second cut at its end.
            const int firstBreak = [&] {
                // Ends as the number of characters that fit on the first line, found by measuring
                // longer and longer beginnings until one is too wide.
                int fit = 0;
                for (int i = 1; i <= second.size(); ++i) {
                    if (sm.horizontalAdvance(second.left(i)) > rest.width()) break;
                    fit = i;
                }
                // Looks one character past the fit, so that a word ending exactly at the edge
                // stays whole. In "Disk is full now" with 12 characters fitting, the space at
                // position 12 is found and the line is "Disk is full"; with 10 fitting, the break
                // falls back to position 7 and the line is "Disk is". A first word too long for
                // the line is cut where it stops fitting.
                const int space = second.left(fit + 1).lastIndexOf(QLatin1Char(' '));
                return fit < second.size() && space > 0 ? space : fit;
            }();
            const QString line1 = second.left(firstBreak);
            // Trimming drops the space at which the line was broken.
            const QString line2 = sm.elidedText(second.mid(firstBreak).trimmed(), Qt::ElideRight, rest.width());
            // Each line in a box of its own, a line's spacing apart, so neither is clipped.
            painter->drawText(QRect(left, rest.top(), width, sm.height()),
                              Qt::AlignLeft | Qt::AlignTop, line1);
            // A reason that fits on one line leaves nothing for the second.
            if (!line2.isEmpty())
                painter->drawText(QRect(left, rest.top() + sm.lineSpacing(), width, sm.height()),
                                  Qt::AlignLeft | Qt::AlignTop, line2);
        } else {
            // Cut in the middle, so that the kind at the start and the file's own name at the end
            // of the path both stay readable.
            painter->drawText(rest, Qt::AlignLeft | Qt::AlignTop, sm.elidedText(second, Qt::ElideMiddle, rest.width()));
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // Room for a reason of two lines and a little more; every row is as tall.
        const QFontMetrics sm(smallFont(option.font));
        // The height does not depend on whether the file has failed, so a reason that turns up
        // later needs no new layout. With a name 15 high and small text 12 high at a spacing of 13
        // this is 15 + 1 + 13 + 12 + 4 + 4 = 49.
        const int height = QFontMetrics(option.font).height() + 1 + sm.lineSpacing() + sm.height() +
                           2 * padding + 4;
        return QSize(size.width(), std::max(size.height(), height));
    }
};

// The format column: a pop-up only while editing.
class FormatDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The entries come from the row's own list of formats, each with its number as item data, by
    // which setEditorData() and setModelData() find and read the choice.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
        auto* box = new QComboBox(parent);
        for (const QVariant& value : index.data(ConvertListModel::formatsRole).toList()) {
            const auto format = static_cast<OutputFormat>(value.toInt());
            box->addItem(formatTitle(format), value);
        }
        box->setAccessibleName(index.data(Qt::AccessibleTextRole).toString());
        // A choice is written as soon as it is made.
        connect(box, &QComboBox::activated, box, [this, box] {
            // The cast is needed because this method is const and the signals are not. Committing
            // comes before closing, since the view can match the box to its cell only while it is
            // the open editor. The signal used, activated, comes from the user alone, so
            // setEditorData() does not set this off.
            emit const_cast<FormatDelegate*>(this)->commitData(box);
            emit const_cast<FormatDelegate*>(this)->closeEditor(box);
        });
        return box;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* box = static_cast<QComboBox*>(editor);
        box->setCurrentIndex(box->findData(index.data(Qt::EditRole)));
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        // Whether the value is accepted is left to setData().
        model->setData(index, static_cast<QComboBox*>(editor)->currentData(), Qt::EditRole);
    }
};

} // namespace

// --- The list -----------------------------------------------------------------------------

ConvertListModel::ConvertListModel(AppModel& model, QObject* parent)
    : QAbstractTableModel(parent), model_(model), shown_(static_cast<int>(model.convertItems().size())) {
    connect(&model_, &AppModel::convertItemsChanged, this, &ConvertListModel::itemsChanged);
    // Whether a format can be edited depends on the job, and Qt has no signal for changed flags.
    // Reporting the format column as changed makes the view ask again. With no rows there would be
    // no valid last index to give.
    connect(&model_, &AppModel::jobChanged, this, [this] {
        if (shown_ > 0) emit dataChanged(index(0, formatColumn), index(shown_ - 1, formatColumn));
    });
}

// Compares nothing but the counts, so a longer list must have its new items at the end. With 3
// rows shown and 5 items now, rows 0 to 2 are reported as changed and rows 3 and 4 as inserted.
// Inserting, unlike a reset, keeps the selection and an open pop-up.
void ConvertListModel::itemsChanged() {
    // setData() is storing its own change and reports that one cell itself.
    if (writing_) return;
    const int now = static_cast<int>(model_.convertItems().size());
    if (now > shown_ && shown_ > 0) {
        // Rows already shown keep their place; statuses may have changed with them.
        emit dataChanged(index(0, 0), index(shown_ - 1, columnCount_ - 1));
        // The AppModel's list has already grown, but a view expects the old row count until the
        // insertion has begun. That is why rowCount() answers with shown_, which changes between
        // the two calls.
        beginInsertRows({}, shown_, now - 1);
        shown_ = now;
        endInsertRows();
    } else if (now > shown_) {
        // These are the first rows, so there are no earlier ones to report as changed.
        beginInsertRows({}, 0, now - 1);
        shown_ = now;
        endInsertRows();
    } else if (now == shown_) {
        // With an equal count any item may have a new status or format, so the whole table is
        // repainted.
        if (now > 0) emit dataChanged(index(0, 0), index(now - 1, columnCount_ - 1));
    } else {
        // Which rows went is not known from a smaller count, so the view starts afresh and loses
        // its selection.
        beginResetModel();
        shown_ = now;
        endResetModel();
    }
}

// The table is flat: a valid parent is one of its own cells, which has no children.
int ConvertListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shown_; }
int ConvertListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnCount_; }

QVariant ConvertListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case fileColumn: return QStringLiteral("File");
    case statusColumn: return QString();
    case formatColumn: return QStringLiteral("Format");
    }
    return {};
}

// The row is checked against the list's real size as well as shown_, because the list can already
// be shorter while itemsChanged() has not yet run.
QVariant ConvertListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= shown_ ||
        static_cast<std::size_t>(index.row()) >= model_.convertItems().size())
        return {};
    const ConvertItem& item = model_.convertItems()[static_cast<std::size_t>(index.row())];
    // Both pointers are null for a file that is still waiting.
    const auto* done = std::get_if<ConvertItem::Done>(&item.status);
    const auto* failed = std::get_if<ConvertItem::Failed>(&item.status);
    switch (index.column()) {
    case fileColumn:
        switch (role) {
        case Qt::DisplayRole: return text(item.node->name);
        case Qt::AccessibleTextRole: return text(item.node->name);
        case Qt::DecorationRole: {
            // The kind's own symbol, in the secondary colour.
            const QString symbol = text(FileKinds::symbol(*item.node));
            // Falls back to the plain document symbol when there is no icon of that name.
            return kit::icon(kit::hasIcon(symbol) ? symbol : QStringLiteral("doc"), kit::secondaryColor(QPalette()));
        }
        // A failure reason takes the place of the kind and path; the path can still be read in the
        // tool tip.
        case subtitleRole:
            if (failed) return failed->reason;
            return text(FileKinds::describe(*item.node)) + QStringLiteral(" \u00B7 ") + item.path;
        case failedRole: return failed != nullptr;
        case Qt::ToolTipRole: return item.path;
        }
        return {};
    case statusColumn:
        switch (role) {
        case Qt::DecorationRole:
            if (done) return statusSymbol(kit::Status::done, QPalette());
            if (failed) return statusSymbol(kit::Status::failed, QPalette());
            return {};
        case Qt::ToolTipRole:
            if (done) return QStringLiteral("Saved as ") + done->fileName;
            if (failed) return failed->reason;
            return {};
        case Qt::AccessibleTextRole:
            if (done) return QStringLiteral("Converted");
            if (failed) return QStringLiteral("Failed: ") + failed->reason;
            return {};
        }
        return {};
    case formatColumn:
        switch (role) {
        case Qt::DisplayRole: return formatTitle(item.format);
        // A number and not the title, because FormatDelegate looks it up among the numbers stored
        // in its pop-up.
        case Qt::EditRole: return static_cast<int>(item.format);
        case Qt::AccessibleTextRole: return QStringLiteral("Format for ") + text(item.node->name);
        case formatsRole: {
            QVariantList formats;
            // The order of this list is the order of the entries in the pop-up.
            for (OutputFormat format : item.formats)
                formats.push_back(static_cast<int>(format));
            return formats;
        }
        }
        return {};
    }
    return {};
}

// A format can be edited while its file is waiting and no job runs. Otherwise the cell is disabled
// too, so it is drawn greyed; the other columns keep the flags of the base class.
Qt::ItemFlags ConvertListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (!index.isValid() || index.column() != formatColumn || index.row() >= shown_) return flags;
    const ConvertItem& item = model_.convertItems()[static_cast<std::size_t>(index.row())];
    const bool open = std::holds_alternative<ConvertItem::Waiting>(item.status) && !model_.job();
    if (open) flags |= Qt::ItemIsEditable;
    else flags &= ~Qt::ItemIsEnabled;
    return flags;
}

// Asks flags() again, so a pop-up still open when a job starts can no longer change anything.
// Returns false when the value is refused, and true without storing anything when the format is
// already set.
bool ConvertListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
    const auto format = static_cast<OutputFormat>(value.toInt());
    // The change is made in a copy that goes back whole, so the AppModel's setter is the one place
    // where its list is altered. The reference item points into this copy and must not be used
    // after the move.
    std::vector<ConvertItem> items = model_.convertItems();
    ConvertItem& item = items[static_cast<std::size_t>(index.row())];
    // A format that this file does not offer is refused, whoever sends it.
    if (std::find(item.formats.begin(), item.formats.end(), format) == item.formats.end()) return false;
    if (item.format == format) return true;
    item.format = format;
    // While this is set, itemsChanged() returns at once, so one new format does not repaint the
    // whole table; the single cell is reported just below.
    writing_ = true;
    model_.setConvertItems(std::move(items));
    writing_ = false;
    emit dataChanged(index, index);
    return true;
}

// --- The sheet ----------------------------------------------------------------------------

ConvertSheet::ConvertSheet(AppModel& model, QWidget* parent) : QDialog(parent), model_(model) {
    setWindowTitle(QStringLiteral("Convert Files"));
    setWindowModality(Qt::WindowModal);
    resize(680, 520);
    setMinimumSize(560, 420);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(sheetparts::title(QStringLiteral("Convert Files")));
    header->addWidget(sheetparts::secondary(QStringLiteral(
        "MacPaint and PICT pictures become PNG; MacWrite, ClarisWorks, Word and SimpleText documents "
        "become Word, RTF or PDF; spreadsheets and databases become CSV; System 7 sounds become WAV.")));
    column->addLayout(header);

    items_ = new ConvertListModel(model_, this);
    list_ = new QTreeView;
    list_->setObjectName(QStringLiteral("convertList"));
    list_->setRootIsDecorated(false);
    list_->setAlternatingRowColors(true);
    // The view then measures one row and uses its height for all, which holds because
    // FileDelegate::sizeHint() depends on the font and not on the item's status.
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // With CurrentChanged the pop-up opens as soon as a format cell becomes current, by mouse or
    // arrow keys. Cells that flags() does not mark as editable stay closed.
    list_->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::DoubleClicked |
                           QAbstractItemView::EditKeyPressed | QAbstractItemView::CurrentChanged);
    // The header has no sections until the view has a model, so this must come before the column
    // modes and widths below.
    list_->setModel(items_);
    // A view does not take ownership of its delegates, so the list is made their parent and
    // deletes them with itself.
    list_->setItemDelegateForColumn(ConvertListModel::fileColumn, new FileDelegate(list_));
    list_->setItemDelegateForColumn(ConvertListModel::formatColumn, new FormatDelegate(list_));
    // The file column takes the spare width, so the last one must keep its fixed 150.
    list_->header()->setStretchLastSection(false);
    list_->header()->setSectionResizeMode(ConvertListModel::fileColumn, QHeaderView::Stretch);
    list_->header()->setSectionResizeMode(ConvertListModel::statusColumn, QHeaderView::Fixed);
    list_->header()->setSectionResizeMode(ConvertListModel::formatColumn, QHeaderView::Fixed);
    list_->header()->resizeSection(ConvertListModel::statusColumn, 28);
    list_->header()->resizeSection(ConvertListModel::formatColumn, 150);
    list_->setMinimumHeight(260);
    column->addWidget(list_, 1);

    // As a child of the viewport it covers the area of the rows and leaves the header free.
    empty_ = new kit::EmptyState(QStringLiteral("convert"), QStringLiteral("Nothing to Convert"),
                                 QStringLiteral("None of these files are pictures or documents Morvane can "
                                                "convert. You can still extract them."),
                                 list_->viewport());

    auto* footer = new QHBoxLayout;
    progress_ = new QProgressBar;
    progress_->setFixedWidth(160);
    progress_->setTextVisible(false);
    symbol_ = new QLabel;
    status_ = new QLabel;
    status_->setObjectName(QStringLiteral("convertStatus"));
    // File names and reasons may hold "<" or "&", which plain text shows as they are.
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    footer->addWidget(progress_);
    footer->addWidget(symbol_);
    footer->addWidget(status_, 1);
    stop_ = new QPushButton(QStringLiteral("Stop"));
    cancel_ = new QPushButton(QStringLiteral("Cancel"));
    convert_ = new QPushButton(QStringLiteral("Convert\u2026"));
    for (QPushButton* b : {stop_, cancel_, convert_}) {
        b->setAutoDefault(false);
        footer->addWidget(b);
    }
    column->addLayout(footer);

    connect(stop_, &QPushButton::clicked, this, [this] {
        if (model_.jobTask()) model_.jobTask()->cancel();
    });
    // Goes straight to close_() without asking about a job, since refresh() hides this button
    // while one runs.
    connect(cancel_, &QPushButton::clicked, this, &ConvertSheet::close_);
    connect(convert_, &QPushButton::clicked, this, &ConvertSheet::chooseFolder);
    for (auto signal : {&AppModel::convertItemsChanged, &AppModel::scanningForConvertChanged,
                        &AppModel::scanProgressChanged, &AppModel::convertTruncatedChanged, &AppModel::jobChanged,
                        &AppModel::jobSummaryChanged})
        connect(&model_, signal, this, &ConvertSheet::refresh);
    refresh();
}

int ConvertSheet::failedCount() const {
    int failed = 0;
    for (const ConvertItem& item : model_.convertItems())
        failed += std::holds_alternative<ConvertItem::Failed>(item.status) ? 1 : 0;
    return failed;
}

QString ConvertSheet::statusText() const { return status_->text(); }

// Picks the first state that applies: a scan, then a job, then a finished job's summary, and last
// the plain file count. The symbol and the bar are hidden beforehand, so a branch has to show just
// what it needs.
void ConvertSheet::refresh() {
    const auto& items = model_.convertItems();
    const bool waiting = std::any_of(items.begin(), items.end(), [](const ConvertItem& item) {
        return std::holds_alternative<ConvertItem::Waiting>(item.status);
    });
    // During a scan an empty list means that nothing has been found yet, so the message waits for
    // the scan to end.
    empty_->setVisible(items.empty() && !model_.scanningForConvert());

    symbol_->hide();
    progress_->hide();
    if (model_.scanningForConvert()) {
        const ScanProgress& scan = model_.scanProgress();
        // A total of 0 is raised to 1, because the range 0 to 0 would turn the bar into a busy
        // animation. The value is held to the same limit, since the bar ignores one outside its
        // range.
        progress_->setRange(0, std::max(scan.total, 1));
        progress_->setValue(std::min(scan.done, std::max(scan.total, 1)));
        progress_->show();
        status_->setText((scan.total == 1 ? QStringLiteral("Checking %1 of %2 file\u2026")
                                          : QStringLiteral("Checking %1 of %2 files\u2026"))
                             .arg(scan.done)
                             .arg(scan.total));
        status_->setForegroundRole(QPalette::PlaceholderText);
    } else if (model_.job()) {
        const Job& job = *model_.job();
        progress_->setRange(0, std::max(job.total, 1));
        progress_->setValue(std::min(job.done, std::max(job.total, 1)));
        progress_->show();
        // Names the file being worked on and not the number finished: 0 done of 3 reads
        // "Converting 1 of 3". When all 3 are done the limit keeps it from reading 4.
        status_->setText(QStringLiteral("Converting %1 of %2\u2026").arg(std::min(job.done + 1, job.total)).arg(job.total));
        status_->setForegroundRole(QPalette::PlaceholderText);
    } else if (model_.jobSummary()) {
        const bool failed = failedCount() > 0;
        // One failed file is enough for the warning colour and the failed symbol, however many
        // others were converted.
        const kit::Status state = failed ? kit::Status::warning : kit::Status::done;
        symbol_->setPixmap(statusSymbol(failed ? kit::Status::failed : kit::Status::done, palette()).pixmap(16, 16));
        symbol_->setAccessibleName(failed ? QStringLiteral("Some files failed") : QStringLiteral("Converted"));
        symbol_->show();
        status_->setText(*model_.jobSummary());
        QPalette tinted = status_->palette();
        tinted.setColor(QPalette::WindowText, kit::statusColor(state, palette()));
        status_->setPalette(tinted);
        // The tint sits in the WindowText colour, and this role makes the label use it. The other
        // branches switch to PlaceholderText, so the tint stays in the palette without showing
        // there.
        status_->setForegroundRole(QPalette::WindowText);
    } else {
        QString line = items.size() == 1 ? QStringLiteral("1 file") : QString::number(items.size()) + QStringLiteral(" files");
        if (model_.convertTruncated())
            line += QStringLiteral(" (from the first 2000; select a folder to convert the rest)");
        status_->setText(line);
        status_->setForegroundRole(QPalette::PlaceholderText);
    }

    const bool running = model_.job().has_value();
    stop_->setVisible(running);
    cancel_->setVisible(!running);
    convert_->setVisible(!running);
    cancel_->setText(model_.jobSummary() ? QStringLiteral("Done") : QStringLiteral("Cancel"));
    // One waiting file is enough. A list in which each file is done or has failed leaves nothing
    // to start, and the button is then not the default either.
    convert_->setEnabled(waiting);
    convert_->setDefault(!running && waiting);
}

// Clearing the summary lets the sheet open next time with the file count and Cancel instead of the
// last result and Done. Ends with done(), which hides the dialog without passing through reject()
// again.
void ConvertSheet::close_() {
    model_.setJobSummary(std::nullopt);
    model_.setShowConvert(false);
    done(QDialog::Rejected);
}

// Escape comes here, and so does closing by the window's frame, because QDialog's close handler
// calls reject() and ignores the close if the dialog is still visible afterwards.
void ConvertSheet::reject() {
    if (model_.job()) return; // during a job only Stop closes nothing
    close_();
}

void ConvertSheet::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && event->modifiers() == Qt::NoModifier) {
        // Return while a pop-up editor is open belongs to the editor.
        if (!model_.job() && convert_->isEnabled()) chooseFolder();
        // Return is used up even when nothing was started, so QDialog does not go on to click the
        // default button.
        return;
    }
    QDialog::keyPressEvent(event);
}

void ConvertSheet::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The message belongs to no layout, so its size has to follow the list by hand.
    empty_->setGeometry(list_->viewport()->rect());
}

// Nothing starts here: the job begins in the callback, once it is handed a folder.
void ConvertSheet::chooseFolder() {
    if (model_.job()) return;
    // The callback may run after the AppModel is gone, and the guarded pointer is then null. It
    // does not hold the sheet itself, so the sheet may close in the meantime.
    QPointer<AppModel> model(&model_);
    model_.chooseDestination(QStringLiteral("Convert Here"), [model](const std::filesystem::path& folder) {
        if (model) model->startConvert(folder);
    });
}

} // namespace tamsel
