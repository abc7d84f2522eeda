// The music window: texts, header, notes and copy bar, the song table, the song details, the
// copy report, and a whole copy of the sample iPod through the real model.
#include "model/AppModel.h"
#include "samples/SampleIPod.h"
#include "support/FakeServices.h"
#include "support/JobFixtures.h"
#include "windows/Kit.h"
#include "windows/MainWindow.h"
#include "windows/music/MusicDetailPane.h"
#include "windows/music/MusicSummarySheet.h"
#include "windows/music/MusicTexts.h"
#include "windows/music/MusicView.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>

namespace tamsel {
namespace {

namespace fs = std::filesystem;
using testing::FakeServices;
using testing::Latch;

// The path follows from the id: song(7, "x") lies at "Music/7.mp3". Artist and album are the same
// for all, so sorting by them ties, and the even 1,000 bytes keep totals easy to work out.
MusicTrack song(std::int64_t id, std::string title, std::int64_t size = 1000) {
    MusicTrack t(id, "Music/" + std::to_string(id) + ".mp3");
    t.title = std::move(title);
    t.artist = "Band";
    t.album = "Record";
    t.size = size;
    return t;
}

// Ids run from 0 and equal the positions in tracks, so a test can select {7} and mean tracks[7],
// "Song 7".
MusicPlayer plainPlayer(int songs, int playlists = 0) {
    MusicPlayer p;
    p.root = "/media/PLAYER";
    p.name = "PLAYER";
    for (int i = 0; i < songs; ++i) p.tracks.push_back(song(i, "Song " + std::to_string(i)));
    // Seven names, so playlists may be at most 7; the loop below doesn't check it.
    static const char* names[] = {"Road", "Gym", "Chill", "90s", "Rain", "Work", "Sleep"};
    for (int i = 0; i < playlists; ++i) p.playlists.push_back(MusicPlaylist{i, names[i], {}});
    return p;
}

// The same songs on a player that has a song list, which is what brings play counts and ratings
// into the table and details.
MusicPlayer ipod(int songs) {
    MusicPlayer p = plainPlayer(songs);
    p.name = "Sam\u2019s iPod";
    p.kind = MusicPlayer::IPod{"iTunesDB"};
    return p;
}

// A music view over a model with fake services. The members are built in the order declared and
// destroyed in reverse, so the view goes before the model it watches, and the model before the
// fakes.
struct View {
    FakeServices fakes;
    AppModel model{fakes.services()};
    MusicView view{model};
    explicit View(MusicPlayer player) {
        // Set after the view has been built, so the view has to learn of the player from the
        // model's changes.
        model.setMusicPlayer(std::move(player));
        model.setShowingMusic(true);
        view.resize(900, 500);
    }
    // The texts of one column from top to bottom, in the order the table is sorted at the moment.
    std::vector<QString> column(int c) const {
        std::vector<QString> out;
        for (int r = 0; r < view.tableModel()->rowCount(); ++r)
            out.push_back(view.tableModel()->index(r, c).data().toString());
        return out;
    }
    // The middle of the row's first cell, in the viewport's coordinates. Tests that use it show
    // the view first, so that the rows are laid out.
    QPoint rowPoint(int row) const {
        return view.table()->visualRect(view.tableModel()->index(row, 0)).center();
    }
};

// --- Texts ------------------------------------------------------------------------------

TEST(MusicTexts, TimeText) {
    // Zero and below mean no known length and give no text. Milliseconds are cut off, not rounded:
    // 3,599,999 stays "59:59". From an hour on, minutes take two digits: 7,384 s is 2 × 3,600 + 3
    // × 60 + 4, so "2:03:04".
    const std::pair<std::int64_t, const char*> cases[] = {
        {-5, ""}, {0, ""}, {999, "0:00"}, {61'000, "1:01"}, {3'599'999, "59:59"}, {3'600'000, "1:00:00"},
        {7'384'000, "2:03:04"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(timeText(ms), QString::fromUtf8(text)) << ms;
}

TEST(MusicTexts, KindText) {
    MusicPlayer p;
    // The text takes the list's file name from the player's kind, so an iTunesCDB is named as such
    // and not as iTunesDB.
    p.kind = MusicPlayer::IPod{"iTunesCDB"};
    EXPECT_EQ(kindText(p), "iPod \u00B7 named from its song list (iTunesCDB)");
    // An iPod without its song list is still called an iPod, but shares the plain player's wording
    // about tags.
    p.kind = MusicPlayer::IPodWithoutDatabase{};
    EXPECT_EQ(kindText(p), "iPod \u00B7 named from the songs\u2019 own tags");
    p.kind = MusicPlayer::Player{};
    EXPECT_EQ(kindText(p), "Music player \u00B7 named from the songs\u2019 own tags");
}

// --- Header, notes, copy bar ------------------------------------------------------------

TEST(MusicHeader, TheReadOnlyBadgeHasItsShield) {
    View t(plainPlayer(1));
    auto* badge = t.view.header()->findChild<QLabel*>("readOnlyBadge");
    auto* shield = t.view.header()->findChild<QLabel*>("readOnlySymbol");
    ASSERT_TRUE(badge && shield);
    EXPECT_EQ(badge->text(), "Read-only: nothing on the player is changed");
    // A pixmap can't be asked which symbol it shows, so the label keeps the name in a property.
    // The next two checks make sure that the name has an icon and that one was really drawn.
    EXPECT_EQ(shield->property("symbol").toString(), "lock.shield");
    EXPECT_TRUE(kit::hasIcon("lock.shield"));
    EXPECT_FALSE(shield->pixmap().isNull());
}

// Dragging a column narrower stops at its own least width.
TEST(MusicTable, ColumnsKeepTheirLeastWidths) {
    View t(plainPlayer(3));
    t.view.show();
    QHeaderView* top = t.view.table()->horizontalHeader();
    // One width for each column, in column order. The loop runs to MusicTableModel::columns, so a
    // new column needs its width here.
    const int least[] = {160, 100, 100, 40, 44, 44};
    for (int c = 0; c < MusicTableModel::columns; ++c) {
        SCOPED_TRACE(c);
        // 10 is below every least width, so the section must stop at its own, such as 160 for the
        // first. Widening it to 190 must then hold, which shows that the column isn't simply
        // fixed.
        top->resizeSection(c, 10);
        EXPECT_EQ(top->sectionSize(c), least[c]);
        top->resizeSection(c, least[c] + 30);
        EXPECT_EQ(top->sectionSize(c), least[c] + 30);
    }
}

TEST(MusicHeader, SummaryLines) {
    // One song checks the singular, and no playlists leaves that part out of the summary. The copy
    // bar then tells about folders in place of playlists.
    View one(plainPlayer(1));
    EXPECT_EQ(one.view.header()->summary(),
              "Music player \u00B7 named from the songs\u2019 own tags \u00B7 1 song \u00B7 " + kit::byteCount(1000));
    EXPECT_EQ(one.view.copyBar()->playlistsText(), "Songs go into a folder for each artist and album.");

    // 1,234 songs of 1,000 bytes give 1,234,000 bytes. The count must be written with its
    // thousands separator.
    MusicPlayer big = ipod(1234);
    big.kind = MusicPlayer::IPod{"iTunesCDB"};
    for (int i = 0; i < 12; ++i) big.playlists.push_back(MusicPlaylist{i, "List " + std::to_string(i), {}});
    View many(big);
    EXPECT_EQ(many.view.header()->summary(), "iPod \u00B7 named from its song list (iTunesCDB) \u00B7 1,234 songs "
                                             "\u00B7 12 playlists \u00B7 " +
                                                 kit::byteCount(1'234'000));

    // An empty player still gets a summary, but there is nothing to copy, so the button is off.
    View none(plainPlayer(0));
    EXPECT_TRUE(none.view.header()->summary().contains("0 songs"));
    EXPECT_FALSE(none.view.copyBar()->button()->isEnabled());
}

TEST(MusicHeader, NotesAndTheProtectedToggle) {
    struct Case {
        int protectedSongs;
        std::vector<std::string> notes;
        QStringList lines;
        bool toggle;
    };
    // The protected songs' line comes before the notes of the scan and has its own singular and
    // plural. The tick box shows only when there are protected songs, whatever the other notes
    // say.
    const Case cases[] = {
        {0, {}, {}, false},
        {1, {}, {"1 song is a protected iTunes Store purchase (.m4p). It plays only in Apple\u2019s apps with the "
                 "account that bought it, so it isn\u2019t copied unless you tick it below."},
         true},
        {3, {"Scan note."},
         {"3 songs are protected iTunes Store purchases (.m4p). They play only in Apple\u2019s apps with the "
          "account that bought them, so they aren\u2019t copied unless you tick it below.",
          "Scan note."},
         true},
        {0, {"Two files could not be read.", "No song list."}, {"Two files could not be read.", "No song list."}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.protectedSongs);
        MusicPlayer p = plainPlayer(4);
        // Marks the first songs as protected. The player has four, so a case may ask for at most
        // 4.
        for (int i = 0; i < c.protectedSongs; ++i) p.tracks[static_cast<std::size_t>(i)].isProtected = true;
        p.notes = c.notes;
        View t(p);
        EXPECT_EQ(t.view.notes()->lines(), c.lines);
        // isHidden() is used because this view is never shown: isVisible() would be false for
        // every part of it.
        EXPECT_EQ(t.view.notes()->isHidden(), c.lines.isEmpty());
        // Each line has its symbol: the padlock for protected songs, the information sign else.
        QStringList expected;
        // Only the first line can be the one about protected songs. The case with three of them
        // and a scan note expects "lock.fill" and then "info.circle".
        for (qsizetype i = 0; i < c.lines.size(); ++i)
            expected << (i == 0 && c.protectedSongs > 0 ? "lock.fill" : "info.circle");
        QStringList drawn;
        // findChildren returns the symbols in the order they were added, so they can be compared
        // with the lines one by one.
        for (QLabel* symbol : t.view.notes()->findChildren<QLabel*>("noteSymbol")) {
            EXPECT_FALSE(symbol->pixmap().isNull());
            drawn << symbol->property("symbol").toString();
        }
        EXPECT_EQ(drawn, expected);
        EXPECT_EQ(t.view.copyBar()->includeProtected()->isHidden(), !c.toggle);
        if (c.toggle) {
            // The click has to reach the model, which decides what a copy takes.
            t.view.copyBar()->includeProtected()->click();
            EXPECT_TRUE(t.model.musicIncludeProtected());
        }
    }
}

TEST(MusicCopyBar, PlaylistsLine) {
    // Up to four playlists are named and the rest counted: with seven, four names and "3 more".
    const std::pair<int, const char*> cases[] = {
        {2, "Playlists saved too: Road, Gym."},
        {4, "Playlists saved too: Road, Gym, Chill, 90s."},
        {5, "Playlists saved too: Road, Gym, Chill, 90s and 1 more."},
        {7, "Playlists saved too: Road, Gym, Chill, 90s and 3 more."},
    };
    for (const auto& [count, line] : cases) EXPECT_EQ(playlistsLine(plainPlayer(1, count)), QString::fromUtf8(line));
}

TEST(MusicCopyBar, ButtonTitleAndWhenItWorks) {
    View t(plainPlayer(1234));
    QPushButton* button = t.view.copyBar()->button();
    // With nothing selected the button offers all songs, and the text beside it counts the whole
    // player.
    EXPECT_EQ(button->text(), "Copy All Songs\u2026");
    EXPECT_EQ(t.view.copyBar()->selectionText(), "1,234 songs \u00B7 " + kit::byteCount(1'234'000));
    t.model.setMusicSelection({7});
    EXPECT_EQ(button->text(), "Copy 1 Song\u2026");
    std::set<std::int64_t> all;
    // Selecting all 1,234 songs by hand gives their number in the title, unlike the empty
    // selection above, which reads "All".
    for (std::int64_t i = 0; i < 1234; ++i) all.insert(i);
    t.model.setMusicSelection(all);
    EXPECT_EQ(button->text(), "Copy 1,234 Songs\u2026");
    EXPECT_TRUE(button->isEnabled());
    // Any job, not only a copy, holds the button.
    t.model.setJob(Job{QStringLiteral("Extracting"), 0, 3});
    EXPECT_FALSE(button->isEnabled());
    t.model.setJob(std::nullopt);
    EXPECT_TRUE(button->isEnabled());
    button->click();
    // A click first asks for a folder. The fake panel notes the question, and as it gets no answer
    // here, no copy begins.
    EXPECT_EQ(t.fakes.folders->asked.size(), 1u);
}

// Selected songs that the search hides are not copied, so they are not counted either.
TEST(MusicCopyBar, CountsOnlyWhatACopyTakes) {
    // Songs 1, 2 and 3 are selected, but the search for "Song" hides number 2, now titled
    // "Hidden". That leaves 2 songs and 2,000 bytes. The "of 5" still counts the whole player, not
    // the four that match.
    MusicPlayer p = plainPlayer(5);
    p.tracks[2].title = "Hidden";
    View t(p);
    t.model.setMusicSelection({1, 2, 3});
    t.model.setSearchText("Song");
    EXPECT_EQ(t.view.copyBar()->button()->text(), "Copy 2 Songs\u2026");
    EXPECT_EQ(t.view.copyBar()->selectionText(), "2 of 5 songs selected \u00B7 " + kit::byteCount(2000));
    // Now no song is both selected and found, so there is nothing to copy.
    t.model.setSearchText("Nothing like it");
    EXPECT_FALSE(t.view.copyBar()->button()->isEnabled());
}

// --- Table ------------------------------------------------------------------------------

TEST(MusicTable, CellsAndHeaderSort) {
    // Track numbers 2, 0 and 1 make the order by track differ from the order of ids: songs 1, 2,
    // 0. Song 0 alone has a length and plays, so its cells show where the row went.
    MusicPlayer p = plainPlayer(3);
    p.tracks[0].track = 2;
    p.tracks[1].track = 0;
    p.tracks[2].track = 1;
    p.tracks[2].isProtected = true;
    p.tracks[0].lengthMs = 61'000;
    p.tracks[0].plays = 1234;
    View t(p);
    // Emits the header's signal directly, which stands for a click without needing the window on
    // screen.
    t.view.table()->horizontalHeader()->sectionClicked(MusicTableModel::track);
    EXPECT_EQ(t.model.musicSort().front(), (TrackComparator{TrackKey::track, SortOrder::forward}));
    // The earlier order still breaks ties, without a second Track comparator.
    EXPECT_EQ(t.model.musicSort(), (std::vector<TrackComparator>{{TrackKey::track, SortOrder::forward},
                                                                 {TrackKey::artist, SortOrder::forward},
                                                                 {TrackKey::album, SortOrder::forward},
                                                                 {TrackKey::disc, SortOrder::forward}}));
    // Track 0 means no number: it sorts first and its cell is empty.
    EXPECT_EQ(t.column(MusicTableModel::track), (std::vector<QString>{"", "1", "2"}));
    EXPECT_EQ(t.column(MusicTableModel::time), (std::vector<QString>{"", "", "1:01"}));
    // A plain player keeps no play counts, so the cells show a dash even for song 0, which holds
    // 1,234.
    EXPECT_EQ(t.column(MusicTableModel::plays), (std::vector<QString>{"\u2014", "\u2014", "\u2014"}));
    // Row 1 is song 2, the protected one, after the sort above. Its lock is drawn as a decoration,
    // so the tooltip and the accessible text have to say it in words.
    const QModelIndex locked = t.view.tableModel()->index(1, MusicTableModel::title);
    EXPECT_EQ(locked.data(Qt::ToolTipRole).toString(),
              "Protected iTunes Store purchase: plays only in Apple\u2019s apps with the original account");
    EXPECT_EQ(locked.data(Qt::AccessibleTextRole).toString(), "Song 2, protected");
    EXPECT_FALSE(locked.data(Qt::DecorationRole).isNull());
    EXPECT_EQ(t.view.tableModel()->index(0, MusicTableModel::title).data(Qt::AccessibleTextRole).toString(), "Song 1");
    EXPECT_TRUE(t.view.tableModel()->index(0, MusicTableModel::title).data(Qt::ToolTipRole).isNull());
    // A second click turns the order round.
    t.view.table()->horizontalHeader()->sectionClicked(MusicTableModel::track);
    EXPECT_EQ(t.column(MusicTableModel::track), (std::vector<QString>{"2", "1", ""}));
    EXPECT_EQ(t.view.table()->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);

    // The same songs as an iPod's now show their plays. The fresh view has the default order,
    // where artist, album and disc tie and the track number puts song 0 last.
    p.kind = MusicPlayer::IPod{"iTunesDB"};
    View withList(p);
    EXPECT_EQ(withList.column(MusicTableModel::plays), (std::vector<QString>{"0", "0", "1234"}));
}

TEST(MusicTable, SelectionGoesBothWays) {
    View t(plainPlayer(4));
    // First from the model to the table, then, below, from the table back to the model.
    t.model.setMusicSelection({1, 3});
    EXPECT_EQ(t.view.table()->selectionModel()->selectedRows().size(), 2);
    // Replace the selection outright: selectRow() follows whatever modifier keys an earlier
    // test left pressed.
    QTableView* table = t.view.table();
    table->selectionModel()->select(table->model()->index(0, 0),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(t.model.musicSelection(), (std::set<std::int64_t>{0}));
    t.view.table()->selectAll();
    EXPECT_EQ(t.model.musicSelection().size(), 4u);
}

TEST(MusicTable, RightClickOnAnUnselectedRowCopiesOnlyThatRow) {
    View t(plainPlayer(4));
    t.view.show();
    t.model.setMusicSelection({0, 1});
    // The caller owns the menu it gets, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(t.view.contextMenu(t.rowPoint(3)));
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "Copy Out\u2026");
    menu->actions()[0]->trigger();
    // The right click on row 3 drops songs 0 and 1 from the selection, so that the copy takes just
    // the row under the pointer.
    EXPECT_EQ(t.model.musicSelection(), (std::set<std::int64_t>{3}));
    ASSERT_EQ(t.fakes.folders->asked.size(), 1u);
    EXPECT_EQ(t.model.songsToCopy().size(), 1u);
    // Over a selected row the menu takes the whole selection; below the rows there is none.
    t.model.setMusicSelection({0, 1});
    std::unique_ptr<QMenu> both(t.view.contextMenu(t.rowPoint(1)));
    both->actions()[0]->trigger();
    EXPECT_EQ(t.model.musicSelection(), (std::set<std::int64_t>{0, 1}));
    // The view is 500 high and four rows don't fill it, so a point 2 pixels above the lower edge
    // lies under the last row.
    EXPECT_FALSE(t.view.contextMenu(QPoint(5, t.view.table()->viewport()->height() - 2)));
}

// The Menu key opens the menu over the current row, wherever the pointer is.
TEST(MusicTable, MenuKeyActsOnTheCurrentRow) {
    View t(plainPlayer(4));
    t.view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&t.view));
    t.view.table()->setCurrentIndex(t.view.tableModel()->index(2, 0));
    // Making a row current also selects it. Clearing the selection leaves row 2 current but
    // unselected, so its id below can only come from the menu.
    t.model.setMusicSelection({});
    // The event's position is near the top left corner, away from row 2, so a menu that went by
    // the pointer would take the wrong row.
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(1, 1));
    QApplication::sendEvent(t.view.table()->viewport(), &key);
    // sendEvent has returned while the menu is still open, so the menu mustn't block. It is found
    // as the visible one among the view's children.
    QMenu* menu = nullptr;
    for (QMenu* m : t.view.findChildren<QMenu*>())
        if (m->isVisible()) menu = m;
    ASSERT_TRUE(menu);
    menu->actions()[0]->trigger();
    // Triggering an action from code doesn't close its menu.
    menu->close();
    EXPECT_EQ(t.model.musicSelection(), (std::set<std::int64_t>{t.view.tableModel()->idAt(2)}));
}

TEST(MusicTable, SearchThatFindsNothingSaysSo) {
    View t(plainPlayer(3));
    t.view.show();
    EXPECT_TRUE(t.view.searchEmpty()->isHidden());
    t.model.setSearchText("zzz ");
    EXPECT_FALSE(t.view.searchEmpty()->isHidden());
    // The search text is quoted as typed, with its trailing space.
    EXPECT_EQ(t.view.searchEmpty()->title(), "No Results for \u201Czzz \u201D");
    t.model.setSearchText("");
    EXPECT_TRUE(t.view.searchEmpty()->isHidden());
    // An empty player without a search isn't a search that found nothing, so the message stays
    // away.
    View empty(plainPlayer(0));
    EXPECT_TRUE(empty.view.searchEmpty()->isHidden());
}

TEST(MusicTable, DoubleClickShowsTheSongInAHiddenInspector) {
    FakeServices fakes;
    AppModel model{fakes.services()};
    MainWindow window(model);
    window.show();
    model.setMusicPlayer(plainPlayer(3));
    model.setShowingMusic(true);
    // Starts with the inspector hidden and two other songs selected, so the double click has to
    // change both.
    model.setShowInspector(false);
    model.setMusicSelection({0, 1});
    auto* view = window.findChild<MusicView*>();
    ASSERT_TRUE(view);
    QWidget* viewport = view->table()->viewport();
    const QPoint point = view->table()->visualRect(view->tableModel()->index(2, 0)).center();
    // A real double click begins with a single one, which has already selected the row by the time
    // the second arrives. The pair is sent in that order.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, point);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, point);
    EXPECT_TRUE(model.showInspector());
    EXPECT_EQ(model.musicSelection(), (std::set<std::int64_t>{view->tableModel()->idAt(2)}));
    auto* pane = window.findChild<MusicDetailPane*>();
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->showing(), MusicDetailPane::Showing::song);
}

// --- Song details -----------------------------------------------------------------------

TEST(MusicDetails, TheSongGrid) {
    MusicTrack t = song(0, "Third");
    t.path = "iPod_Control/Music/F01/ABCD";
    t.track = 3;
    t.lengthMs = 61'000;
    t.year = 1999;
    t.origin = MusicTrack::Origin::database;
    // The value of the first row with this label, or "(none)" when there is no such row. That
    // differs from "None", the grid's own text for a song without stars.
    auto value = [](const std::vector<std::pair<QString, QString>>& rows, const QString& label) {
        for (const auto& [l, v] : rows)
            if (l == label) return v;
        return QStringLiteral("(none)");
    };
    MusicPlayer withList = ipod(1);
    auto rows = MusicDetailPane::songRows(t, withList);
    // No album artist and no genre: the grid starts at the year.
    ASSERT_FALSE(rows.empty());
    // Rows without a value are left out and not shown empty, so the first one present moves to the
    // top. The same holds for the disc below.
    EXPECT_EQ(rows.front().first, "Year");
    EXPECT_EQ(value(rows, "Track"), "3");
    EXPECT_EQ(value(rows, "Disc"), "(none)");
    EXPECT_EQ(value(rows, "Kind"), "Song") << "no \"(.)\" for a file without an extension";
    EXPECT_EQ(value(rows, "Named from"), "iPod song list");
    // Artist, album, then the track number in two digits and the title. The file has no extension,
    // so the name of the copy gets none.
    EXPECT_EQ(value(rows, "Copies as"), "Band/Record/03 Third");
    EXPECT_EQ(value(rows, "Rating"), "None");
    t.trackCount = 12;
    t.disc = 1;
    t.discCount = 1;
    t.stars = 3;
    // The path now ends in "ABCD.MP3". Both the kind and the name of the copy show the extension
    // in small letters.
    t.path += ".MP3";
    rows = MusicDetailPane::songRows(t, withList);
    EXPECT_EQ(value(rows, "Track"), "3 of 12");
    EXPECT_EQ(value(rows, "Disc"), "1 of 1");
    // Three full stars and two empty ones: the rating is filled up to five.
    EXPECT_EQ(value(rows, "Rating"), "\u2605\u2605\u2605\u2606\u2606");
    EXPECT_EQ(value(rows, "Kind"), "Song (.mp3)");
    EXPECT_EQ(value(rows, "Copies as"), "Band/Record/03 Third.mp3");
    t.stars = 5;
    EXPECT_EQ(value(MusicDetailPane::songRows(t, withList), "Rating"), "\u2605\u2605\u2605\u2605\u2605");
    // Dates in the file table's style, without the time.
    t.lastPlayed = Date(std::chrono::seconds(1000000000));
    t.added = Date(std::chrono::seconds(900000000));
    rows = MusicDetailPane::songRows(t, withList);
    EXPECT_EQ(value(rows, "Last played"), kit::dateText(std::chrono::sys_seconds(std::chrono::seconds(1000000000)), false));
    EXPECT_EQ(value(rows, "Added"), kit::dateText(std::chrono::sys_seconds(std::chrono::seconds(900000000)), false));
    // A plain player has no play counts, whatever the song holds.
    t.plays = 9;
    // The same song, with stars, plays and dates all set, so the rows can be missing only because
    // of the player's kind.
    rows = MusicDetailPane::songRows(t, plainPlayer(1));
    for (const char* label : {"Plays", "Skips", "Rating", "Last played", "Added"})
        EXPECT_EQ(value(rows, label), "(none)") << label;
}

// The song's tile shows what kind of song it is.
TEST(MusicDetails, TheTileShowsTheKind) {
    const std::pair<MusicTrack::Kind, const char*> cases[] = {{MusicTrack::Kind::song, "music.note"},
                                                              {MusicTrack::Kind::podcast, "music.note"},
                                                              {MusicTrack::Kind::video, "film"},
                                                              {MusicTrack::Kind::audiobook, "book"}};
    for (const auto& [kind, symbol] : cases) {
        SCOPED_TRACE(symbol);
        FakeServices fakes;
        AppModel model{fakes.services()};
        // Built before the player is set, so the pane has to follow the model to the selected
        // song.
        MusicDetailPane pane(model);
        MusicPlayer p = plainPlayer(1);
        p.tracks[0].kind = kind;
        model.setMusicPlayer(p);
        model.setMusicSelection({0});
        auto* tile = pane.findChild<QLabel*>("songSymbol");
        ASSERT_TRUE(tile);
        EXPECT_EQ(tile->property("symbol").toString(), symbol);
        EXPECT_TRUE(kit::hasIcon(symbol));
    }
}

// The protected song's note and the report's playlist and play-count lines each have their
// symbol drawn beside the first line of their text, as tall as that line, in its colour.
TEST(MusicSymbols, NotesAndReportLinesHaveTheirSymbols) {
    FakeServices fakes;
    AppModel model{fakes.services()};
    MusicPlayer player = ipod(1);
    player.tracks[0].isProtected = true;
    model.setMusicPlayer(player);
    model.setMusicSelection({0});
    // Built after the selection here, so the pane must take up the model's state as it stands,
    // without a change to tell it.
    MusicDetailPane pane(model);
    pane.resize(380, 600);
    MusicExport::Report report;
    report.folder = "/tmp/Music from X";
    report.playlists = {"Road.m3u8"};
    report.csv = "Play Counts and Ratings.csv";
    MusicSummarySheet sheet(model, report);
    // The window to look in, the start of the line's text and the name of the symbol it should
    // have.
    struct Case {
        QWidget* window;
        const char* text;
        const char* symbol;
    };
    const std::vector<Case> cases = {
        {&pane, "Protected iTunes Store purchase", "lock.fill"},
        {&sheet, "1 playlist saved in its Playlists folder (.m3u8).", "music.note.list"},
        {&sheet, "Plays, skips and ratings are in \u201CPlay Counts and Ratings.csv\u201D.",
         "tablecells"},
    };
    pane.show();
    sheet.show();
    // Visibility and geometry are checked below, and they mean something only once the windows are
    // up and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    // Pictures of both windows are saved only when this variable names a folder. Unset or empty,
    // the test writes nothing.
    if (const QByteArray shots = qgetenv("MORVANE_TEST_SHOTS"); !shots.isEmpty()) {
        const QDir folder(QString::fromLocal8Bit(shots));
        folder.mkpath(QStringLiteral("."));
        pane.grab().save(folder.filePath(QStringLiteral("music-protected-song.png")));
        sheet.grab().save(folder.filePath(QStringLiteral("music-report-lines.png")));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        kit::SymbolLine* line = nullptr;
        for (auto* candidate : c.window->findChildren<kit::SymbolLine*>())
            if (candidate->textLabel()->text().startsWith(QString::fromUtf8(c.text)))
                line = candidate;
        ASSERT_TRUE(line);
        EXPECT_TRUE(kit::hasIcon(c.symbol));
        EXPECT_EQ(line->symbol(), c.symbol);
        QLabel* symbol = line->symbolLabel();
        QLabel* text = line->textLabel();
        // One line of the text's font gives the side of the square symbol, so a longer text that
        // wraps doesn't make it grow.
        const int side = text->fontMetrics().height();
        EXPECT_EQ(symbol->pixmap().size(), QSize(side, side));
        const QColor colour = text->palette().color(QPalette::WindowText);
        // Drawing the icon afresh in the text's colour and comparing the images checks the shape
        // and the colour together.
        EXPECT_EQ(symbol->pixmap().toImage(),
                  kit::icon(c.symbol, colour).pixmap(side, side).toImage());
        // Beside the text, level with its first line.
        EXPECT_TRUE(symbol->isVisible());
        EXPECT_LE(symbol->geometry().right(), text->geometry().left());
        // Two pixels of play are allowed between the tops; more would mean that the symbol isn't
        // level with the first line.
        EXPECT_LE(std::abs(symbol->geometry().top() - text->geometry().top()), 2);
    }
    // The protected note keeps the warning colour.
    EXPECT_EQ(pane.findChild<kit::SymbolLine*>("protectedNote")
                  ->textLabel()
                  ->palette()
                  .color(QPalette::WindowText),
              kit::statusColor(kit::Status::warning, pane.palette()));
}

TEST(MusicDetails, OverviewSeveralAndOneSong) {
    FakeServices fakes;
    AppModel model{fakes.services()};
    // Made with no player set, so it begins with nothing to show and then goes through its states
    // as the model changes.
    MusicDetailPane pane(model);
    EXPECT_EQ(pane.showing(), MusicDetailPane::Showing::nothing);
    MusicPlayer p = ipod(3);
    p.playlists.push_back(MusicPlaylist{1, "Road", {}});
    p.tracks[1].isProtected = true;
    model.setMusicPlayer(p);
    EXPECT_EQ(pane.showing(), MusicDetailPane::Showing::overview);
    const QStringList full = MusicDetailPane::overviewLines(p);
    EXPECT_EQ(full, (QStringList{
                        "Select songs to copy only those, or none to copy every song. Ctrl+A selects all.",
                        "Songs are copied into a new folder, one folder per artist and album, named like \u201C01 "
                        "Song Title.mp3\u201D. Nothing is overwritten.",
                        "Playlists are saved as .m3u8 files beside them; VLC, Rhythmbox and most players open them.",
                        "Plays, skips and ratings go into a spreadsheet (CSV), since song files don\u2019t keep them.",
                        "When you\u2019re done, eject the player in your file manager before unplugging it. If a music "
                        "app offers to sync or restore it, say no: that can erase its songs."}));
    for (const QString& line : full) EXPECT_TRUE(pane.texts().contains(line)) << line.toStdString();
    const QStringList bare = MusicDetailPane::overviewLines(plainPlayer(1));
    EXPECT_EQ(bare, (QStringList{full[0], full[1], full[4]}));

    model.setMusicSelection({0, 2});
    EXPECT_EQ(pane.showing(), MusicDetailPane::Showing::several);
    EXPECT_TRUE(pane.texts().contains("2 songs selected"));
    // It names the copy button as the button reads.
    EXPECT_TRUE(pane.texts().contains("\u201CCopy 2 Songs\u2026\u201D copies the selected songs, with the playlists "
                                      "they\u2019re in."))
        << pane.texts().join(" | ").toStdString();

    model.setMusicSelection({1});
    EXPECT_EQ(pane.showing(), MusicDetailPane::Showing::song);
    EXPECT_TRUE(pane.findChild<kit::SymbolLine*>("protectedNote"));
    // Each grid row is one element for screen readers.
    EXPECT_TRUE(pane.rowNames().contains("Time") == false);
    // A row's name joins its label and value. Song 1 has no length, so there is no row for the
    // time, while zero plays are still told on an iPod.
    EXPECT_TRUE(pane.rowNames().contains("On the player: Music/1.mp3"));
    EXPECT_TRUE(pane.rowNames().contains("Plays: 0"));
    model.setMusicSelection({99}); // no such song: the overview again
    EXPECT_EQ(pane.showing(), MusicDetailPane::Showing::overview);
}

// --- Report -----------------------------------------------------------------------------

std::vector<std::string> entries(int n) {
    std::vector<std::string> out;
    for (int i = 1; i <= n; ++i) out.push_back("Song " + std::to_string(i));
    return out;
}

TEST(MusicReport, TitleMessageAndLines) {
    FakeServices fakes;
    AppModel model{fakes.services()};
    MusicExport::Report report;
    report.folder = "/home/sam/Music from My iPod";
    // The message counts different songs: three copied less one duplicate makes "2 songs".
    report.copied = {{1, "a"}, {2, "b"}, {3, "c"}};
    report.duplicates = {"Twice"};
    report.bytes = 5'000'000;
    MusicSummarySheet done(model, report);
    EXPECT_EQ(done.titleText(), "Songs Copied");
    EXPECT_EQ(done.messageText(), "2 songs (" + kit::byteCount(5'000'000) +
                                      ") copied into \u201CMusic from My iPod\u201D, in a folder for each artist and album.");
    EXPECT_TRUE(done.labelTexts().isEmpty());
    EXPECT_EQ(done.width(), 580);

    // The same report is turned into that of a stopped copy. Its title changes, but what was
    // copied until then is still told.
    report.cancelled = true;
    report.copied = {{1, "a"}};
    report.duplicates.clear();
    report.playlists = {"Road.m3u8", "Gym.m3u8"};
    report.csv = "Play Counts.csv";
    MusicSummarySheet stopped(model, report);
    EXPECT_EQ(stopped.titleText(), "Copy Stopped");
    EXPECT_TRUE(stopped.messageText().startsWith("1 song ("));
    EXPECT_EQ(stopped.labelTexts(), (QStringList{"2 playlists saved in its Playlists folder (.m3u8).",
                                                 "Plays, skips and ratings are in \u201CPlay Counts.csv\u201D."}));

    // At most eight entries are listed. Eight fit as they are; nine give eight lines and "and 1
    // more", so nine lines again.
    EXPECT_EQ(MusicSummarySheet::sectionLines(entries(8)).size(), 8);
    const QStringList nine = MusicSummarySheet::sectionLines(entries(9));
    ASSERT_EQ(nine.size(), 9);
    EXPECT_EQ(nine.last(), "and 1 more");
    EXPECT_EQ(nine[7], "Song 8");
}

TEST(MusicReport, SectionsInOrderAndColour) {
    FakeServices fakes;
    AppModel model{fakes.services()};
    MusicExport::Report report;
    report.folder = "/tmp/Music from X";
    // The fields are filled in the reverse of the order expected below, which shows that the order
    // of the sections is the sheet's own. The counts 9, 3, 1, 2 and 1 differ enough to tell a
    // mix-up.
    report.failures = {"Bad: no room"};
    report.missing = entries(2);
    report.duplicates = entries(1);
    report.protectedCopied = entries(3);
    report.protectedSkipped = entries(9);
    MusicSummarySheet sheet(model, report);
    const QPalette palette = sheet.palette();
    const auto sections = MusicSummarySheet::sections(report, palette);
    std::vector<QString> titles;
    for (const auto& s : sections) titles.push_back(s.title);
    const QString apple = " protected (plays only in Apple\u2019s apps with the original account)";
    EXPECT_EQ(titles, (std::vector<QString>{"Not copied: 9 songs" + apple, "Copied as they are: 3 songs" + apple,
                                            "Not copied again: 1 song identical to one already copied",
                                            "In the iPod\u2019s song list but not on it: 2 songs",
                                            "Couldn\u2019t be copied: 1 song"}));
    // What was left out warns, what merely informs is muted, and only real failures get the
    // failure colour.
    EXPECT_EQ(sections[0].colour, kit::statusColor(kit::Status::warning, palette));
    EXPECT_EQ(sections[1].colour, palette.color(QPalette::PlaceholderText));
    EXPECT_EQ(sections[4].colour, kit::statusColor(kit::Status::failed, palette));
    // Each section is one element for screen readers: title, note and lines.
    ASSERT_EQ(sheet.sectionWidgets().size(), 5);
    const QString first = sheet.sectionWidgets()[0]->accessibleName();
    EXPECT_TRUE(first.startsWith("Not copied: 9 songs"));
    EXPECT_TRUE(first.contains("They\u2019re never unlocked."));
    // Nine skipped songs are one more than a section lists, so the spoken text must end with the
    // remainder too.
    EXPECT_TRUE(first.endsWith("and 1 more"));
}

TEST(MusicReport, ShowInFolderStaysOpenAndReturnCloses) {
    View t(plainPlayer(2));
    t.view.show();
    MusicExport::Report report;
    report.folder = "/tmp/Music from PLAYER";
    // The report goes in before the flag that shows it, so that the sheet has its contents when it
    // opens.
    t.model.setMusicReport(report);
    t.model.setShowMusicReport(true);
    MusicSummarySheet* sheet = t.view.reportSheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    sheet->showButton()->click();
    // The fake revealer only notes the folder, so the path needn't exist.
    EXPECT_EQ(t.fakes.revealer->revealed, std::vector<fs::path>{"/tmp/Music from PLAYER"});
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(t.model.showMusicReport());
    QTest::keyClick(sheet, Qt::Key_Return);
    // Asks the view again instead of using the old pointer, as the sheet may already be deleted,
    // and keeps trying because that can take a turn of the event loop.
    QTRY_VERIFY(!t.view.reportSheet());
    EXPECT_FALSE(t.model.showMusicReport());
}

// Names and report lines come from the player's files; markup in them is shown as typed.
TEST(MusicWindow, NamesAndReportLinesArePlainText) {
    // A QLabel left to itself guesses whether its text is markup, and these names would pass for
    // it. Each of the three windows gets one.
    MusicPlayer p = plainPlayer(1);
    p.name = "<b>Bold</b>";
    p.tracks[0].title = "<i>Song</i>";
    View t(p);
    t.model.setMusicSelection({0});
    MusicDetailPane pane(t.model);
    MusicExport::Report report;
    report.folder = "/tmp/Music from <b>Bold</b>";
    report.failures = {"<i>Song</i>: no room"};
    MusicSummarySheet sheet(t.model, report);
    const std::vector<std::pair<QWidget*, QString>> shown = {
        {&t.view, "<b>Bold</b>"}, {&pane, "<i>Song</i>"}, {&sheet, "<i>Song</i>: no room"}};
    for (const auto& [widget, text] : shown) {
        // Without this a window that doesn't show the text at all would pass, since the loop would
        // have checked nothing.
        bool found = false;
        for (QLabel* label : widget->findChildren<QLabel*>()) {
            if (!label->text().contains(text)) continue;
            found = true;
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << text.toStdString();
        }
        EXPECT_TRUE(found) << text.toStdString();
    }
}

// --- End to end -------------------------------------------------------------------------

std::map<QString, QByteArray> hashes(const QString& root) {
    std::map<QString, QByteArray> out;
    // Takes in hidden files and all subfolders, so a stray file left anywhere under the root shows
    // up in the comparison.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        // Keyed by the path below the root. Two maps of the same folder are equal only if no file
        // was added, removed, renamed or changed between them.
        out[QDir(root).relativeFilePath(path)] = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
    }
    return out;
}

// The sample iPod dropped on the window, copied whole twice through the fake folder panel;
// the second copy waits on a latch that only a timer on the GUI thread opens.
TEST(MusicEndToEnd, SampleIPodDroppedCopiedAndLeftAlone) {
    QTemporaryDir dir;
    const fs::path root = SampleIPod::write(dir.path().toStdString(), "IPOD", "Pocket Jukebox", false, false);
    const QString rootText = QString::fromStdString(root.string());
    // Taken before the window or the model touches the player, to be compared at the very end.
    const auto before = hashes(rootText);
    const fs::path out = fs::path(dir.path().toStdString()) / "Out";
    fs::create_directories(out);

    FakeServices fakes;
    Services services = fakes.services();
    // The latch and the flag are declared before the model, so they outlive it, since the export
    // holds references to them.
    Latch latch;
    // Atomic because the GUI thread sets it while the export, on a thread of its own, reads it.
    std::atomic<bool> hold{false};
    services.exportSongs = [&](const MusicPlayer& p, const std::vector<MusicTrack>& t, const fs::path& into,
                               const MusicExport::Options& o, const MusicExport::Progress& progress,
                               const MusicExport::IsCancelled& isCancelled) {
        // The real export runs with only its way of creating files wrapped. The first copy finds
        // hold false and goes straight through; the second stops at its first new file until the
        // latch opens.
        return MusicExport::run(p, t, into, o, progress, isCancelled, [&](const fs::path& path) {
            if (hold) latch.pass();
            return MusicExport::createExclusive(path);
        });
    };
    AppModel model{services};
    MainWindow window(model);
    window.show();
    EXPECT_TRUE(model.handleDrop({root}));
    // The drop returns before the player has been read, so the test turns the event loop for up to
    // 20 seconds until the music view is chosen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.showingMusic(); }, 20000));
    auto* view = window.findChild<MusicView*>();
    ASSERT_TRUE(view && view->isVisible());
    EXPECT_EQ(view->tableModel()->rowCount(), 17);

    view->copyBar()->button()->click();
    // Answers the question that the click has just asked, and with that the copy starts.
    fakes.folders->answer(out);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->reportSheet() && view->reportSheet()->isVisible(); }, 20000));
    ASSERT_TRUE(model.musicReport());
    // A copy, not a reference, because the second run replaces the model's report and the two are
    // compared.
    const MusicExport::Report first = *model.musicReport();
    EXPECT_EQ(view->reportSheet()->titleText(), "Songs Copied");
    // The first sheet has to be gone before the second copy, or the wait for the next report would
    // be met by this one.
    QTest::keyClick(view->reportSheet(), Qt::Key_Return);
    QTRY_VERIFY(!view->reportSheet());

    // Tags read back by mutagen's tool; playlists open with their header.
    int mp3s = 0;
    for (const auto& [id, relative] : first.copied) {
        const fs::path copy = first.folder / relative;
        if (copy.extension() != ".mp3") continue;
        // Uses the id as a position in tracks, which holds as long as the sample's ids are
        // numbered that way.
        const MusicTrack& track = model.musicPlayer()->tracks[static_cast<std::size_t>(id)];
        QProcess tool;
        tool.start(QStringLiteral("mid3v2"), {QStringLiteral("-l"), QString::fromStdString(copy.string())});
        // Also fails when mid3v2 can't be started, so the machine running this test needs it
        // installed.
        ASSERT_TRUE(tool.waitForFinished(20000));
        const QString listing = QString::fromUtf8(tool.readAllStandardOutput());
        EXPECT_TRUE(listing.contains("TIT2=" + QString::fromStdString(track.title))) << listing.toStdString();
        ++mp3s;
    }
    // Makes sure that the loop didn't skip every file and so check no tags.
    EXPECT_GT(mp3s, 0);
    ASSERT_FALSE(first.playlists.empty());
    for (const std::string& name : first.playlists) {
        std::ifstream playlist(first.folder / "Playlists" / name);
        std::string line;
        std::getline(playlist, line);
        // getline takes off just the line feed, so a carriage return at the end of the header
        // would fail here.
        EXPECT_EQ(line, "#EXTM3U") << name;
    }
    const auto firstCopy = hashes(QString::fromStdString(first.folder.string()));

    // The second copy makes a new folder; the window keeps turning while it waits.
    hold = true;
    view->copyBar()->button()->click();
    fakes.folders->answer(out);
    // The timer fires only when the event loop below runs. If the copy blocked the GUI thread, the
    // latch would never open and the wait couldn't succeed.
    QTimer::singleShot(0, [&] { latch.release(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->reportSheet() && view->reportSheet()->isVisible(); }, 20000));
    ASSERT_TRUE(model.musicReport());
    EXPECT_NE(model.musicReport()->folder, first.folder);
    EXPECT_EQ(model.musicReport()->copied.size(), first.copied.size());
    // Compares the first folder with its state before the second copy into the same place, so a
    // file replaced or added there would be noticed.
    EXPECT_EQ(hashes(QString::fromStdString(first.folder.string())), firstCopy) << "nothing was overwritten";
    EXPECT_EQ(hashes(rootText), before) << "the player is unchanged";
}

} // namespace
} // namespace tamsel
