// The application's one model, with the desktop's panels and file manager behind it.
#include "model/AppModel.h"
#include "windows/Desktop.h"

#include <QApplication>

namespace tamsel {

AppModel& AppModel::shared() {
    // Owned by the application object, so it goes before Qt does.
    static AppModel* model = new AppModel(DesktopServices::make(), qApp);
    return *model;
}

} // namespace tamsel
