// The window rules, and the widget host: which real windows it reads right, where it puts the
// bar, how the bar follows its window, and centring the updater's windows.
#include "views/UpdateBannerWidgetHost.h"

#include "StandardUserDriver.h"

#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tamsel {
namespace {

// --- The rules ---

UpdateWindowCandidate eligible(qint64 id, double width = 800, double height = 600) {
    // Baseline that passes the eligibility rules as it stands. The flags not set here keep the
    // defaults of the type, and cases such as SmallestSize and FirstOtherwise rely on those
    // defaults not ruling a window out.
    UpdateWindowCandidate c;
    c.id = id;
    c.isVisible = true;
    c.canBecomeMain = true;
    c.isNormalLevel = true;
    c.width = width;
    c.height = height;
    return c;
}

// Takes the candidate by value and returns the changed copy, so a case differs from a good window
// in just what its lambda touches. Without a second argument the id is 1.
template <typename Change>
UpdateWindowCandidate with(Change change, UpdateWindowCandidate c = eligible(1)) {
    change(c);
    return c;
}

// picked is the id expected to win, not a position in the list; nullopt means that no candidate
// may carry the bar.
struct RuleCase {
    const char* name;
    std::vector<UpdateWindowCandidate> candidates;
    std::optional<qint64> picked;
};

class WindowRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(WindowRules, PickTheWindowForTheBar) {
    EXPECT_EQ(UpdateBannerLogic::pick(GetParam().candidates), GetParam().picked);
    // With a single candidate, being picked and being eligible must agree, so those cases check
    // isEligible() as well. With several, the winner says nothing about whether the others were
    // eligible.
    if (GetParam().candidates.size() == 1) {
        EXPECT_EQ(UpdateBannerLogic::isEligible(GetParam().candidates[0]), GetParam().picked.has_value());
    }
}

// NaN compares false with any number: a rule written as width < 360 would let it through, while
// width >= 360 turns it away. The two NaN cases pin down the second behaviour.
const double nan = std::numeric_limits<double>::quiet_NaN();

// The minimum of 360 by 160 is inclusive: one point less on either side loses the window. Among
// eligible windows key beats main and main beats list order: with 1 plain, 2 key and 3 main the
// answer is 2, and without a key window it is 3. Being key does not rescue a panel or a window
// that cannot be main, but being main already does make up for canBecomeMain being false. The test
// names come from the cases, so they must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowRules,
    ::testing::Values(
        RuleCase{"SmallestSize", {eligible(1, 360, 160)}, 1},
        RuleCase{"OnePointNarrow", {eligible(1, 359, 160)}, std::nullopt},
        RuleCase{"OnePointShort", {eligible(1, 360, 159)}, std::nullopt},
        RuleCase{"WidthNaN", {eligible(1, nan, 600)}, std::nullopt},
        RuleCase{"HeightNaN", {eligible(1, 800, nan)}, std::nullopt},
        RuleCase{"Hidden", {with([](auto& c) { c.isVisible = false; })}, std::nullopt},
        RuleCase{"Minimised", {with([](auto& c) { c.isMiniaturized = true; })}, std::nullopt},
        RuleCase{"Floating", {with([](auto& c) { c.isNormalLevel = false; })}, std::nullopt},
        RuleCase{"Sheet", {with([](auto& c) { c.isSheet = true; })}, std::nullopt},
        RuleCase{"KeyPanel", {with([](auto& c) { c.isPanel = c.isKey = true; })}, std::nullopt},
        RuleCase{"Updater", {with([](auto& c) { c.isUpdaterWindow = true; })}, std::nullopt},
        RuleCase{"KeyButCannotBeMain", {with([](auto& c) { c.canBecomeMain = false, c.isKey = true; })}, std::nullopt},
        RuleCase{"MainThatCannotBecomeMain", {with([](auto& c) { c.canBecomeMain = false, c.isMain = true; })}, 1},
        RuleCase{"KeyBeforeMainBeforeFirst",
                 {eligible(1), with([](auto& c) { c.isKey = true; }, eligible(2)),
                  with([](auto& c) { c.isMain = true; }, eligible(3))},
                 2},
        RuleCase{"MainBeforeFirst", {eligible(1), eligible(2), with([](auto& c) { c.isMain = true; }, eligible(3))}, 3},
        RuleCase{"FirstOtherwise", {eligible(1), eligible(2), eligible(3)}, 1},
        RuleCase{"IneligibleKeyIsPassedOver",
                 {with([](auto& c) { c.isKey = true, c.width = 200; }), eligible(2)}, 2},
        RuleCase{"None", {}, std::nullopt}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

TEST(WindowRulesPlacement, ASlotTakesTheBarElseAnOverlay) {
    EXPECT_EQ(UpdateBannerLogic::placement(true), UpdateBannerPlacement::titlebarAccessory);
    EXPECT_EQ(UpdateBannerLogic::placement(false), UpdateBannerPlacement::overlay);
}

// --- The host over real windows ---

UpdateBanner::Offer offer() {
    UpdateBanner::Offer o;
    o.appName = QStringLiteral("Morvane");
    o.version = QStringLiteral("2.1");
    o.currentVersion = QStringLiteral("2.0");
    o.notes = QStringLiteral("• Faster");
    return o;
}

// A window that offers a bar slot above its content, as the main window does.
struct SlotWindow : QWidget {
    // Both children have this window as parent, so Qt deletes them with it and the raw pointers
    // own nothing.
    QWidget* slot = new QWidget(this);
    QWidget* content = new QWidget(this);
    SlotWindow() {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // Apart from this object name the slot is an ordinary empty widget; the name is what lets
        // the host tell it from other children.
        slot->setObjectName(QLatin1String(UpdateBannerWidgetHost::slotName));
        // With no margins and nothing inside, this layout asks for no height, so the slot takes up
        // no room until a bar is added to it.
        auto* slotLayout = new QVBoxLayout(slot);
        slotLayout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(slot);
        // The stretch gives the content whatever height the slot leaves, so it moves down by
        // exactly the height of the bar.
        layout->addWidget(content, 1);
        resize(800, 600);
    }
};

// Activation arrives through the event loop, hence the wait. ASSERT_TRUE needs a function
// returning void, and on failure it leaves this helper only; the calling test goes on.
void showActive(QWidget* window) {
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

// processEvents() called from a test, outside a running loop, does not deliver the deletions that
// deleteLater() posts. Sending that event type with a null receiver carries them out for any
// object waiting.
void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Looks through the whole application and not just the host's current view, so a bar left behind
// in an earlier window is counted too. Pending deletions are flushed first, or a bar already given
// up would still count.
int barsAlive() {
    flushDeletes();
    int count = 0;
    for (QWidget* widget : QApplication::allWidgets())
        if (qobject_cast<UpdateBannerView*>(widget)) ++count;
    return count;
}

class Host : public ::testing::Test {
protected:
    Host() {
        banner.usesDockBadge = false;
        // The banner owns the host, and this pointer only borrows it. The cast gives null if the
        // banner holds another kind of host, which the first test asserts against.
        host = dynamic_cast<UpdateBannerWidgetHost*>(&banner.host());
    }
    // Runs after the locals of the test body are gone, so the test's windows, and a bar parented
    // to one of them, are already destroyed here. Dismissing in the destructor body also means
    // that banner and choices both still exist while the offer is ended.
    ~Host() override {
        banner.dismiss();
        flushDeletes();
    }
    void present() { banner.present(offer(), [this](UpdateBannerChoice c) { choices.push_back(c); }); }

    UpdateBanner banner{[](UpdateBanner& b) { return std::make_unique<UpdateBannerWidgetHost>(b); }};
    UpdateBannerWidgetHost* host = nullptr;
    std::vector<UpdateBannerChoice> choices;
};

TEST_F(Host, RealWindowsThatMayNotCarryTheBarAreNeverPicked) {
    ASSERT_TRUE(host);
    // Not shown, so not eligible itself; it only gives the sheet a parent. It must be declared
    // before windows: locals go in reverse order, so the unique_ptr deletes the sheet first, and
    // the sheet then drops out of its owner's children instead of being deleted twice.
    QWidget owner;
    owner.resize(800, 600);
    std::vector<std::unique_ptr<QWidget>> windows;
    // The common size of 800 by 600 is well above the minimum, so a refusal below comes from the
    // kind or state of the window.
    auto add = [&](QWidget* window) {
        window->resize(800, 600);
        windows.emplace_back(window);
        return window;
    };
    // This dialog is made the active window, which shows that activity alone does not qualify it.
    showActive(add(new QDialog));
    auto* sheet = static_cast<QDialog*>(add(new QDialog(&owner)));
    sheet->setWindowModality(Qt::WindowModal);
    sheet->show();
    auto* onTop = add(new QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint));
    onTop->show();
    auto* tool = add(new QWidget(nullptr, Qt::Tool));
    tool->show();
    auto* minimised = add(new QWidget);
    minimised->showMinimized();
    add(new QWidget);  // never shown
    auto* marked = add(new QWidget);
    marked->setProperty(updaterWindowProperty, true);
    marked->show();
    // The driver creates its own window, which the test has no pointer to. The loop over the
    // top-level widgets below reaches it anyway.
    StandardUserDriver standard;
    standard.showUserInitiatedUpdateCheck([] {});
    QApplication::processEvents();
    // The null second argument stands for no active window, so eligibility is judged without any
    // help from activity.
    for (QWidget* window : QApplication::topLevelWidgets())
        EXPECT_FALSE(UpdateBannerLogic::isEligible(UpdateBannerWidgetHost::candidate(window, nullptr)))
            << window->metaObject()->className();
    EXPECT_EQ(host->pickWidget(), nullptr);

    // The counterpart: an ordinary window of the same size is picked while the refused ones still
    // exist, so the null result above was not simply a host that finds nothing.
    QWidget plain;
    plain.resize(800, 600);
    plain.show();
    EXPECT_EQ(host->pickWidget(), &plain);
    standard.dismissUpdateInstallation();
}

TEST_F(Host, TheActiveWindowComesBeforeTheLastNormalOne) {
    QWidget first, second;
    for (QWidget* w : {&first, &second}) w->resize(800, 600);
    showActive(&first);
    showActive(&second);
    EXPECT_EQ(host->pickWidget(), &second);
    // The second argument names the active window. Passing the same widget twice makes the
    // candidate both key and main.
    const UpdateWindowCandidate c = UpdateBannerWidgetHost::candidate(&second, &second);
    EXPECT_TRUE(c.isKey && c.isMain && c.canBecomeMain && c.isNormalLevel);
    // The rules measure the frame, borders included, and not the client area that resize() sets.
    EXPECT_EQ(c.width, second.frameGeometry().width());
    // An active dialog is passed over for the window that was last active.
    QDialog dialog;
    dialog.resize(800, 600);
    showActive(&dialog);
    EXPECT_EQ(host->pickWidget(), &second);
}

TEST_F(Host, ASlotTakesTheBarAndPushesTheContentDown) {
    SlotWindow window;
    showActive(&window);
    // Measured before the bar exists, so the checks below compare against the window's own layout
    // instead of assuming that the content starts at zero.
    const int contentTop = window.content->y();
    present();
    ASSERT_EQ(host->barWindow(), &window);
    EXPECT_EQ(host->placement(), UpdateBannerPlacement::titlebarAccessory);
    UpdateBannerView* bar = host->view();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->parentWidget(), window.slot);
    // Qt redoes a layout on a posted event, so the content's position is stale until the events
    // have run.
    QApplication::processEvents();
    EXPECT_EQ(window.content->y(), contentTop + bar->height());
    EXPECT_EQ(bar->width(), window.width());
    // A bar takes its size hint but at least 30: a hint of 24 gives 30, a hint of 41 stays 41.
    EXPECT_EQ(bar->height(), std::max(bar->sizeHint().height(), 30));

    // Tab reaches the bar's buttons.
    auto* inContent = new QPushButton(QStringLiteral("Content"), window.content);
    // A child added to a window already on screen stays hidden until shown, and a hidden widget
    // cannot take the focus.
    inContent->show();
    inContent->setFocus();
    bool reached = false;
    // Each Tab goes to whichever widget has the focus at that moment. The limit of eight ends the
    // loop if the focus chain does not lead into the bar.
    for (int i = 0; i < 8 && !reached; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached = bar->isAncestorOf(QApplication::focusWidget());
    }
    EXPECT_TRUE(reached);

    host->detach();
    QApplication::processEvents();
    EXPECT_EQ(window.content->y(), contentTop);
    EXPECT_EQ(barsAlive(), 0);
}

TEST_F(Host, OtherWindowsGetAnOverlayPinnedToTheTop) {
    QWidget window;
    // Covers the strip where the bar will lie, so the hit test below finds the bar only if it is
    // stacked above existing content.
    auto* child = new QWidget(&window);
    child->setGeometry(0, 0, 800, 100);
    window.resize(800, 600);
    showActive(&window);
    present();
    ASSERT_EQ(host->barWindow(), &window);
    EXPECT_EQ(host->placement(), UpdateBannerPlacement::overlay);
    UpdateBannerView* bar = host->view();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->parentWidget(), &window);
    EXPECT_EQ(bar->geometry(), QRect(0, 0, 800, std::max(bar->sizeHint().height(), 30)));
    // childAt() returns the deepest widget at a point, which may be a label or button inside the
    // bar, or null within the bar when only its background is there. Since the bar starts at (0,
    // 0), the same point serves in both coordinate systems.
    EXPECT_EQ(window.childAt(400, 5), bar->childAt(400, 5) ? bar->childAt(400, 5) : bar);
    window.resize(1000, 700);
    QApplication::processEvents();
    EXPECT_EQ(bar->geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(bar->width(), 1000);
    // Qt keeps siblings in stacking order, so the last child is the topmost: the bar stays above
    // the content after a resize.
    EXPECT_EQ(window.children().last(), bar);

    // A main window's overlay sits on its central widget.
    host->detach();
    QMainWindow main;
    main.setCentralWidget(new QWidget);
    main.resize(800, 600);
    // Attached by hand, since a window that is not shown would not be picked. The offer survives
    // detach(), so attach() can build a new bar for it.
    host->attach(&main);
    EXPECT_EQ(host->view()->parentWidget(), main.centralWidget());
}

// clamped says that the bar's own height falls below 30 at this font size, so the minimum decides.
struct HeightCase {
    const char* name;
    int pixelSize;
    bool clamped;
};

// Takes the parameter through WithParamInterface because TestWithParam would bring in a second
// ::testing::Test base beside the one of Host.
class BarHeight : public Host, public ::testing::WithParamInterface<HeightCase> {};

TEST_P(BarHeight, IsTheBarsOwnHeightButAtLeastThirty) {
    // The application font is global and must be put back at the end, or later tests would measure
    // with this one. It is changed before present(), so the bar is built with it.
    const QFont saved = QApplication::font();
    QFont font = saved;
    font.setPixelSize(GetParam().pixelSize);
    QApplication::setFont(font);
    QWidget window;
    window.resize(1600, 600);
    showActive(&window);
    present();
    UpdateBannerView* bar = host->view();
    ASSERT_TRUE(bar);
    const int own = bar->sizeHint().height();
    // Checks first that the font really puts the bar on the side of 30 that the case claims;
    // otherwise the height check could pass without testing the clamp. The measured height is
    // printed on failure.
    EXPECT_EQ(own < 30, GetParam().clamped) << own;
    EXPECT_EQ(bar->height(), GetParam().clamped ? 30 : own);
    QApplication::setFont(saved);
}

INSTANTIATE_TEST_SUITE_P(Fonts, BarHeight,
                         ::testing::Values(HeightCase{"Small", 6, true}, HeightCase{"Large", 30, false}),
                         [](const ::testing::TestParamInfo<HeightCase>& info) { return std::string(info.param.name); });

// No offer has been presented, so both detach() and stop() must cope with a host that has no
// window and no bar.
TEST_F(Host, DetachOnAnEmptyHostDoesNothing) {
    host->detach();
    EXPECT_EQ(host->window(), nullptr);
    EXPECT_EQ(host->view(), nullptr);
    host->stop();
    EXPECT_FALSE(host->observing());
}

// --- Following the bar's window ---

TEST_F(Host, ClosingTheBarsWindowMovesTheBarAfterTheLoopTurns) {
    QWidget a, b, other;
    for (QWidget* w : {&a, &b, &other}) w->resize(800, 600);
    other.resize(300, 100);  // too small ever to take the bar
    // The order matters: a is activated last and takes the bar, which leaves b as the window to
    // fall back on.
    showActive(&b);
    showActive(&a);
    other.show();
    host->observe();  // a second observe() adds nothing
    present();
    ASSERT_EQ(host->barWindow(), &a);

    other.close();
    QApplication::processEvents();
    EXPECT_EQ(host->barWindow(), &a);

    // close() only hides a, which lives on the stack. The bar is given up at once, but its new
    // place is chosen only when the loop turns, so barWindow() is null in between and b
    // afterwards. The count of one proves that the old bar was deleted and not kept beside the new
    // one.
    a.close();
    EXPECT_EQ(host->barWindow(), nullptr);
    QApplication::processEvents();
    EXPECT_EQ(host->barWindow(), &b);
    EXPECT_EQ(barsAlive(), 1);
}

TEST_F(Host, MinimisingTheOnlyWindowLeavesTheBarUnplacedUntilItIsActiveAgain) {
    QWidget window;
    window.resize(800, 600);
    showActive(&window);
    present();
    ASSERT_EQ(host->barWindow(), &window);
    window.showMinimized();
    QApplication::processEvents();
    EXPECT_EQ(host->barWindow(), nullptr);
    window.showNormal();
    // Clears Qt's record of the active window, so that activating the same window again is a real
    // change that the host gets told about.
    QApplication::setActiveWindow(nullptr);
    showActive(&window);
    QApplication::processEvents();
    EXPECT_EQ(host->barWindow(), &window);
}

TEST_F(Host, StopEndsTheObservingAndObserveStartsItAgain) {
    QWidget a, b;
    for (QWidget* w : {&a, &b}) w->resize(800, 600);
    showActive(&b);
    showActive(&a);
    present();
    host->stop();
    EXPECT_FALSE(host->observing());
    // Places the bar by hand after stop(), so the close that follows tests the missing observation
    // and not a missing bar.
    host->attach(&a);
    a.close();
    QApplication::processEvents();
    EXPECT_EQ(host->barWindow(), &a);  // nobody watching

    // Starts afresh with the same windows: once observe() has run, closing a moves the bar to b,
    // which has stayed open throughout.
    host->detach();
    showActive(&a);
    host->observe();
    host->attach(&a);
    a.close();
    QApplication::processEvents();
    EXPECT_EQ(host->barWindow(), &b);
}

// --- Centring the updater's windows ---

TEST_F(Host, CentresVisibleUpdaterWindowsWithHalvesAwayFromZero) {
    // Each of the other two windows lacks one condition: hidden carries the updater mark but is
    // not shown, own is shown but not marked. Neither may move.
    QWidget updater, hidden, own;
    for (QWidget* w : {&updater, &hidden, &own}) {
        w->setGeometry(10, 20, 420, 301);
    }
    updater.setProperty(updaterWindowProperty, true);
    hidden.setProperty(updaterWindowProperty, true);
    updater.show();
    own.show();
    QApplication::processEvents();
    // The frame, borders included, is what measures 420 by 301.
    const QSize borders = updater.frameGeometry().size() - updater.size();
    // resize() sets the client area, so the borders are taken off first. They are known only once
    // the window has been shown and its events processed.
    updater.resize(QSize(420, 301) - borders);
    QApplication::processEvents();
    ASSERT_EQ(updater.frameGeometry().size(), QSize(420, 301));
    const QPoint ownAt = own.pos(), hiddenAt = hidden.pos();
    host->centerUpdaterWindows(QRect(100, 100, 800, 600));
    // Across: 100 + (800 - 420) / 2 = 290. Down: 100 + (600 - 301) / 2 = 249.5, which rounds to
    // 250. The odd height of 301 is what produces the half.
    EXPECT_EQ(updater.frameGeometry().topLeft(), QPoint(290, 250));
    EXPECT_EQ(updater.frameGeometry().size(), QSize(420, 301));
    EXPECT_EQ(hidden.pos(), hiddenAt);
    EXPECT_EQ(own.pos(), ownAt);
}

}  // namespace
}  // namespace tamsel
