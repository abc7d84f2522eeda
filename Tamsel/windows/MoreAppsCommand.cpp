/*
 * Holds one optional command for the whole process in a function-local static, empty until the
 * setter replaces it.
 */
#include "windows/MoreAppsCommand.h"

namespace tamsel {

namespace {
std::optional<MoreAppsCommand>& slot() {
    static std::optional<MoreAppsCommand> command;
    return command;
}
}  // namespace

const std::optional<MoreAppsCommand>& moreAppsCommand() { return slot(); }

void setMoreAppsCommand(std::optional<MoreAppsCommand> command) { slot() = std::move(command); }

}  // namespace tamsel
