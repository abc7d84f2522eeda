// The "More Mac Apps…" command is there only in a build with a maker site: such a build hands
// the window its title and the function that shows the more-apps window; other builds (and the
// default one) have neither the command nor the window.
#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace tamsel {

struct MoreAppsCommand {
    QString title;              // the menu item's title
    std::function<void()> show; // shows the more-apps window
};

// The command of this run; none until a build with a maker site sets it. Windows made later
// carry it; windows made earlier keep what they had.
const std::optional<MoreAppsCommand>& moreAppsCommand();
void setMoreAppsCommand(std::optional<MoreAppsCommand> command);

}  // namespace tamsel
