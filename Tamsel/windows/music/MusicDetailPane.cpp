/*
 * Fills one scrolling column with a view of the music player: a single song's details, a count of
 * the selected songs, or the player with advice on copying. The model's signals lead to refresh,
 * which empties the column, picks a view from the player, the selected track and the selection's
 * size, and lets one builder fill the column again. Each path through refresh also sets showing_,
 * which tells later signals which view is up. The static functions turn a track or player into
 * plain strings, while texts and rowNames read back what the built widgets hold.
 */
#include "windows/music/MusicDetailPane.h"

#include "model/AppModel.h"
#include "music/MusicExport.h"
#include "windows/Kit.h"
#include "windows/music/MusicTexts.h"

#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <variant>

namespace tamsel {

namespace {

// Plain text keeps a title such as "<b>Live</b>" from being read as markup. The label has no
// parent here; it gains an owner once the layout it is added to belongs to a widget.
QLabel* wrapping(const QString& text, bool selectable = false) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (selectable) label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// The grey comes from the label's own palette, read once when the label is built.
void makeSecondary(QLabel* label) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, p.color(QPalette::PlaceholderText));
    label->setPalette(p);
}

QLabel* heading(const QString& text) {
    QLabel* label = wrapping(text, true);
    QFont font = label->font();
    // pointSizeF is -1 for a font sized in pixels, so such a font keeps its size and only gains
    // weight.
    if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * 1.2);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

// 3 and 12 give "3 of 12", 3 and 0 give "3", and 0 and 12 give an empty string, which makes
// songRows drop the row.
QString partOf(std::int64_t number, std::int64_t count) {
    if (number < 1) return QString();
    if (count < 1) return QString::number(number);
    return QString::number(number) + QStringLiteral(" of ") + QString::number(count);
}

// The file table's date style, without the time.
QString dateText(const std::optional<Date>& date) {
    if (!date) return QString();
    return kit::dateText(std::chrono::time_point_cast<std::chrono::seconds>(*date), false);
}

QString text(const std::string& s) { return QString::fromStdString(s); }

} // namespace

MusicDetailPane::MusicDetailPane(AppModel& model, QWidget* parent) : QScrollArea(parent), model_(model) {
    setObjectName(QStringLiteral("musicDetail"));
    // The content follows the pane's width, so long values wrap instead of running past an edge
    // that can't be scrolled to.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content_ = new QWidget;
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(18, 18, 18, 18);
    column_->setSpacing(14);
    column_->setAlignment(Qt::AlignTop);
    setWidget(content_);
    for (auto signal : {&AppModel::musicSelectionChanged, &AppModel::musicPlayerChanged})
        connect(&model_, signal, this, &MusicDetailPane::refresh);
    // The selection summary names the copy button, which counts the selected songs shown.
    connect(&model_, &AppModel::musicRowsChanged, this, [this] {
        // The other views don't quote the button's title, so they are not rebuilt and a text
        // selection in them survives.
        if (showing_ == Showing::several) refresh();
    });
    // Fills the pane for the state the model is already in, as no signal has arrived yet.
    refresh();
}

// Builders here may leave a value empty: the last step removes such rows, so callers see only rows
// with something to show.
std::vector<std::pair<QString, QString>> MusicDetailPane::songRows(const MusicTrack& t, const MusicPlayer& player) {
    const bool ipod = player.hasDatabase();
    const MusicExport::Placement place = MusicExport::placement(t);
    std::vector<std::pair<QString, QString>> rows = {
        {QStringLiteral("Album artist"), text(t.albumArtist)},
        {QStringLiteral("Genre"), text(t.genre)},
        {QStringLiteral("Year"), t.year < 1 ? QString() : QString::number(t.year)},
        {QStringLiteral("Track"), partOf(t.track, t.trackCount)},
        {QStringLiteral("Disc"), partOf(t.disc, t.discCount)},
        {QStringLiteral("Time"), timeText(t.lengthMs)},
    };
    // A zero count reads "0", which isn't empty and would survive the final erase, so without a
    // database these rows must not be added at all.
    if (ipod) {
        rows.push_back({QStringLiteral("Plays"), QString::number(t.plays)});
        rows.push_back({QStringLiteral("Skips"), QString::number(t.skips)});
        rows.push_back({QStringLiteral("Rating"), ratingText(t.stars)});
        rows.push_back({QStringLiteral("Last played"), dateText(t.lastPlayed)});
        rows.push_back({QStringLiteral("Added"), dateText(t.added)});
    }
    const std::string_view origin = title(t.origin);
    rows.push_back({QStringLiteral("Kind"), kindWithExtension(t)});
    // The size is passed along because a string_view need not end in a null character.
    rows.push_back({QStringLiteral("Named from"), QString::fromUtf8(origin.data(), static_cast<qsizetype>(origin.size()))});
    rows.push_back({QStringLiteral("Size"), kit::byteCount(t.size)});
    rows.push_back({QStringLiteral("On the player"), text(t.path)});
    // Uses the export's own placement of the track, shown as artist/album/file.
    rows.push_back({QStringLiteral("Copies as"), text(place.artist + "/" + place.album + "/" + place.file)});
    std::erase_if(rows, [](const auto& row) { return row.second.isEmpty(); });
    return rows;
}

// Gives three to five sentences: two to begin with, one each for playlists and a database if the
// player has them, and the eject advice last.
QStringList MusicDetailPane::overviewLines(const MusicPlayer& player) {
    QStringList lines{
        QStringLiteral("Select songs to copy only those, or none to copy every song. Ctrl+A selects all."),
        QStringLiteral("Songs are copied into a new folder, one folder per artist and album, named like "
                       "\u201C01 Song Title.mp3\u201D. Nothing is overwritten.")};
    if (!player.playlists.empty())
        lines << QStringLiteral("Playlists are saved as .m3u8 files beside them; VLC, Rhythmbox and most players open them.");
    if (player.hasDatabase())
        lines << QStringLiteral("Plays, skips and ratings go into a spreadsheet (CSV), since song files don\u2019t keep them.");
    lines << QStringLiteral("When you\u2019re done, eject the player in your file manager before unplugging it. If a "
                            "music app offers to sync or restore it, say no: that can erase its songs.");
    return lines;
}

void MusicDetailPane::clear() {
    // A layout item doesn't own its widget, so both are deleted; for the stretch at the end
    // widget() is null and that delete does nothing. Deleting at once, not later, keeps old labels
    // out of texts() after a rebuild.
    while (QLayoutItem* item = column_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

void MusicDetailPane::refresh() {
    clear();
    const auto& player = model_.musicPlayer();
    // A song needs both a track and a player. With fewer than two selected, the overview also
    // covers a selection that yields no track, and no player leaves the column empty.
    if (auto track = model_.selectedTrack(); track && player) {
        showSong(*track, *player);
    } else if (model_.musicSelection().size() < 2) {
        if (player) showOverview(*player);
        else showing_ = Showing::nothing;
    } else {
        showSeveral(model_.musicSelection().size());
    }
}

void MusicDetailPane::showSong(const MusicTrack& t, const MusicPlayer& player) {
    showing_ = Showing::song;
    auto* top = new QWidget;
    auto* row = new QHBoxLayout(top);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* tile = new QLabel;
    tile->setFixedSize(52, 52);
    tile->setAlignment(Qt::AlignCenter);
    const QColor accent = palette().color(QPalette::Highlight);
    QColor wash = accent;
    wash.setAlphaF(0.12);
    // HexArgb keeps the alpha in the colour's name; the default form would drop it and paint the
    // tile in the full accent.
    tile->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;").arg(wash.name(QColor::HexArgb)));
    const QString symbol = t.kind == MusicTrack::Kind::video       ? QStringLiteral("film")
                           : t.kind == MusicTrack::Kind::audiobook ? QStringLiteral("book")
                                                                   : QStringLiteral("music.note");
    tile->setObjectName(QStringLiteral("songSymbol"));
    // The pixmap doesn't tell which symbol it came from, so the name is kept as a property.
    tile->setProperty("symbol", symbol);
    tile->setPixmap(kit::icon(symbol, accent).pixmap(30, 30));
    row->addWidget(tile);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(heading(text(t.title)));
    // Joining only the parts present avoids a stray dot when the artist or album is missing.
    QStringList who;
    if (!t.artist.empty()) who << text(t.artist);
    if (!t.album.empty()) who << text(t.album);
    QLabel* second = wrapping(who.join(QStringLiteral(" \u00B7 ")));
    makeSecondary(second);
    names->addWidget(second);
    row->addLayout(names, 1);
    column_->addWidget(top);

    if (t.isProtected) {
        auto* note =
            new kit::SymbolLine(QStringLiteral("lock.fill"),
                                QStringLiteral("Protected iTunes Store purchase: plays only in "
                                               "Apple\u2019s apps with the original account. "
                                               "It\u2019s copied as it is only if you tick "
                                               "\u201CAlso copy protected songs\u201D, and "
                                               "it\u2019s never unlocked."),
                                kit::statusColor(kit::Status::warning, palette()));
        note->setObjectName(QStringLiteral("protectedNote"));
        column_->addWidget(note);
    }

    const auto rows = songRows(t, player);
    // Each row is a widget with a layout of its own, so nothing lines the names up by itself. The
    // widest name is measured first and each gets that width plus 2: widths of 60 and 85 give 87
    // for both.
    int labelWidth = 0;
    for (const auto& [label, value] : rows) labelWidth = std::max(labelWidth, fontMetrics().horizontalAdvance(label));
    for (const auto& [label, value] : rows) {
        auto* line = new QWidget;
        line->setObjectName(QStringLiteral("detailRow"));
        // Reads like "Genre: Jazz"; rowNames returns these strings.
        line->setAccessibleName(label + QStringLiteral(": ") + value);
        auto* cells = new QHBoxLayout(line);
        cells->setContentsMargins(0, 0, 0, 0);
        cells->setSpacing(12);
        QLabel* name = wrapping(label);
        makeSecondary(name);
        name->setAlignment(Qt::AlignRight | Qt::AlignTop);
        name->setFixedWidth(labelWidth + 2);
        cells->addWidget(name, 0, Qt::AlignTop);
        cells->addWidget(wrapping(value, true), 1);
        column_->addWidget(line);
    }
    column_->addStretch(1);
}

void MusicDetailPane::showOverview(const MusicPlayer& player) {
    showing_ = Showing::overview;
    // The kind is a variant, and only its Player alternative gets the general music icon.
    const bool plainPlayer = std::holds_alternative<MusicPlayer::Player>(player.kind);
    auto* top = new QWidget;
    auto* row = new QHBoxLayout(top);
    row->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel;
    icon->setPixmap(kit::icon(plainPlayer ? QStringLiteral("music") : QStringLiteral("ipod")).pixmap(22, 22));
    row->addWidget(icon);
    row->addWidget(heading(text(player.name)), 1);
    column_->addWidget(top);
    QLabel* kind = wrapping(kindText(player));
    makeSecondary(kind);
    column_->addWidget(kind);
    for (const QString& line : overviewLines(player)) {
        QLabel* label = wrapping(line);
        makeSecondary(label);
        column_->addWidget(label);
    }
    column_->addStretch(1);
}

// Called by refresh for two or more songs only, so the plural is fixed.
void MusicDetailPane::showSeveral(std::size_t count) {
    showing_ = Showing::several;
    column_->addWidget(heading(kit::number(static_cast<std::int64_t>(count)) + QStringLiteral(" songs selected")));
    // Names the copy bar's button as it reads ("Copy 2 Songs…").
    QLabel* line = wrapping(QStringLiteral("\u201C") + buttonTitle(model_) +
                            QStringLiteral("\u201D copies the selected songs, with the playlists they\u2019re in."));
    makeSecondary(line);
    column_->addWidget(line);
    column_->addStretch(1);
}

QStringList MusicDetailPane::texts() const {
    QStringList out;
    // The search goes through nested widgets too. Labels without text, such as the icon tiles, are
    // skipped.
    for (QLabel* label : content_->findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) out << label->text();
    }
    return out;
}

QStringList MusicDetailPane::rowNames() const {
    QStringList out;
    // Rows are found by the object name that showSong gives them, so the list is empty in the
    // other views.
    for (QWidget* row : content_->findChildren<QWidget*>(QStringLiteral("detailRow"))) out << row->accessibleName();
    return out;
}

} // namespace tamsel
