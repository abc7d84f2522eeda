// The updater object: started once, asked to check on request, and the feed it reads.
#pragma once

#include "UpdateTypes.h"

#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace tamsel {

class UserDriver;

class SoftwareUpdater {
public:
    virtual ~SoftwareUpdater() = default;
    // Starts scheduled checks. Gives the reason when the updater cannot run.
    virtual std::optional<UpdateError> start() = 0;
    // A check started by the user: its outcome always reaches the user driver.
    virtual void checkForUpdates() = 0;
    // The feed address, or none when this copy has no feed.
    virtual std::optional<QUrl> feedURL() const = 0;
};

// Makes an updater that reports through `driver` (which outlives it).
using SoftwareUpdaterFactory = std::function<std::unique_ptr<SoftwareUpdater>(UserDriver& driver)>;

}  // namespace tamsel
