#pragma once

#include "model/Services.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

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

// The file manager's view of a file: org.freedesktop.FileManager1.ShowItems on the session
// bus, else the folder opened by the desktop's handler.
void revealInFileManager(const std::filesystem::path& path);

// The kinds the open panel offers, as MIME type names the system knows, in order.
QStringList acceptedMimeTypes();
// The open panel's name filters: one per accepted kind with file patterns, then
// "All files (*)".
QStringList acceptedNameFilters();

} // namespace tamsel
