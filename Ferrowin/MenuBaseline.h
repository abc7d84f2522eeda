#pragma once

#include <QKeySequence>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QAction;
class QMenu;

namespace ferrowin {

// What the Close Window item does.
struct CloseWindowAction {
    std::function<void()> run;

    // Closes the active window through its close event, so the window's own checks apply;
    // nothing when no window is active.
    static const CloseWindowAction keyWindow;
    // Closes the front window through the close guard (CloseGuard::closeFront).
    static const CloseWindowAction guarded;
};

// The Help item: titled "<appName> Help", with an optional shortcut and an action.
struct MenuHelp {
    QString appName;
    std::optional<QKeySequence> shortcut;
    std::function<void()> action;

    MenuHelp(QString appName, std::optional<QKeySequence> shortcut, std::function<void()> action);
    // A Help item without a shortcut that opens `url` in the desktop's browser.
    MenuHelp(QString appName, const QUrl& url);
};

// The standard items an application adds to its menus: "Close Window" (Ctrl+W) where the host
// marks its save group and, given a MenuHelp, the help item followed by the host's help items
// at the top of its Help menu.
class MenuBaseline {
  public:
    using HelpItems = std::function<void(QMenu*)>;

    explicit MenuBaseline(CloseWindowAction close, std::optional<MenuHelp> help = std::nullopt);
    MenuBaseline(CloseWindowAction close, MenuHelp help, HelpItems helpItems);

    struct Installed {
        QAction* closeWindow = nullptr;
        QAction* help = nullptr; // none without a MenuHelp
    };

    // Puts Close Window into `file` before `saveGroup` (at the end when there is none) and,
    // with help, the help group before the first item of `helpMenu`, which is left alone
    // without help. The actions belong to their menus.
    Installed install(QMenu* file, QAction* saveGroup, QMenu* helpMenu) const;

    const CloseWindowAction& close() const { return close_; }
    const std::optional<MenuHelp>& help() const { return help_; }

  private:
    CloseWindowAction close_;
    std::optional<MenuHelp> help_;
    HelpItems helpItems_;
};

} // namespace ferrowin
