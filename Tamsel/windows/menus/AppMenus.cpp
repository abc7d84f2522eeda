/*
 * Turns one table of commands into the File, View and Help menus of a menu bar and routes each
 * chosen command to the application model. The constructor walks appMenuTable(), then lets the
 * Ferrowin baseline add Close Window and the help group, and records the resulting actions in
 * actions_. commandTitle() and commandEnabled() depend on nothing but the command and the state
 * passed in. refresh() applies both to the recorded actions, while run() checks commandEnabled()
 * again on a fresh state before it calls the model.
 */
#include "AppMenus.h"

#include "MenuBaseline.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>

namespace tamsel {

namespace {

// Looks the English text up at each call in the "AppMenus" context; with no translation found, Qt
// returns the English itself.
QString text(const char* english) { return QCoreApplication::translate("AppMenus", english); }

} // namespace

const std::vector<AppMenuEntry>& appMenuTable() {
    using C = AppCommand;
    using M = AppMenu;
    // Row order matters beyond display: the constructor takes the first File separator as the
    // anchor for the baseline, and skips Help rows up to and including openSamples. A row with no
    // command is a separator, so its title and shortcut are not read.
    static const std::vector<AppMenuEntry> table{
        {M::file, C::openImage, "Open Image…", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {M::file, C::openMusicPlayer, "Open Music Player…", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_O)},
        {M::file, C::closeImage, "Close Image", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W)},
        {M::file, C::closeWindow, "Close Window", QKeySequence(Qt::CTRL | Qt::Key_W)},
        {M::file, std::nullopt, "", {}},
        {M::file, C::extract, "Extract…", QKeySequence(Qt::CTRL | Qt::Key_E)},
        {M::file, C::convert, "Convert…", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E)},
        {M::file, C::convertFolder, "Convert a Folder of Disk Images…", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_E)},
        {M::file, std::nullopt, "", {}},
        {M::file, C::quit, "Quit", QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {M::view, C::togglePreview, "Hide Preview", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I)},
        {M::help, C::help, "Morvane Help", QKeySequence(Qt::Key_F1)},
        {M::help, std::nullopt, "", {}},
        {M::help, C::openSamples, "Open the Sample Disks", {}},
        {M::help, std::nullopt, "", {}},
        {M::help, C::acknowledgements, "Acknowledgements", {}},
        {M::help, C::about, "About Morvane", {}},
    };
    return table;
}

QString commandTitle(AppCommand command, const AppMenuState& state) {
    switch (command) {
    case AppCommand::closeImage:
        return state.showingMusic ? text("Close Music Player") : text("Close Image");
    case AppCommand::togglePreview:
        return state.showInspector ? text("Hide Preview") : text("Show Preview");
    // An empty title tells refresh() to leave the text that the baseline gave these two items.
    case AppCommand::closeWindow:
    case AppCommand::help:
        break; // the menu library's own texts
    default:
        for (const AppMenuEntry& entry : appMenuTable())
            if (entry.command == command)
                return text(entry.title);
    }
    return {};
}

bool commandEnabled(AppCommand command, const AppMenuState& state) {
    switch (command) {
    case AppCommand::closeImage:
        return state.showingMusic ? state.hasMusicPlayer : state.hasCurrentImage;
    // In the music view the player takes the place of the volume: with showingMusic and
    // hasMusicPlayer set and no volume, Extract is enabled. A running job disables it in both
    // views.
    case AppCommand::extract:
        return !state.hasJob && (state.showingMusic ? state.hasMusicPlayer : state.hasCurrentVolume);
    // Convert has no music counterpart, so a selected volume does not enable it while the music
    // view is up.
    case AppCommand::convert:
        return state.hasCurrentVolume && !state.hasJob && !state.showingMusic;
    case AppCommand::convertFolder:
        return !state.hasJob;
    default:
        return true;
    }
}

// The model is kept by reference and must outlive this object. It must also be able to answer
// menuState() already, because the constructor ends with refresh().
AppMenus::AppMenus(QMenuBar* bar, AppMenuModel& model, QObject* parent) : QObject(parent), model_(model) {
    file_ = bar->addMenu(text("&File"));
    view_ = bar->addMenu(text("&View"));
    help_ = bar->addMenu(text("&Help"));
    auto menuOf = [this](AppMenu menu) { return menu == AppMenu::file ? file_ : menu == AppMenu::view ? view_ : help_; };

    // Everything but the baseline's items; the Help menu keeps only what follows the sample
    // disks, since the baseline puts its group at the top.
    QAction* saveGroup = nullptr;
    // Stays true through the help, separator and openSamples rows, which are skipped; the
    // separator after them is the first Help row added here.
    bool helpGroup = true;
    for (const AppMenuEntry& entry : appMenuTable()) {
        QMenu* menu = menuOf(entry.menu);
        if (entry.menu == AppMenu::help && helpGroup) {
            if (entry.command == AppCommand::openSamples)
                helpGroup = false;
            continue;
        }
        if (!entry.command) {
            QAction* separator = menu->addSeparator();
            // Only the first File separator, the one above Extract, is kept for
            // baseline.install().
            if (entry.menu == AppMenu::file && !saveGroup)
                saveGroup = separator;
            continue;
        }
        // The baseline creates this item. Adding it here as well would give two actions the same
        // Ctrl+W, which Qt treats as ambiguous.
        if (*entry.command == AppCommand::closeWindow)
            continue;
        auto* action = new QAction(text(entry.title), menu);
        action->setShortcut(entry.shortcut);
        if (*entry.command == AppCommand::quit) {
            action->setMenuRole(QAction::QuitRole);
            // Lets Ctrl+Q work from the application's other windows too, not just the one holding
            // this menu.
            action->setShortcutContext(Qt::ApplicationShortcut);
        }
        if (*entry.command == AppCommand::about)
            action->setMenuRole(QAction::AboutRole);
        const AppCommand command = *entry.command;
        connect(action, &QAction::triggered, this, [this, command] { run(command); });
        menu->addAction(action);
        actions_[command] = action;
    }

    // Built outside the loop because it belongs in the baseline's group: the callback below adds
    // it, after a separator, when the Help menu is installed.
    auto* samples = new QAction(text("Open the Sample Disks"), help_);
    connect(samples, &QAction::triggered, this, [this] { run(AppCommand::openSamples); });
    actions_[AppCommand::openSamples] = samples;
    const ferrowin::MenuBaseline baseline(
        ferrowin::CloseWindowAction::keyWindow,
        ferrowin::MenuHelp(QStringLiteral("Morvane"), QKeySequence(Qt::Key_F1), [this] { run(AppCommand::help); }),
        [samples](QMenu* menu) {
            menu->addSeparator();
            menu->addAction(samples);
        });
    const auto installed = baseline.install(file_, saveGroup, help_);
    // Recording the baseline's actions lets action() find them and refresh() set their enabled
    // state like the rest.
    actions_[AppCommand::closeWindow] = installed.closeWindow;
    actions_[AppCommand::help] = installed.help;
    refresh();
}

QAction* AppMenus::action(AppCommand command) const {
    // find() rather than operator[], which would insert a null action that refresh() would then
    // dereference.
    const auto found = actions_.find(command);
    return found == actions_.end() ? nullptr : found->second;
}

void AppMenus::refresh() {
    // One snapshot serves the whole pass, so titles and enabled states agree with each other.
    const AppMenuState state = model_.menuState();
    for (const auto& [command, action] : actions_) {
        if (const QString title = commandTitle(command, state); !title.isEmpty())
            action->setText(title);
        action->setEnabled(commandEnabled(command, state));
    }
}

void AppMenus::run(AppCommand command) {
    // The state is read when the command is chosen, not when the menu was last refreshed.
    const AppMenuState state = model_.menuState();
    // An action can still look enabled after the model has moved on. If the music view opened
    // since the last refresh, Convert still triggers and is dropped here.
    if (!commandEnabled(command, state))
        return;
    switch (command) {
    case AppCommand::openImage: model_.setShowImporter(true); break;
    case AppCommand::openMusicPlayer: model_.chooseMusicPlayer(); break;
    case AppCommand::closeImage:
        if (state.showingMusic)
            model_.closeMusicPlayer();
        else
            model_.closeCurrent();
        break;
    case AppCommand::closeWindow: break; // the baseline's own action
    case AppCommand::extract:
        if (state.showingMusic)
            model_.copySongs();
        else
            model_.extract();
        break;
    case AppCommand::convert: model_.convert(); break;
    case AppCommand::convertFolder: model_.convertFolder(); break;
    case AppCommand::quit: model_.quit(); break;
    // Negates the snapshot's value, so a shown preview (true) asks the model for false.
    case AppCommand::togglePreview: model_.setShowInspector(!state.showInspector); break;
    case AppCommand::help: model_.setShowHelp(true); break;
    case AppCommand::openSamples: model_.openSamples(true); break;
    case AppCommand::acknowledgements: model_.setShowAcknowledgements(true); break;
    case AppCommand::about: model_.showAbout(); break;
    }
}

} // namespace tamsel
