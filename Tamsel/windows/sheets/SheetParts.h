#pragma once

#include <QString>

class QLabel;

// Text pieces the job sheets share.
namespace tamsel::sheetparts {

// The sheet's title: larger and bold.
QLabel* title(const QString& text);
// A section heading.
QLabel* headline(const QString& text);
// Secondary-coloured text that wraps to its full height.
QLabel* secondary(const QString& text);

} // namespace tamsel::sheetparts
