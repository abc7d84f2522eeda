// The window at the size it starts with (1240 × 780, the preview open): every column of the
// file table in view, the music footer wrapped, the music panel's message in its body and a
// volume's used share visible in its bar. Run offscreen, and under Xvfb with the xcb platform
// (label xvfb), where MORVANE_TEST_SHOTS names a folder for a screenshot of the window.
#include "BrowserSupport.h"
#include "model/AppModel.h"
#include "samples/SampleDisks.h"
#include "samples/SampleIPod.h"
#include "support/FakeServices.h"
#include "support/ModelFixtures.h"
#include "windows/CellCheck.h"
#include "windows/Desktop.h"
#include "windows/MainWindow.h"
#include "windows/browser/BrowserView.h"
#include "windows/music/MusicView.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace tamsel {
namespace {

using testing::FakeServices;
using testing::file;
using testing::folder;
using testing::imageOf;
using testing::SizedVolume;
namespace fs = std::filesystem;

// Does nothing unless the variable is set, so ordinary runs write no files. A picture that cannot
// be saved does not fail the test, since the result is not checked.
void saveShot(QWidget& window, const char* name) {
    const QByteArray folderName = qgetenv("MORVANE_TEST_SHOTS");
    if (folderName.isEmpty()) return;
    QDir().mkpath(QString::fromLocal8Bit(folderName));
    window.grab().save(QDir(QString::fromLocal8Bit(folderName)).filePath(QString::fromLatin1(name)));
}

// The whole main window on fake services. The model takes its services from the fakes and the
// window takes the model, so the members have to stay in this order.
struct Window {
    FakeServices fakes;
    AppModel model{fakes.services()};
    MainWindow window{model};
    Window() {
        window.show();
        // A constructor cannot use the asserting form, which returns from the function, so a
        // window that never appears is recorded as a failure and the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

TEST(DefaultSize, EveryFileColumnIsInViewWithThePreviewOpen) {
    Window t;
    // Both conditions are the point of the test: the starting size with the preview open leaves
    // the table less room than it has with the preview shut. If either default changes, this stops
    // here instead of testing something easier.
    ASSERT_EQ(t.window.size(), QSize(1240, 780));
    ASSERT_TRUE(t.model.showInspector());
    // A name far longer than its column can show. It has to give way itself and not push the other
    // columns out of view.
    const std::string longName = "A file with a very long name that goes on and on past any column width (copy 2)";
    auto volume = std::make_shared<SizedVolume>(
        "Working Disk",
        std::vector<DiskNode>{file("1", longName, 123'456, FinderInfo::make(FourCC("TEXT"), FourCC("MSWD"))),
                              folder("2", "Letters and other writings of the year 1987", {file("3", "Inside")}),
                              file("4", "ReadMe", 1000)},
        VolumeFormat::hfs, 819'200, 400'000);
    t.model.add(imageOf("Working Disk.image", {volume}, DiskImage::Container::diskCopy42), std::nullopt, false,
                std::nullopt);
    auto* browser = t.window.findChild<BrowserView*>();
    ASSERT_TRUE(browser);
    // The count of 3 covers the top level alone; the file inside the folder does not add to it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->isVisible() && browser->table()->model()->rowCount() == 3; }));
    // Waiting layout requests are delivered before anything is measured, so the widths below are
    // those fitted to the current room.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    saveShot(t.window, "default-size-preview.png");

    QHeaderView* heading = browser->table()->header();
    // The viewport is measured and not the table, so a vertical scroll bar does not count as room
    // for columns.
    const int room = browser->table()->viewport()->width();
    ASSERT_GT(room, 0);
    for (int c = 0; c < BrowserModel::columns; ++c) {
        SCOPED_TRACE(BrowserModel::title(c));
        const int left = heading->sectionViewportPosition(c);
        EXPECT_GE(left, 0);
        EXPECT_LE(left + heading->sectionSize(c), room);
        // Being in view is not enough on its own: a column squeezed to almost nothing would pass
        // the two checks above, so its least width is checked as well.
        EXPECT_GE(heading->sectionSize(c), BrowserModel::minimumWidth(c));
    }
    // Wider, the columns get their ideal widths back.
    t.model.setShowInspector(false);
    QCoreApplication::processEvents();
    // The loop stops one short, so the last column is not held to its ideal width.
    for (int c = 0; c + 1 < BrowserModel::columns; ++c)
        EXPECT_EQ(heading->sectionSize(c), BrowserModel::idealWidth(c)) << BrowserModel::title(c);
}

// The cells in view of the named columns that the table draws cut, as "column: text".
std::vector<std::string> cutCells(const QAbstractItemView& view, const QStringList& columns, int* seen = nullptr) {
    std::vector<std::string> cut;
    // The count covers the cells looked at, cut or not. It lets a caller tell "nothing was cut"
    // from "nothing was in view", and it starts from zero on each call so that one variable can be
    // used again.
    if (seen) *seen = 0;
    for (const cells::Cell& cell : cells::visible(view)) {
        if (!columns.contains(cell.column)) continue;
        if (seen) ++*seen;
        // The widths go into the text so that a failure explains itself: a value needing 60 pixels
        // in a cell offering 52 ends in "(60 in 52)".
        if (cell.cut())
            cut.push_back((cell.column + QStringLiteral(": ") + cell.text + QStringLiteral(" (") +
                           QString::number(cell.needed) + QStringLiteral(" in ") + QString::number(cell.available) +
                           QStringLiteral(")"))
                              .toStdString());
    }
    return cut;
}

// The sample disk with its folders open and the sample iPod, with the preview pane shown, at
// the default size and larger, in locales with short and long dates: Size, Type / Creator,
// Modified, Track, Time and Plays show every value in view whole.
TEST(DefaultSize, TheSampleDiskAndIPodShowTheirValuesWhole) {
    // The samples are written once and shared by the cases. The folder is removed when this object
    // goes, so it has to outlive the windows that open files from it.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path folderPath(dir.path().toStdString());
    SampleDisks::write(folderPath / "Samples");
    const fs::path ipod = SampleIPod::write(folderPath, "IPOD", "Pocket Jukebox", false, false);
    struct Case {
        QSize size;
        QLocale locale;
    };
    const Case cases[] = {
        {{1240, 780}, QLocale(QLocale::English, QLocale::UnitedStates)},
        {{1240, 780}, QLocale::c()},
        {{1240, 780}, QLocale(QLocale::German, QLocale::Germany)},
        {{1400, 880}, QLocale(QLocale::English, QLocale::UnitedStates)},
    };
    // Holds the default locale as it was and puts it back on the way out. An assertion that leaves
    // the test early still runs the destructor, so later tests do not inherit the German dates.
    struct KeepLocale {
        QLocale before;
        ~KeepLocale() { QLocale::setDefault(before); }
    } keep;
    for (const Case& c : cases) {
        const std::string name = c.locale.name().toStdString() + " " + std::to_string(c.size.width());
        SCOPED_TRACE(name);
        // The locale is set before the window is built, so the text and the column widths measured
        // from it both follow the case.
        QLocale::setDefault(c.locale);
        {
            Window t;
            t.window.resize(c.size);
            ASSERT_TRUE(t.model.showInspector());
            t.model.open({folderPath / "Samples" / "Sampler.image"});
            // Opening goes on in the background, so the test waits until no image is left in the
            // list of those being opened, for up to a minute.
            ASSERT_TRUE(QTest::qWaitFor([&] { return t.model.openingImages().empty(); }, 60000));
            auto* browser = t.window.findChild<BrowserView*>();
            ASSERT_TRUE(browser);
            ASSERT_TRUE(QTest::qWaitFor([&] { return browser->isVisible() && browser->table()->model()->rowCount() == 3; }));
            browser->table()->expandAll();
            QCoreApplication::processEvents();
            int seen = 0;
            EXPECT_EQ(cutCells(*browser->table(), {"Size", "Type / Creator", "Modified"}, &seen),
                      std::vector<std::string>());
            // The exact number matters. Cells are counted when they are in view, so 3 columns by 8
            // rows, 24 in all, also proves that no row was scrolled out and left unchecked.
            EXPECT_EQ(seen, 3 * 8); // three folders' worth: 3 at the top, 2 and 3 inside
            saveShot(t.window, ("default-size-sampler-" + c.locale.name().toStdString() + "-" +
                                std::to_string(c.size.width()) + ".png")
                                   .c_str());

            ASSERT_TRUE(t.model.handleDrop({ipod}));
            // The drop is accepted at once, but the player is read afterwards, so the songs are
            // waited for separately.
            ASSERT_TRUE(QTest::qWaitFor([&] { return t.model.showingMusic(); }, 20000));
            auto* songs = t.window.findChild<QTableView*>(QStringLiteral("songTable"));
            ASSERT_TRUE(songs && songs->isVisible());
            QCoreApplication::processEvents();
            EXPECT_EQ(cutCells(*songs, {"Track", "Time", "Plays"}, &seen), std::vector<std::string>());
            EXPECT_GE(seen, 3 * 10);
            // The artists and albums get their room before the titles grow: the sample's fit.
            EXPECT_EQ(cutCells(*songs, {"Artist", "Album"}), std::vector<std::string>());
            // The longest time in the sample has hours in it and needs more width than the minutes
            // and seconds of a song. Unless it is in view, the check of the Time column has not
            // met its hardest value.
            bool hour = false;
            for (const cells::Cell& cell : cells::visible(*songs)) hour |= cell.text == QStringLiteral("1:02:03");
            EXPECT_TRUE(hour) << "the audiobook's chapter is in view";
            saveShot(t.window, ("default-size-ipod-" + c.locale.name().toStdString() + "-" +
                                std::to_string(c.size.width()) + ".png")
                                   .c_str());
        }
    }
}

TEST(DefaultSize, TheMusicFooterWrapsRatherThanCutting) {
    Window t;
    MusicPlayer player;
    player.root = "/media/PLAYER";
    player.name = "PLAYER";
    MusicTrack track(1, "Music/1.mp3");
    track.title = "Song";
    track.size = 1000;
    player.tracks.push_back(track);
    // Together the names are too long for one line of the footer. Each id is the number of
    // playlists already in the list, so they run from 0 to 4.
    for (const char* name : {"Road Trip Songs for the Long Drive North", "Gym Mornings and Evenings Mixed",
                             "Chill Sunday Afternoons on the Porch", "Nineties Alternative Favourites", "Rain"})
        player.playlists.push_back(MusicPlaylist{static_cast<std::int64_t>(player.playlists.size()), name, {}});
    t.model.setMusicPlayer(player);
    t.model.setShowingMusic(true);
    auto* view = t.window.findChild<MusicView*>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view && view->isVisible(); }));
    QCoreApplication::processEvents();
    // The label is found by its object name, as the song table is further down, so renaming either
    // in the window means changing it here.
    auto* line = t.window.findChild<QLabel*>(QStringLiteral("musicPlaylistsLine"));
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->text().contains(QStringLiteral("Nineties Alternative Favourites")));
    EXPECT_TRUE(line->wordWrap());
    // All of it fits in the label as laid out, on more than one line.
    const QRect needed = line->fontMetrics().boundingRect(QRect(0, 0, line->width(), 10000), Qt::TextWordWrap,
                                                          line->text());
    EXPECT_LE(needed.height(), line->height());
    // Half as much again as one line is the dividing mark: with a font 16 pixels high the label
    // has to be taller than 24, which a single line is not and two lines are.
    EXPECT_GT(line->height(), line->fontMetrics().height() * 3 / 2);
    EXPECT_LE(line->mapTo(&t.window, QPoint(line->width(), 0)).x(), t.window.width());
    // Every song column is in view too.
    auto* songs = t.window.findChild<QTableView*>(QStringLiteral("songTable"));
    ASSERT_TRUE(songs);
    for (int c = 0; c < songs->model()->columnCount(); ++c) {
        const QHeaderView* top = songs->horizontalHeader();
        EXPECT_GE(top->sectionViewportPosition(c), 0) << c;
        EXPECT_LE(top->sectionViewportPosition(c) + top->sectionSize(c), songs->viewport()->width()) << c;
    }
    saveShot(t.window, "default-size-music.png");
}

TEST(DefaultSize, TheMusicPanelsMessageIsInItsBody) {
    QWidget window;
    window.resize(1240, 780);
    window.show();
    // The window is set before the panel is asked for, because the panel becomes its child, and
    // that is how the test finds it below.
    DesktopServices::setWindow(&window);
    Services services = DesktopServices::make();
    FolderRequest request;
    request.prompt = QStringLiteral("Open");
    request.title = QStringLiteral("Choose your iPod or MP3 player");
    request.message = QStringLiteral("Choose your iPod or MP3 player (it shows up like a USB drive), or a folder "
                                     "copy of one. Nothing on it is changed.");
    // The call returns while the panel is still open, so the test can look inside it. The callback
    // ignores its folder, since the panel is dismissed without a choice.
    services.folders->chooseFolder(request, [](const std::filesystem::path&) {});
    auto* panel = window.findChild<QFileDialog*>();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->windowTitle(), request.title);
    auto* body = panel->findChild<QLabel*>(QStringLiteral("panelMessage"));
    ASSERT_TRUE(body);
    EXPECT_EQ(body->text(), request.message);
    EXPECT_TRUE(body->isVisible());
    EXPECT_TRUE(body->wordWrap());
    panel->reject();
    // The window is a local that is about to be destroyed, so the services must not go on pointing
    // to it.
    DesktopServices::setWindow(nullptr);
}

// Pixels of the bar in its highlight colour: the used share as drawn.
int highlighted(QProgressBar* bar) {
    const QImage image = bar->grab().toImage();
    const QColor fill = bar->palette().color(QPalette::Highlight);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // A pixel counts when its red, green and blue together differ from the highlight by
            // less than 60, which leaves room for smoothed edges and shading. Differences of 12,
            // 10 and 12 make 34 and count; 30, 20 and 10 make 60 and do not.
            const QColor c = image.pixelColor(x, y);
            count += std::abs(c.red() - fill.red()) + std::abs(c.green() - fill.green()) +
                         std::abs(c.blue() - fill.blue()) < 60;
        }
    return count;
}

TEST(DefaultSize, AVolumesUsedShareShowsInItsBarAboveZero) {
    struct Case {
        std::int64_t free;
        bool drawn;
    };
    const std::int64_t capacity = 100'000'000;
    // The second case has a single byte in use. With 10000 steps for 100'000'000 bytes, one step
    // stands for 10'000 of them, so a strictly proportional bar would show nothing. The rule
    // tested is that any use above zero can be seen.
    const Case cases[] = {{capacity, false}, {capacity - 1, true}, {capacity - 300'000, true},
                          {capacity - 2'000'000, true}, {capacity / 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.free);
        VolumeHeader header;
        header.resize(600, 80);
        header.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&header));
        SizedVolume volume("Disk", {}, VolumeFormat::hfs, capacity, c.free);
        auto image = std::make_shared<OpenedImage>();
        image->image = std::make_shared<DiskImage>(imageOf("Disk.image", std::vector<DiskNode>{}));
        header.present(volume, *image, DiskNode::Totals{});
        // The bar is there even when nothing is used, so the count of zero below comes from an
        // empty bar and not from a hidden one.
        ASSERT_TRUE(header.bar()->isVisible());
        // Sixteen pixels, as in a patch of 4 by 4, is the least that counts as visible. An unused
        // volume must not have a single one.
        if (c.drawn) EXPECT_GE(highlighted(header.bar()), 4 * 4);
        else EXPECT_EQ(highlighted(header.bar()), 0);
    }
}

} // namespace
} // namespace tamsel
