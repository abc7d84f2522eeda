// The About box: the program's name, its version and one line of what it is.
#pragma once

#include <QString>

class QMessageBox;
class QWidget;

namespace tamsel {

// "Morvane", then "Version X.Y.Z" (the application's version), then what Morvane is.
QString aboutHeading();
QString aboutDetails();

// Opens the About box over `window` (window-modal, deleted when closed) and returns it.
QMessageBox* showAboutBox(QWidget* window);

}  // namespace tamsel
