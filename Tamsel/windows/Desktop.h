#pragma once

#include "model/Services.h"

#include <QDBusConnection>
#include <QPointer>
#include <QSettings>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

namespace tamsel {

// The desktop behind the model: panels that are sheets of the main window (window-modal,
// so no second job can start behind one), the file manager, and the installed samples.
// The window is named once it exists; before that a panel asks of no window.
class DesktopServices {
  public:
    static Services make();
    static void setWindow(QWidget* window);
    static QWidget* window();
};

// Opens a file or folder with the desktop's default handler for it (gio's choice, else Qt's
// launcher) and calls back, once, with whether a handler took it.
void openWithDefaultHandler(const QString& path, std::function<void(bool)> done);

// Tells the user where a file is when nothing could show it: a window-modal alert over the
// front sheet or the window, the path selectable, after any alert already up.
void showPathAlert(const QString& title, const QString& path);

// The ways a file is shown to the user; tests replace them.
struct DesktopRoutes {
    // Where a file manager may offer org.freedesktop.FileManager1.
    std::function<QDBusConnection()> bus = [] { return QDBusConnection::sessionBus(); };
    std::function<void(const QString& path, std::function<void(bool)> done)> open = openWithDefaultHandler;
    std::function<void(const QString& title, const QString& path)> explain = showPathAlert;
};

// The file manager's view of a file, never blocking: ShowItems on the session bus when a file
// manager answers there, else its folder opened by the desktop's handler, else an alert that
// says where it is.
void revealInFileManager(const std::filesystem::path& path, const DesktopRoutes& routes = {});
// A file opened by the desktop's handler, else an alert that says where it is.
void openWithDesktop(const std::filesystem::path& file, const DesktopRoutes& routes = {});

// The kinds the open panel offers, as MIME type names the system knows, in order.
QStringList acceptedMimeTypes();
// The open panel's name filters: first every file Morvane opens, then one per kind with the
// names people give such files, then "All files (*)" (classic files often have no extension).
QStringList acceptedNameFilters();

// Where the open panel starts: the folder it was last used in (kept in `settings` between
// runs) while that folder exists, else the home folder.
QString openPanelFolder(const QSettings& settings);
// Remembers the folder of `chosenFile` for the next open panel.
void rememberOpenPanelFolder(QSettings& settings, const QString& chosenFile);

} // namespace tamsel
