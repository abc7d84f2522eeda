#pragma once

#include "windows/Kit.h"

#include <QIcon>
#include <QPalette>

namespace tamsel {

// A filled circle with a check mark (done) or a filled triangle with an exclamation mark
// (failed, warning), in the state's colour for the palette.
QIcon statusSymbol(kit::Status status, const QPalette& palette);

} // namespace tamsel
