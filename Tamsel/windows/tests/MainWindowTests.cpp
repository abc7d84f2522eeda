// The main window: what it shows over the model's states, its toolbar and its drops.
#include "model/AppModel.h"
#include "support/FakeServices.h"
#include "support/ModelFixtures.h"
#include "windows/Desktop.h"
#include "windows/Kit.h"
#include "windows/MainWindow.h"

#include <QAction>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QRegularExpression>
#include <QSettings>
#include <QFileDialog>
#include <QSplitter>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tamsel {
namespace {

namespace fs = std::filesystem;
using testing::FakeServices;
using testing::file;
using testing::folder;
using testing::imageOf;

// A main window over a model of its own with fake services. The order of the members matters: the
// model is built from the fakes, and the window from the model with a callback that writes to
// drops. They are destroyed in the reverse order. The callback holds this, so a Window must stay
// where it was made.
struct Window {
    FakeServices fakes;
    AppModel model{fakes.services()};
    // One entry for each call of the callback. A call without files adds an empty entry and no
    // call adds none, which the drop tests tell apart.
    std::vector<std::vector<fs::path>> drops;
    MainWindow window{model, [this](const std::vector<fs::path>& urls) {
                          drops.push_back(urls);
                          return !urls.empty();
                      }};

    // The page on top of the detail stack, by its object name, so tests can compare it with the
    // names in kit.
    QString page() const {
        return window.findChild<QStackedWidget*>(kit::names::detail)->currentWidget()->objectName();
    }
    QAction* action(const char* name) const { return window.findChild<QAction*>(name); }
};

TEST(MainWindow, StartsOnTheWelcomePanel) {
    Window t;
    EXPECT_EQ(t.window.size(), QSize(1240, 780));
    EXPECT_EQ(t.page(), kit::names::welcome);
    EXPECT_EQ(t.window.windowTitle(), QStringLiteral("Morvane"));
    EXPECT_EQ(t.window.subtitle(), QString());
    EXPECT_FALSE(t.action(kit::names::convertAction)->isEnabled());
    EXPECT_FALSE(t.action(kit::names::extractAction)->isEnabled());
    EXPECT_TRUE(t.action(kit::names::openAction)->isEnabled());
    EXPECT_TRUE(t.action(kit::names::previewAction)->isEnabled());
    // The tooltip says what a click would do, so "Hide" means the preview is showing at the start.
    EXPECT_EQ(t.action(kit::names::previewAction)->toolTip(), QStringLiteral("Hide the preview"));
    EXPECT_EQ(t.window.findChild<QLineEdit*>(kit::names::searchField)->placeholderText(),
              QStringLiteral("Search this disk"));
    EXPECT_TRUE(t.model.images().empty());
    EXPECT_TRUE(t.model.openingImages().empty());
}

TEST(MainWindow, TitleSubtitleAndDetailFollowEveryContainer) {
    using C = DiskImage::Container;
    struct Case {
        C container;
        const char* title;
    };
    const Case cases[] = {{C::diskCopy42, "DiskCopy 4.2"},
                          {C::udif, "UDIF disk image (.dmg)"},
                          {C::ndif, "Disk Copy 6 image (NDIF)"},
                          {C::raw, "Raw disk image"},
                          {C::macBinary, "MacBinary file"},
                          {C::binHex, "BinHex file"},
                          {C::files, "Classic Mac files"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // A new window for each case, so a title left over from the case before cannot satisfy the
        // checks.
        Window t;
        auto volume = std::make_shared<testing::FakeVolume>("Vol", std::vector<DiskNode>{file("f", "Letter", 10)});
        t.model.add(imageOf("Disk.img", {volume}, c.container), fs::path("/x/Disk.img"), false, std::nullopt);
        // For the first case this is "Disk.img · DiskCopy 4.2", and the whole window title is "Vol
        // — Disk.img · DiskCopy 4.2".
        const QString subtitle = QStringLiteral("Disk.img \u00B7 ") + QString::fromUtf8(c.title);
        EXPECT_EQ(t.window.title(), QStringLiteral("Vol"));
        EXPECT_EQ(t.window.subtitle(), subtitle);
        EXPECT_EQ(t.window.windowTitle(), QStringLiteral("Vol \u2014 ") + subtitle);
        EXPECT_EQ(t.page(), kit::names::browser);

        // The same image holding one detected document shows the document's front.
        Window d;
        // The reference names a node inside the volume together with the volume that holds it.
        // Taking the first child is valid because the volume was built with one file.
        LooseDocument document{NodeRef(volume, &volume->root().children->front()), "MacWrite",
                               {OutputFormat::docx}};
        // Added without a path, yet the subtitle is expected to be the same: the name in it comes
        // from the image.
        d.model.add(imageOf("Disk.img", {volume}, c.container), std::nullopt, false, document);
        EXPECT_EQ(d.page(), kit::names::documentFront);
        EXPECT_EQ(d.window.subtitle(), subtitle);
    }
}

TEST(MainWindow, MusicTakesTheDetailAndTheTitle) {
    struct Case {
        MusicPlayer::Kind kind;
        const char* subtitle;
    };
    // An iPod with and without its database must read the same; only the plain player has another
    // subtitle.
    for (const Case& c : {Case{MusicPlayer::Player{}, "Music player"}, Case{MusicPlayer::IPod{"iTunesDB"}, "iPod"},
                          Case{MusicPlayer::IPodWithoutDatabase{}, "iPod"}}) {
        Window t;
        MusicPlayer player;
        player.name = "Sam's iPod";
        player.kind = c.kind;
        t.model.setMusicPlayer(player);
        // The page needs both the player and this flag. The end of the test sets the flag without
        // a player and gets the browser.
        t.model.setShowingMusic(true);
        EXPECT_EQ(t.page(), kit::names::musicView);
        EXPECT_EQ(t.window.windowTitle(), QStringLiteral("Sam's iPod \u2014 ") + QString::fromUtf8(c.subtitle));
        EXPECT_EQ(t.window.findChild<QLineEdit*>(kit::names::searchField)->placeholderText(),
                  QStringLiteral("Search songs, artists, albums"));
    }
    // Showing music without a player falls through to the volume, with Convert still off.
    Window t;
    t.model.add(imageOf("Disk.img", {file("f", "Letter", 10)}), std::nullopt, false, std::nullopt);
    t.model.setShowingMusic(true);
    EXPECT_EQ(t.page(), kit::names::browser);
    EXPECT_FALSE(t.action(kit::names::convertAction)->isEnabled());
}

TEST(MainWindow, ConvertAndExtractNeedAVolumeNoJobAndNoMusic) {
    Window t;
    t.model.add(imageOf("Disk.img", {file("f", "Letter", 10)}), std::nullopt, false, std::nullopt);
    // Checks on every use that the two actions agree, so the one value returned stands for both.
    auto enabled = [&] {
        bool convert = t.action(kit::names::convertAction)->isEnabled();
        EXPECT_EQ(convert, t.action(kit::names::extractAction)->isEnabled());
        return convert;
    };
    EXPECT_TRUE(enabled());
    t.model.setJob(Job{QStringLiteral("Extracting"), 0, 3});
    EXPECT_FALSE(enabled());
    t.model.setJob(std::nullopt);
    EXPECT_TRUE(enabled());
    t.model.setShowingMusic(true);
    EXPECT_FALSE(enabled());
    // Music is switched off before the volume is closed, so that the missing volume alone turns
    // the actions off below.
    t.model.setShowingMusic(false);
    t.model.closeCurrent();
    EXPECT_FALSE(enabled());
    EXPECT_EQ(t.page(), kit::names::welcome);
}

TEST(MainWindow, ThePreviewButtonAndADragShutTheInspector) {
    Window t;
    t.window.show();
    // The drag below uses the splitter's real geometry, so the window has to be on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&t.window));
    QAction* preview = t.action(kit::names::previewAction);
    preview->trigger();
    EXPECT_FALSE(t.model.showInspector());
    EXPECT_EQ(preview->toolTip(), QStringLiteral("Show the preview"));
    // Opened again, so that the closed state checked at the end comes from the drag and not from
    // the button.
    preview->trigger();
    EXPECT_TRUE(t.model.showInspector());
    auto* splitter = t.window.findChild<QSplitter*>(kit::names::splitter);
    // Handle 0 of a splitter is never visible, so handle 2 is the one between the second and the
    // third pane.
    QWidget* handle = splitter->handle(2);
    const QPoint start = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    // A splitter handle moves only while the event says that the left button is held, so the move
    // is built by hand with it. The 2000 pixels go well past the right edge of a window that
    // starts 1240 wide, which leaves the last pane no room.
    QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(2000, 0)),
                     handle->mapToGlobal(QPointF(start + QPoint(2000, 0))), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(2000, 0));
    EXPECT_FALSE(t.model.showInspector());
}

TEST(MainWindow, CtrlFGoesToTheSearchField) {
    Window t;
    t.window.show();
    // Active and not merely exposed: keyboard focus and shortcuts belong to the active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&t.window));
    // The key goes to the window and not to the field, so only the shortcut can have moved the
    // focus.
    QTest::keyClick(&t.window, Qt::Key_F, Qt::ControlModifier);
    auto* search = t.window.findChild<QLineEdit*>(kit::names::searchField);
    EXPECT_TRUE(search->hasFocus());
    QTest::keyClicks(search, "abc");
    EXPECT_EQ(t.model.searchText(), QStringLiteral("abc"));
}

TEST(MainWindow, TheOpenPanelOffersTheKnownKindsAndAllFiles) {
    const QStringList filters = acceptedNameFilters();
    ASSERT_FALSE(filters.isEmpty());
    EXPECT_EQ(filters.back(), QStringLiteral("All files (*)"));
    EXPECT_TRUE(std::any_of(filters.begin(), filters.end(), [](const QString& f) { return f.contains("*.iso"); }));
    const QStringList types = acceptedMimeTypes();
    EXPECT_TRUE(types.contains(QStringLiteral("application/x-macbinary")));
    // Kinds this system doesn't know (Toast images here) are left out rather than guessed.
    EXPECT_FALSE(types.contains(QStringLiteral("application/x-roxio-toast")));

    Window t;
    // The panel follows the model's flag, and the flag must follow the panel back when it is
    // dismissed.
    t.model.setShowImporter(true);
    ASSERT_TRUE(t.window.openPanel());
    EXPECT_EQ(t.window.openPanel()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(t.window.openPanel()->fileMode(), QFileDialog::ExistingFiles);
    t.window.openPanel()->reject();
    EXPECT_FALSE(t.model.showImporter());
}

// The patterns of a name filter such as "MacPaint picture (*.pntg *.mac)".
QStringList patternsOf(const QString& filter) {
    // The last parenthesis is the one before the patterns, even if the kind's name has one too. In
    // the example above it is at 17 of 31 characters, so the 12 after it are taken, without the
    // closing one, and split into *.pntg and *.mac.
    const qsizetype open = filter.lastIndexOf(QLatin1Char('('));
    return filter.mid(open + 1, filter.size() - open - 2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

TEST(MainWindow, TheOpenPanelsFirstFilterHoldsEveryKindsNames) {
    const QStringList filters = acceptedNameFilters();
    // Also makes sure that there are filters between the first and the last for the loop below to
    // check.
    ASSERT_GE(filters.size(), 8);
    EXPECT_TRUE(filters.front().startsWith(QStringLiteral("Everything Morvane opens (")));
    QStringList every = patternsOf(filters.front());
    for (const char* name : {"*.image", "*.dsk", "*.img", "*.dmg", "*.smi", "*.toast", "*.iso", "*.hda", "*.bin",
                             "*.hqx", "*.pntg", "*.pict", "*.wpd", "*.mw"})
        EXPECT_TRUE(every.contains(QLatin1String(name))) << name;
    // Leaves out the first filter, which is the joined list itself, and the last, which is "All
    // files". With 8 filters these are numbers 1 to 6.
    for (const QString& filter : filters.mid(1, filters.size() - 2)) {
        const QStringList patterns = patternsOf(filter);
        EXPECT_FALSE(patterns.isEmpty()) << filter.toStdString();
        for (const QString& pattern : patterns) {
            EXPECT_TRUE(every.contains(pattern)) << pattern.toStdString();
            // Names people use: no invented ones such as *.raw-disk-image.
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\*\\.[a-z0-9]{1,10}$")).match(pattern).hasMatch())
                << pattern.toStdString();
        }
    }
    // removeDuplicates returns how many entries it removed, so 0 means that a pattern shared by
    // two kinds is listed once.
    EXPECT_EQ(every.removeDuplicates(), 0);
}

TEST(MainWindow, TheOpenPanelStartsAtHomeThenInTheFolderLastUsed) {
    QTemporaryDir config;
    // Keeps the test away from the user's own settings. It has to come first, since QSettings
    // objects that already exist keep their old path.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    QSettings().remove(QStringLiteral("openPanel"));
    QTemporaryDir disks(QDir::currentPath() + QStringLiteral("/disks-XXXXXX"));
    const QString chosen = disks.filePath(QStringLiteral("Floppy.image"));
    // The panel takes existing files only, so an empty one is made. The temporary QFile closes it
    // at the end of the statement.
    QFile(chosen).open(QIODevice::WriteOnly);
    {
        // The block ends this window before the next one is made, so the folder has to come from
        // the settings.
        Window t;
        t.model.setShowImporter(true);
        QFileDialog* panel = t.window.openPanel();
        ASSERT_TRUE(panel);
        // Canonical paths are compared so that a symbolic link in either one makes no difference.
        EXPECT_EQ(QDir(panel->directory()).canonicalPath(), QDir::home().canonicalPath());
        EXPECT_EQ(panel->selectedNameFilter(), acceptedNameFilters().front());
        panel->selectFile(chosen);
        // Stands for pressing Open. The method is protected in QFileDialog, so it is called by
        // name.
        QMetaObject::invokeMethod(panel, "accept");
    }
    // A later run, with the settings read afresh.
    for (int run = 0; run < 2; ++run) {
        Window t;
        t.model.setShowImporter(true);
        ASSERT_TRUE(t.window.openPanel());
        EXPECT_EQ(QDir(t.window.openPanel()->directory()).canonicalPath(), QDir(disks.path()).canonicalPath());
        t.window.openPanel()->reject();
    }
    // A folder that is gone: home again.
    const QString path = disks.path();
    disks.remove();
    ASSERT_FALSE(QFileInfo::exists(path));
    Window t;
    t.model.setShowImporter(true);
    ASSERT_TRUE(t.window.openPanel());
    EXPECT_EQ(QDir(t.window.openPanel()->directory()).canonicalPath(), QDir::home().canonicalPath());
}

// Drops as the window receives them.
void drop(QWidget* target, QMimeData* data) {
    // Qt gives a drop to the widget that accepted the drag when it entered, so the enter event has
    // to come first. Both events only borrow the data, and the caller deletes it afterwards.
    QDragEnterEvent enter(target->rect().center(), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent event(QPointF(target->rect().center()), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

TEST(MainWindow, OddDropsMakeOneCallWithTheLocalFilesOnly) {
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/drops-XXXXXX"));
    const QString fifo = dir.filePath(QStringLiteral("pipe"));
    // Opening a pipe for reading waits until somebody writes to it. The drop has to pass its path
    // on like that of any other file.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    // Nothing creates a.img or the 2,000 files below: a dropped path is handed on without asking
    // whether it exists.
    const QUrl local = QUrl::fromLocalFile(dir.filePath(QStringLiteral("a.img")));
    const QUrl folderUrl = QUrl::fromLocalFile(dir.path());
    const QUrl web(QStringLiteral("https://example.org/disk.img"));
    QList<QUrl> many;
    for (int i = 0; i < 2000; ++i) many.push_back(QUrl::fromLocalFile(dir.filePath(QString::number(i))));

    struct Case {
        const char* name;
        std::optional<QList<QUrl>> urls; // none: plain text only
        int calls;
        std::size_t files;
    };
    // Addresses that are not local files are left out, but the call is still made: a file and a
    // web address give one call with one path, a web address alone gives one call with none. Plain
    // text gives no call, while an empty list of addresses does.
    const std::vector<Case> cases = {
        {"text", std::nullopt, 0, 0},
        {"web address", QList<QUrl>{web}, 1, 0},
        {"local and remote", QList<QUrl>{local, web}, 1, 1},
        {"pipe", QList<QUrl>{QUrl::fromLocalFile(fifo)}, 1, 1},
        {"folder and files", QList<QUrl>{folderUrl, local, QUrl::fromLocalFile(fifo)}, 1, 3},
        {"2,000 files", many, 1, 2000},
        {"an empty list", QList<QUrl>{}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window t;
        auto* data = new QMimeData;
        if (c.urls) data->setUrls(*c.urls);
        else data->setText(QStringLiteral("just text"));
        drop(&t.window, data);
        delete data;
        // Stops the test here on a wrong count, so that front() below is not used on an empty
        // list.
        ASSERT_EQ(static_cast<int>(t.drops.size()), c.calls);
        if (c.calls) EXPECT_EQ(t.drops.front().size(), c.files);
        for (const auto& call : t.drops)
            for (const fs::path& p : call) EXPECT_TRUE(p.is_absolute()) << p;
    }
}

TEST(MainWindow, TheDropZoneSendsFoldersWhereTheWindowDoes) {
    Window t;
    QWidget* zone = t.window.findChild<QWidget*>(kit::names::dropZone);
    ASSERT_TRUE(zone);
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/zone-XXXXXX"));
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(dir.path()), QUrl::fromLocalFile(dir.filePath("a.img"))});
    // Sent to the zone inside the window, in the zone's own coordinates, and not to the window.
    drop(zone, data);
    delete data;
    // Exactly one call: a drop handled by both the zone and the window would make two.
    ASSERT_EQ(t.drops.size(), 1u);
    EXPECT_EQ(t.drops.front().size(), 2u);
}

TEST(MainWindow, TheRealDropRoadOpensFilesAndNotFolders) {
    FakeServices fakes;
    AppModel model{fakes.services()};
    // Made without a callback, so the window's own way of opening drops runs and not the recording
    // one.
    MainWindow window(model);
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/real-XXXXXX"));
    auto* data = new QMimeData;
    // missing.img is never created, so opening it has to end in a problem.
    data->setUrls({QUrl::fromLocalFile(dir.path()), QUrl::fromLocalFile(dir.filePath("missing.img"))});
    drop(window.findChild<QWidget*>(kit::names::dropZone), data);
    delete data;
    // The folder is read as a music player, the file as an image.
    ASSERT_EQ(model.openingImages().size(), 2u);
    // The openings are listed in the order of the drop, already before the event loop has run
    // again.
    EXPECT_EQ(model.openingImages()[0].name, QDir(dir.path()).dirName());
    EXPECT_EQ(model.openingImages()[1].name, QStringLiteral("missing.img"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.openingImages().empty(); }, 20000));
    ASSERT_EQ(model.problems().size(), 2u) << "the folder was not opened as an image";
    QStringList titles;
    for (const Problem& problem : model.problems()) titles << problem.title;
    // The folder is empty, so reading it as a player finds no songs. The title is looked for
    // anywhere in the list, so the order in which the two problems arrive does not matter.
    EXPECT_TRUE(titles.contains(QStringLiteral("No Songs Found"))) << titles.join(QStringLiteral(" | ")).toStdString();
}

} // namespace
} // namespace tamsel
