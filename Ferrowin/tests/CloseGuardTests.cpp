/*
 * Checks when the close guard asks its question and how often, using real windows that are shown
 * and closed. The fixture replaces shouldClose with a counter whose reply each test sets through
 * answer. The counts matter as much as the visibility, since a close that passes both
 * closeIfAllowed() and the event filter must still ask only once. The tests need a window system
 * that can activate windows.
 */
#include "CloseGuard.h"
#include "MenuBaseline.h"

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

using namespace ferrowin;

namespace {

// Each test starts with an allowing guard and leaves it so.
class CloseGuardTest : public testing::Test {
  protected:
    CloseGuard& guard = CloseGuard::shared();
    int asked = 0;
    bool answer = true;

    void SetUp() override {
        guard.shouldClose = [this] {
            ++asked;
            return answer;
        };
    }
    // The guard outlives every test, while the lambda from SetUp() points at this fixture, so it
    // must be replaced before the fixture is destroyed.
    void TearDown() override { guard.shouldClose = [] { return true; }; }

    static void showActive(QWidget& window) {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // The window manager's close button: a close request from the window system.
    static void clickCloseButton(QWidget& window) { window.windowHandle()->close(); }
};

struct Route {
    const char* name;
    void (*close)(QWidget&);
};

// Runs the same test body over several ways to close a window, each given as a Route.
class CloseGuardRoutes : public CloseGuardTest, public testing::WithParamInterface<Route> {};

TEST_P(CloseGuardRoutes, RefusedLeavesTheWindowOpenAllowedClosesIt) {
    QWidget window;
    guard.attach(&window);
    showActive(window);

    answer = false;
    GetParam().close(window);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(asked, 1);

    answer = true;
    GetParam().close(window);
    EXPECT_FALSE(window.isVisible());
    // One refusal and one permission make two questions. If the filter ignored closing_, the
    // GuardedCloseWindow route would ask twice on the second close and reach three.
    EXPECT_EQ(asked, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CloseGuardRoutes,
    testing::Values(Route{"CloseButton", [](QWidget& w) { w.windowHandle()->close(); }},
                    Route{"GuardedCloseWindow", [](QWidget&) { CloseWindowAction::guarded.run(); }},
                    Route{"KeyCloseWindow", [](QWidget&) { CloseWindowAction::keyWindow.run(); }}),
    [](const testing::TestParamInfo<Route>& info) { return std::string(info.param.name); });

TEST_F(CloseGuardTest, SecondaryWindowClosesUnasked) {
    QWidget mainWindow;
    guard.attach(&mainWindow);
    showActive(mainWindow);
    QWidget secondary;
    showActive(secondary);

    answer = false;
    CloseWindowAction::guarded.run();
    // The secondary window is active but was never attached, so closeFront() closes it directly
    // and no filter steps in, even though answer is false.
    EXPECT_FALSE(secondary.isVisible());
    EXPECT_TRUE(mainWindow.isVisible());
    EXPECT_EQ(asked, 0);
}

TEST_F(CloseGuardTest, AttachingTwiceKeepsOneFilter) {
    QWidget window;
    guard.attach(&window);
    guard.attach(&window);
    EXPECT_EQ(CloseGuard::filterCount(&window), 1);
    showActive(window);
    // The helper goes through windowHandle(), which is null until the widget has a native window,
    // so the window has to be shown first.
    clickCloseButton(window);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(CloseGuardTest, MainIsEmptyAfterTheWindowDiesAndOthersStayGuarded) {
    QWidget other;
    guard.attach(&other);
    auto window = std::make_unique<QWidget>();
    guard.attach(window.get());
    EXPECT_EQ(guard.main(), window.get());
    window.reset();
    // The guard holds the window through a QPointer, which turns null when the widget is
    // destroyed.
    EXPECT_EQ(guard.main(), nullptr);

    // The earlier window still asks before its own button closes it.
    showActive(other);
    answer = false;
    clickCloseButton(other);
    EXPECT_TRUE(other.isVisible());
    answer = true;
    clickCloseButton(other);
    EXPECT_FALSE(other.isVisible());
    // main() is empty by now, so both questions come from the filter that stayed on the earlier
    // window.
    EXPECT_EQ(asked, 2);
}

TEST_F(CloseGuardTest, CloseIfAllowedAsksOnceAndWithNothingToCloseDoesNothing) {
    QWidget window;
    guard.attach(&window);
    window.show();
    EXPECT_TRUE(guard.closeIfAllowed(&window));
    // The close event also passes the filter, but closing_ matches the window there, so the count
    // stays at one.
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(window.isVisible());

    QWidget().show(); // a window that dies at once leaves nothing guarded
    auto gone = std::make_unique<QWidget>();
    guard.attach(gone.get());
    gone.reset();
    // Null falls back to main(), which died with the last attached window, so the call returns
    // before asking and the count does not move.
    EXPECT_FALSE(guard.closeIfAllowed(nullptr));
    EXPECT_EQ(asked, 1);
}

} // namespace
