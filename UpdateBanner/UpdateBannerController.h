// Makes the updater with the bar's user driver, starts it, and asks it to check on request.
// GUI thread only.
#pragma once

#include "SoftwareUpdater.h"
#include "UpdateBannerUserDriver.h"

#include <QObject>

#include <memory>

namespace tamsel {

class UpdateBannerController : public QObject {
    Q_OBJECT
public:
    // `makeUpdater` defaults to the feed updater of this build; `standard` to the updater's own
    // windows.
    UpdateBannerController(bool startingUpdater, UpdateBanner& banner,
                           SoftwareUpdaterFactory makeUpdater = {},
                           std::unique_ptr<UserDriver> standard = nullptr, QObject* parent = nullptr);
    ~UpdateBannerController() override;

    SoftwareUpdater& updater() { return *updater_; }
    UpdateBannerUserDriver& userDriver() { return *userDriver_; }

    // Starts the updater; a failure is logged (one warning) and otherwise ignored.
    void start();

public slots:
    // A check started by the user (for menu actions too; a sender is not needed).
    void checkForUpdates();

private:
    std::unique_ptr<UpdateBannerUserDriver> userDriver_;
    std::unique_ptr<SoftwareUpdater> updater_;
};

}  // namespace tamsel
