// The welcome panel, the shared kit and the hand-over between two launches.
#include "SingleInstance.h"
#include "model/AppModel.h"
#include "samples/SampleDisks.h"
#include "support/FakeServices.h"
#include "windows/Desktop.h"
#include "windows/Kit.h"
#include "windows/WelcomeView.h"

#include <QCoreApplication>
#include <QAccessible>
#include <QFileDialog>
#include <QtEndian>
#include <QLocalSocket>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace tamsel {
namespace {

namespace fs = std::filesystem;
using testing::FakeServices;

// Covers the welcome panel, the kit's colours, icons and number formats, the desktop's file
// panels, and the messages by which a second launch passes its paths to the first. The Welcome
// fixture ties a WelcomeView to an AppModel, so most button presses are judged by what they change
// in the model. The launch tests let SingleInstance objects in one process meet at a socket path
// in a temporary directory, which means the event loop must run before the receiver's signals can
// be counted. The message reader is also tested directly on byte arrays, without a socket.
struct Welcome {
    FakeServices fakes;
    AppModel model{fakes.services()};
    // Dropped paths go straight to the model. The lambda holds this, so it is valid just as long
    // as the fixture stays where it was built.
    WelcomeView view{model, [this](const std::vector<fs::path>& urls) { return model.handleDrop(urls); }};
    QPushButton* button(const char* name) const { return view.findChild<QPushButton*>(name); }
};

TEST(Welcome, SaysWhatMorvaneIsForInLinuxWords) {
    Welcome t;
    QStringList texts;
    // findChildren() searches the whole tree, so the texts are found however deeply the labels are
    // nested.
    for (QLabel* label : t.view.findChildren<QLabel*>()) texts.push_back(label->text());
    EXPECT_TRUE(texts.contains(QStringLiteral("Open an Old Mac Disk")));
    EXPECT_TRUE(texts.contains(QStringLiteral(
        "Browse floppy, hard disk and CD images that your computer can\u2019t read anymore, and turn the old "
        "documents and pictures inside into files that open today.")));
    EXPECT_EQ(t.button(kit::names::sampleButton)->toolTip(),
              QStringLiteral("Open a made-up 1990s floppy that comes with Morvane"));
}

TEST(Welcome, TwoButtonsWaitWhileImagesOpen) {
    Welcome t;
    t.model.appendOpeningImage({QUuid::createUuid(), QStringLiteral("a")});
    EXPECT_TRUE(t.button(kit::names::openImageButton)->isEnabled());
    EXPECT_FALSE(t.button(kit::names::sampleButton)->isEnabled());
    EXPECT_FALSE(t.button(kit::names::musicButton)->isEnabled());
    // Nothing is called on the view here: it has to notice by itself that the model's list is
    // empty and enable both buttons again.
    t.model.setOpeningImages({});
    EXPECT_TRUE(t.button(kit::names::sampleButton)->isEnabled());
    EXPECT_TRUE(t.button(kit::names::musicButton)->isEnabled());
}

TEST(Welcome, TryASampleDiskOpensTheSamplerOnly) {
    // Declared before the fixture, so the directory is removed after the model that reads from it
    // is gone.
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/samples-XXXXXX"));
    SampleDisks::write(dir.filePath(QStringLiteral("Samples")).toStdString());
    Welcome t;
    t.fakes.samples->path = dir.filePath(QStringLiteral("Samples")).toStdString();
    t.button(kit::names::sampleButton)->click();
    // The click merely starts the opening. The image stands in openingImages() at once and appears
    // in images() after it has been read, for which the wait below allows up to 20 seconds.
    ASSERT_EQ(t.model.openingImages().size(), 1u);
    EXPECT_EQ(t.model.openingImages().front().name, QStringLiteral("Sampler.image"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return t.model.openingImages().empty(); }, 20000));
    ASSERT_EQ(t.model.images().size(), 1u);
    EXPECT_EQ(t.model.images().front().image->volumes().front()->name(), "Sampler");
    EXPECT_TRUE(t.model.problems().empty());
}

TEST(Welcome, EachGridRowIsOneAccessibleElement) {
    Welcome t;
    const QList<FormatRow*> rows = t.view.findChildren<FormatRow*>();
    ASSERT_EQ(rows.size(), 4);
    QStringList labels;
    for (FormatRow* row : rows) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(row);
        ASSERT_TRUE(a);
        // Without children, a screen reader takes the row as one element instead of stepping
        // through its labels.
        EXPECT_EQ(a->childCount(), 0);
        // Keeps the part before the first colon, so a name of the form "Images: …" gives "Images".
        labels.push_back(a->text(QAccessible::Name).section(QLatin1Char(':'), 0, 0));
    }
    EXPECT_EQ(labels, (QStringList{"Images", "Disks", "Converts", "Music"}));
    EXPECT_TRUE(rows[0]->accessibleName().contains(QStringLiteral("BinHex (.hqx)")));
}

TEST(Welcome, TabAndSpaceWorkTheButtons) {
    Welcome t;
    t.view.show();
    // Keyboard focus needs an active window; without this wait the Tab presses could go nowhere.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&t.view));
    QPushButton* open = t.button(kit::names::openImageButton);
    open->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), t.button(kit::names::sampleButton));
    QTest::keyClick(&t.view, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), t.button(kit::names::musicButton));
    // A spy counts signals sent after it is made, so it has to exist before the key press. The
    // music button is checked by this signal, the open button by the model's flag.
    QSignalSpy music(&t.view, &WelcomeView::musicRequested);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(music.count(), 1);
    open->setFocus();
    QTest::keyClick(open, Qt::Key_Space);
    EXPECT_TRUE(t.model.showImporter());
}

// --- Kit --------------------------------------------------------------------------------------

TEST(Kit, ADarkPaletteGetsLighterStatusColours) {
    // Just the Window colour is set, so it is the one difference between the two palettes that
    // statusColor() can go by.
    QPalette light;
    light.setColor(QPalette::Window, QColor(240, 240, 240));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    for (kit::Status status : {kit::Status::done, kit::Status::failed, kit::Status::warning}) {
        const QColor onLight = kit::statusColor(status, light);
        const QColor onDark = kit::statusColor(status, dark);
        EXPECT_NE(onLight, onDark);
        // Being different is not enough: on a dark background the colour must be the lighter one
        // to stay readable.
        EXPECT_GT(onDark.lightness(), onLight.lightness());
    }
}

TEST(Kit, IconsAreDrawnAtTheScaleAsked) {
    for (const char* name : {"open", "convert", "extract", "sidebar", "archivebox", "disk", "ipod", "document"}) {
        SCOPED_TRACE(name);
        const QIcon icon = kit::icon(QString::fromUtf8(name), QColor(Qt::red));
        const QPixmap one = icon.pixmap(QSize(16, 16), 1.0);
        // The size is in device-independent pixels: 16 at scale 2.0 makes 32 real pixels a side,
        // and the pixmap's ratio of 2.0 lets it still cover 16 on the screen.
        const QPixmap two = icon.pixmap(QSize(16, 16), 2.0);
        EXPECT_EQ(one.size(), QSize(16, 16));
        EXPECT_EQ(two.size(), QSize(32, 32));
        EXPECT_EQ(two.devicePixelRatio(), 2.0);
        // Drawn afresh, not blown up: the double-size picture has edges a scaled copy lacks.
        const QImage scaled = one.toImage().scaled(32, 32);
        // Both pictures are brought to one pixel format first, since a difference in format alone
        // could make them unequal.
        EXPECT_NE(two.toImage().convertToFormat(QImage::Format_ARGB32), scaled.convertToFormat(QImage::Format_ARGB32));
        // Tinted: every painted pixel is red.
        const QImage image = two.toImage();
        int painted = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Fully transparent pixels show no colour and are passed over. Half-transparent
                // edge pixels do count, and must be as free of green and blue as the rest.
                if (c.alpha() == 0) continue;
                ++painted;
                EXPECT_EQ(c.green(), 0);
                EXPECT_EQ(c.blue(), 0);
            }
        // A blank picture would pass the colour checks, as the loop would find no pixel to test,
        // so a minimum number of painted ones is required.
        EXPECT_GT(painted, 20);
    }
    EXPECT_TRUE(kit::icon(QStringLiteral("no such symbol")).isNull());
}

TEST(Kit, FormattersUseTheLocale) {
    // The locale is fixed, so the separators do not depend on the machine that runs the test.
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(kit::number(1234567, us), QStringLiteral("1,234,567"));
    // The units are decimal: 819,200 / 1,000 is 819.2, where steps of 1,024 would give 800.
    EXPECT_EQ(kit::byteCount(819200, us), QStringLiteral("819.2 kB"));
}

// A count agrees with its noun: one byte is never "1 bytes".
TEST(Kit, ByteCountsAgreeWithTheirNoun) {
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(kit::byteCount(1, us), QStringLiteral("1 byte"));
    EXPECT_EQ(kit::byteCount(0, us), QStringLiteral("0 bytes"));
    EXPECT_EQ(kit::byteCount(2, us), QStringLiteral("2 bytes"));
    EXPECT_EQ(kit::byteCount(999, us), QStringLiteral("999 bytes"));
}

// --- Single instance --------------------------------------------------------------------------

TEST(SingleInstance, ASecondLaunchHandsItsFilesToTheFirst) {
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/instance-XXXXXX"));
    const QString path = dir.filePath(QStringLiteral("s"));
    SingleInstance first(path);
    ASSERT_TRUE(first.listen());
    // None of the masked bits may be set on the socket's file, so other users can neither read nor
    // write it and the group cannot read it.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup), 0);
    QSignalSpy files(&first, &SingleInstance::filesReceived);
    QSignalSpy raises(&first, &SingleInstance::raiseRequested);

    // Junk first: a length past the cap, then text that is no path; neither is taken.
    for (const QByteArray& junk : {QByteArray("hello world, this is junk"),
                                   singleInstanceMessage({"relative/path"}),
                                   QByteArray::fromHex("0000000aff")}) {
        // The first four bytes are taken as a length, so the "hell" of "hello" stands for
        // 0x68656C6C, about 1.75 billion. The last message announces ten bytes and sends one, so
        // it never becomes whole.
        QLocalSocket socket;
        socket.connectToServer(path);
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.write(junk);
        socket.flush();
        // Runs the event loop so that the first instance can deal with the message, and goes on
        // early if it hangs up. The result is not checked, because an unfinished message need not
        // be dropped within 300 ms.
        QTest::qWaitFor([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 300);
    }
    EXPECT_EQ(files.count(), 0);

    // The second launch runs the client while the first serves, as two processes would.
    bool handed = false;
    // The zero timer fires once the wait below turns the event loop. The lambda uses path and
    // handed by reference, so both must outlive it.
    QTimer::singleShot(0, [&] {
        SingleInstance second(path);
        handed = second.handOff({"/data/One.image", "/data/Two words.dsk"}, 100);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return files.count() > 0; }, 20000));
    QCoreApplication::processEvents(); // deliver what the workers posted; nothing more may come
    // Both paths arrive in one signal and in the order given, and the name with a space in it is
    // not split.
    ASSERT_EQ(files.count(), 1);
    EXPECT_EQ(files.front().front().value<std::vector<fs::path>>(),
              (std::vector<fs::path>{"/data/One.image", "/data/Two words.dsk"}));
    // A hand-over with files is reported as files alone, not as a request to raise the window as
    // well.
    EXPECT_EQ(raises.count(), 0);
    (void)handed;
}

TEST(SingleInstance, OnlyWholeMessagesOfAbsolutePathsAreTaken) {
    const QByteArray two = singleInstanceMessage({"/a b/c", "/\u00e9t\u00e9.dsk"});
    // A message begins with its length in four bytes, the highest first. This one claims one byte
    // more than maxMessage and is followed by 16.
    QByteArray overCap(4, '\0');
    qToBigEndian<quint32>(SingleInstance::maxMessage + 1, overCap.data());
    overCap.append(QByteArray(16, '/'));
    struct Case {
        const char* name;
        QByteArray message;
        // nullopt means the message is refused. An empty list is something else: a valid message
        // without files, which asks for a raise.
        std::optional<std::vector<fs::path>> files;
    };
    // A message is taken whole or not at all. One byte too few or too many spoils it, and in "an
    // empty path" the good "/a" is lost along with the bad entry.
    const std::vector<Case> cases = {
        {"two files", two, std::vector<fs::path>{"/a b/c", "/\u00e9t\u00e9.dsk"}},
        {"a raise", singleInstanceMessage({}), std::vector<fs::path>{}},
        {"cut short", two.left(two.size() - 1), std::nullopt},
        {"trailing bytes", two + "x", std::nullopt},
        {"over the cap", overCap, std::nullopt},
        {"relative", singleInstanceMessage({"a/b"}), std::nullopt},
        {"not UTF-8", singleInstanceMessage({"/\xff"}), std::nullopt},
        {"an empty path", singleInstanceMessage({"/a", ""}), std::nullopt},
        {"three bytes", QByteArray("abc"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readSingleInstanceMessage(c.message), c.files);
    }
}

TEST(Desktop, PanelsAreSheetsOfTheWindow) {
    QWidget window;
    window.show();
    // Has to come before the panels are asked for, as they become children of this window;
    // findChildren() below finds them that way.
    DesktopServices::setWindow(&window);
    Services services = DesktopServices::make();
    services.folders->chooseFolder(FolderRequest{QStringLiteral("Extract Here"), QStringLiteral("Choose where to save the files.")},
                                   [](const fs::path&) {});
    services.saves->chooseSaveFile(SaveRequest{QStringLiteral("a.wav"), QStringLiteral("Save"), {}},
                                   [](const fs::path&) {});
    // Both panels are open at this point, because asking for one returns without waiting for the
    // user's choice.
    const QList<QFileDialog*> panels = window.findChildren<QFileDialog*>();
    ASSERT_EQ(panels.size(), 2);
    for (QFileDialog* panel : panels) {
        EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
        EXPECT_TRUE(panel->isVisible());
        panel->reject();
    }
    // The window is about to be destroyed while the setting outlives this test, so it is cleared
    // for whatever runs next.
    DesktopServices::setWindow(nullptr);
}

TEST(SingleInstance, NobodyListeningMeansThisLaunchIsTheFirst) {
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/alone-XXXXXX"));
    SingleInstance lone(dir.filePath(QStringLiteral("s")));
    // false tells a launch that nobody took its files, so it can go on to listen() and become the
    // first itself.
    EXPECT_FALSE(lone.handOff({"/a"}, 500));
    EXPECT_TRUE(lone.listen());
}

// A program on its way out stops listening at once: the next launch finds no one to hand its
// files to, and becomes the first itself.
TEST(SingleInstance, AfterCloseTheNextLaunchStartsAfresh) {
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/quitting-XXXXXX"));
    const QString path = dir.filePath(QStringLiteral("s"));
    SingleInstance old(path);
    ASSERT_TRUE(old.listen());
    QSignalSpy raises(&old, &SingleInstance::raiseRequested);
    // old stays alive until the end of the test, so it is close(), not the destructor, that must
    // free the path for the next instance.
    old.close();
    SingleInstance next(path);
    EXPECT_FALSE(next.handOff({}, 500));
    EXPECT_TRUE(next.listen());
    QCoreApplication::processEvents();
    // A hand-over without files would have reached a listening instance as a raise, so a count of
    // zero shows that old heard nothing.
    EXPECT_EQ(raises.count(), 0);
}

} // namespace
} // namespace tamsel
