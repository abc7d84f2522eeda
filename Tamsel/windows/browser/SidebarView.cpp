/*
 * Shows the open images and the music player as a two-level list: a section for each, with its
 * volumes or the player as rows beneath. The view copies titles, details and symbols out of the
 * app model into plain section records, which the item model serves and the delegate paints.
 * Changes to images or the player rebuild the whole list, while changes of selection only move the
 * highlight. Clicks go the other way, into the app model, and the list then shows whatever the
 * model settled on. One flag, syncing_, keeps those two directions from triggering each other.
 */
#include "windows/browser/SidebarView.h"

#include "model/AppModel.h"
#include "windows/Kit.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

namespace tamsel {

namespace {

// The size is passed along because a string_view need not end in a null character.
QString text(std::string_view view) { return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size())); }
QString quoted(const QString& name) { return QStringLiteral("\u201C") + name + QStringLiteral("\u201D"); }

constexpr int iconSize = 22;

// Two lines beside a symbol for rows; sections draw nothing themselves (their header
// widget sits on them).
class RowDelegate final : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Width is left at 0, as only the height matters in a single column. With a font 16 pixels
    // high a section takes 30 and a row 42, so the list cannot use uniform row heights.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QFontMetrics metrics(option.font);
        if (index.data(SidebarModel::SectionRole).toBool()) return {0, metrics.height() + 14};
        return {0, metrics.height() * 2 + 10};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The header widget set on the section's index is all that shows there; painting the title
        // as well would put it behind the widget's own label.
        if (index.data(SidebarModel::SectionRole).toBool()) return;
        QStyleOptionViewItem base = option;
        initStyleOption(&base, index);
        // Text and icon are emptied so that the style draws just the item's background and
        // selection; otherwise its single line of text would lie under the two lines drawn below.
        base.text.clear();
        base.icon = QIcon();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);

        const bool selected = option.state & QStyle::State_Selected;
        // The 4 pixels taken off at top and bottom come out of the 10 that sizeHint adds to two
        // line heights. A 42 pixel row keeps 34 for text: 16 for the name, a gap of 1, then the
        // smaller caption.
        const QRect r = option.rect.adjusted(6, 4, -6, -4);
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        const QRect iconRect(r.left(), r.center().y() - iconSize / 2, iconSize, iconSize);
        icon.paint(painter, iconRect, Qt::AlignCenter, selected ? QIcon::Selected : QIcon::Normal);

        // Text starts 30 pixels right of the icon's left edge, the icon's 22 plus a gap of 8, and
        // both lines are elided to the width that remains.
        const QRect textRect = r.adjusted(iconSize + 8, 0, 0, 0);
        const QPalette& palette = option.palette;
        QFont caption = option.font;
        caption.setPointSizeF(option.font.pointSizeF() * 0.85);
        const QFontMetrics big(option.font);
        const QFontMetrics small(caption);
        painter->save();
        painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->setFont(option.font);
        painter->drawText(QRect(textRect.left(), textRect.top(), textRect.width(), big.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          big.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textRect.width()));
        painter->setFont(caption);
        // The caption's secondary colour is meant for the plain background, so a selected row uses
        // the highlight's text colour for both lines.
        painter->setPen(selected ? palette.color(QPalette::HighlightedText) : kit::secondaryColor(palette));
        painter->drawText(QRect(textRect.left(), textRect.top() + big.height() + 1, textRect.width(), small.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          small.elidedText(index.data(SidebarModel::DetailRole).toString(), Qt::ElideRight,
                                           textRect.width()));
        painter->restore();
    }
};

// A section's header: its title, cut in the middle when long, and a close button.
QWidget* sectionHeader(const QString& title, const QString& tooltip, const QString& accessible,
                       std::function<void()> close) {
    // The widget is returned without a parent; placeSectionHeaders hands it to the list, which
    // owns it from then on. `close` is moved into the button's connection and lives as long as the
    // button.
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("sidebarSection"));
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(6, 2, 4, 2);
    auto* label = new kit::ElidedLabel(header, Qt::ElideMiddle);
    label->setFullText(title);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    // The stretch gives the label all the spare width, which keeps the button at the right edge
    // however short the title is.
    layout->addWidget(label, 1);
    auto* button = new QPushButton(header);
    // closeButton finds the button by this name, so the two strings must stay the same.
    button->setObjectName(QStringLiteral("sectionClose"));
    button->setIcon(kit::icon(QStringLiteral("xmark.circle.fill"), kit::secondaryColor(header->palette())));
    button->setFlat(true);
    // Without focus, the button leaves the keyboard with the list when it is clicked.
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(QSize(14, 14));
    button->setFixedSize(20, 20);
    button->setToolTip(tooltip);
    button->setAccessibleName(accessible);
    QObject::connect(button, &QPushButton::clicked, header, [close = std::move(close)] { close(); });
    layout->addWidget(button);
    return header;
}

} // namespace

// --- Texts ------------------------------------------------------------------------------------

QString volumeSymbol(const Volume& volume) {
    switch (volume.format()) {
    case VolumeFormat::hfs:
        // The bounds are inclusive and tested from the smallest up. A 1,474,560 byte floppy is
        // under 1,500,000 and gets the external drive, a 40,000,000 byte volume the internal one,
        // and anything above 100,000,000 the disc.
        if (volume.capacity() <= 1'500'000) return QStringLiteral("externaldrive");
        if (volume.capacity() <= 100'000'000) return QStringLiteral("internaldrive");
        return QStringLiteral("opticaldisc");
    case VolumeFormat::mfs:
    case VolumeFormat::fat12: return QStringLiteral("externaldrive");
    case VolumeFormat::iso9660: return QStringLiteral("opticaldisc");
    case VolumeFormat::fat16: return QStringLiteral("internaldrive");
    case VolumeFormat::files: return QStringLiteral("doc.on.doc");
    }
    // Reached only by a format value the switch does not name. Having no default label lets the
    // compiler warn when a format is added without a symbol.
    return QStringLiteral("externaldrive");
}

namespace VolumeRow {

QString title(const Volume& volume) {
    // A volume with an empty name still needs something to show on its first line.
    const std::string name = volume.name();
    return name.empty() ? QStringLiteral("Untitled") : QString::fromStdString(name);
}

// Joins format, capacity and file count with middle dots. The count comes from the caller, so
// nothing is walked here.
QString detail(const Volume& volume, std::int64_t files) {
    const QString dot = QStringLiteral(" \u00B7 ");
    return text(tamsel::title(volume.format())) + dot + kit::byteCount(volume.capacity()) + dot +
           kit::counted(files, QStringLiteral("file"), QStringLiteral("files"));
}

QString accessibleName(const Volume& volume, std::int64_t files) {
    return QString::fromStdString(volume.name()) + QStringLiteral(", ") + detail(volume, files);
}

} // namespace VolumeRow

namespace MusicPlayerRow {

QString symbol(const MusicPlayer& player) {
    // Each kind other than Player is taken for an iPod, here and in detail(); a further kind would
    // need its own case in both.
    return std::holds_alternative<MusicPlayer::Player>(player.kind) ? QStringLiteral("music.note")
                                                                    : QStringLiteral("ipod");
}

QString songCount(std::int64_t count) {
    // Only exactly one is singular, so an empty player reads as "songs" too.
    return count == 1 ? QStringLiteral("1 song") : kit::number(count) + QStringLiteral(" songs");
}

QString detail(const MusicPlayer& player) {
    const QString kind = std::holds_alternative<MusicPlayer::Player>(player.kind) ? QStringLiteral("Music player")
                                                                                  : QStringLiteral("iPod");
    return kind + QStringLiteral(" \u00B7 ") + songCount(static_cast<std::int64_t>(player.tracks.size()));
}

} // namespace MusicPlayerRow

// --- SidebarModel ----------------------------------------------------------------------------

void SidebarModel::setSections(std::vector<Section> sections) {
    // The reset makes every earlier index invalid and drops the view's open branches and index
    // widgets, so rebuild expands the list and places the headers again afterwards. Pointers from
    // entry() and section() point into the old vector and must not be kept across this call.
    beginResetModel();
    sections_ = std::move(sections);
    endResetModel();
}

// An entry's index carries its section's number plus one as internal id, since 0 marks a section
// itself. The second volume of the third section is row 1 with id 3. An item that is not listed
// gives an invalid index.
QModelIndex SidebarModel::indexOf(const SidebarItem& item) const {
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        const auto& rows = sections_[s].rows;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            if (rows[r].item == item) return createIndex(static_cast<int>(r), 0, static_cast<quintptr>(s + 1));
        }
    }
    return {};
}

const SidebarModel::Entry* SidebarModel::entry(const QModelIndex& index) const {
    // Null for sections as well as for invalid indexes, which lets callers use this as the test
    // for a real row.
    if (!index.isValid() || index.internalId() == 0) return nullptr;
    const auto& rows = sections_[index.internalId() - 1].rows;
    return index.row() < static_cast<int>(rows.size()) ? &rows[static_cast<std::size_t>(index.row())] : nullptr;
}

const SidebarModel::Section* SidebarModel::section(const QModelIndex& index) const {
    if (!index.isValid()) return nullptr;
    // Works for both levels: a section's position is its own row, an entry's is its id less one.
    // Id 3 gives sections_[2].
    const std::size_t s = index.internalId() == 0 ? static_cast<std::size_t>(index.row()) : index.internalId() - 1;
    return s < sections_.size() ? &sections_[s] : nullptr;
}

QModelIndex SidebarModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    if (!parent.isValid())
        return row < static_cast<int>(sections_.size()) ? createIndex(row, 0, quintptr(0)) : QModelIndex();
    // A nonzero id means the parent is an entry, and entries have nothing below them. From here on
    // the parent is a section, so its row can index sections_.
    if (parent.internalId() != 0) return {};
    const auto& rows = sections_[static_cast<std::size_t>(parent.row())].rows;
    return row < static_cast<int>(rows.size()) ? createIndex(row, 0, static_cast<quintptr>(parent.row() + 1))
                                               : QModelIndex();
}

QModelIndex SidebarModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == 0) return {};
    // Undoes the id given in index(): an entry with id 3 has the section at row 2 as parent.
    // Sections must keep id 0 here, or the view would not recognise the two indexes as the same.
    return createIndex(static_cast<int>(child.internalId() - 1), 0, quintptr(0));
}

int SidebarModel::rowCount(const QModelIndex& parent) const {
    // An invalid parent stands for the root, whose children are the sections.
    if (!parent.isValid()) return static_cast<int>(sections_.size());
    if (parent.internalId() != 0) return 0;
    return static_cast<int>(sections_[static_cast<std::size_t>(parent.row())].rows.size());
}

QVariant SidebarModel::data(const QModelIndex& index, int role) const {
    // Answered before the lookups so that the delegate gets a plain true or false for either
    // level.
    if (role == SectionRole) return index.isValid() && index.internalId() == 0;
    if (const Entry* e = entry(index)) {
        switch (role) {
        case Qt::DisplayRole: return e->title;
        case DetailRole: return e->detail;
        case Qt::AccessibleTextRole:
        case Qt::ToolTipRole: return e->accessible;
        case Qt::DecorationRole: {
            // Icons are made on first use and kept by symbol name, because the view asks for them
            // at each paint. Replacing the sections leaves the cache in place, as equal symbols
            // give equal icons.
            auto it = icons_.find(e->symbol);
            if (it == icons_.end()) it = icons_.insert(e->symbol, kit::icon(e->symbol));
            return *it;
        }
        default: return {};
        }
    }
    if (const Section* s = section(index)) {
        // The delegate does not paint this title, but it is still there for accessibility and for
        // others who ask the model.
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return s->title;
    }
    return {};
}

Qt::ItemFlags SidebarModel::flags(const QModelIndex& index) const {
    // Sections are enabled but not selectable, so a selection can only hold an entry, which is
    // what listSelectionChanged looks up.
    if (entry(index)) return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

// --- SidebarView -----------------------------------------------------------------------------

SidebarView::SidebarView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(kit::names::sidebar);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    items_ = new SidebarModel(this);
    list_ = new QTreeView;
    list_->setObjectName(QStringLiteral("sidebarList"));
    list_->setAccessibleName(QStringLiteral("Open images"));
    list_->setModel(items_);
    list_->setHeaderHidden(true);
    list_->setRootIsDecorated(false);
    // Sections stay open: the user can neither fold them here nor by double click, and rebuild
    // expands them after each reset.
    list_->setItemsExpandable(false);
    list_->setExpandsOnDoubleClick(false);
    list_->setIndentation(8);
    list_->setUniformRowHeights(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setItemDelegate(new RowDelegate(list_));
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The overlay is in no layout, so it has to follow the viewport's size through eventFilter.
    list_->viewport()->installEventFilter(this);
    layout->addWidget(list_, 1);

    overlay_ = new QLabel(list_->viewport());
    overlay_->setObjectName(QStringLiteral("sidebarOverlay"));
    overlay_->setAlignment(Qt::AlignCenter);
    overlay_->setForegroundRole(QPalette::PlaceholderText);
    // Clicks and context menu requests pass through the text to the list beneath.
    overlay_->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* foot = new QWidget;
    auto* footLayout = new QVBoxLayout(foot);
    footLayout->setContentsMargins(12, 12, 12, 12);
    footLayout->setSpacing(8);
    auto footButton = [&](const char* name, const QString& symbol, const QString& title) {
        auto* button = new QPushButton(kit::icon(symbol), title);
        button->setObjectName(QLatin1String(name));
        button->setFlat(true);
        // Flat buttons centre their content by default; the style sheet lines symbol and title up
        // at the left.
        button->setStyleSheet(QStringLiteral("text-align: left; padding: 3px 4px;"));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        footLayout->addWidget(button);
        return button;
    };
    openImage_ = footButton("sidebarOpenImage", QStringLiteral("plus"), QStringLiteral("Open Image\u2026"));
    openMusic_ = footButton("sidebarOpenMusic", QStringLiteral("ipod"), QStringLiteral("Open Music Player\u2026"));
    openMusic_->setToolTip(QStringLiteral("Copy the songs off an old iPod or MP3 player"));
    layout->addWidget(foot);

    connect(openImage_, &QPushButton::clicked, this, [this] { model_.setShowImporter(true); });
    connect(openMusic_, &QPushButton::clicked, this, [this] { model_.chooseMusicPlayer(); });
    connect(list_, &QTreeView::customContextMenuRequested, this, [this](const QPoint& pos) {
        // menuFor gives null for sections and empty space. exec() returns once the menu has
        // closed, after which the menu is deleted here instead of piling up under the view.
        if (QMenu* menu = menuFor(list_->indexAt(pos))) {
            menu->exec(list_->viewport()->mapToGlobal(pos));
            delete menu;
        }
    });
    // Must come after setModel, which gives the list a new selection model; a connection made
    // earlier would listen to the old one.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SidebarView::listSelectionChanged);

    connect(&model_, &AppModel::imagesChanged, this, &SidebarView::rebuild);
    connect(&model_, &AppModel::musicPlayerChanged, this, &SidebarView::rebuild);
    // Images still being opened have no rows yet, so only the overlay's text can change and a
    // rebuild is not needed.
    connect(&model_, &AppModel::openingImagesChanged, this, &SidebarView::refreshOverlay);
    connect(&model_, &AppModel::showingMusicChanged, this, &SidebarView::syncSelection);
    connect(&model_, &AppModel::volumeSelectionChanged, this, &SidebarView::syncSelection);
    // The signals report later changes only; this call picks up what is already open. It needs the
    // list, its model and the overlay to exist.
    rebuild();
}

void SidebarView::rebuild() {
    std::vector<SidebarModel::Section> sections;
    if (const auto& player = model_.musicPlayer()) {
        SidebarModel::Section music;
        music.music = true;
        music.title = QStringLiteral("Music Player");
        music.rows.push_back({SidebarItem::music(), MusicPlayerRow::symbol(*player),
                              QString::fromStdString(player->name), MusicPlayerRow::detail(*player),
                              QString::fromStdString(player->name) + QStringLiteral(", ") +
                                  MusicPlayerRow::detail(*player)});
        sections.push_back(std::move(music));
    }
    for (const OpenedImage& image : model_.images()) {
        SidebarModel::Section section;
        section.image = image.id;
        section.title = QString::fromStdString(image.image->name());
        const auto& volumes = image.image->volumes();
        for (std::size_t i = 0; i < volumes.size(); ++i) {
            // Totals are matched to volumes by position. A volume with no entry there yet counts
            // as 0 files instead of reading past the end.
            const std::int64_t files = i < image.totals.size() ? image.totals[i].files : 0;
            const Volume& volume = *volumes[i];
            section.rows.push_back({SidebarItem::of(VolumeRef{image.id, static_cast<int>(i)}), volumeSymbol(volume),
                                    VolumeRow::title(volume), VolumeRow::detail(volume, files),
                                    VolumeRow::accessibleName(volume, files)});
        }
        sections.push_back(std::move(section));
    }
    // Selection changes caused by swapping the rows are not the user's, so they must not reach the
    // app model. The flag is dropped before syncSelection, which would otherwise return without
    // restoring the highlight.
    syncing_ = true;
    items_->setSections(std::move(sections));
    list_->expandAll();
    placeSectionHeaders();
    syncing_ = false;
    syncSelection();
    refreshOverlay();
}

void SidebarView::placeSectionHeaders() {
    const auto& sections = items_->sections();
    for (std::size_t s = 0; s < sections.size(); ++s) {
        const QModelIndex index = items_->index(static_cast<int>(s), 0);
        const SidebarModel::Section& section = sections[s];
        QWidget* header;
        if (section.music) {
            const QString name = model_.musicPlayer() ? QString::fromStdString(model_.musicPlayer()->name) : QString();
            header = sectionHeader(section.title, QStringLiteral("Close this music player"),
                                   QStringLiteral("Close ") + name, [this] { model_.closeMusicPlayer(); });
        } else {
            // Copied so that the handler holds the id itself: `section` refers into a vector that
            // the next rebuild replaces. An id also stays right when other images close and
            // positions shift.
            const QUuid id = section.image;
            header = sectionHeader(section.title, QStringLiteral("Close this image"),
                                   QStringLiteral("Close ") + section.title, [this, id] { model_.close(id); });
        }
        list_->setIndexWidget(index, header);
    }
}

QPushButton* SidebarView::closeButton(const QModelIndex& index) const {
    if (!index.isValid()) return nullptr;
    // Accepts a section or a row in it, as the header widget is set on the section's index alone.
    const QModelIndex section = index.parent().isValid() ? index.parent() : index;
    QWidget* header = list_->indexWidget(section);
    return header ? header->findChild<QPushButton*>(QStringLiteral("sectionClose")) : nullptr;
}

QMenu* SidebarView::menuFor(const QModelIndex& index) {
    const SidebarModel::Entry* e = items_->entry(index);
    if (!e) return nullptr;
    // The view is the parent, but the caller is expected to delete the menu when done with it.
    auto* menu = new QMenu(this);
    if (e->item.kind == SidebarItem::Kind::music) {
        const QString name = model_.musicPlayer() ? QString::fromStdString(model_.musicPlayer()->name) : QString();
        connect(menu->addAction(QStringLiteral("Close ") + quoted(name)), &QAction::triggered, this,
                [this] { model_.closeMusicPlayer(); });
    } else {
        // The id is captured by value, since the entry it is read from may be gone by the time the
        // action runs.
        const QUuid id = e->item.volume.image;
        const SidebarModel::Section* section = items_->section(index);
        connect(menu->addAction(QStringLiteral("Close ") + quoted(section ? section->title : QString())),
                &QAction::triggered, this, [this, id] { model_.close(id); });
    }
    return menu;
}

void SidebarView::syncSelection() {
    if (syncing_) return;
    syncing_ = true;
    QModelIndex want;
    // Music comes first: while it is showing, a volume selection the model still holds is not
    // highlighted.
    if (model_.showingMusic()) want = items_->indexOf(SidebarItem::music());
    else if (model_.volumeSelection()) want = items_->indexOf(SidebarItem::of(*model_.volumeSelection()));
    if (want.isValid()) {
        list_->selectionModel()->setCurrentIndex(want, QItemSelectionModel::ClearAndSelect);
    } else {
        // With nothing to show, or an item that has no row, the list is left without a highlight.
        list_->selectionModel()->clearSelection();
    }
    syncing_ = false;
}

void SidebarView::listSelectionChanged() {
    if (syncing_) return;
    const QModelIndexList picked = list_->selectionModel()->selectedIndexes();
    const SidebarModel::Entry* e = picked.isEmpty() ? nullptr : items_->entry(picked.front());
    if (!e) {
        // The list let go of its selection (a click on empty space): the model keeps its
        // own, and the list shows it again.
        syncSelection();
        return;
    }
    // A copy, because `e` points into the item model's sections and the setters below send
    // signals.
    const SidebarItem item = e->item;
    // The setters' signals lead back to syncSelection. Held off until both are done, it cannot
    // highlight the previously selected volume between setShowingMusic(false) and
    // setVolumeSelection.
    syncing_ = true;
    if (item.kind == SidebarItem::Kind::music) {
        model_.setShowingMusic(true);
    } else {
        model_.setShowingMusic(false);
        model_.setVolumeSelection(item.volume);
    }
    syncing_ = false;
    // Reads the outcome back, so the list matches the model even if a setter left its value as it
    // was.
    syncSelection();
}

// isVisibleTo asks whether the overlay was hidden within the list, so the answer holds even before
// the window is on screen.
QString SidebarView::overlayText() const { return overlay_->isVisibleTo(list_->viewport()) ? overlay_->text() : QString(); }

void SidebarView::refreshOverlay() {
    // A single image or a player is enough to hide the overlay; "Opening…" therefore appears only
    // while the list is otherwise empty.
    const bool show = model_.images().empty() && !model_.musicPlayer();
    overlay_->setText(model_.openingImages().empty() ? QStringLiteral("No images open")
                                                     : QStringLiteral("Opening\u2026"));
    overlay_->setVisible(show);
    overlay_->setGeometry(list_->viewport()->rect());
}

bool SidebarView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport() && event->type() == QEvent::Resize)
        overlay_->setGeometry(list_->viewport()->rect());
    // The event is only observed: passing it on lets the viewport handle its resize as usual.
    return QWidget::eventFilter(watched, event);
}

} // namespace tamsel
