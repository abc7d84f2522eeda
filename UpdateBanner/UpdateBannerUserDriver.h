// The user driver the updater talks to. A scheduled check that finds an ordinary update while a
// window can carry the bar puts the offer on the bar and holds the updater's reply until the
// user answers there; everything else goes to the standard driver (the updater's own windows)
// unchanged. Every callback must run on the GUI thread (checked; a call from elsewhere stops
// the program).
#pragma once

#include "UpdateBanner.h"
#include "UserDriver.h"

#include <QObject>
#include <QRect>

#include <memory>
#include <optional>

namespace tamsel {

class UpdateBannerUserDriver : public QObject, public UserDriver {
    Q_OBJECT
public:
    // `standard` gets what the bar does not show; null means a StandardUserDriver.
    explicit UpdateBannerUserDriver(UpdateBanner& banner, std::unique_ptr<UserDriver> standard = nullptr,
                                    QObject* parent = nullptr);
    ~UpdateBannerUserDriver() override;

    UserDriver& standard() { return *standard_; }
    UpdateBanner& banner() { return banner_; }
    // The frame of the bar's window when the user chose Install; the updater's later windows
    // are centred on it.
    const std::optional<QRect>& installFrame() const { return installFrame_; }
    bool holdsReply() const { return held_.has_value(); }

    // The bar's offer for an update: no notes or download address that is not absolute https
    // with a host gets through.
    static UpdateBanner::Offer makeOffer(const UpdateItem& item, const UpdateState& state);
    // Answers the held reply with the user's choice on the bar.
    void resolve(UpdateBannerChoice choice);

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

private:
    struct Held {
        UpdateItem item;
        UpdateState state;
        UpdateReply reply;
    };
    void centre();

    UpdateBanner& banner_;
    std::unique_ptr<UserDriver> standard_;
    std::optional<QRect> installFrame_;
    std::optional<Held> held_;
};

// Stops the program unless it runs on the GUI thread; `where` names the caller.
void requireGuiThread(const char* where);

}  // namespace tamsel
