// The convert job.
#include "model/AppModel.h"

namespace tamsel {

void AppModel::convert() {}

void AppModel::startConvert(const std::filesystem::path&) {}

} // namespace tamsel
