// The updater's own windows on the offscreen platform: each is marked as the updater's, and
// each reply or acknowledgement goes out once, whichever way the window closes.
#include "FakeUpdater.h"
#include "StandardUserDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <set>

using namespace tamsel;
using tamsel::testing::FakeUpdater;

namespace {

// Windows that are closed but not yet deleted are still top-level widgets; the visibility check
// keeps them out.
std::set<QWidget*> visibleWindows() {
    std::set<QWidget*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible()) windows.insert(widget);
    return windows;
}

// The one window that opened while `fire` ran.
QWidget* opened(const std::function<void()>& fire) {
    // Compares the visible windows before and after. No events are processed in between, so the
    // window must be shown by the time `fire` returns. A window that was already visible is not
    // found, and the result is null when nothing new appeared.
    const std::set<QWidget*> before = visibleWindows();
    fire();
    QWidget* found = nullptr;
    for (QWidget* widget : visibleWindows())
        if (!before.count(widget)) found = widget;
    return found;
}

// The text must match exactly. A hidden button is passed over, since a user could not press it,
// and null means there is no such button.
QAbstractButton* button(QWidget* window, const QString& text) {
    for (QAbstractButton* candidate : window->findChildren<QAbstractButton*>())
        if (candidate->text() == text && candidate->isVisible()) return candidate;
    return nullptr;
}

void closeAll() {
    for (QWidget* widget : QApplication::topLevelWidgets()) widget->close();
    // No event loop runs between the cases, so deletions put off with deleteLater() are carried
    // out here by hand. Otherwise old windows would pile up from case to case.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// `callback` is the number given to FakeUpdater::fire(), and `expected` is the single answer that
// pressing the button or key must produce.
struct DialogCase {
    int callback;
    const char* press;  // a button's text, or "Escape"
    FakeUpdater::Answer expected;
};

TEST(StandardUserDriverTest, EachDialogIsMarkedAndAnswersOnce) {
    // Escape must give the reply that commits to nothing: "dismiss" for an update found or ready,
    // "manual" for the permission, a plain "ack" for an error.
    const DialogCase cases[] = {
        {1, "Install", {"updateFound", "install"}},
        {1, "Skip This Version", {"updateFound", "skip"}},
        {1, "Later", {"updateFound", "dismiss"}},
        {1, "Escape", {"updateFound", "dismiss"}},
        {4, "Check Automatically", {"permissionRequest", "automatic"}},
        {4, "Escape", {"permissionRequest", "manual"}},
        {8, "OK", {"updateNotFound", "ack"}},
        {9, "OK", {"updaterError", "ack"}},
        {9, "Escape", {"updaterError", "ack"}},
        {15, "Install and Relaunch", {"readyToInstall", "install"}},
        {15, "Escape", {"readyToInstall", "dismiss"}},
        {17, "OK", {"installed", "ack"}},
    };
    for (const DialogCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.callback) + " " + c.press);
        // A new driver and fake for each row, so the count of one answer below belongs to this row
        // alone. The fake is given the driver, so the driver comes first and is destroyed last.
        StandardUserDriver driver;
        FakeUpdater fake(driver);
        QWidget* window = opened([&] { fake.fire(c.callback); });
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(isUpdaterWindow(window));
        // The native window exists only once the widget has been shown. The mark is checked on
        // both, as code may hold either the QWidget or its QWindow.
        ASSERT_NE(window->windowHandle(), nullptr);
        EXPECT_TRUE(isUpdaterWindow(window->windowHandle()));
        // Opening the dialog must not answer by itself; the reply waits for the user.
        EXPECT_TRUE(fake.answers.empty());
        if (std::string(c.press) == "Escape") {
            QTest::keyClick(window, Qt::Key_Escape);
        } else {
            QAbstractButton* pressed = button(window, QString::fromUtf8(c.press));
            ASSERT_NE(pressed, nullptr);
            pressed->click();
        }
        ASSERT_EQ(fake.answers.size(), 1u);
        EXPECT_EQ(fake.answers[0], c.expected);
        // Closing it again, before it is gone, answers nothing more (the fake fails on that).
        window->close();
        closeAll();
        EXPECT_EQ(fake.answers.size(), 1u);
    }
}

TEST(StandardUserDriverTest, ProgressWindowsAreMarkedAndCancelOnce) {
    // Both of these windows offer Cancel. Closing them after the click must not cancel a second
    // time, so the count stays at one.
    for (int callback : {5, 10}) {
        StandardUserDriver driver;
        FakeUpdater fake(driver);
        QWidget* window = opened([&] { fake.fire(callback); });
        ASSERT_NE(window, nullptr) << callback;
        EXPECT_TRUE(isUpdaterWindow(window));
        QAbstractButton* cancel = button(window, QStringLiteral("Cancel"));
        ASSERT_NE(cancel, nullptr);
        cancel->click();
        closeAll();
        EXPECT_EQ(fake.answers.size(), 1u);
    }
    StandardUserDriver driver;
    FakeUpdater fake(driver);
    // Both callbacks go to the same driver without closing anything in between. The second must
    // show a window of its own: if it reused the visible one from 13, opened() would return null.
    for (int callback : {13, 16}) {
        QWidget* window = opened([&] { fake.fire(callback); });
        ASSERT_NE(window, nullptr) << callback;
        EXPECT_TRUE(isUpdaterWindow(window));
    }
    closeAll();
}

TEST(StandardUserDriverTest, ADismissedInstallationClosesItsWindowsWithoutAnswering) {
    StandardUserDriver driver;
    FakeUpdater fake(driver);
    QWidget* window = opened([&] { fake.fire(1); });
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(driver.foundWindow(), window);
    fake.dismissInstallation();
    // Carries out the deferred deletions, so that a reply sent while the window is destroyed would
    // also show up in the check for no answers.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(visibleWindows().empty());
    EXPECT_TRUE(fake.answers.empty());
}

}  // namespace
