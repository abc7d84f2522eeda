/*
 * Sends each updater callback either to the bar or to the wrapped standard driver. The choice is
 * made when an update is found: an offer for the bar is kept in held_ together with the updater's
 * reply, and held_ is emptied by the user's choice, by a newer offer or by the end of the session.
 * An Install answer also keeps the frame of the bar's window, and the download, extraction and
 * ready steps read it to place the updater's windows. The remaining callbacks check the thread and
 * pass their arguments on.
 */
#include "UpdateBannerUserDriver.h"

#include "StandardUserDriver.h"
#include "UpdateFeed.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace tamsel {

// Without an application object there is no GUI thread to compare with, so a call made before it
// exists stops the program as well.
void requireGuiThread(const char* where) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        qFatal("%s must run on the GUI thread", where);
}

// The banner is kept as a plain reference, so it must outlive this driver. The standard driver is
// owned here.
UpdateBannerUserDriver::UpdateBannerUserDriver(UpdateBanner& banner, std::unique_ptr<UserDriver> standard,
                                               QObject* parent)
    : QObject(parent), banner_(banner), standard_(std::move(standard)) {
    // The other methods use standard_ without a null check, so it must be filled before the
    // constructor returns.
    if (!standard_) standard_ = std::make_unique<StandardUserDriver>();
}

UpdateBannerUserDriver::~UpdateBannerUserDriver() = default;

// Reads only its arguments and the application's own name and version, so it can be called without
// a driver.
UpdateBanner::Offer UpdateBannerUserDriver::makeOffer(const UpdateItem& item, const UpdateState& state) {
    UpdateBanner::Offer offer;
    offer.appName = UpdateBanner::appName();
    offer.version = item.displayVersionString;
    offer.currentVersion = QCoreApplication::applicationVersion();
    offer.notes = UpdateBannerLogic::releaseNotesText(item.itemDescription, item.itemDescriptionFormat);
    // The notes address reaches the desktop's opener: only a web page on https may.
    for (const std::optional<QUrl>& candidate : {item.releaseNotesURL, item.fullReleaseNotesURL}) {
        if (candidate && UpdateFeedReader::isSafeWebAddress(*candidate)) {
            offer.notesURL = candidate;
            break;
        }
    }
    // The default branch also takes values outside the enumeration: a stage of 7 or -1 is offered
    // as not downloaded.
    switch (state.stage) {
    case UpdateStage::downloaded: offer.stage = UpdateBannerStage::downloaded; break;
    case UpdateStage::installing: offer.stage = UpdateBannerStage::installing; break;
    default: offer.stage = UpdateBannerStage::notDownloaded; break;
    }
    return offer;
}

void UpdateBannerUserDriver::showUpdateFound(const UpdateItem& item, const UpdateState& state, UpdateReply reply) {
    requireGuiThread("UpdateBannerUserDriver::showUpdateFound");
    // A window is needed only when the bar attaches to windows; otherwise the host is not asked
    // and the route counts a window as present.
    const bool hasWindow = banner_.attachesToWindows ? banner_.host().pickWindow() != nullptr : true;
    const UpdateBannerRoute route = UpdateBannerLogic::route(
        state.userInitiated, item.isCritical, item.isInformationOnly, banner_.isEnabled, hasWindow);
    if (route == UpdateBannerRoute::standard) {
        // A scheduled update that goes to the standard driver still gets the badge; one the user
        // asked for does not.
        if (!state.userInitiated) banner_.updateBadge();
        standard_->showUpdateFound(item, state, std::move(reply));
        return;
    }
    // A reply still held belongs to an earlier offer, whose session would otherwise wait for
    // ever: it is answered with dismiss before the new one is held.
    if (held_) {
        // The reply is moved out and held_ emptied before the call, so a callback that comes back
        // into this driver finds nothing held and cannot answer the same offer twice.
        UpdateReply earlier = std::move(held_->reply);
        held_.reset();
        if (earlier) earlier(UpdateChoice::dismiss);
    }
    // Stored before the bar is shown, so an answer given while present is still running finds its
    // reply.
    held_ = Held{item, state, std::move(reply)};
    // The banner keeps the handler and may outlive this driver. Once the driver is gone the
    // pointer is null and the choice is dropped.
    QPointer<UpdateBannerUserDriver> self(this);
    banner_.present(makeOffer(item, state), [self](UpdateBannerChoice choice) {
        if (self) self->resolve(choice);
    });
}

// Takes the held offer out before answering, because the reply may call straight back into the
// driver. An updater that ends its session from inside the reply reaches
// dismissUpdateInstallation, which must then find nothing held. A second choice for the same offer
// returns at once.
void UpdateBannerUserDriver::resolve(UpdateBannerChoice choice) {
    if (!held_) return;
    Held held = std::move(*held_);
    held_.reset();
    switch (choice) {
    case UpdateBannerChoice::install:
        // Set before the reply runs, since the updater may start its download from inside it and
        // centre() needs the frame by then.
        installFrame_ = banner_.lastFrame;
        held.reply(UpdateChoice::install);
        break;
    case UpdateBannerChoice::later:
        // The choices other than Install drop a frame left from an earlier Install, so later
        // updater windows are not moved to it.
        installFrame_.reset();
        held.reply(UpdateChoice::dismiss);
        break;
    case UpdateBannerChoice::skip:
        installFrame_.reset();
        held.reply(UpdateChoice::skip);
        break;
    case UpdateBannerChoice::showFullWindow:
        installFrame_.reset();
        // The reply is not answered here: it moves to the standard driver, whose window now owes
        // the updater an answer. The update is shown first so that the focus call has a window to
        // raise.
        standard_->showUpdateFound(held.item, held.state, std::move(held.reply));
        standard_->showUpdateInFocus();
        break;
    }
}

void UpdateBannerUserDriver::showUpdateInFocus() {
    requireGuiThread("UpdateBannerUserDriver::showUpdateInFocus");
    // With an offer on the bar, finish runs the handler given to present, and that leads to
    // resolve with showFullWindow. The standard driver therefore gets the update and then the
    // focus.
    if (held_)
        banner_.finish(UpdateBannerChoice::showFullWindow);
    else
        standard_->showUpdateInFocus();
}

void UpdateBannerUserDriver::dismissUpdateInstallation() {
    requireGuiThread("UpdateBannerUserDriver::dismissUpdateInstallation");
    if (held_) {
        held_.reset();  // the updater ended the session: nothing waits for this answer
        banner_.dismiss();
    }
    // The frame belongs to one session; kept longer, it would move the windows of the next one.
    installFrame_.reset();
    banner_.clearBadge();
    standard_->dismissUpdateInstallation();
}

void UpdateBannerUserDriver::showUpdatePermissionRequest(const UpdatePermissionRequest& request,
                                                         UpdatePermissionReply reply) {
    requireGuiThread("UpdateBannerUserDriver::showUpdatePermissionRequest");
    standard_->showUpdatePermissionRequest(request, std::move(reply));
}

void UpdateBannerUserDriver::showUserInitiatedUpdateCheck(UpdateCancellation cancellation) {
    requireGuiThread("UpdateBannerUserDriver::showUserInitiatedUpdateCheck");
    standard_->showUserInitiatedUpdateCheck(std::move(cancellation));
}

void UpdateBannerUserDriver::showUpdateReleaseNotes(const QByteArray& data) {
    requireGuiThread("UpdateBannerUserDriver::showUpdateReleaseNotes");
    standard_->showUpdateReleaseNotes(data);
}

void UpdateBannerUserDriver::showUpdateReleaseNotesFailedToDownload(const UpdateError& error) {
    requireGuiThread("UpdateBannerUserDriver::showUpdateReleaseNotesFailedToDownload");
    standard_->showUpdateReleaseNotesFailedToDownload(error);
}

void UpdateBannerUserDriver::showUpdateNotFound(const UpdateError& error, UpdateAcknowledgement acknowledgement) {
    requireGuiThread("UpdateBannerUserDriver::showUpdateNotFound");
    standard_->showUpdateNotFound(error, std::move(acknowledgement));
}

void UpdateBannerUserDriver::showUpdaterError(const UpdateError& error, UpdateAcknowledgement acknowledgement) {
    requireGuiThread("UpdateBannerUserDriver::showUpdaterError");
    standard_->showUpdaterError(error, std::move(acknowledgement));
}

void UpdateBannerUserDriver::showDownloadInitiated(UpdateCancellation cancellation) {
    requireGuiThread("UpdateBannerUserDriver::showDownloadInitiated");
    standard_->showDownloadInitiated(std::move(cancellation));
    // Centring comes after the standard driver's call, because its window must be there before it
    // can be moved.
    centre();
}

void UpdateBannerUserDriver::showDownloadDidReceiveExpectedContentLength(std::uint64_t length) {
    requireGuiThread("UpdateBannerUserDriver::showDownloadDidReceiveExpectedContentLength");
    standard_->showDownloadDidReceiveExpectedContentLength(length);
}

void UpdateBannerUserDriver::showDownloadDidReceiveData(std::uint64_t length) {
    requireGuiThread("UpdateBannerUserDriver::showDownloadDidReceiveData");
    standard_->showDownloadDidReceiveData(length);
}

void UpdateBannerUserDriver::showDownloadDidStartExtractingUpdate() {
    requireGuiThread("UpdateBannerUserDriver::showDownloadDidStartExtractingUpdate");
    standard_->showDownloadDidStartExtractingUpdate();
    centre();
}

void UpdateBannerUserDriver::showExtractionReceivedProgress(double progress) {
    requireGuiThread("UpdateBannerUserDriver::showExtractionReceivedProgress");
    standard_->showExtractionReceivedProgress(progress);
}

void UpdateBannerUserDriver::showReadyToInstallAndRelaunch(UpdateReply reply) {
    requireGuiThread("UpdateBannerUserDriver::showReadyToInstallAndRelaunch");
    standard_->showReadyToInstallAndRelaunch(std::move(reply));
    centre();
}

void UpdateBannerUserDriver::showInstallingUpdate(bool applicationTerminated, UpdateRetry retry) {
    requireGuiThread("UpdateBannerUserDriver::showInstallingUpdate");
    standard_->showInstallingUpdate(applicationTerminated, std::move(retry));
}

void UpdateBannerUserDriver::showUpdateInstalledAndRelaunched(bool relaunched, UpdateAcknowledgement acknowledgement) {
    requireGuiThread("UpdateBannerUserDriver::showUpdateInstalledAndRelaunched");
    standard_->showUpdateInstalledAndRelaunched(relaunched, std::move(acknowledgement));
}

// Does nothing unless the last answer on the bar was Install and the session is still running.
void UpdateBannerUserDriver::centre() {
    if (installFrame_) banner_.host().centerUpdaterWindows(*installFrame_);
}

}  // namespace tamsel
