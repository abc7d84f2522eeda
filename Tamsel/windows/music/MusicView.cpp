/*
 * Shows the songs of a music player in a sortable table, with a header, notes and a copy bar
 * around it, and keeps all of them in step with AppModel. Clicks on rows, column titles and
 * buttons are written to the model, and its change signals then call the refresh methods that
 * update the widgets. Table rows are positions in the model's current `musicRows`, so selections
 * are kept as song ids and put back after each reset. While the view applies the model's
 * selection, a flag stops the table from writing it back.
 */
#include "windows/music/MusicView.h"

#include "model/AppModel.h"
#include "windows/ColumnFit.h"
#include "windows/Kit.h"
#include "windows/music/MusicSummarySheet.h"
#include "windows/music/MusicTexts.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_set>
#include <variant>

namespace tamsel {

namespace {

const QString protectedTip =
    QStringLiteral("Protected iTunes Store purchase: plays only in Apple\u2019s apps with the original account");

// Any value without a case of its own becomes plays, so `sortBy` checks the range before it calls
// this.
TrackKey keyOf(int column) {
    switch (column) {
    case MusicTableModel::title: return TrackKey::title;
    case MusicTableModel::artist: return TrackKey::artist;
    case MusicTableModel::album: return TrackKey::album;
    case MusicTableModel::track: return TrackKey::track;
    case MusicTableModel::time: return TrackKey::lengthMs;
    default: return TrackKey::plays;
    }
}

// The reverse of `keyOf`. Disc is a sort key without a column and gives -1, which
// `refreshSortIndicator` takes as "show no arrow".
int columnOf(TrackKey key) {
    switch (key) {
    case TrackKey::title: return MusicTableModel::title;
    case TrackKey::artist: return MusicTableModel::artist;
    case TrackKey::album: return MusicTableModel::album;
    case TrackKey::track: return MusicTableModel::track;
    case TrackKey::lengthMs: return MusicTableModel::time;
    case TrackKey::plays: return MusicTableModel::plays;
    case TrackKey::disc: return -1;
    }
    return -1;
}

// A small padlock in the text's secondary colour.
QIcon lockIcon(const QColor& colour) {
    QPixmap pixmap(28, 28);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 3));
    p.setBrush(Qt::NoBrush);
    // Qt counts angles in sixteenths of a degree, so this is the upper half of the ellipse. Its
    // box spans y 3 to 17, so the arc ends at y 10, where the two straight lines take over. They
    // run to y 14, one pixel into the body that starts at 13, which leaves no gap.
    p.drawArc(QRectF(8, 3, 12, 14), 0, 180 * 16);
    p.drawLine(QPointF(8, 10), QPointF(8, 14));
    p.drawLine(QPointF(20, 10), QPointF(20, 14));
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(5, 13, 18, 13), 3, 3);
    return QIcon(pixmap);
}

// The muted colour for everything that is less important than the song titles.
QColor secondary(const QPalette& palette) { return palette.color(QPalette::PlaceholderText); }

// Names and tags come from the player. Without a fixed format QLabel guesses, and a name with
// markup in it would be rendered instead of shown letter by letter.
QLabel* plainLabel(const QString& text = QString()) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QFont sized(QFont font, double factor, bool bold = false) {
    // The point size is -1 for a font whose size was set in pixels; such a font keeps its size and
    // changes only its weight.
    if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * factor);
    font.setBold(bold);
    return font;
}

} // namespace

// --- Table ------------------------------------------------------------------------------------

MusicTableModel::MusicTableModel(const AppModel& model, QObject* parent) : QAbstractTableModel(parent), model_(model) {}

int MusicTableModel::rowCount(const QModelIndex& parent) const {
    // A table has no nested rows, so any valid parent has no children. The same holds for the
    // columns.
    return parent.isValid() ? 0 : static_cast<int>(model_.musicRows().size());
}

int MusicTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns; }

int MusicTableModel::minimumWidth(int column) {
    // In the order of the Column enum, as are the ideal widths and the header titles; a new column
    // needs an entry in all three. A column out of range gets 0.
    static constexpr int widths[] = {160, 100, 100, 40, 44, 44};
    return column >= 0 && column < columns ? widths[column] : 0;
}

int MusicTableModel::idealWidth(int column) {
    static constexpr int widths[] = {260, 170, 180, 48, 54, 54};
    return column >= 0 && column < columns ? widths[column] : 0;
}

QVariant MusicTableModel::data(const QModelIndex& index, int role) const {
    const auto& rows = model_.musicRows();
    // The rows are read from the model at this moment, so an index made before they shrank can
    // point past their end.
    if (!index.isValid() || index.row() >= static_cast<int>(rows.size())) return {};
    const MusicTrack& t = rows[static_cast<std::size_t>(index.row())];
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case title: return QString::fromStdString(t.title);
        case artist: return QString::fromStdString(t.artist);
        case album: return QString::fromStdString(t.album);
        // A track number below 1 counts as unknown and leaves the cell empty.
        case track: return t.track < 1 ? QString() : QString::number(t.track);
        case time: return timeText(t.lengthMs);
        case plays:
            // Without a database the cell shows a dash, since a 0 would read as "never played".
            // `measureColumns` follows the same rule.
            return model_.musicPlayer() && model_.musicPlayer()->hasDatabase() ? QString::number(t.plays)
                                                                               : QStringLiteral("\u2014");
        }
        return {};
    case Qt::DecorationRole:
        if (column == title && t.isProtected) {
            // Drawn once, on the first protected song that is painted, and shared by all rows
            // afterwards. The grey is fixed because a static icon would not follow a change of
            // palette.
            static const QIcon lock = lockIcon(QColor(0x80, 0x80, 0x80));
            return lock;
        }
        return {};
    case Qt::ToolTipRole:
        if (column == title && t.isProtected) return protectedTip;
        return {};
    case Qt::AccessibleTextRole:
        if (column == title && t.isProtected) return QString::fromStdString(t.title) + QStringLiteral(", protected");
        // All other cells are read out as they are displayed.
        return data(index, Qt::DisplayRole);
    case Qt::TextAlignmentRole:
        // Relies on the enum order: track, time and plays come last and hold numbers, which line
        // up on the right.
        if (column >= track) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ForegroundRole:
        // The default palette is looked up on each call, so the colour follows the application's.
        // Titles return nothing and keep the table's normal text colour.
        if (column != title) return secondary(QPalette());
        return {};
    }
    return {};
}

QVariant MusicTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* titles[] = {"Title", "Artist", "Album", "Track", "Time", "Plays"};
    return section >= 0 && section < columns ? QString::fromLatin1(titles[section]) : QVariant();
}

std::int64_t MusicTableModel::idAt(int row) const {
    const auto& rows = model_.musicRows();
    // The -1 for a row out of range stands for no song.
    return row >= 0 && row < static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(row)].id : -1;
}

// The rows live in AppModel and have already changed when this runs, so there is nothing to do
// between the two calls. Views drop their selection on a reset, which is why `refreshRows` applies
// it again afterwards.
void MusicTableModel::reset() {
    beginResetModel();
    endResetModel();
}

void SongTable::contextMenuEvent(QContextMenuEvent* event) {
    // A scroll area gets its viewport's menu events, in the viewport's coordinates.
    QPoint pos = event->pos();
    // The Menu key has no meaningful mouse position. The middle of the current cell is used
    // instead, so that `contextMenu` finds that row when it looks up the point.
    if (event->reason() == QContextMenuEvent::Keyboard && currentIndex().isValid())
        pos = visualRect(currentIndex()).center();
    emit menuRequested(pos);
    event->accept();
}

// --- Header, notes, copy bar ------------------------------------------------------------------

MusicHeader::MusicHeader(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(14);
    icon_ = new QLabel;
    icon_->setAccessibleName(QString());
    row->addWidget(icon_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    name_ = plainLabel();
    name_->setFont(sized(font(), 1.15, true));
    summary_ = plainLabel();
    QPalette p = summary_->palette();
    p.setColor(QPalette::WindowText, secondary(p));
    summary_->setPalette(p);
    summary_->setWordWrap(true);
    texts->addWidget(name_);
    texts->addWidget(summary_);
    // The stretch gives the texts all spare width and keeps the badge at the right edge.
    row->addLayout(texts, 1);
    auto* readOnly = plainLabel(QStringLiteral("Read-only: nothing on the player is changed"));
    readOnly->setObjectName(QStringLiteral("readOnlyBadge"));
    QPalette green = readOnly->palette();
    green.setColor(QPalette::WindowText, kit::statusColor(kit::Status::done, green));
    readOnly->setPalette(green);
    auto* shield = new QLabel;
    shield->setObjectName(QStringLiteral("readOnlySymbol"));
    shield->setProperty("symbol", QStringLiteral("lock.shield"));
    // One line of text high, so the symbol grows with the font.
    const int side = fontMetrics().height();
    shield->setPixmap(kit::icon(QStringLiteral("lock.shield"), green.color(QPalette::WindowText)).pixmap(side, side));
    shield->setAccessibleName(QString());
    auto* badge = new QHBoxLayout;
    badge->setSpacing(4);
    badge->addWidget(shield);
    badge->addWidget(readOnly);
    row->addLayout(badge);
}

void MusicHeader::setPlayer(const MusicPlayer& player) {
    // Both iPod kinds, with and without a database, get the iPod picture.
    const bool plainPlayer = std::holds_alternative<MusicPlayer::Player>(player.kind);
    icon_->setPixmap(kit::icon(plainPlayer ? QStringLiteral("music") : QStringLiteral("ipod"),
                               palette().color(QPalette::Highlight))
                         .pixmap(28, 28));
    name_->setText(QString::fromStdString(player.name));
    summary_->setText(summaryLine(player));
    // Built from the labels, so it must follow the two calls that set them.
    setAccessibleName(name_->text() + QStringLiteral(", ") + summary_->text());
}

QString MusicHeader::summary() const { return summary_->text(); }

MusicNotes::MusicNotes(QWidget* parent) : QWidget(parent) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(16, 8, 16, 8);
    column_->setSpacing(4);
    // A plain QWidget does not paint its Window colour by itself; without this the shade set below
    // would not show.
    setAutoFillBackground(true);
    QPalette back = palette();
    QColor shade = back.color(QPalette::Mid);
    shade.setAlphaF(0.35);
    back.setColor(QPalette::Window, shade);
    setPalette(back);
}

// Rebuilds the whole list. `lines_` and `symbols_` are filled in pairs, because the loop below
// reads both with one index.
void MusicNotes::setPlayer(const MusicPlayer& player) {
    lines_.clear();
    symbols_.clear();
    if (QString note = protectedNote(player.protectedCount()); !note.isEmpty()) {
        lines_ << note;
        symbols_ << QStringLiteral("lock.fill");
    }
    for (const std::string& note : player.notes) {
        lines_ << QString::fromStdString(note);
        symbols_ << QStringLiteral("info.circle");
    }
    // Taking an item out of the layout does not delete the widget it holds, which would stay on
    // screen as a child of this one. The widget goes first, while the item can still name it; its
    // symbol and text go with it as its children.
    while (QLayoutItem* item = column_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // One line per note, its symbol beside its first line of text.
    const QColor grey = secondary(palette());
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        auto* symbol = new QLabel;
        symbol->setObjectName(QStringLiteral("noteSymbol"));
        symbol->setProperty("symbol", symbols_[i]);
        const int side = fontMetrics().height();
        symbol->setPixmap(kit::icon(symbols_[i], grey).pixmap(side, side));
        // Keeps the symbol one line high beside a note that wraps over several.
        symbol->setFixedSize(side, side);
        line->addWidget(symbol, 0, Qt::AlignTop);
        QLabel* text = plainLabel(lines_[i]);
        text->setWordWrap(true);
        QPalette p = text->palette();
        p.setColor(QPalette::WindowText, grey);
        text->setPalette(p);
        line->addWidget(text, 1);
        column_->addWidget(row);
    }
    setAccessibleName(lines_.join(QLatin1Char('\n')));
    // A strip without notes would still take up its margins and show its shade.
    setVisible(!lines_.isEmpty());
}

QStringList MusicNotes::lines() const { return lines_; }

MusicCopyBar::MusicCopyBar(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(14);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    selection_ = plainLabel();
    QFont semibold = selection_->font();
    semibold.setWeight(QFont::DemiBold);
    selection_->setFont(semibold);
    // Wrapped, never cut: it names every playlist that is written.
    playlists_ = plainLabel();
    playlists_->setObjectName(QStringLiteral("musicPlaylistsLine"));
    playlists_->setWordWrap(true);
    // The text's natural width is ignored, so a long list of playlists wraps instead of forcing
    // the window wider.
    playlists_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QPalette p = playlists_->palette();
    p.setColor(QPalette::WindowText, secondary(p));
    playlists_->setPalette(p);
    texts->addWidget(selection_);
    texts->addWidget(playlists_);
    row->addLayout(texts, 1);
    protected_ = new QCheckBox(QStringLiteral("Also copy protected songs, as they are"));
    protected_->setToolTip(QStringLiteral("iTunes Store purchases (.m4p) are copied unchanged, never unlocked. They "
                                          "play only in Apple\u2019s apps with the account that bought them."));
    row->addWidget(protected_);
    button_ = new QPushButton;
    button_->setDefault(false);
    button_->setIcon(kit::icon(QStringLiteral("extract")));
    button_->setToolTip(QStringLiteral(
        "Copy the songs into a folder on this computer: one folder per artist and album, with the playlists"));
    row->addWidget(button_);
    connect(button_, &QPushButton::clicked, this, [this] { model_.copySongs(); });
    connect(protected_, &QCheckBox::toggled, this, [this](bool on) { model_.setMusicIncludeProtected(on); });
    // A braced list needs one type for all its entries, so this works only while these signals
    // share a signature; one with other parameters needs its own connect.
    for (auto signal : {&AppModel::musicPlayerChanged, &AppModel::musicSelectionChanged, &AppModel::musicRowsChanged,
                        &AppModel::musicIncludeProtectedChanged, &AppModel::jobChanged})
        connect(&model_, signal, this, &MusicCopyBar::refresh);
    // Last, because it writes to every widget created above.
    refresh();
}

void MusicCopyBar::refresh() {
    const auto& player = model_.musicPlayer();
    // The old texts stay in place without a player; MusicView hides the bar then.
    if (!player) return;
    selection_->setText(selectionLine(model_));
    playlists_->setText(playlistsLine(*player));
    protected_->setVisible(player->protectedCount() > 0);
    {
        // `setChecked` would emit `toggled` on a change and so write the model's own value back to
        // it.
        const QSignalBlocker quiet(protected_);
        protected_->setChecked(model_.musicIncludeProtected());
    }
    button_->setText(buttonTitle(model_));
    button_->setAccessibleName(button_->text());
    // A running job blocks a second copy. The list is checked as well as the selection, since a
    // selection can leave no song to copy.
    button_->setEnabled(!model_.job() && !model_.songsToCopy().empty());
}

QString MusicCopyBar::selectionText() const { return selection_->text(); }
QString MusicCopyBar::playlistsText() const { return playlists_->text(); }

// --- The view ---------------------------------------------------------------------------------

MusicView::MusicView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto divider = [] {
        auto* line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        return line;
    };
    header_ = new MusicHeader;
    notes_ = new MusicNotes;
    table_ = new SongTable;
    rows_ = new MusicTableModel(model_, this);
    table_->setModel(rows_);
    table_->setObjectName(QStringLiteral("songTable"));
    table_->setAccessibleName(QStringLiteral("Songs"));
    // The model holds the order of the songs, so the table must not sort by itself. That also
    // leaves the header without clicks and arrow, which are switched on separately below for
    // `sortBy`.
    table_->setSortingEnabled(false);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // With this policy a menu request reaches `SongTable::contextMenuEvent`, which emits
    // `menuRequested`.
    table_->setContextMenuPolicy(Qt::DefaultContextMenu);
    table_->verticalHeader()->hide();
    table_->setShowGrid(false);
    table_->setAlternatingRowColors(true);
    table_->setWordWrap(false);
    QHeaderView* top = table_->horizontalHeader();
    top->setSectionsClickable(true);
    top->setSortIndicatorShown(true);
    top->setStretchLastSection(false);
    // Equal to the smallest value in `minimumWidth`, Track's 40, so that it never overrides a
    // column's own least width.
    top->setMinimumSectionSize(40);
    // Each column keeps its own least width, wider than the header's one minimum for all.
    std::vector<columns::Column> widths;
    for (int c = 0; c < MusicTableModel::columns; ++c) {
        top->resizeSection(c, MusicTableModel::idealWidth(c));
        widths.push_back({MusicTableModel::minimumWidth(c), MusicTableModel::idealWidth(c)});
    }
    sizer_ = new columns::Sizer(table_, top, std::move(widths));
    // A child of the viewport and in no layout, so it lies over the rows. Its size has to be set
    // by hand, in `eventFilter` and `refreshSearchEmpty`.
    searchEmpty_ = new kit::EmptyState(QStringLiteral("music"), QString(),
                                       QStringLiteral("Check the spelling or try a new search."),
                                       table_->viewport());
    searchEmpty_->hide();
    table_->viewport()->installEventFilter(this);
    copyBar_ = new MusicCopyBar(model_);

    column->addWidget(header_);
    column->addWidget(divider());
    column->addWidget(notes_);
    column->addWidget(table_, 1);
    column->addWidget(divider());
    column->addWidget(copyBar_);

    connect(top, &QHeaderView::sectionClicked, this, &MusicView::sortBy);
    // Must come after `setModel`, which gives the table a new selection model; a connection to an
    // earlier one would not hear about the new selection.
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &MusicView::writeSelection);
    connect(table_, &QAbstractItemView::activated, this, &MusicView::activate);
    connect(table_, &SongTable::menuRequested, this, [this](const QPoint& pos) {
        // `popup` returns at once, so the menu cannot be deleted here and is set to delete itself
        // when it closes. The position is in viewport coordinates and must be mapped to the
        // screen.
        if (QMenu* menu = contextMenu(pos)) {
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(table_->viewport()->mapToGlobal(pos));
        }
    });
    connect(&model_, &AppModel::musicPlayerChanged, this, &MusicView::refreshPlayer);
    connect(&model_, &AppModel::musicRowsChanged, this, &MusicView::refreshRows);
    connect(&model_, &AppModel::musicSelectionChanged, this, &MusicView::refreshSelection);
    connect(&model_, &AppModel::musicSortChanged, this, &MusicView::refreshSortIndicator);
    connect(&model_, &AppModel::searchTextChanged, this, &MusicView::refreshSearchEmpty);
    connect(&model_, &AppModel::showMusicReportChanged, this, &MusicView::refreshReport);
    // The model may already hold a player, and the signals report only later changes. These calls
    // need the table, the sizer and the copy bar to exist, so they stay at the end.
    refreshPlayer();
    refreshRows();
    refreshSortIndicator();
}

bool MusicView::eventFilter(QObject* watched, QEvent* event) {
    // Only watches: the event goes on to the table, which needs it for its own layout.
    if (watched == table_->viewport() && event->type() == QEvent::Resize)
        searchEmpty_->setGeometry(table_->viewport()->rect());
    return QWidget::eventFilter(watched, event);
}

void MusicView::measureColumns() {
    // Over all the player's songs, so that a search does not move the columns: the longest
    // value of each number column, each digit the widest, and the artists and albums (far
    // fewer than the songs), each measured once.
    std::int64_t track = 0, length = 0, plays = 0;
    std::unordered_set<std::string> artists, albums;
    if (const auto& player = model_.musicPlayer()) {
        for (const MusicTrack& t : player->tracks) {
            track = std::max<std::int64_t>(track, t.track);
            // The greatest value also has the longest text, so one measurement stands for the
            // whole column: of 225,000 and 3,725,000 ms only the second is measured, as "1:02:05".
            length = std::max(length, t.lengthMs);
            plays = std::max<std::int64_t>(plays, t.plays);
            artists.insert(t.artist);
            albums.insert(t.album);
        }
    }
    const bool counted = model_.musicPlayer() && model_.musicPlayer()->hasDatabase();
    const QFont font = table_->font();
    const QFontMetricsF metrics(font);
    auto widest = [&](const QString& text) {
        return columns::cellWidth(table_, font, columns::widestDigits(text, metrics));
    };
    auto widestOf = [&](const std::unordered_set<std::string>& texts) {
        int width = 0;
        for (const std::string& text : texts)
            width = std::max(width, columns::cellWidth(table_, font, QString::fromStdString(text)));
        return width;
    };
    // In the order of the Column enum. Each number is written just as `MusicTableModel::data`
    // writes it, or the measured width would not fit what is shown.
    valueWidths_ = {0,
                    widestOf(artists),
                    widestOf(albums),
                    widest(track < 1 ? QString() : QString::number(track)),
                    widest(timeText(length)),
                    widest(counted ? QString::number(plays) : QStringLiteral("\u2014"))};
    applyColumns();
}

// Uses the widths stored by `measureColumns`, so a change of sort order can call this alone
// without going over the songs again.
void MusicView::applyColumns() {
    const QHeaderView* top = table_->horizontalHeader();
    const int sorted = top->isSortIndicatorShown() ? top->sortIndicatorSection() : -1;
    // A column is as wide as the larger of its values and its title: values of 30 pixels under a
    // title of 46 need 46. The sorted column's title also has to make room for the arrow.
    auto need = [&](int c) { return std::max(valueWidths_[c], columns::titleWidth(top, c, c == sorted)); };
    for (int c : {MusicTableModel::track, MusicTableModel::time, MusicTableModel::plays}) sizer_->setWhole(c, need(c));
    // Artist and album get room for their longest names before the titles grow.
    for (int c : {MusicTableModel::artist, MusicTableModel::album}) sizer_->setContent(c, need(c));
    // After all columns have their new needs, so that the space is shared out once and from a
    // complete set.
    sizer_->refit();
}

void MusicView::refreshPlayer() {
    const auto& player = model_.musicPlayer();
    // The cast gives the list one common type. The notes are left out because they hide themselves
    // when a player has none, and showing them here would undo that.
    for (QWidget* part : {static_cast<QWidget*>(header_), static_cast<QWidget*>(table_), static_cast<QWidget*>(copyBar_)})
        part->setVisible(player.has_value());
    if (!player) {
        notes_->hide();
        return;
    }
    header_->setPlayer(*player);
    notes_->setPlayer(*player);
    copyBar_->refresh();
    // Only a new player needs this; a search changes the rows but not the songs that are measured.
    measureColumns();
}

// The reset comes first: it drops the table's selection and gives songs new row numbers, and
// `refreshSelection` looks those up.
void MusicView::refreshRows() {
    rows_->reset();
    refreshSelection();
    refreshSearchEmpty();
}

void MusicView::refreshSelection() {
    const std::set<std::int64_t>& ids = model_.musicSelection();
    QItemSelection selection;
    for (int row = 0; row < rows_->rowCount(); ++row) {
        // Selects from the first to the last column because `selectedRows`, which `selectedIds`
        // reads, reports only rows selected in full. Ids with no row at present, such as songs a
        // search hides, are passed over and stay in the model.
        if (ids.count(rows_->idAt(row)))
            selection.select(rows_->index(row, 0), rows_->index(row, MusicTableModel::columns - 1));
    }
    // The table reports the change while `select` is still running. Without the flag
    // `writeSelection` would replace the model's selection with just the rows on show, and hidden
    // songs would be lost from it.
    applyingSelection_ = true;
    table_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    applyingSelection_ = false;
}

void MusicView::refreshSortIndicator() {
    const auto& sort = model_.musicSort();
    QHeaderView* top = table_->horizontalHeader();
    // Only the leading key gets an arrow; the others merely break ties. No sort order, or one led
    // by disc, shows none.
    const int column = sort.empty() ? -1 : columnOf(sort.front().key);
    if (column < 0)
        top->setSortIndicator(-1, Qt::AscendingOrder);
    else
        top->setSortIndicator(column,
                              sort.front().order == SortOrder::forward ? Qt::AscendingOrder : Qt::DescendingOrder);
    // The sorted column's title has its arrow beside it.
    applyColumns();
}

void MusicView::refreshSearchEmpty() {
    // A list that is empty without a search gets no message, since its advice is about the
    // spelling of the search.
    const bool show = model_.musicRows().empty() && !model_.searchText().isEmpty();
    if (show) {
        searchEmpty_->setTitle(QStringLiteral("No Results for \u201C") + model_.searchText() + QStringLiteral("\u201D"));
        searchEmpty_->setGeometry(table_->viewport()->rect());
    }
    searchEmpty_->setVisible(show);
}

// Follows the model's flag in both directions: opens the sheet when it is set and closes an open
// one when it is cleared.
void MusicView::refreshReport() {
    if (model_.showMusicReport()) {
        // One sheet at a time. `sheet_` is a guarded pointer and turns null when the dialog
        // deletes itself after closing, which lets the next report open.
        if (sheet_) return;
        sheet_ = new MusicSummarySheet(model_, model_.musicReport(), this);
        sheet_->setAttribute(Qt::WA_DeleteOnClose);
        // When the user closes the sheet the model still has its flag set; clearing it here lets a
        // later report raise the signal again.
        connect(sheet_, &QDialog::finished, this, [this] { model_.setShowMusicReport(false); });
        sheet_->open();
    } else if (sheet_) {
        sheet_->close();
    }
}

// Ids rather than rows, because sorting and searching move songs to other rows.
std::set<std::int64_t> MusicView::selectedIds() const {
    std::set<std::int64_t> ids;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows()) ids.insert(rows_->idAt(index.row()));
    return ids;
}

void MusicView::writeSelection() {
    if (applyingSelection_) return;
    // Replaces the model's whole selection with what is selected in the table now.
    model_.setMusicSelection(selectedIds());
}

void MusicView::sortBy(int column) {
    // Needed because `keyOf` would turn any stray column into plays.
    if (column < 0 || column >= MusicTableModel::columns) return;
    const TrackKey key = keyOf(column);
    std::vector<TrackComparator> sort = model_.musicSort();
    SortOrder order = SortOrder::forward;
    // Read before the old entry is erased below. With artist forward then title reverse, a click
    // on Artist gives artist reverse, title reverse; a click on Album after that gives album
    // forward, artist reverse, title reverse. A key therefore appears in the list only once.
    if (!sort.empty() && sort.front().key == key)
        order = sort.front().order == SortOrder::forward ? SortOrder::reverse : SortOrder::forward;
    // The clicked column leads; the earlier order breaks its ties.
    std::erase_if(sort, [key](const TrackComparator& c) { return c.key == key; });
    sort.insert(sort.begin(), TrackComparator{key, order});
    model_.setMusicSort(std::move(sort));
}

void MusicView::activate(const QModelIndex& index) {
    if (!index.isValid()) return;
    const std::int64_t id = rows_->idAt(index.row());
    std::set<std::int64_t> ids = selectedIds();
    // A row inside the selection keeps the whole selection, a row outside it replaces it: with 3
    // and 7 selected, activating 7 keeps both, while activating 9 leaves only 9.
    if (!ids.count(id)) ids = {id};
    // Set before the inspector is asked for, so that it opens on these songs.
    model_.setMusicSelection(std::move(ids));
    model_.setShowInspector(true);
}

QMenu* MusicView::contextMenu(const QPoint& viewportPos) {
    const QModelIndex index = table_->indexAt(viewportPos);
    // A point below the last row has no song, so there is no menu.
    if (!index.isValid()) return nullptr;
    const std::int64_t id = rows_->idAt(index.row());
    std::set<std::int64_t> ids = selectedIds();
    // The same rule as in `activate`, but the model is left alone until the action is chosen, so
    // dismissing the menu changes nothing there.
    if (!ids.count(id)) ids = {id};
    auto* menu = new QMenu(this);
    QAction* copy = menu->addAction(QStringLiteral("Copy Out\u2026"));
    // Decided when the menu is built; it does not follow a job that starts while the menu is open.
    copy->setEnabled(!model_.job());
    // The ids are captured by value, so the action copies the songs the menu was opened for even
    // if the rows or the selection change meanwhile. `copySongs` takes no songs as an argument, so
    // the selection has to be set before it is called.
    connect(copy, &QAction::triggered, this, [this, ids] {
        model_.setMusicSelection(ids);
        model_.copySongs();
    });
    return menu;
}

} // namespace tamsel
