// Showing a file to the user: a file manager on a private D-Bus session bus (a dbus-daemon of
// the test's own, with a fake org.freedesktop.FileManager1 or none), the desktop's handler
// found by gio in folders of the test's own, and the alert when nothing can.
#include "windows/Desktop.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace tamsel {
namespace {

// A file manager that only records what it was asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
  public:
    // One entry for each call, holding that call's whole list of URIs, so one call with two items
    // can be told from two calls with one.
    QList<QStringList> shown;
  public slots:
    // A D-Bus caller matches the slot by its name and its argument types, a string array and a
    // string, so the second argument stays in the signature although it is ignored.
    void ShowItems(const QStringList& uris, const QString&) { shown << uris; }
};

// A session bus of the test's own: no service files, so nothing is started on it.
class PrivateBus {
  public:
    // A constructor has no result to return, so a daemon that does not start leaves address_
    // empty. The tests ask running() before they connect.
    PrivateBus() {
        QFile config(dir_.filePath(QStringLiteral("bus.conf")));
        config.open(QIODevice::WriteOnly);
        // The %1 becomes the temporary folder, where the daemon then makes its socket. The policy
        // lets a client own any name, which the fake file manager needs to take the real one's.
        config.write(QStringLiteral(
                         "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                         "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                         "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                         "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                         "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                         .arg(dir_.path())
                         .toUtf8());
        // Closing writes out the buffered text; the daemon started next would otherwise read an
        // incomplete file.
        config.close();
        // With --nofork the daemon stays the child that QProcess started, so terminate() reaches
        // it. With --print-address=1 it writes its address to standard output, where it is read
        // below.
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1")});
        if (!daemon_.waitForStarted(10000)) return;
        // The result is not needed: if the daemon prints nothing in time, the read below is empty
        // and running() is false.
        QTest::qWaitFor([this] { return daemon_.canReadLine(); }, 10000);
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus() {
        // Qt keeps named connections in a table for the whole process, so they would outlive this
        // object. They are closed while the daemon is still there.
        for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
        daemon_.terminate();
        daemon_.waitForFinished(5000);
    }
    bool running() const { return !address_.isEmpty(); }
    // Each name must be new: for a name already in use Qt hands back the existing connection
    // instead of opening another.
    QDBusConnection connect(const QString& name) {
        names_ << name;
        return QDBusConnection::connectToBus(address_, name);
    }

  private:
    // Declared first and so destroyed last: the folder holds the configuration and the socket, and
    // must outlast the daemon.
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

// What the routes were asked to do.
struct Recorded {
    QStringList opened;
    QStringList explained; // the paths
    QStringList titles;
    bool openAnswer = true;
    // How often open was called. It is raised before done runs but in the same call, so a test
    // that polls it between events sees it only after done has returned.
    int answers = 0;
};

// The routes keep a reference to r, so r must outlive them and every call still on its way through
// them.
DesktopRoutes routesRecordingInto(Recorded& r, std::function<QDBusConnection()> bus) {
    DesktopRoutes routes;
    routes.bus = std::move(bus);
    routes.open = [&r](const QString& path, std::function<void(bool)> done) {
        r.opened << path;
        ++r.answers;
        done(r.openAnswer);
    };
    routes.explain = [&r](const QString& title, const QString& path) {
        r.titles << title;
        r.explained << path;
    };
    return routes;
}

const std::filesystem::path shownFile = "/tmp/Out folder/Picture é";

TEST(Reveal, AFileManagerOnTheBusShowsTheItemAndNothingElseRuns) {
    PrivateBus bus;
    ASSERT_TRUE(bus.running()) << "dbus-daemon did not start";
    QDBusConnection service = bus.connect(QStringLiteral("fileManager"));
    FakeFileManager manager;
    // The object goes up before the name is taken, so whoever finds the name also finds the
    // object. ExportAllSlots is what makes ShowItems callable from the bus.
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    QDBusConnection client = bus.connect(QStringLiteral("client"));
    ASSERT_TRUE(client.isConnected());

    Recorded r;
    revealInFileManager(shownFile, routesRecordingInto(r, [client] { return client; }));
    // The fake lives in this thread, so the call reaches it only while the event loop runs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.shown.isEmpty(); }, 10000));
    EXPECT_EQ(manager.shown.front(),
              QStringList{QUrl::fromLocalFile(QString::fromStdString(shownFile.string())).toString(QUrl::FullyEncoded)});
    // Runs what is already queued, so that a fallback started as well as the file manager would
    // show up in r.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(r.opened.isEmpty());
    EXPECT_TRUE(r.explained.isEmpty());
}

// A bus without a file manager, and no bus at all: the folder goes to the desktop's handler;
// when that cannot take it either, the alert names the file.
TEST(Reveal, WithoutAFileManagerTheFolderOpensOrTheAlertSaysWhere) {
    PrivateBus bus;
    ASSERT_TRUE(bus.running()) << "dbus-daemon did not start";
    QDBusConnection empty = bus.connect(QStringLiteral("empty"));
    ASSERT_TRUE(empty.isConnected());
    // A connection to a socket that does not exist is still an object, only not connected. It was
    // not made through PrivateBus, so the test drops its name itself at the end.
    const QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                               QStringLiteral("none"));
    ASSERT_FALSE(none.isConnected());
    struct Case {
        const char* name;
        QDBusConnection bus;
        bool handlerTakesIt;
    };
    // Both buses are paired with both answers: the folder is tried in all four cases, and only the
    // handler's answer decides whether the alert comes.
    const Case cases[] = {{"empty bus, handler", empty, true},
                          {"empty bus, no handler", empty, false},
                          {"no bus, handler", none, true},
                          {"no bus, no handler", none, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorded r;
        r.openAnswer = c.handlerTakesIt;
        const QDBusConnection connection = c.bus;
        revealInFileManager(shownFile, routesRecordingInto(r, [connection] { return connection; }));
        ASSERT_TRUE(QTest::qWaitFor([&] { return r.answers > 0; }, 10000));
        // The handler gets the folder around the item, while the alert below names the item
        // itself.
        EXPECT_EQ(r.opened, QStringList{QStringLiteral("/tmp/Out folder")});
        if (c.handlerTakesIt) {
            EXPECT_TRUE(r.explained.isEmpty());
        } else {
            EXPECT_EQ(r.explained, QStringList{QString::fromStdString(shownFile.string())});
            EXPECT_EQ(r.titles, QStringList{QStringLiteral("Morvane Can\u2019t Show the Folder")});
        }
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("none"));
}

TEST(Reveal, AnIndexNoProgramOpensIsNamedInTheAlert) {
    Recorded r;
    r.openAnswer = false;
    // An empty connection name gives a connection that is not connected. There is no wait
    // afterwards because the recording open answers within the call.
    openWithDesktop("/tmp/Converted/index.html", routesRecordingInto(r, [] { return QDBusConnection(QString()); }));
    EXPECT_EQ(r.opened, QStringList{QStringLiteral("/tmp/Converted/index.html")});
    EXPECT_EQ(r.explained, QStringList{QStringLiteral("/tmp/Converted/index.html")});
    EXPECT_EQ(r.titles, QStringList{QStringLiteral("Morvane Can\u2019t Open \u201Cindex.html\u201D")});
}

// The desktop's handler as gio finds it in the data and config folders: one that takes
// folders, and none.
TEST(Reveal, TheDesktopsHandlerAnswersWhetherItTookTheFolder) {
    if (QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty()) GTEST_SKIP() << "no gio";
    QTemporaryDir home;
    // The real values are kept to be put back at the end, since the environment belongs to the
    // whole test process.
    const QByteArray saved[] = {qgetenv("XDG_DATA_HOME"), qgetenv("XDG_DATA_DIRS"), qgetenv("XDG_CONFIG_HOME"),
                                qgetenv("XDG_CONFIG_DIRS")};
    // All four are redirected so that no handler installed on this machine can answer. The system
    // and etc folders are never created.
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_DATA_DIRS", home.filePath(QStringLiteral("system")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_CONFIG_DIRS", home.filePath(QStringLiteral("etc")).toUtf8());
    const QString marker = home.filePath(QStringLiteral("opened"));
    auto answer = [](const QString& folder) {
        // An optional keeps "no answer yet" apart from "no", so the wait ends on either answer.
        std::optional<bool> got;
        openWithDefaultHandler(folder, [&got](bool ok) { got = ok; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 20000));
        return got.value_or(false);
    };
    // Asked before any entry exists, so the later yes can only come from the files written below.
    EXPECT_FALSE(answer(home.path()));

    QDir().mkpath(home.filePath(QStringLiteral("data/applications")));
    QFile entry(home.filePath(QStringLiteral("data/applications/folders.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    // Running the entry creates the marker file, which shows that the program was really started.
    entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Folders\nExec=touch %1\n"
                               "MimeType=inode/directory;\n")
                    .arg(marker)
                    .toUtf8());
    entry.close();
    // The desktop's choice for folders.
    QDir().mkpath(home.filePath(QStringLiteral("config")));
    QFile choice(home.filePath(QStringLiteral("config/mimeapps.list")));
    ASSERT_TRUE(choice.open(QIODevice::WriteOnly));
    choice.write("[Default Applications]\ninode/directory=folders.desktop\n");
    choice.close();
    EXPECT_TRUE(answer(home.path()));
    // The answer can arrive before touch has done its work, so the marker is waited for
    // separately.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(marker); }, 20000));

    const char* names[] = {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"};
    for (int i = 0; i < 4; ++i) {
        // A null value means the variable was not set, which differs from set but empty, so it is
        // removed rather than set to nothing.
        if (saved[i].isNull()) qunsetenv(names[i]);
        else qputenv(names[i], saved[i]);
    }
}

// The alert: over the window, the path selectable, and never over another alert.
TEST(Reveal, TheAlertWaitsForTheOneOnScreenAndItsPathIsSelectable) {
    QWidget window;
    window.show();
    // This pointer is shared beyond the test, so it is cleared at the end, before the local window
    // is destroyed.
    DesktopServices::setWindow(&window);
    QMessageBox before(&window);
    before.setWindowModality(Qt::WindowModal);
    // open() returns at once, unlike exec(), so the test goes on with this alert on screen.
    before.open();
    const QString path = QStringLiteral("/tmp/Out folder/Picture");
    showPathAlert(QStringLiteral("Morvane Can\u2019t Show the Folder"), path);
    // Looked up anew each time, because the alert appears only later. The first box does not have
    // this name and is not found.
    auto alert = [&] { return window.findChild<QMessageBox*>(QStringLiteral("pathAlert")); };
    EXPECT_EQ(alert(), nullptr);
    before.accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return alert() && alert()->isVisible(); }, 5000));
    QMessageBox* box = alert();
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(box->informativeText().endsWith(QStringLiteral("\n") + path));
    // The box gives no access to the label that shows its text, so the label is found by the path
    // in it.
    bool selectable = false;
    for (QLabel* label : box->findChildren<QLabel*>())
        if (label->text().contains(path))
            selectable = label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse);
    EXPECT_TRUE(selectable);
    box->accept();
    DesktopServices::setWindow(nullptr);
}

} // namespace
} // namespace tamsel

#include "DesktopRevealTests.moc"
