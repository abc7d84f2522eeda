/*
 * Builds the Close Window and Help actions and places them in menus the host already has.
 * install() only reads the stored choices, so it can serve several menus, and each call adds fresh
 * actions. The two ready-made close actions differ in the window they pick: keyWindow takes the
 * active one or does nothing, while guarded falls back to the guard's main window.
 */
#include "MenuBaseline.h"

#include "CloseGuard.h"
#include "MenuLanguage.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QWidget>

namespace ferrowin {

const CloseWindowAction CloseWindowAction::keyWindow{[] {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    if (QWidget* window = QApplication::activeWindow())
        window->close();
}};

const CloseWindowAction CloseWindowAction::guarded{[] { CloseGuard::shared().closeFront(); }};

MenuHelp::MenuHelp(QString appName, std::optional<QKeySequence> shortcut, std::function<void()> action)
    : appName(std::move(appName)), shortcut(std::move(shortcut)), action(std::move(action)) {}

MenuHelp::MenuHelp(QString appName, const QUrl& url)
    : appName(std::move(appName)), action([url] { QDesktopServices::openUrl(url); }) {}

MenuBaseline::MenuBaseline(CloseWindowAction close, std::optional<MenuHelp> help)
    : close_(std::move(close)), help_(std::move(help)) {}

MenuBaseline::MenuBaseline(CloseWindowAction close, MenuHelp help, HelpItems helpItems)
    : close_(std::move(close)), help_(std::move(help)), helpItems_(std::move(helpItems)) {}

MenuBaseline::Installed MenuBaseline::install(QMenu* file, QAction* saveGroup, QMenu* helpMenu) const {
    Installed installed;
    if (file) {
        auto* close = new QAction(menuLibraryText(QStringLiteral("Close Window")), file);
        close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
        // Any of the application's windows closes with it, not only the one holding the menu.
        close->setShortcutContext(Qt::ApplicationShortcut);
        // The handler holds its own copy of run, so it still works once this MenuBaseline is gone.
        QObject::connect(close, &QAction::triggered, file, [run = close_.run] {
            if (run)
                run();
        });
        // insertAction() with a null position appends, which also covers a saveGroup that belongs
        // to some other menu.
        file->insertAction(saveGroup && file->actions().contains(saveGroup) ? saveGroup : nullptr, close);
        installed.closeWindow = close;
    }
    if (help_ && helpMenu) {
        // The group is built in a scratch menu, then moved before the host's first item.
        QAction* before = helpMenu->actions().value(0, nullptr);
        auto* item = new QAction(helpMenuTitle(help_->appName), helpMenu);
        if (help_->shortcut)
            item->setShortcut(*help_->shortcut);
        item->setShortcutContext(Qt::ApplicationShortcut);
        QObject::connect(item, &QAction::triggered, helpMenu, [action = help_->action] {
            if (action)
                action();
        });
        helpMenu->insertAction(before, item);
        installed.help = item;
        if (helpItems_) {
            QMenu scratch;
            helpItems_(&scratch);
            for (QAction* action : scratch.actions()) {
                // A child of the scratch menu would be deleted with it at the end of this block,
                // so it passes to the Help menu; an action with another parent keeps its owner.
                if (action->parent() == &scratch)
                    action->setParent(helpMenu);
                // Inserting before the same action each time keeps the order: with A already there
                // and X and Y added by helpItems_, the menu reads Help, X, Y, A.
                helpMenu->insertAction(before, action);
            }
        }
    }
    return installed;
}

} // namespace ferrowin
