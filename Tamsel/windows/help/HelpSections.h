#pragma once

#include <QString>

#include <vector>

namespace tamsel {

// One section of the help: a heading and its body, shown as written (not translated).
struct HelpSection {
    QString heading;
    QString body;
};

// The help's sections in display order.
const std::vector<HelpSection>& helpSections();

} // namespace tamsel
