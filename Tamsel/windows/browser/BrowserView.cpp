/*
 * Shows the selected volume as a header above a tree of its files, and keeps the tree, the sort
 * arrow, the selection and the column widths in step with AppModel. BrowserModel wraps the rows
 * AppModel owns without copying them, so rowsChanged leads to refreshRows, which resets the
 * wrapper, reopens folders, measures columns and restores the selection. User actions travel the
 * other way: clicks and keys change the model's selection or sort order, and its signals bring the
 * view up to date. The flag syncing_ breaks the loop between the two directions. Open folders and
 * selected rows are remembered by node id, since row pointers and indexes don't outlive a rebuild.
 */
#include "windows/browser/BrowserView.h"

#include "model/AppModel.h"
#include "volumes/FileKinds.h"
#include "windows/ColumnFit.h"
#include "windows/Kit.h"
#include "windows/browser/SidebarView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <unordered_set>

namespace tamsel {

namespace {

// The length is passed along because a string_view need not end in a null character.
QString text(std::string_view view) { return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size())); }
const QString dot = QStringLiteral(" \u00B7 ");

QString typeCreatorText(FourCC type, FourCC creator) {
    return QString::fromStdString(type.description()) + QStringLiteral(" / ") +
           QString::fromStdString(creator.description());
}

// Gives an empty text without Finder info or when both codes are zero. measureColumns skips the
// same nodes, so the measured width covers just the pairs that are shown.
QString typeCreatorText(const DiskNode& node) {
    if (!node.finder) return {};
    const FinderInfo& f = *node.finder;
    if (f.type.isZero() && f.creator.isZero()) return {};
    return typeCreatorText(f.type, f.creator);
}

// The dates of the Modified column by what their width depends on: the month, one or two
// digits of day and the hour (and with it morning or evening). Digits count as the widest.
class DateShapes {
  public:
    void add(Date date) {
        const QDateTime local = QDateTime::fromSecsSinceEpoch(date.time_since_epoch().count()).toLocalTime();
        const QDate day = local.date();
        // An invalid date has month 0, which would make the key below negative.
        if (!day.isValid()) return;
        // Packs month, day length and hour into one number. 14 March at 15:20 gives ((3 - 1) * 2 +
        // 1) * 24 + 15 = 135; the largest key, late December at 23 hours, is 575, the last of the
        // 576 bits.
        seen_[static_cast<std::size_t>(((day.month() - 1) * 2 + (day.day() >= 10)) * 24 + local.time().hour())] = true;
    }
    // The widest cell one of them needs in `view`.
    int widest(const QWidget* view, const QFont& font) const {
        const QFontMetricsF metrics(font);
        int widest = 0;
        for (std::size_t key = 0; key < seen_.size(); ++key) {
            if (!seen_[key]) continue;
            // Undoes the packing in add: 135 % 24 is hour 15, 135 / 48 + 1 is month 3, and 135 /
            // 24 = 5 is odd, so the day has two digits.
            const int hour = static_cast<int>(key % 24), month = static_cast<int>(key / 48) + 1;
            // Days 8 and 28 exist in every month, February included, so the sample is a valid date
            // for any key.
            const QDateTime sample(QDate(2000, month, (key / 24) % 2 ? 28 : 8), QTime(hour, 58));
            const auto date = std::chrono::sys_seconds(std::chrono::seconds(sample.toSecsSinceEpoch()));
            const QString text = columns::widestDigits(kit::dateText(date, true), metrics);
            widest = std::max(widest, columns::cellWidth(view, font, text));
        }
        return widest;
    }

  private:
    // Marking shapes instead of keeping dates limits the measuring to 576 texts, however many
    // files are listed.
    std::bitset<12 * 2 * 24> seen_;
};

// The header reads as one line to accessibility tools; its symbol and labels are parts
// of that line, not elements of their own.
class VolumeHeaderAccessible final : public QAccessibleWidget {
  public:
    explicit VolumeHeaderAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::StaticText) {}
    // The count, child and indexOfChild have to agree that there are no children, or a tool
    // walking the tree would get contradictory answers.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        // Built when asked for, so it follows the header's current texts with no update call. The
        // cast relies on headerAccessible creating this object only for that class name.
        if (t == QAccessible::Name) return static_cast<const VolumeHeader*>(widget())->accessibleText();
        return QAccessibleWidget::text(t);
    }
};

// Qt calls this with a class name and an object. Null means "not mine" and lets Qt go on to its
// other factories, so other widgets keep their usual accessibility.
QAccessibleInterface* headerAccessible(const QString& key, QObject* object) {
    if (key == QLatin1String("tamsel::VolumeHeader") && object && object->isWidgetType())
        return new VolumeHeaderAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

// --- BrowserModel ----------------------------------------------------------------------------

const char* BrowserModel::title(int column) {
    // The order here, and in the tables of widths and keys below, must follow the column numbers.
    // The index isn't checked, so callers pass 0 up to columns - 1.
    static const char* const titles[] = {"Name", "Kind", "Size", "Type / Creator", "Modified"};
    return titles[column];
}

int BrowserModel::minimumWidth(int column) {
    static const int widths[] = {180, 100, 60, 90, 110};
    return widths[column];
}

int BrowserModel::idealWidth(int column) {
    static const int widths[] = {300, 170, 80, 120, 160};
    return widths[column];
}

NodeKey BrowserModel::key(int column) {
    static const NodeKey keys[] = {NodeKey::name, NodeKey::kind, NodeKey::size, NodeKey::typeCreator,
                                   NodeKey::modified};
    return keys[column];
}

// The inverse of key(), found by searching it, so the pairing is written down only once. A key
// without a column gives 0, the name column.
int BrowserModel::column(NodeKey key) {
    for (int c = 0; c < columns; ++c)
        if (BrowserModel::key(c) == key) return c;
    return 0;
}

// Takes a pointer, not a copy: the rows must stay alive and in place until the next reset, because
// indexes and places_ hold addresses inside them. The begin and end calls make attached views drop
// their old indexes. Null is allowed and shows nothing.
void BrowserModel::reset(const Rows* rows) {
    beginResetModel();
    rows_ = rows;
    places_.clear();
    if (rows_) {
        // Only folders with rows below them can be parents; files are never looked up.
        std::vector<std::pair<const Row*, const Rows*>> pending{{nullptr, rows_}};
        // Walks the tree with its own stack instead of recursion. The visiting order doesn't
        // matter, as each entry is stored under its row's address.
        while (!pending.empty()) {
            // Copied out by value, because pop_back destroys the element.
            auto [parent, level] = pending.back();
            pending.pop_back();
            for (std::size_t i = 0; i < level->size(); ++i) {
                const Row& r = (*level)[i];
                if (r.children.empty()) continue;
                // Records the row's parent and its position among its siblings, which is just what
                // parent() needs to build an index without searching.
                places_.insert(&r, Place{parent, static_cast<int>(i)});
                pending.emplace_back(&r, &r.children);
            }
        }
    }
    endResetModel();
}

const Rows& BrowserModel::topLevel() const {
    // A shared empty list lets the function return a reference even when no rows are set.
    static const Rows none;
    return rows_ ? *rows_ : none;
}

// An index carries the address of its parent row, not of its own. The row is therefore found by
// taking the parent's children and picking entry index.row(); a null pointer stands for the top
// level.
const Row* BrowserModel::row(const QModelIndex& index) const {
    if (!index.isValid()) return nullptr;
    const Rows& level = childrenOf(static_cast<const Row*>(index.internalPointer()));
    return index.row() < static_cast<int>(level.size()) ? &level[static_cast<std::size_t>(index.row())] : nullptr;
}

// Siblings share one internal pointer, that of their parent row. For the third file in a folder,
// the index holds row 2 and the folder's address. Positions outside the model, or a parent that
// can't be resolved, give an invalid index.
QModelIndex BrowserModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= columns) return {};
    const Row* owner = nullptr;
    if (parent.isValid()) {
        owner = this->row(parent);
        if (!owner) return {};
    }
    if (row >= static_cast<int>(childrenOf(owner).size())) return {};
    return createIndex(row, column, const_cast<Row*>(owner));
}

// The internal pointer already names the parent row; places_ adds where that row sits and who its
// own parent is. A null pointer means a top-level row, which has no parent.
QModelIndex BrowserModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    const Row* owner = static_cast<const Row*>(child.internalPointer());
    if (!owner) return {};
    auto it = places_.constFind(owner);
    if (it == places_.constEnd()) return {};
    // Qt expects parents in column 0, whichever column the child is in.
    return createIndex(it->row, 0, const_cast<Row*>(it->parent));
}

int BrowserModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return static_cast<int>(topLevel().size());
    // Only the first column carries children, by Qt's convention for trees, so other cells of a
    // folder report none.
    if (parent.column() != 0) return 0;
    const Row* r = row(parent);
    return r ? static_cast<int>(r->children.size()) : 0;
}

// Follows the real row count, so an empty folder gets no arrow to open it.
bool BrowserModel::hasChildren(const QModelIndex& parent) const { return rowCount(parent) > 0; }

QIcon BrowserModel::iconFor(const DiskNode& node) const {
    const QString symbol = QString::fromStdString(FileKinds::symbol(node));
    // Folders and files are tinted differently, so the plus sign keeps them apart in the cache
    // when they share a symbol.
    const QString key = symbol + (node.isFolder ? QStringLiteral("+") : QString());
    auto it = icons_.find(key);
    if (it == icons_.end()) {
        const QPalette palette;
        const QColor tint = node.isFolder ? palette.color(QPalette::Highlight) : kit::secondaryColor(palette);
        // Drawn once per symbol: painting a page of rows must not render SVG for every cell.
        const QIcon drawn = kit::icon(kit::hasIcon(symbol) ? symbol : QStringLiteral("doc"), tint);
        QIcon cached;
        // Holding finished pixmaps at 16 and 32 pixels is what makes the cached icon cheap; 16 is
        // the table's icon size.
        for (int side : {16, 32})
            cached.addPixmap(drawn.pixmap(QSize(side, side)));
        it = icons_.insert(key, cached);
    }
    return *it;
}

QVariant BrowserModel::data(const QModelIndex& index, int role) const {
    const Row* r = row(index);
    // Covers both an index that leads to no row and a row that has no node.
    if (!r || !r->node) return {};
    const DiskNode& node = *r->node;
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case name: return QString::fromStdString(node.name);
        case kind: return QString::fromStdString(FileKinds::describe(node));
        case size: return BrowserView::sizeText(*r);
        case typeCreator: return typeCreatorText(node);
        case modified: return node.modified ? kit::dateText(*node.modified, true) : QStringLiteral("\u2014");
        }
        return {};
    case Qt::AccessibleTextRole:
        return column == name ? QString::fromStdString(node.name) : data(index, Qt::DisplayRole);
    case Qt::DecorationRole:
        return column == name ? QVariant(iconFor(node)) : QVariant();
    case Qt::ForegroundRole:
        return column == name ? QVariant() : QVariant(kit::secondaryColor(QPalette()));
    case Qt::FontRole:
        // measureColumns measures this column with the same system font, so a change here has to
        // be made there too.
        if (column == typeCreator) return QFontDatabase::systemFont(QFontDatabase::FixedFont);
        return {};
    case Qt::TextAlignmentRole:
        if (column == size) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default: return {};
    }
}

QVariant BrowserModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columns) return {};
    if (role == Qt::DisplayRole) return QString::fromLatin1(title(section));
    return {};
}

Qt::ItemFlags BrowserModel::flags(const QModelIndex& index) const {
    const Row* r = row(index);
    if (!r) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Tells the view that it need not ask files for children. Folders don't get the flag, even
    // when empty.
    if (!r->isFolder()) flags |= Qt::ItemNeverHasChildren;
    return flags;
}

// --- BrowserTable ----------------------------------------------------------------------------

void BrowserTable::contextMenuEvent(QContextMenuEvent* event) {
    // A menu opened by key has no pointer position, so it appears at the centre of the current
    // row. If that row isn't selected, an invalid index is sent, for which menuFor makes no menu.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        const QModelIndex at = currentIndex().siblingAtColumn(0);
        const QRect rect = visualRect(at);
        emit menuRequested(selectionModel()->isSelected(at) ? at : QModelIndex(),
                           viewport()->mapToGlobal(rect.isValid() ? rect.center() : QPoint(0, 0)));
    } else {
        // indexAt expects viewport coordinates, while the menu itself is placed in global ones, so
        // both forms are needed. A click below the last row gives an invalid index.
        emit menuRequested(indexAt(viewport()->mapFromGlobal(event->globalPos())), event->globalPos());
    }
    event->accept();
}

void BrowserTable::keyPressEvent(QKeyEvent* event) {
    // Handled before the tree sees it, so its own reaction to Return doesn't run as well. With a
    // modifier held, the key goes to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        emit returnPressed();
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

// --- DetailLine ------------------------------------------------------------------------------

DetailLine::DetailLine(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

void DetailLine::setParts(const QStringList& parts) {
    parts_ = parts;
    // The accessible name holds the whole text, so shortening and line breaks affect only what is
    // drawn.
    setAccessibleName(fullText());
    // sizeHint is computed from the parts, so the layout must be told to ask again.
    updateGeometry();
    rewrap();
}

QString DetailLine::fullText() const { return parts_.join(dot); }

QSize DetailLine::minimumSizeHint() const {
    // Three ellipses are enough as a minimum width. QLabel's own minimum would follow the text and
    // keep the window from getting narrower.
    return {fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) * 3, QLabel::minimumSizeHint().height()};
}

QSize DetailLine::sizeHint() const {
    // Asks for the width of the whole text on one line, with 2 to spare. The height comes from
    // QLabel and so reflects the lines as they are wrapped now.
    return {fontMetrics().horizontalAdvance(fullText()) + 2, QLabel::sizeHint().height()};
}

void DetailLine::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    rewrap();
}

// Fills lines from the left and breaks only between parts. With parts 100, 80 and 90 wide, a dot
// of 10 and room for 200, the first two make 190 and share a line; adding the third would make
// 290, so it starts a new one.
void DetailLine::rewrap() {
    const QFontMetrics metrics = fontMetrics();
    const int room = std::max(width(), 1);
    QStringList lines;
    for (const QString& part : parts_) {
        if (!lines.isEmpty() && metrics.horizontalAdvance(lines.back() + dot + part) <= room) lines.back() += dot + part;
        else lines << part;
    }
    // Only a part too wide for a line of its own is cut.
    for (QString& line : lines)
        if (metrics.horizontalAdvance(line) > room) line = metrics.elidedText(line, Qt::ElideRight, room);
    const QString text = lines.join(QLatin1Char('\n'));
    // setText makes the layout recompute, which can resize the label and lead back here. Leaving
    // an unchanged text alone ends that cycle.
    if (text != this->text()) setText(text);
}

// --- VolumeHeader ----------------------------------------------------------------------------

VolumeHeader::VolumeHeader(QWidget* parent) : QWidget(parent) {
    // A static initialiser runs once per process, so further headers don't install the factory
    // again.
    static const bool installed = [] {
        QAccessible::installFactory(&headerAccessible);
        return true;
    }();
    (void)installed;
    setObjectName(QStringLiteral("volumeHeader"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(14);
    symbol_ = new QLabel;
    layout->addWidget(symbol_);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    name_ = new kit::ElidedLabel(nullptr, Qt::ElideRight);
    QFont headline = name_->font();
    headline.setWeight(QFont::DemiBold);
    name_->setFont(headline);
    detail_ = new DetailLine;
    detail_->setForegroundRole(QPalette::PlaceholderText);
    lines->addWidget(name_);
    lines->addWidget(detail_);
    layout->addLayout(lines, 1);

    // The bar and its caption share this wrapper so that present() can hide both in one step,
    // leaving no gap in the layout.
    usageBlock_ = new QWidget;
    auto* usage = new QVBoxLayout(usageBlock_);
    usage->setContentsMargins(0, 0, 0, 0);
    usage->setSpacing(4);
    bar_ = new QProgressBar;
    bar_->setFixedWidth(140);
    bar_->setTextVisible(false);
    bar_->setRange(0, barSteps);
    usageText_ = new QLabel;
    usageText_->setTextFormat(Qt::PlainText);
    usageText_->setForegroundRole(QPalette::PlaceholderText);
    QFont caption = usageText_->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    usageText_->setFont(caption);
    usage->addWidget(bar_, 0, Qt::AlignRight);
    usage->addWidget(usageText_, 0, Qt::AlignRight);
    layout->addWidget(usageBlock_);
}

QString VolumeHeader::detail(const Volume& volume, const OpenedImage& image, const DiskNode::Totals& totals) {
    return detailParts(volume, image, totals).join(dot);
}

// The order is the reading order of the line. The number of files appears even when it's zero, but
// the folder count and the creation date are left out when there is nothing to tell.
QStringList VolumeHeader::detailParts(const Volume& volume, const OpenedImage& image,
                                      const DiskNode::Totals& totals) {
    QStringList parts;
    parts << (volume.format() == VolumeFormat::files ? QStringLiteral("Classic Mac files")
                                                     : text(title(volume.format())) + QStringLiteral(" volume"));
    parts << text(title(image.image->container()));
    parts << kit::counted(totals.files, QStringLiteral("file"), QStringLiteral("files"));
    if (totals.folders >= 1) parts << kit::counted(totals.folders, QStringLiteral("folder"), QStringLiteral("folders"));
    if (auto created = volume.created()) parts << QStringLiteral("made ") + kit::dateText(*created, false);
    return parts;
}

std::optional<VolumeHeader::Usage> VolumeHeader::usage(const Volume& volume) {
    const std::optional<std::int64_t> free = volume.free();
    const std::int64_t capacity = volume.capacity();
    // Without a free count there is nothing to show, and a capacity below 1 would make present()
    // divide by zero or a negative number.
    if (!free || capacity < 1) return std::nullopt;
    // A damaged volume header can claim more free space than the volume holds (or less
    // than none): what is used stays within the volume.
    const std::int64_t used = *free >= capacity ? 0 : std::clamp<std::int64_t>(capacity - *free, 0, capacity);
    return Usage{used, capacity};
}

void VolumeHeader::present(const Volume& volume, const OpenedImage& image, const DiskNode::Totals& totals) {
    symbol_->setPixmap(kit::icon(volumeSymbol(volume), palette().color(QPalette::Highlight)).pixmap(QSize(34, 34)));
    name_->setFullText(VolumeRow::title(volume));
    detail_->setParts(detailParts(volume, image, totals));
    const std::optional<Usage> use = usage(volume);
    // Also read by accessibleText, which leaves out the usage when this block is hidden, so an old
    // caption is never read out.
    usageBlock_->setVisible(use.has_value());
    if (use) {
        const double fraction = static_cast<double>(use->used) / static_cast<double>(use->capacity);
        int steps = static_cast<int>(std::lround(fraction * barSteps));
        // A nearly empty volume could round to 0 steps and look unused, so anything above zero
        // bytes gets at least the least visible amount.
        if (use->used > 0) steps = std::max(steps, leastVisibleSteps);
        bar_->setValue(steps);
        usageText_->setText(kit::byteCount(use->used) + QStringLiteral(" of ") + kit::byteCount(use->capacity) +
                            QStringLiteral(" used"));
    }
}

QString VolumeHeader::accessibleText() const {
    QString out = name_->fullText() + QStringLiteral(", ") + detail_->fullText();
    // isHidden tells whether the block itself was hidden. isVisible would also be false while the
    // window isn't on screen, and the usage would be missing from the text.
    if (!usageBlock_->isHidden()) out += QStringLiteral(", ") + usageText_->text();
    return out;
}

// --- BrowserView -----------------------------------------------------------------------------

QString BrowserView::sizeText(const Row& row) {
    // Folders show how many rows lie directly below them, not a size in bytes, and nested contents
    // aren't counted.
    if (row.isFolder())
        return kit::counted(static_cast<std::int64_t>(row.children.size()), QStringLiteral("item"),
                            QStringLiteral("items"));
    return kit::byteCount(row.node ? row.node->size() : 0);
}

BrowserView::BrowserView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(kit::names::browser);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    header_ = new VolumeHeader;
    layout->addWidget(header_);
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    divider_ = line;
    layout->addWidget(divider_);

    rows_ = new BrowserModel(this);
    table_ = new BrowserTable;
    table_->setObjectName(QStringLiteral("fileTable"));
    table_->setAccessibleName(QStringLiteral("Files"));
    // setModel also creates the table's selection model, so it has to come before the connection
    // to selectionChanged further down.
    table_->setModel(rows_);
    table_->setUniformRowHeights(true);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The rows arrive already ordered by AppModel, so the table must not sort. Qt also switches
    // off clickable sections and the sort arrow with this call, so the header settings that turn
    // them on come after it.
    table_->setSortingEnabled(false);
    // A double click opens the preview through activate; expanding a folder at the same time would
    // be a second effect.
    table_->setExpandsOnDoubleClick(false);
    table_->setAllColumnsShowFocus(true);
    table_->setFrameShape(QFrame::NoFrame);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setIconSize(QSize(16, 16));
    QHeaderView* heading = table_->header();
    heading->setSectionsClickable(true);
    heading->setSectionsMovable(false);
    heading->setSortIndicatorShown(true);
    heading->setStretchLastSection(true);
    // A header has one minimum for its whole row of sections, so the smallest of the column
    // minimums is used, the 60 of the size column.
    heading->setMinimumSectionSize(BrowserModel::minimumWidth(BrowserModel::size));
    for (int c = 0; c < BrowserModel::columns; ++c)
        heading->resizeSection(c, BrowserModel::idealWidth(c));
    std::vector<columns::Column> widths;
    for (int c = 0; c < BrowserModel::columns; ++c)
        widths.push_back({BrowserModel::minimumWidth(c), BrowserModel::idealWidth(c)});
    sizer_ = new columns::Sizer(table_, heading, std::move(widths));
    layout->addWidget(table_, 1);

    emptyDisk_ = new kit::EmptyState(QStringLiteral("tray"), QStringLiteral("Empty Disk"),
                                     QStringLiteral("This volume has no files."), table_->viewport());
    emptyDisk_->setObjectName(QStringLiteral("emptyDisk"));
    noResults_ = new kit::EmptyState(QStringLiteral("magnifyingglass"), QString(),
                                     QStringLiteral("Check the spelling or try a new search."), table_->viewport());
    noResults_->setObjectName(QStringLiteral("noResults"));
    for (QWidget* placeholder : {static_cast<QWidget*>(emptyDisk_), static_cast<QWidget*>(noResults_)}) {
        // The placeholders lie over the viewport, so mouse events must pass through them to the
        // table.
        placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
        placeholder->hide();
    }
    // The placeholders are children of the viewport but in no layout, so the filter is what keeps
    // them as large as it is.
    table_->viewport()->installEventFilter(this);

    connect(heading, &QHeaderView::sectionClicked, this, &BrowserView::headerClicked);
    connect(table_, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        // Under syncing_ the expansion comes from refreshRows, which measures once at the end
        // instead of once per folder.
        if (const Row* r = rows_->row(index); r && !syncing_) {
            expanded_.insert(r->node->id);
            measureColumns();
        }
    });
    connect(table_, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (const Row* r = rows_->row(index); r && !syncing_) {
            // Only this folder's id goes. Open folders inside it stay remembered, so they are open
            // again after a rebuild when their parent is reopened.
            expanded_.erase(r->node->id);
            measureColumns();
        }
    });
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &BrowserView::tableSelectionChanged);
    connect(table_, &BrowserTable::menuRequested, this, [this](const QModelIndex& index, const QPoint& at) {
        if (QMenu* menu = menuFor(index)) {
            // exec returns once the menu has closed, so it can be deleted right after. Without
            // that, closed menus would pile up as children of this view.
            menu->exec(at);
            delete menu;
        }
    });
    connect(table_, &QTreeView::doubleClicked, this, &BrowserView::activate);
    connect(table_, &BrowserTable::returnPressed, this, [this] {
        if (!model_.selection().empty()) showPreview(model_.selection());
    });

    connect(&model_, &AppModel::rowsChanged, this, &BrowserView::refreshRows);
    connect(&model_, &AppModel::selectionChanged, this, &BrowserView::syncSelection);
    connect(&model_, &AppModel::sortOrderChanged, this, &BrowserView::refreshSortIndicator);
    connect(&model_, &AppModel::searchTextChanged, this, &BrowserView::refreshPlaceholder);
    connect(&model_, &AppModel::imagesChanged, this, &BrowserView::refreshHeader);
    connect(&model_, &AppModel::volumeSelectionChanged, this, &BrowserView::refreshHeader);
    // The signals report only later changes, so the present state is loaded here. refreshRows
    // comes before refreshSortIndicator because it fills valueWidths_, which applyColumns reads.
    refreshHeader();
    refreshRows();
    refreshSortIndicator();
}

// Gathers the distinct texts that can decide a width, then measures just those, since measuring
// text for each row would be slow in a long list. It must run again whenever rows change or a
// folder opens or closes.
void BrowserView::measureColumns() {
    const QFont font = table_->font();
    // Fills what the fixed font leaves open from the table's font, the way Qt's item delegate
    // treats a font given by the model.
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont).resolve(font);
    const QFontMetricsF metrics(font);
    // What the rows in view hold: the largest file size of each count of digits (its text is
    // the longest of them), the most items of a folder, the type and creator pairs, the kinds.
    std::array<std::int64_t, 20> largest;
    // The index is the digit count. A 64-bit size has at most 19 digits, so 20 entries are enough
    // and entry 0 stays unused. The value -1 marks a count that no file has.
    largest.fill(-1);
    std::int64_t mostItems = -1;
    DateShapes dates;
    bool undated = false;
    std::unordered_set<std::uint64_t> codes;
    std::unordered_set<std::string> kinds;
    int odd = 0; // a size below zero, measured as it is
    // A lambda can't refer to itself by name, so it receives itself as the first argument in order
    // to recurse.
    auto visit = [&](auto& self, const Rows& level) -> void {
        for (const Row& r : level) {
            if (!r.node) continue;
            const DiskNode& node = *r.node;
            if (r.isFolder()) {
                mostItems = std::max(mostItems, static_cast<std::int64_t>(r.children.size()));
            } else if (const std::int64_t size = node.size(); size < 0) {
                odd = std::max(odd, columns::cellWidth(table_, font, sizeText(r)));
            } else {
                std::size_t digits = 1;
                // For 5120 the rest goes 512, 51, 5, which makes 4 digits. A size of 0 skips the
                // loop and counts as one digit.
                for (std::int64_t rest = size; rest >= 10; rest /= 10) ++digits;
                largest[digits] = std::max(largest[digits], size);
            }
            if (node.modified) dates.add(*node.modified);
            else undated = true;
            // Both codes are 32 bits wide, so they fit into one 64-bit number, the type in the
            // upper half. The set then holds each pair once, however many files share it.
            if (node.finder && !(node.finder->type.isZero() && node.finder->creator.isZero()))
                codes.insert(std::uint64_t{node.finder->type.value} << 32 | node.finder->creator.value);
            kinds.insert(FileKinds::describe(node));
            // Goes down only into folders that are open, so rows hidden in closed ones don't widen
            // a column.
            if (!r.children.empty() && expanded_.count(node.id)) self(self, r.children);
        }
    };
    visit(visit, model_.rows());

    auto widest = [&](const QFont& f, const QString& text) { return columns::cellWidth(table_, f, text); };
    auto widestShape = [&](const QString& text) { return widest(font, columns::widestDigits(text, metrics)); };
    int size = odd;
    // Entries still at -1 are skipped; the others stand for the largest file of their digit count.
    for (std::int64_t bytes : largest)
        if (bytes >= 0) size = std::max(size, widestShape(kit::byteCount(bytes)));
    if (mostItems >= 0)
        size = std::max(size, widestShape(kit::counted(mostItems, QStringLiteral("item"), QStringLiteral("items"))));
    int typeCreator = 0;
    for (std::uint64_t pair : codes) {
        // Takes the pair apart again: shifting by 32 gives the type, and the cast to 32 bits keeps
        // the creator.
        const FourCC type(static_cast<std::uint32_t>(pair >> 32)), creator(static_cast<std::uint32_t>(pair));
        typeCreator = std::max(typeCreator, widest(fixed, typeCreatorText(type, creator)));
    }
    int modified = dates.widest(table_, font);
    // Files without a date show a dash, which needs its width even if no date is in view.
    if (undated) modified = std::max(modified, widest(font, QStringLiteral("\u2014")));
    int kind = 0;
    for (const std::string& text : kinds) kind = std::max(kind, widest(font, QString::fromStdString(text)));

    // In column order. The name column is given 0 because its contents aren't measured and
    // applyColumns doesn't ask for it.
    valueWidths_ = {0, kind, size, typeCreator, modified};
    applyColumns();
}

// Kept apart from the measuring so that a new sort column, which only moves the arrow, can refit
// the widths without walking the rows again.
void BrowserView::applyColumns() {
    const QHeaderView* heading = table_->header();
    const int sorted = heading->isSortIndicatorShown() ? heading->sortIndicatorSection() : -1;
    // A column needs the wider of its contents and its title, and the title of the sorted column
    // is measured with the arrow.
    auto need = [&](int c) { return std::max(valueWidths_[c], columns::titleWidth(heading, c, c == sorted)); };
    for (int c : {BrowserModel::size, BrowserModel::typeCreator, BrowserModel::modified}) sizer_->setWhole(c, need(c));
    sizer_->setContent(BrowserModel::kind, need(BrowserModel::kind));
    sizer_->refit();
}

bool BrowserView::eventFilter(QObject* watched, QEvent* event) {
    // Only resizes of the viewport matter here. The event is passed on afterwards, so the table
    // still handles it.
    if (watched == table_->viewport() && event->type() == QEvent::Resize) {
        emptyDisk_->setGeometry(table_->viewport()->rect());
        noResults_->setGeometry(table_->viewport()->rect());
    }
    return QWidget::eventFilter(watched, event);
}

void BrowserView::refreshHeader() {
    const OpenedImage* image = model_.currentImage();
    VolumePtr volume = model_.currentVolume();
    const auto& ref = model_.volumeSelection();
    // The totals are looked up by the selected volume's index, so that index has to lie within
    // them. A negative one turns into a huge number in the cast and fails the same test.
    const bool shown = image && volume && ref && static_cast<std::size_t>(ref->index) < image->totals.size();
    if (shown) header_->present(*volume, *image, image->totals[static_cast<std::size_t>(ref->index)]);
    header_->setVisible(shown);
    divider_->setVisible(shown);
}

// The order matters: reset makes the old indexes useless, expanding needs the new ones, measuring
// depends on which folders are open, and the selection is restored last, on the finished tree.
void BrowserView::refreshRows() {
    // Folders stay open across rebuilds of the same volume; another volume starts closed.
    if (model_.volumeSelection() != shownVolume_) {
        expanded_.clear();
        shownVolume_ = model_.volumeSelection();
    }
    // Keeps the reset and the expansions from being taken for user actions, which would be written
    // back into expanded_ or the model.
    syncing_ = true;
    rows_->reset(&model_.rows());
    if (!expanded_.empty()) {
        rows_->forEachParent([&](const Row& r, const QModelIndex& at) {
            if (expanded_.count(r.node->id)) table_->expand(at);
        });
    }
    // Must be cleared before syncSelection, which does nothing while the flag is set.
    syncing_ = false;
    measureColumns();
    syncSelection();
    refreshPlaceholder();
}

void BrowserView::refreshPlaceholder() {
    const bool empty = model_.rows().empty();
    const bool searching = !model_.searchText().isEmpty();
    noResults_->setTitle(QStringLiteral("No Results for \u201C") + model_.searchText() + QStringLiteral("\u201D"));
    emptyDisk_->setGeometry(table_->viewport()->rect());
    noResults_->setGeometry(table_->viewport()->rect());
    // With no rows, the search text decides which message fits: a volume without files or a search
    // without matches. The two conditions exclude each other, so at most one is shown.
    emptyDisk_->setVisible(empty && !searching);
    noResults_->setVisible(empty && searching);
}

kit::EmptyState* BrowserView::placeholder() const {
    // Tests isHidden, so the answer is right even before the window appears.
    if (!emptyDisk_->isHidden()) return emptyDisk_;
    if (!noResults_->isHidden()) return noResults_;
    return nullptr;
}

// The arrow stands for the first comparator; later ones only break ties and aren't shown. An empty
// order uses section -1, which shows no arrow.
void BrowserView::refreshSortIndicator() {
    const auto& order = model_.sortOrder();
    QHeaderView* heading = table_->header();
    if (order.empty())
        heading->setSortIndicator(-1, Qt::AscendingOrder);
    else
        heading->setSortIndicator(BrowserModel::column(order.front().key),
                                  order.front().order == SortOrder::forward ? Qt::AscendingOrder
                                                                            : Qt::DescendingOrder);
    // The sorted column's title has its arrow beside it.
    applyColumns();
}

// A click on the leading column reverses it; another column moves to the front, going forward.
// From name, size, a click on size gives size, name, so files of equal size stay ordered by name.
// A second click reverses size only.
void BrowserView::headerClicked(int column) {
    const NodeKey key = BrowserModel::key(column);
    std::vector<NodeComparator> order = model_.sortOrder();
    if (!order.empty() && order.front().key == key) {
        order.front().order = order.front().order == SortOrder::forward ? SortOrder::reverse : SortOrder::forward;
    } else {
        // Removes the key from its old place first, so the order never holds the clicked column
        // twice.
        std::erase_if(order, [&](const NodeComparator& c) { return c.key == key; });
        order.insert(order.begin(), NodeComparator{key, SortOrder::forward});
    }
    model_.setSortOrder(std::move(order));
    // The header flips its own arrow on a click; the model's order is what it shows.
    refreshSortIndicator();
}

QModelIndex BrowserView::indexOf(const std::string& id) const {
    QModelIndex found;
    rows_->forEach([&](const Row& r, const QModelIndex& at) {
        // The first match is kept and later ones are ignored. An id that isn't found leaves the
        // index invalid.
        if (!found.isValid() && r.node->id == id) found = at;
    });
    return found;
}

// Carries the model's selection into the table. Ids without a row are skipped and stay in the
// model, as nothing is written back.
void BrowserView::syncSelection() {
    if (syncing_) return;
    const std::set<std::string>& wanted = model_.selection();
    std::set<std::string> shown;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows(0))
        if (const Row* r = rows_->row(index)) shown.insert(r->node->id);
    // When both already agree, the table is left alone, so a selection the user has just made
    // isn't rebuilt.
    if (shown == wanted) return;
    QItemSelection selection;
    if (!wanted.empty()) {
        rows_->forEach([&](const Row& r, const QModelIndex& at) {
            if (wanted.count(r.node->id)) selection.select(at, at);
        });
    }
    // Selecting rows emits selectionChanged, and without the flag tableSelectionChanged would send
    // the result straight back to the model.
    syncing_ = true;
    table_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    syncing_ = false;
}

void BrowserView::tableSelectionChanged() {
    if (syncing_) return;
    std::set<std::string> ids;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows(0))
        if (const Row* r = rows_->row(index)) ids.insert(r->node->id);
    // The other half of the guard: the model's own signal leads to syncSelection, which must not
    // touch the table while its change is being reported.
    syncing_ = true;
    model_.setSelection(std::move(ids));
    syncing_ = false;
}

// Decides what an action on a row applies to. Inside the selection it's the whole selection,
// outside it only the row itself; with three files selected, clicking a fourth gives just that
// one. An invalid index gives an empty set.
std::set<std::string> BrowserView::idsFor(const QModelIndex& index) const {
    const Row* clicked = rows_->row(index);
    if (!clicked) return {};
    if (table_->selectionModel()->isRowSelected(index.row(), index.parent())) {
        std::set<std::string> ids = model_.selection();
        // Makes sure the clicked row is included even if the model's selection doesn't contain it.
        ids.insert(clicked->node->id);
        return ids;
    }
    return {clicked->node->id};
}

// Takes the ids by value because a caller may pass the model's own selection, which is replaced
// here. The selection is set first, so the inspector opens on the right files.
void BrowserView::showPreview(std::set<std::string> ids) {
    model_.setSelection(std::move(ids));
    model_.setShowInspector(true);
}

void BrowserView::activate(const QModelIndex& index) {
    std::set<std::string> ids = idsFor(index);
    if (!ids.empty()) showPreview(std::move(ids));
}

// Returns null when there is nothing to act on; otherwise the caller has to delete the menu after
// use.
QMenu* BrowserView::menuFor(const QModelIndex& index) {
    const std::set<std::string> ids = idsFor(index);
    if (ids.empty()) return nullptr;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("fileMenu"));
    // A second job would replace the running one's task, and its Cancel would be lost.
    const bool idle = !model_.job().has_value();
    QAction* extract = menu->addAction(QStringLiteral("Extract\u2026"));
    extract->setEnabled(idle);
    // The ids are copied into the action, so it applies to the files the menu was opened for.
    // extract() takes no arguments, so they have to be put into the model's selection first;
    // Convert works the same way.
    connect(extract, &QAction::triggered, this, [this, ids] {
        model_.setSelection(ids);
        model_.extract();
    });
    QAction* convert = menu->addAction(QStringLiteral("Convert\u2026"));
    convert->setEnabled(idle);
    connect(convert, &QAction::triggered, this, [this, ids] {
        model_.setSelection(ids);
        model_.convert();
    });
    menu->addSeparator();
    // Stays enabled during a job, since it only changes the selection and opens the inspector.
    connect(menu->addAction(QStringLiteral("Show Preview")), &QAction::triggered, this,
            [this, ids] { showPreview(ids); });
    return menu;
}

} // namespace tamsel
