// An updater for tests: it fires any user-driver callback on request and records the answers.
// Every reply and acknowledgement it hands out must be answered exactly once: a second answer
// fails the running test at once, and one never answered fails it when the fake goes away
// (unless a dismissal of the installation ended that session first).
#pragma once

#include "SoftwareUpdater.h"
#include "UserDriver.h"

#include <QStringList>

#include <memory>
#include <string>
#include <vector>

namespace tamsel::testing {

class FakeUpdater : public SoftwareUpdater {
public:
    explicit FakeUpdater(UserDriver& driver) : driver_(driver) {}
    ~FakeUpdater() override;

    // SoftwareUpdater
    std::optional<UpdateError> start() override;
    void checkForUpdates() override { ++checks; }
    std::optional<QUrl> feedURL() const override { return feed; }

    std::optional<UpdateError> startError;  // what start() reports
    std::optional<QUrl> feed;
    int starts = 0;
    int checks = 0;

    // One answer the driver gave: the callback's name and what it said ("install", "skip",
    // "dismiss", "ack", "automatic", "manual", "cancel", "retry").
    struct Answer {
        std::string callback;
        std::string value;
        friend bool operator==(const Answer&, const Answer&) = default;
    };
    std::vector<Answer> answers;

    // The callbacks, fired in the driver. Each returns nothing; answers land in `answers`.
    void updateFound(const UpdateItem& item, const UpdateState& state);
    void updateInFocus() { driver_.showUpdateInFocus(); }
    void dismissInstallation();
    void permissionRequest();
    void userInitiatedCheck();
    void releaseNotes(const QByteArray& data) { driver_.showUpdateReleaseNotes(data); }
    void releaseNotesFailed(const UpdateError& error) { driver_.showUpdateReleaseNotesFailedToDownload(error); }
    void updateNotFound(const UpdateError& error);
    void updaterError(const UpdateError& error);
    void downloadInitiated();
    void expectedContentLength(std::uint64_t length) { driver_.showDownloadDidReceiveExpectedContentLength(length); }
    void receivedData(std::uint64_t length) { driver_.showDownloadDidReceiveData(length); }
    void extractionStarted() { driver_.showDownloadDidStartExtractingUpdate(); }
    void extractionProgress(double fraction) { driver_.showExtractionReceivedProgress(fraction); }
    void readyToInstall();
    void installing(bool applicationTerminated);
    void installed(bool relaunched);

    // Fires callback number `n` (1 to 17) with plain values.
    void fire(int n);

private:
    struct Pending {
        std::string callback;
        int answers = 0;
        bool mustAnswer = true;
        bool endsWithSession = false;  // released by a dismissal of the installation
    };
    std::shared_ptr<Pending> track(const std::string& callback, bool mustAnswer, bool endsWithSession);
    void record(const std::shared_ptr<Pending>& pending, const std::string& value);

    UserDriver& driver_;
    std::vector<std::shared_ptr<Pending>> pending_;
};

}  // namespace tamsel::testing
