// The updater's own windows: a plain Qt dialog for each callback that needs the user, and a
// progress window for checking, downloading and unpacking. Every window it opens carries the
// property `updaterWindow` = true (on the widget and on its window), which isUpdaterWindow
// reads. Each reply and acknowledgement is answered once, whichever way its window closes.
// GUI thread only; needs a QApplication.
#pragma once

#include "UserDriver.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>

namespace tamsel {

inline constexpr const char* updaterWindowProperty = "updaterWindow";

// Whether `object` (a widget or a window) is one of the updater's windows.
bool isUpdaterWindow(const QObject* object);

class StandardUserDriver : public UserDriver {
public:
    StandardUserDriver();
    ~StandardUserDriver() override;

    void showUpdateFound(const UpdateItem& item, const UpdateState& state, UpdateReply reply) override;
    void showUpdateInFocus() override;
    void dismissUpdateInstallation() override;
    void showUpdatePermissionRequest(const UpdatePermissionRequest& request,
                                     UpdatePermissionReply reply) override;
    void showUserInitiatedUpdateCheck(UpdateCancellation cancellation) override;
    void showUpdateReleaseNotes(const QByteArray& data) override;
    void showUpdateReleaseNotesFailedToDownload(const UpdateError& error) override;
    void showUpdateNotFound(const UpdateError& error, UpdateAcknowledgement acknowledgement) override;
    void showUpdaterError(const UpdateError& error, UpdateAcknowledgement acknowledgement) override;
    void showDownloadInitiated(UpdateCancellation cancellation) override;
    void showDownloadDidReceiveExpectedContentLength(std::uint64_t length) override;
    void showDownloadDidReceiveData(std::uint64_t length) override;
    void showDownloadDidStartExtractingUpdate() override;
    void showExtractionReceivedProgress(double progress) override;
    void showReadyToInstallAndRelaunch(UpdateReply reply) override;
    void showInstallingUpdate(bool applicationTerminated, UpdateRetry retryTerminatingApplication) override;
    void showUpdateInstalledAndRelaunched(bool relaunched, UpdateAcknowledgement acknowledgement) override;

    // The update-found window while it is open.
    QDialog* foundWindow() const { return found_; }

private:
    void closeProgress();
    QProgressDialog* progress(const QString& label, UpdateCancellation cancellation);

    QPointer<QDialog> found_;
    QPointer<QMessageBox> readyToInstall_;
    QPointer<QProgressDialog> progress_;
    QPointer<QWidget> notes_;
    std::uint64_t expected_ = 0;
    std::uint64_t received_ = 0;
};

}  // namespace tamsel
