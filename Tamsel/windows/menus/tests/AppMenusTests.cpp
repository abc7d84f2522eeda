/*
 * Checks the menus against a fake model that records each call as a string, so a test can compare
 * the whole sequence at once. The plain tests build AppMenus on a bare menu bar, set the fake's
 * state, call refresh() and read or trigger actions directly. The AppMenusWindow tests show a
 * real, active main window instead, because key presses have to travel through Qt's shortcut
 * handling. In these the fake also refreshes the menus and opens the help sheet, so a command's
 * effect comes back to the menu or window.
 */
#include "AppMenus.h"
#include "HelpView.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

using namespace tamsel;

namespace {

// Records every call; shows the help sheet while showHelp is set, as the main window does.
class FakeModel : public AppMenuModel {
  public:
    // Tests write this directly; the menus see the change at the next refresh() or when a command
    // is chosen.
    AppMenuState state;
    QStringList calls;
    bool showHelp = false;
    bool showImporter = false;
    bool showAcknowledgements = false;
    QWidget* window = nullptr;
    // Becomes null by itself when the sheet is deleted, which is how setShowHelp() and the tests
    // tell that it has gone.
    QPointer<HelpView> helpSheet;
    // Set by the window fixture; while it is null, setShowInspector() records the call without
    // refreshing.
    AppMenus* menus = nullptr;

    AppMenuState menuState() const override { return state; }
    void setShowImporter(bool v) override { showImporter = v, calls << "showImporter"; }
    void chooseMusicPlayer() override { calls << "chooseMusicPlayer"; }
    void closeMusicPlayer() override { calls << "closeMusicPlayer"; }
    void closeCurrent() override { calls << "closeCurrent"; }
    void copySongs() override { calls << "copySongs"; }
    void extract() override { calls << "extract"; }
    void convert() override { calls << "convert"; }
    void convertFolder() override { calls << "convertFolder"; }
    void setShowInspector(bool v) override {
        // Stored before the refresh below, which reads it back through menuState() to choose
        // between Hide Preview and Show Preview.
        state.showInspector = v;
        // The bool is formatted as a number, so false is recorded as "showInspector=0".
        calls << QString("showInspector=%1").arg(v);
        if (menus)
            menus->refresh();
    }
    void setShowAcknowledgements(bool v) override { showAcknowledgements = v, calls << "showAcknowledgements"; }
    void setShowHelp(bool v) override {
        calls << QString("showHelp=%1").arg(v);
        showHelp = v;
        // A second request while a sheet exists opens nothing more, and without a window, as in
        // the plain tests, the call is just recorded.
        if (v && window && !helpSheet) {
            helpSheet = new HelpView(window);
            helpSheet->setAttribute(Qt::WA_DeleteOnClose);
            // Closing the sheet comes back through this same method with false, so a close leaves
            // "showHelp=0" in the calls and clears showHelp.
            QObject::connect(helpSheet, &QDialog::finished, [this] { setShowHelp(false); });
            // open() returns at once, unlike exec(), so the test that pressed F1 can go on to
            // drive the sheet.
            helpSheet->open();
        }
    }
    void openSamples(bool all) override { calls << QString("openSamples(%1)").arg(all); }
    void showAbout() override { calls << "showAbout"; }
    void quit() override { calls << "quit"; }
};

// Drops the mnemonic marks: "&File" becomes "File".
QString plain(QString title) { return title.remove('&'); }

// Flattens a menu into one string per row: a separator gives "-", Quit gives "Quit [Ctrl+Q]", and
// an action without a shortcut gives its title alone.
QStringList describe(const QMenu* menu) {
    QStringList rows;
    for (const QAction* action : menu->actions())
        rows << (action->isSeparator() ? QString("-")
                                       : action->text() + (action->shortcut().isEmpty()
                                                               ? QString()
                                                               : " [" + action->shortcut().toString() + "]"));
    return rows;
}

TEST(AppMenus, OrderAndShortcuts) {
    QMenuBar bar;
    FakeModel model;
    AppMenus menus(&bar, model);
    QStringList titles;
    for (const QAction* action : bar.actions())
        titles << plain(action->text());
    EXPECT_EQ(titles, (QStringList{"File", "View", "Help"}));
    // Comparing whole rows also fixes where the baseline's Close Window lands: after Close Image
    // and before the first separator, though the table loop skips it.
    EXPECT_EQ(describe(menus.fileMenu()),
              (QStringList{"Open Image… [Ctrl+O]", "Open Music Player… [Ctrl+Alt+O]", "Close Image [Ctrl+Shift+W]",
                           "Close Window [Ctrl+W]", "-", "Extract… [Ctrl+E]", "Convert… [Ctrl+Shift+E]",
                           "Convert a Folder of Disk Images… [Ctrl+Alt+E]", "-", "Quit [Ctrl+Q]"}));
    EXPECT_EQ(describe(menus.viewMenu()), (QStringList{"Hide Preview [Ctrl+Alt+I]"}));
    // The first three rows come from the baseline and its callback, the last three from the table.
    // The loop's cut-off and the installed group must therefore meet without a missing or doubled
    // separator.
    EXPECT_EQ(describe(menus.helpMenu()), (QStringList{"Morvane Help [F1]", "-", "Open the Sample Disks", "-",
                                                       "Acknowledgements", "About Morvane"}));
}

// One model state with what the menus should show for it. The titles in disabled are the displayed
// ones, in menu order, so closeImage appears there as "Close Music Player" in the music view.
struct EnablementCase {
    const char* name;
    AppMenuState state;
    QStringList disabled;
    const char* closeTitle;
    const char* previewTitle;
};

class AppMenusEnablement : public testing::TestWithParam<EnablementCase> {};

TEST_P(AppMenusEnablement, FollowsTheModel) {
    QMenuBar bar;
    FakeModel model;
    AppMenus menus(&bar, model);
    // Set after construction, so the expected titles and states have to come from refresh() and
    // not from the constructor's own pass.
    model.state = GetParam().state;
    menus.refresh();
    QStringList disabled;
    for (const QMenu* menu : {menus.fileMenu(), menus.viewMenu(), menus.helpMenu()})
        for (const QAction* action : menu->actions())
            if (!action->isSeparator() && !action->isEnabled())
                disabled << action->text();
    // The exact list also catches a command that is wrongly enabled. For MusicWithoutPlayer, the
    // missing player disables close and Extract, and the music view disables Convert even though a
    // volume is selected.
    EXPECT_EQ(disabled, GetParam().disabled);
    EXPECT_EQ(menus.action(AppCommand::closeImage)->text(), QString(GetParam().closeTitle));
    EXPECT_EQ(menus.action(AppCommand::togglePreview)->text(), QString(GetParam().previewTitle));
}

// Fields: showingMusic, hasMusicPlayer, hasCurrentImage, hasCurrentVolume, hasJob, showInspector.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppMenusEnablement,
    testing::Values(
        EnablementCase{"Launch", {false, false, false, false, false, true}, {"Close Image", "Extract…", "Convert…"},
                       "Close Image", "Hide Preview"},
        EnablementCase{"VolumeSelected", {false, false, true, true, false, true}, {}, "Close Image", "Hide Preview"},
        EnablementCase{"JobRunning",
                       {false, false, true, true, true, false},
                       {"Extract…", "Convert…", "Convert a Folder of Disk Images…"},
                       "Close Image",
                       "Show Preview"},
        EnablementCase{"MusicWithPlayer", {true, true, true, true, false, true}, {"Convert…"}, "Close Music Player",
                       "Hide Preview"},
        EnablementCase{"MusicWithoutPlayer",
                       {true, false, true, true, false, true},
                       {"Close Music Player", "Extract…", "Convert…"},
                       "Close Music Player",
                       "Hide Preview"},
        EnablementCase{"MusicJobRunning",
                       {true, true, false, false, true, true},
                       {"Extract…", "Convert…", "Convert a Folder of Disk Images…"},
                       "Close Music Player",
                       "Hide Preview"}),
    [](const testing::TestParamInfo<EnablementCase>& info) { return std::string(info.param.name); });

TEST(AppMenus, ActionsLookAtTheMusicViewWhenChosen) {
    QMenuBar bar;
    FakeModel model;
    AppMenus menus(&bar, model);
    // Image, volume and player are all present outside the music view, so the refresh leaves every
    // action enabled.
    model.state = {false, true, true, true, false, true};
    menus.refresh();
    // The model changes after the last refresh; the action follows the model, not the menu.
    model.state.showingMusic = true;
    // The item still reads "Close Image" here, yet run() sees the music view and closes the
    // player.
    menus.action(AppCommand::closeImage)->trigger();
    menus.action(AppCommand::extract)->trigger();
    // The action itself is still enabled, so the trigger gets as far as run(), whose own check
    // drops it. That is why nine triggers leave eight calls.
    menus.action(AppCommand::convert)->trigger(); // disabled in the music view
    model.state.showingMusic = false;
    menus.action(AppCommand::closeImage)->trigger();
    menus.action(AppCommand::extract)->trigger();
    menus.action(AppCommand::convert)->trigger();
    menus.action(AppCommand::openSamples)->trigger();
    menus.action(AppCommand::acknowledgements)->trigger();
    menus.action(AppCommand::about)->trigger();
    EXPECT_EQ(model.calls, (QStringList{"closeMusicPlayer", "copySongs", "closeCurrent", "extract", "convert",
                                        "openSamples(1)", "showAcknowledgements", "showAbout"}));
}

// Puts the menus in a real window, which owns them as their parent.
class AppMenusWindow : public testing::Test {
  protected:
    QMainWindow window;
    FakeModel model;
    AppMenus* menus = nullptr;

    void SetUp() override {
        // With an image, a volume and no job outside the music view, no command is disabled; Qt
        // would not fire the shortcut of a disabled action.
        model.state = {false, false, true, true, false, true};
        menus = new AppMenus(window.menuBar(), model, &window);
        model.menus = menus;
        model.window = &window;
        window.resize(800, 600);
        window.show();
        window.activateWindow();
        // Shortcuts are matched against the active window, so key clicks sent earlier could be
        // lost.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

TEST_F(AppMenusWindow, ShortcutsReachTheModel) {
    const struct {
        QKeyCombination keys;
        const char* call;
    } cases[] = {
        {Qt::CTRL | Qt::Key_O, "showImporter"},
        {Qt::CTRL | Qt::ALT | Qt::Key_O, "chooseMusicPlayer"},
        {Qt::CTRL | Qt::SHIFT | Qt::Key_W, "closeCurrent"},
        {Qt::CTRL | Qt::Key_E, "extract"},
        {Qt::CTRL | Qt::SHIFT | Qt::Key_E, "convert"},
        {Qt::CTRL | Qt::ALT | Qt::Key_E, "convertFolder"},
        {Qt::CTRL | Qt::ALT | Qt::Key_I, "showInspector=0"},
        {Qt::CTRL | Qt::Key_Q, "quit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // Cleared for each case, so the comparison below proves that the keys caused exactly one
        // call.
        model.calls.clear();
        QTest::keyClick(&window, c.keys.key(), c.keys.keyboardModifiers());
        EXPECT_EQ(model.calls, QStringList{c.call});
    }
    // The fake refreshed the menus when the preview was switched off, so the title has already
    // changed.
    EXPECT_EQ(menus->action(AppCommand::togglePreview)->text(), QString("Show Preview"));
}

TEST_F(AppMenusWindow, F1OpensHelpReturnClosesItAndF1OpensItAgain) {
    QTest::keyClick(&window, Qt::Key_F1);
    ASSERT_TRUE(model.helpSheet);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(model.helpSheet.data()));
    EXPECT_TRUE(model.showHelp);

    model.helpSheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(model.helpSheet.data()));
    // The focused widget gets the key as it would from a user; the sheet itself is the fallback
    // when nothing has focus.
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : model.helpSheet.data(), Qt::Key_Return);
    EXPECT_FALSE(model.showHelp);
    // The sheet reports its end at once, but its deletion waits for the event loop. Until the
    // pointer is null, setShowHelp(true) would not open a new sheet.
    QTRY_VERIFY(!model.helpSheet);

    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_F1);
    ASSERT_TRUE(model.helpSheet);
    EXPECT_TRUE(model.helpSheet->isVisible());
    EXPECT_TRUE(model.showHelp);
    EXPECT_EQ(model.calls, (QStringList{"showHelp=1", "showHelp=0", "showHelp=1"}));
}

// run() does nothing for closeWindow, so the window closing shows that the baseline's own action
// did the work.
TEST_F(AppMenusWindow, CloseWindowShortcutClosesTheWindow) {
    QTest::keyClick(&window, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(window.isVisible());
}

TEST(AppMenus, NoTextNamesTheOtherPlatform) {
    QMenuBar bar;
    FakeModel model;
    AppMenus menus(&bar, model);
    QStringList texts;
    for (const QAction* menu : bar.actions())
        texts << menu->text();
    // The two states together bring out both titles of each changing item: Close Image and Hide
    // Preview first, then Close Music Player and Show Preview.
    for (const AppMenuState& state : {AppMenuState{}, AppMenuState{true, true, true, true, true, false}}) {
        model.state = state;
        menus.refresh();
        for (const QMenu* menu : {menus.fileMenu(), menus.viewMenu(), menus.helpMenu()})
            for (const QAction* action : menu->actions())
                texts << action->text() << action->toolTip() << action->statusTip();
    }
    for (const QString& text : texts)
        for (const char* word : {"macOS", "Finder", "Dock", "⌘", "this Mac", "your Mac"})
            EXPECT_FALSE(text.contains(QString::fromUtf8(word))) << text.toStdString();
}

} // namespace
