#pragma once

#include <QKeySequence>
#include <QObject>
#include <QString>

#include <map>
#include <optional>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;

namespace tamsel {

// What the menus read of the application model.
struct AppMenuState {
    bool showingMusic = false;
    bool hasMusicPlayer = false;
    bool hasCurrentImage = false;
    bool hasCurrentVolume = false;
    bool hasJob = false;
    bool showInspector = true;
};

// What the menus read of and ask of the application model; the application implements it over
// AppModel and calls AppMenus::refresh() on the model's signals that change the state.
class AppMenuModel {
  public:
    virtual ~AppMenuModel() = default;
    virtual AppMenuState menuState() const = 0;

    virtual void setShowImporter(bool value) = 0;
    virtual void chooseMusicPlayer() = 0;
    virtual void closeMusicPlayer() = 0;
    virtual void closeCurrent() = 0;
    virtual void copySongs() = 0;
    virtual void extract() = 0;
    virtual void convert() = 0;
    virtual void convertFolder() = 0;
    virtual void setShowInspector(bool value) = 0;
    virtual void setShowAcknowledgements(bool value) = 0;
    virtual void setShowHelp(bool value) = 0;
    virtual void openSamples(bool all) = 0;
    virtual void showAbout() = 0;
    virtual void quit() = 0;
};

enum class AppMenu { file, view, help };

enum class AppCommand {
    openImage,
    openMusicPlayer,
    closeImage, // "Close Music Player" in the music view
    closeWindow,
    extract,
    convert,
    convertFolder,
    quit,
    togglePreview, // "Hide Preview" / "Show Preview"
    help,
    openSamples,
    acknowledgements,
    about,
};

// One row of the menus: a command, or a separator (no command), in menu order.
struct AppMenuEntry {
    AppMenu menu;
    std::optional<AppCommand> command;
    const char* title = ""; // English; the title outside the music view and with the preview shown
    QKeySequence shortcut;
};

// The whole menu table, menu by menu, in display order.
const std::vector<AppMenuEntry>& appMenuTable();

// The title and enabled state of a command for a model state.
QString commandTitle(AppCommand command, const AppMenuState& state);
bool commandEnabled(AppCommand command, const AppMenuState& state);

// The application's File, View and Help menus in a menu bar, "Close Window" and the help item
// coming from the Ferrowin baseline. Titles and enabled states follow the model on refresh();
// actions look at the model when they are chosen.
class AppMenus : public QObject {
    Q_OBJECT
  public:
    AppMenus(QMenuBar* bar, AppMenuModel& model, QObject* parent = nullptr);

    QAction* action(AppCommand command) const;
    QMenu* fileMenu() const { return file_; }
    QMenu* viewMenu() const { return view_; }
    // The window adds Check for Updates… after About Morvane; the more-apps command follows
    // Acknowledgements.
    QMenu* helpMenu() const { return help_; }

  public slots:
    void refresh();

  private:
    void run(AppCommand command);

    AppMenuModel& model_;
    QMenu* file_ = nullptr;
    QMenu* view_ = nullptr;
    QMenu* help_ = nullptr;
    std::map<AppCommand, QAction*> actions_;
};

} // namespace tamsel
