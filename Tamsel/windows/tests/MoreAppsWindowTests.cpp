// The more-apps window: its menu command (only in a build with a maker site), one window per
// process, the application's configuration over a cache of the feed, the process living on
// while it is open, and Ctrl+W.
#include "model/AppModel.h"
#include "support/FakeServices.h"
#include "windows/MainWindow.h"
#include "windows/MoreAppsCommand.h"
#include "windows/moreapps/MoreAppsWindow.h"

#include "list/MoreAppsList.h"
#include "views/MoreAppsListView.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include "AppMenus.h"

namespace tamsel {
namespace {

// The address the feed's maker links start with. It is built from makerHost so that the tagging
// test can tell these links by comparing hosts.
const QString maker = QStringLiteral("https://") + QString::fromLatin1(hestlow::makerHost);

// Makes a feed entry in which just the id, link and bundle id vary. app("alpha", …) passes "ALPHA"
// as its second text.
hestlow::MoreAppsEntry app(const QString& id, const QString& url, std::optional<QString> bundleId = {}) {
    return hestlow::MoreAppsEntry(id, id.toUpper(), QStringLiteral("Detail."), QStringLiteral("doc.text"),
                                  QStringLiteral("teal"), url, std::move(bundleId));
}

// Links in the order they were clicked. The opener is set once and outlives each test, so the list
// is global and SetUp empties it.
std::vector<QUrl> opened;

// Before the window is first made: a cache of the feed under a temporary XDG_CACHE_HOME,
// the application's desktop id, and a recording opener.
void prepareOnce() {
    // SetUp calls this before each test. The flag is set before the checks, so a preparation that
    // fails is not tried again.
    static bool done = false;
    if (done) return;
    done = true;
    // Static, because a QTemporaryDir removes its folder when destroyed and the cache has to last
    // for all the tests.
    static QTemporaryDir cacheHome;
    ASSERT_TRUE(cacheHome.isValid());
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome.path()));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.pellow4213.tamsel"));
    hestlow::MoreAppsFeed feed;
    // Two entries stand for this application: "morvane" by its id and "renamed" by its bundle id.
    // The list should keep alpha, beta and gamma. The link of beta lies outside the maker's site.
    feed.apps = {app(QStringLiteral("alpha"), maker + QStringLiteral("/alpha")),
                 app(QStringLiteral("morvane"), maker + QStringLiteral("/morvane")),
                 app(QStringLiteral("beta"), QStringLiteral("https://apps.apple.com/app/id42")),
                 app(QStringLiteral("renamed"), maker + QStringLiteral("/renamed"), QStringLiteral("com.pellow4213.tamsel")),
                 app(QStringLiteral("gamma"), maker + QStringLiteral("/gamma"))};
    // The path repeats the desktop id set above; change both together, or the list test no longer
    // finds its cache.
    const QString folder = cacheHome.filePath(QStringLiteral("com.pellow4213.tamsel/MoreApps"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(QDir(folder).filePath(QStringLiteral("more-apps.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(hestlow::MoreAppsValidator::encode(feed));
    file.close();
    // Done after the file is closed, so that the next read meets the finished cache and nothing
    // remembered from before.
    hestlow::MoreAppsList::resetMemoForTesting();
    setMoreAppsOpener([](const QUrl& url) { opened.push_back(url); });
}

// The command is installed before a test body builds its MainWindow and taken away afterwards,
// while the more-apps window itself lives on from test to test.
class MoreAppsWindowTest : public ::testing::Test {
protected:
    // As a program built with a maker site does at start.
    void SetUp() override {
        prepareOnce();
        opened.clear();
        installMoreAppsCommand();
    }
    void TearDown() override {
        // Hidden, not deleted, since the next test meets the same window. The pointer is null
        // until a test has made it.
        if (moreAppsWindow()) moreAppsWindow()->hide();
        setMoreAppsCommand(std::nullopt);
    }

    // Null when the window has no such action, which the test without a maker site relies on.
    static QAction* command(MainWindow& window) {
        return window.findChild<QAction*>(QStringLiteral("moreAppsAction"));
    }
    // Counts hidden windows too, as topLevelWidgets() lists them, so a spare window that was never
    // shown is also found.
    static int windowsMade() {
        int count = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String("MoreAppsWindow")) ++count;
        return count;
    }
    // Call it only after the window has been made; neither pointer is checked here.
    static hestlow::MoreAppsListView* list() {
        return moreAppsWindow()->findChild<MoreAppsView*>()->listView();
    }

    testing::FakeServices fakes;
    // Declared after fakes because it is built from their services, and so destroyed before them.
    AppModel model{fakes.services()};
};

TEST_F(MoreAppsWindowTest, TheCommandFollowsAcknowledgementsWithoutAShortcut) {
    MainWindow window(model);
    QAction* action = command(window);
    ASSERT_TRUE(action);
    EXPECT_EQ(action->text(), QStringLiteral("More Mac Apps…"));
    EXPECT_TRUE(action->shortcut().isEmpty());
    EXPECT_TRUE(action->isEnabled());
    const QList<QAction*> help = window.menus()->helpMenu()->actions();
    const qsizetype acknowledgements = help.indexOf(window.menus()->action(AppCommand::acknowledgements));
    // indexOf gives -1 for a missing action, and -1 + 1 would then look at the first entry of the
    // menu.
    ASSERT_GE(acknowledgements, 0);
    EXPECT_EQ(help.value(acknowledgements + 1), action);
    // The job state that disables other commands leaves this one alone.
    model.setJob(Job{QStringLiteral("Extracting"), 0, 3});
    // Refreshed by hand, so the check doesn't hang on when the menus take up the job.
    window.menus()->refresh();
    EXPECT_TRUE(action->isEnabled());
}

TEST_F(MoreAppsWindowTest, OneFixedWindowPerProcessFromTheCommandAndTheFooter) {
    MainWindow window(model);
    command(window)->trigger();
    QWidget* made = moreAppsWindow();
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isVisible());
    // Without a parent it is a window in its own right, which closing the main window doesn't take
    // along.
    EXPECT_EQ(made->parentWidget(), nullptr);
    EXPECT_EQ(made->windowTitle(), QStringLiteral("More Mac Apps"));
    EXPECT_EQ(made->size(), QSize(440, 400));
    EXPECT_EQ(made->minimumSize(), made->maximumSize());
    const Qt::WindowFlags flags = made->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    // Closing therefore only hides it, and the pointer in made stays good for the checks after
    // close().
    EXPECT_FALSE(made->testAttribute(Qt::WA_DeleteOnClose));

    command(window)->trigger();
    EXPECT_EQ(moreAppsWindow(), made);
    EXPECT_TRUE(made->close());
    EXPECT_FALSE(made->isVisible());
    command(window)->trigger();
    EXPECT_EQ(moreAppsWindow(), made);
    EXPECT_TRUE(made->isVisible());

    // Hidden first, so that it can be visible below only because the footer's button was clicked.
    made->hide();
    MoreAppsFooter footer;
    EXPECT_EQ(footer.caption()->text(),
              QStringLiteral("Morvane is made by Pellowin, who also make other small Mac apps."));
    EXPECT_EQ(footer.button()->text(), QStringLiteral("More Mac Apps…"));
    footer.button()->click();
    EXPECT_EQ(moreAppsWindow(), made);
    EXPECT_TRUE(made->isVisible());
    EXPECT_EQ(windowsMade(), 1);
}

TEST_F(MoreAppsWindowTest, ListsTheCacheWithoutThisApplicationAndTagsMakerLinks) {
    const hestlow::MoreAppsConfig& config = MoreAppsView::config();
    EXPECT_EQ(config.thisApp, QStringLiteral("morvane"));
    EXPECT_EQ(config.utmSource, QStringLiteral("morvane"));
    EXPECT_TRUE(config.isDirect);
    EXPECT_EQ(config.bundleID, std::optional<QString>(QStringLiteral("com.pellow4213.tamsel")));
    // With the network off, the source check below can insist on the cache.
    EXPECT_FALSE(config.allowsNetwork);

    showMoreAppsWindow();
    EXPECT_EQ(list()->list()->source(), hestlow::MoreAppsSource::cache);
    QStringList ids;
    for (hestlow::MoreAppsLinkButton* row : list()->appRows())
        ids << static_cast<hestlow::MoreAppsRow*>(row->content())->app().id;
    EXPECT_EQ(ids, (QStringList{"alpha", "beta", "gamma"}));

    // Three application rows and the row for seeing all make four clicks, each recorded at once by
    // the opener.
    for (hestlow::MoreAppsLinkButton* row : list()->appRows() + QList<hestlow::MoreAppsLinkButton*>{list()->seeAllRow()})
        row->click();
    ASSERT_EQ(opened.size(), 4u);
    for (const QUrl& url : opened) {
        if (url.host() != QString::fromLatin1(hestlow::makerHost)) continue;
        EXPECT_EQ(QUrlQuery(url).queryItemValue(QStringLiteral("utm_source")), QStringLiteral("morvane"))
            << url.toString().toStdString();
    }
    // The rows were clicked in list order, so index 1 is beta. The whole link is compared: nothing
    // may be added to one outside the maker's site.
    EXPECT_EQ(opened[1], QUrl(QStringLiteral("https://apps.apple.com/app/id42")));
}

// The process lives on while the window is open after the main window has closed.
TEST_F(MoreAppsWindowTest, TheLastWindowClosedIsTheOneThatEndsTheProcess) {
    MainWindow window(model);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    command(window)->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(moreAppsWindow()));
    // The application says a last window closed only while its event loop runs.
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
    // Stays -1 if the timer never runs, which then fails the check for 0.
    qsizetype afterMain = -1;
    QTimer::singleShot(0, &window, [&] {
        EXPECT_TRUE(window.close());
        afterMain = lastClosed.count();
        EXPECT_TRUE(moreAppsWindow()->close());
    });
    // Queued behind the closing above, so exec() returns even if the last window's closing doesn't
    // end it.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
    QApplication::exec();
    EXPECT_EQ(afterMain, 0);
    EXPECT_EQ(lastClosed.count(), 1);
}

// Without a maker site (the default build) no menu names the more-apps window.
TEST_F(MoreAppsWindowTest, WithoutAMakerSiteNoMenuOffersTheWindow) {
    // Undoes what SetUp installed, and has to come before the MainWindow is built.
    setMoreAppsCommand(std::nullopt);
    MainWindow window(model);
    EXPECT_FALSE(command(window));
    // Looks at the texts of all actions, so an entry under another object name would be caught as
    // well.
    for (QAction* action : window.findChildren<QAction*>())
        EXPECT_FALSE(action->text().contains(QStringLiteral("More Mac Apps"))) << action->text().toStdString();
    const QList<QAction*> help = window.menus()->helpMenu()->actions();
    const qsizetype acknowledgements = help.indexOf(window.menus()->action(AppCommand::acknowledgements));
    ASSERT_GE(acknowledgements, 0);
    EXPECT_NE(help.value(acknowledgements + 1), nullptr);
}

// With the main window open, its menu's Close Window and the window's own Ctrl+W both want the
// keys; the window that is active closes, and only that one.
TEST_F(MoreAppsWindowTest, CtrlWClosesTheActiveWindowWithTheMainWindowOpen) {
    MainWindow window(model);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    command(window)->trigger();
    QWidget* list = moreAppsWindow();
    // A window's shortcut answers only while that window is active, so the key has to wait for
    // this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(list));
    QTest::keyClick(list, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(list->isVisible());
    EXPECT_TRUE(window.isVisible());

    // Shown again, then the main window closed first: the window's own Ctrl+W still closes it.
    command(window)->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowActive(list));
    window.hide();
    list->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(list));
    QTest::keyClick(list, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(list->isVisible());
}

TEST_F(MoreAppsWindowTest, CtrlWClosesTheWindow) {
    // No main window exists here, so the window's own shortcut has to do the closing.
    showMoreAppsWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(moreAppsWindow()));
    QTest::keyClick(moreAppsWindow(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(moreAppsWindow()->isVisible());
}

} // namespace
} // namespace tamsel
