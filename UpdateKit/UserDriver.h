// What the updater tells the user, and how the user answers: seventeen callbacks, in the order
// an update session can reach them. All run on the GUI thread.
#pragma once

#include "UpdateTypes.h"

#include <QByteArray>

namespace tamsel {

class UserDriver {
public:
    virtual ~UserDriver() = default;

    // 1. An update was found; `reply` takes skip, install or dismiss.
    virtual void showUpdateFound(const UpdateItem& item, const UpdateState& state,
                                 UpdateReply reply) = 0;
    // 2. Bring the update's window to the front. Drivers without one may ignore it.
    virtual void showUpdateInFocus() {}
    // 3. The updater ended the session; an update-found or ready-to-install reply is no longer
    //    expected.
    virtual void dismissUpdateInstallation() = 0;
    // 4. May the updater check on its own?
    virtual void showUpdatePermissionRequest(const UpdatePermissionRequest& request,
                                             UpdatePermissionReply reply) = 0;
    // 5. A check started by the user has begun.
    virtual void showUserInitiatedUpdateCheck(UpdateCancellation cancellation) = 0;
    // 6, 7. The release notes arrived, or could not be had.
    virtual void showUpdateReleaseNotes(const QByteArray& data) = 0;
    virtual void showUpdateReleaseNotesFailedToDownload(const UpdateError& error) = 0;
    // 8, 9. Nothing new, or the check failed.
    virtual void showUpdateNotFound(const UpdateError& error,
                                    UpdateAcknowledgement acknowledgement) = 0;
    virtual void showUpdaterError(const UpdateError& error,
                                  UpdateAcknowledgement acknowledgement) = 0;
    // 10 to 12. Downloading.
    virtual void showDownloadInitiated(UpdateCancellation cancellation) = 0;
    virtual void showDownloadDidReceiveExpectedContentLength(std::uint64_t length) = 0;
    virtual void showDownloadDidReceiveData(std::uint64_t length) = 0;
    // 13, 14. Unpacking.
    virtual void showDownloadDidStartExtractingUpdate() = 0;
    virtual void showExtractionReceivedProgress(double progress) = 0;
    // 15. Ready; `reply` takes install (now) or dismiss (later).
    virtual void showReadyToInstallAndRelaunch(UpdateReply reply) = 0;
    // 16, 17. Installing, and done.
    virtual void showInstallingUpdate(bool applicationTerminated, UpdateRetry retryTerminatingApplication) = 0;
    virtual void showUpdateInstalledAndRelaunched(bool relaunched,
                                                  UpdateAcknowledgement acknowledgement) = 0;
};

}  // namespace tamsel
