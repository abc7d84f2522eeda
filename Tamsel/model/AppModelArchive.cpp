// The batch conversion of a folder of disk images.
#include "model/AppModel.h"

namespace tamsel {

void AppModel::convertFolder() { setShowArchive(true); }

void AppModel::chooseArchiveSource() {}

void AppModel::startArchive() {}

} // namespace tamsel
