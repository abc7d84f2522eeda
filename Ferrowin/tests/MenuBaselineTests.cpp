/*
 * Checks which items a MenuBaseline adds to a host's File and Help menus, where they land among
 * the host's own items, and what triggering them does. The menu tests build menus on the stack,
 * call install and compare the titles in order. The close tests run CloseWindowAction, first with
 * no window and then against a shown window that counts its close events, so they need a running
 * QApplication and a platform that activates windows. The Ctrl+W test joins the two halves by
 * sending a key press through an installed item.
 */
#include "MenuBaseline.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace ferrowin;

namespace {

// Separators become "-", so a comparison also pins where the groups divide and not just the item
// texts.
QStringList titles(const QMenu& menu) {
    QStringList out;
    for (const QAction* action : menu.actions())
        out.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return out;
}

// A File menu with a New item and a save group that starts at "Save".
struct HostMenus {
    QMenu file;
    QMenu help;
    QAction* save = nullptr;
    HostMenus() {
        file.addAction("New");
        save = file.addAction("Save");
        file.addAction("Save As…");
        help.addAction("About Host");
    }
};

TEST(MenuBaseline, WithoutHelpAddsCloseWindowBeforeTheSaveGroupAndLeavesHelpAlone) {
    HostMenus host;
    const MenuBaseline baseline(CloseWindowAction::keyWindow);
    // host.save marks the item that Close Window goes in front of. The Help menu is passed
    // although this baseline has no help, to show that it stays untouched.
    const auto installed = baseline.install(&host.file, host.save, &host.help);

    EXPECT_EQ(titles(host.file), (QStringList{"New", "Close Window", "Save", "Save As…"}));
    ASSERT_NE(installed.closeWindow, nullptr);
    EXPECT_EQ(installed.closeWindow->shortcut(), QKeySequence("Ctrl+W"));
    EXPECT_EQ(installed.help, nullptr);
    EXPECT_EQ(titles(host.help), QStringList{"About Host"});
}

TEST(MenuBaseline, WithoutASaveGroupCloseWindowGoesLast) {
    QMenu file;
    file.addAction("Open…");
    // Both pointers may be null here: without an item to insert before, Close Window is appended,
    // and a baseline without help needs no Help menu.
    MenuBaseline(CloseWindowAction::keyWindow).install(&file, nullptr, nullptr);
    EXPECT_EQ(titles(file), (QStringList{"Open…", "Close Window"}));
}

TEST(MenuBaseline, HelpGroupComesFirstWithItsItemsInOrder) {
    HostMenus host;
    int helpShown = 0;
    int samplesOpened = 0;
    // The last argument fills a menu it is handed. What it adds must land behind the help item and
    // ahead of the host's own "About Host", in the order it was added.
    const MenuBaseline baseline(CloseWindowAction::keyWindow,
                                MenuHelp("Morvane", QKeySequence(Qt::Key_F1), [&] { ++helpShown; }),
                                [&](QMenu* menu) {
                                    menu->addSeparator();
                                    QObject::connect(menu->addAction("Open the Sample Disks"), &QAction::triggered,
                                                     [&] { ++samplesOpened; });
                                });
    const auto installed = baseline.install(&host.file, host.save, &host.help);

    EXPECT_EQ(titles(host.help), (QStringList{"Morvane Help", "-", "Open the Sample Disks", "About Host"}));
    ASSERT_NE(installed.help, nullptr);
    EXPECT_EQ(installed.help->shortcut(), QKeySequence(Qt::Key_F1));
    installed.help->trigger();
    // Index 2 is the sample item: 0 is the help item and 1 the separator.
    host.help.actions().at(2)->trigger();
    EXPECT_EQ(helpShown, 1);
    EXPECT_EQ(samplesOpened, 1);
    // The moved items belong to the Help menu and outlive the scratch menu they were made in.
    EXPECT_EQ(host.help.actions().at(2)->parent(), &host.help);
}

TEST(MenuBaseline, UrlHelpHasNoShortcut) {
    HostMenus host;
    const MenuHelp help("Morvane", QUrl("https://example.org/help"));
    EXPECT_FALSE(help.shortcut.has_value());
    const auto installed = MenuBaseline(CloseWindowAction::keyWindow, help).install(&host.file, host.save, &host.help);
    ASSERT_NE(installed.help, nullptr);
    EXPECT_TRUE(installed.help->shortcut().isEmpty());
    EXPECT_EQ(installed.help->text(), QString("Morvane Help"));
}

// Receives the addresses the desktop would open.
class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> opened;
  public slots:
    // QDesktopServices calls this by the name given at registration, so it has to stay an
    // invokable slot that takes one QUrl.
    void open(const QUrl& url) { opened.append(url); }
};

TEST(MenuBaseline, UrlHelpOpensItsAddressInTheDesktopBrowser) {
    UrlCatcher catcher;
    // The handler applies to the whole process and keeps the trigger below from starting a real
    // browser. It is unset right after the trigger, so later https links in the same run are not
    // caught.
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    HostMenus host;
    QUrl address("https://example.org/help");
    const MenuHelp help("Morvane", address);
    address = QUrl("https://example.org/changed"); // the item keeps the address it was made with
    MenuBaseline(CloseWindowAction::keyWindow, help).install(&host.file, host.save, &host.help).help->trigger();
    QDesktopServices::unsetUrlHandler("https");
    EXPECT_EQ(catcher.opened, QList<QUrl>{QUrl("https://example.org/help")});
}

TEST(CloseWindowAction, KeyWindowWithNoWindowDoesNothing) {
    // A window left active by an earlier test would be the target of the calls below, so the test
    // stops here if there is one.
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    CloseWindowAction::keyWindow.run();
    CloseWindowAction::guarded.run();
    SUCCEED();
}

// A window whose own close check can refuse.
class RefusingWindow : public QMainWindow {
  public:
    bool allow = true;
    int asked = 0;

  protected:
    // An ignored close event leaves the window visible, which is how the tests tell a refusal from
    // a close. The count goes up in both cases.
    void closeEvent(QCloseEvent* event) override {
        ++asked;
        if (allow)
            event->accept();
        else
            event->ignore();
    }
};

TEST(CloseWindowAction, KeyWindowClosesTheActiveWindowThroughItsCloseEvent) {
    RefusingWindow window;
    window.show();
    window.activateWindow();
    // Activation is asynchronous. Without this wait the action could run before any window is
    // active and find nothing to close.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    window.allow = false;
    CloseWindowAction::keyWindow.run();
    EXPECT_EQ(window.asked, 1);
    EXPECT_TRUE(window.isVisible());

    // The same window is asked again after a refusal: the count goes from 1 to 2, and this time
    // the window hides.
    window.allow = true;
    CloseWindowAction::keyWindow.run();
    EXPECT_EQ(window.asked, 2);
    EXPECT_FALSE(window.isVisible());
}

TEST(CloseWindowAction, CtrlWInAWindowWithTheMenuClosesIt) {
    RefusingWindow window;
    auto* file = window.menuBar()->addMenu("File");
    MenuBaseline(CloseWindowAction::keyWindow).install(file, nullptr, nullptr);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The key is sent to the window, not to the action, so the close happens only if the shortcut
    // on the menu bar's item is live.
    QTest::keyClick(&window, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(window.asked, 1);
    EXPECT_FALSE(window.isVisible());
}

} // namespace

#include "MenuBaselineTests.moc"
