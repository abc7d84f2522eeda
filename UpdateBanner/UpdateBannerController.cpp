/*
 * Wraps the given banner in a user driver, hands that driver to a factory-made updater, and
 * forwards start and check requests to the updater. The updater works through a reference to the
 * driver, so the driver is built first and outlives it.
 */
#include "UpdateBannerController.h"

#include "FeedUpdater.h"

#include <QDebug>

namespace tamsel {

UpdateBannerController::UpdateBannerController(bool startingUpdater, UpdateBanner& banner,
                                               SoftwareUpdaterFactory makeUpdater,
                                               std::unique_ptr<UserDriver> standard, QObject* parent)
    : QObject(parent),
      userDriver_(std::make_unique<UpdateBannerUserDriver>(banner, std::move(standard))) {
    // Calling an empty std::function would throw std::bad_function_call.
    if (!makeUpdater) makeUpdater = FeedUpdater::factory();
    updater_ = makeUpdater(*userDriver_);
    if (startingUpdater) start();
}

UpdateBannerController::~UpdateBannerController() {
    updater_.reset();  // before the driver it reports to
}

void UpdateBannerController::start() {
    requireGuiThread("UpdateBannerController::start");
    // A failed start leaves updater_ in place, so checkForUpdates still forwards to it.
    if (std::optional<UpdateError> error = updater_->start())
        qWarning().noquote() << QStringLiteral("UpdateBannerController: the updater failed to start: ") +
                                    error->description;
}

void UpdateBannerController::checkForUpdates() {
    requireGuiThread("UpdateBannerController::checkForUpdates");
    updater_->checkForUpdates();
}

}  // namespace tamsel
