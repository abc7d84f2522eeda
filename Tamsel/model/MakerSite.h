// The maker's web site: the https address set when the program was built (CMake setting
// MORVANE_MAKER_SITE), empty by default. Without one the program names no site anywhere: it
// has no "More Mac Apps…" command, and its texts send the user to the package manager.
#pragma once

#include <QString>

#include <optional>

namespace tamsel {

// The site's address without a trailing "/", or empty.
QString makerSite();
// Replaces the build's site for this process (tests); none goes back to the build's.
void setMakerSiteForTesting(std::optional<QString> site);

}  // namespace tamsel
