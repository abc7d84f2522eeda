// The update bar in the main window: the window offers its slot, and a scheduled update found by
// the (fake) updater ends up on the bar there, badged and announced; Install answers the updater
// once, and the updater's windows are centred on the window's frame once the download starts.
#include "FakeUpdater.h"
#include "RecordingUserDriver.h"
#include "Updater.h"
#include "model/AppModel.h"
#include "support/FakeServices.h"
#include "views/UpdateBannerView.h"
#include "views/UpdateBannerWidgetHost.h"
#include "windows/MainWindow.h"

#include "StandardUserDriver.h"

#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <QSplitter>
#include <QTest>

#include <gtest/gtest.h>

namespace tamsel {
namespace {

// Puts the update bar into a real MainWindow and follows it from the offer until it is gone. One
// test presents a banner by hand and measures how far the splitter moves. The other enters through
// a fake updater, whose updateFound() has to reach the banner, the window's slot, the badge and
// the spoken announcement. The fake keeps the answers it gets, which lets the test see that
// Install replies once and that the download starting later adds no second reply. Both wait for
// the window to be active before an update is offered.
UpdateItem item() {
    UpdateItem found;
    found.displayVersionString = found.versionString = QStringLiteral("2.1");
    found.itemDescription = QStringLiteral("<ul><li>Faster</li></ul>");
    return found;
}

struct Window {
    testing::FakeServices fakes;
    AppModel model{fakes.services()};
    MainWindow window{model};
    Window() {
        window.show();
        window.activateWindow();
        // activateWindow() is a request that the window system may grant late or not at all, so Qt
        // is also told directly which window is active.
        QApplication::setActiveWindow(&window);
    }
    // The name has to match the one the main window gives its slot; otherwise this returns null.
    QWidget* slot() const { return window.findChild<QWidget*>(QStringLiteral("updateBannerSlot")); }
};

TEST(UpdateBarInMainWindow, TheSlotIsFlatUntilTheBarComesAndThenPushesTheColumnsDown) {
    Window t;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&t.window));
    QWidget* slot = t.slot();
    ASSERT_TRUE(slot);
    auto* splitter = t.window.findChild<QSplitter*>();
    ASSERT_TRUE(splitter);
    // Measured in the window's own coordinates, so that where the window sits on the screen plays
    // no part. Both later checks compare with this value.
    const int top = splitter->mapTo(&t.window, QPoint(0, 0)).y();
    EXPECT_EQ(slot->height(), 0);

    UpdateBanner banner{[](UpdateBanner& b) { return std::make_unique<UpdateBannerWidgetHost>(b); }};
    // This test is about layout alone; the next one leaves the badge on and reads it.
    banner.usesDockBadge = false;
    banner.present(QStringLiteral("2.1"), QStringLiteral("• Faster"));
    auto* host = dynamic_cast<UpdateBannerWidgetHost*>(&banner.host());
    ASSERT_TRUE(host);
    EXPECT_EQ(host->barWindow(), &t.window);
    EXPECT_EQ(host->placement(), UpdateBannerPlacement::titlebarAccessory);
    // The splitter moves once the layout has handled its posted events, so its position is read
    // after this.
    QApplication::processEvents();
    EXPECT_EQ(splitter->mapTo(&t.window, QPoint(0, 0)).y(), top + host->view()->height());
    banner.dismiss();
    // Objects given to deleteLater() wait for a DeferredDelete event, which processEvents() does
    // not deliver when called outside a running event loop. Without this line the old bar could
    // still take up its height.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    EXPECT_EQ(splitter->mapTo(&t.window, QPoint(0, 0)).y(), top);
}

TEST(UpdateBarInMainWindow, AScheduledUpdateGoesFromTheUpdaterToTheBarAndInstallAnswersOnce) {
    Window t;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&t.window));
    UpdateBanner banner{[](UpdateBanner& b) { return std::make_unique<UpdateBannerWidgetHost>(b); }};
    // These two pointers just observe. The objects themselves pass to the Updater through its
    // options, so neither pointer may be used after updater is gone.
    testing::FakeUpdater* fake = nullptr;
    testing::RecordingUserDriver* standard = nullptr;
    Updater::Options options;
    options.makeUpdater = [&fake](UserDriver& driver) {
        auto made = std::make_unique<testing::FakeUpdater>(driver);
        fake = made.get();
        return made;
    };
    auto recording = std::make_unique<testing::RecordingUserDriver>();
    standard = recording.get();
    options.standard = std::move(recording);
    options.presenter = [](const QString&, const QString&) {};
    Updater updater(banner, std::move(options));
    // fake is set inside makeUpdater, so a non-null pointer proves that the Updater's constructor
    // has already called it.
    ASSERT_TRUE(fake);

    fake->updateFound(item(), UpdateState{false, UpdateStage::notDownloaded});
    auto* host = dynamic_cast<UpdateBannerWidgetHost*>(&banner.host());
    ASSERT_TRUE(host && host->view());
    UpdateBannerView* bar = host->view();
    EXPECT_EQ(bar->parentWidget(), t.slot());
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(banner.dockTile()->badgeLabel(), std::optional<QString>(QStringLiteral("1")));
    // The announcement hangs under the bar, where assistive technology looks for it.
    QObject* announcement = bar->findChild<QObject*>(QStringLiteral("UpdateBannerAnnouncement"));
    ASSERT_TRUE(announcement);
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(announcement);
    ASSERT_TRUE(spoken);
    EXPECT_EQ(spoken->text(QAccessible::Name),
              banner.offer()->appName + QStringLiteral(" 2.1 is available. The update bar is at the top of the window."));
    // Showing the bar is not a reply: the updater hears nothing until a button is pressed.
    EXPECT_TRUE(fake->answers.empty());

    // The updater's own window, marked as its windows are, waits off to the side.
    QWidget updaterWindow;
    updaterWindow.setProperty(updaterWindowProperty, true);
    updaterWindow.setGeometry(5, 5, 420, 301);
    updaterWindow.show();
    QApplication::processEvents();

    // The bar is gone by the time the download starts, so the frame to centre on is noted while it
    // is still up.
    const QRect frame = t.window.frameGeometry();
    bar->button(UpdateBannerAction::install)->click();
    ASSERT_EQ(fake->answers.size(), 1u);
    EXPECT_EQ(fake->answers[0].value, "install");
    EXPECT_FALSE(banner.offer().has_value());
    EXPECT_FALSE(banner.dockTile()->badgeLabel().has_value());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(t.slot()->findChild<UpdateBannerView*>(), nullptr);

    fake->downloadInitiated();
    // The size includes the window's frame, so the result is compared with the frame's corner and
    // not with that of geometry().
    const QSize size = updaterWindow.frameGeometry().size();
    EXPECT_EQ(updaterWindow.frameGeometry().topLeft(),
              UpdateBannerHost::centeredOrigin(QRectF(frame), QSizeF(size)));
    EXPECT_EQ(fake->answers.size(), 1u);
    standard->answerAll();
}

} // namespace
} // namespace tamsel
