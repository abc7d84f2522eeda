// A user driver for tests that records each callback (its name and values, as text) and keeps
// the replies it is handed, to answer them when the test says, as a user closing the updater's
// windows would; or at once.
#pragma once

#include "UserDriver.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tamsel::testing {

using Log = std::vector<std::string>;

class RecordingUserDriver : public UserDriver {
public:
    Log calls;
    std::vector<std::pair<UpdateItem, UpdateState>> found;
    bool answerAtOnce = false;
    // When set, an update found is answered with this at once.
    std::optional<UpdateChoice> foundAnswer;
    // Every update-found reply, for tests that answer one themselves.
    std::vector<UpdateReply> foundReplies;

    void showUpdateFound(const UpdateItem& item, const UpdateState& state, UpdateReply reply) override {
        calls.push_back("found");
        found.emplace_back(item, state);
        foundReplies.push_back(reply);
        if (foundAnswer) {
            reply(*foundAnswer);
            return;
        }
        keep([reply] { reply(UpdateChoice::dismiss); }, true);
    }
    void showUpdateInFocus() override { calls.push_back("focus"); }
    void dismissUpdateInstallation() override {
        calls.push_back("dismiss");
        session_.clear();  // the session ended: nothing waits for these
    }
    void showUpdatePermissionRequest(const UpdatePermissionRequest&, UpdatePermissionReply reply) override {
        calls.push_back("permission");
        keep([reply] { reply(UpdatePermissionResponse{true}); });
    }
    void showUserInitiatedUpdateCheck(UpdateCancellation cancel) override {
        calls.push_back("userCheck");
        keep(cancel);
    }
    void showUpdateReleaseNotes(const QByteArray& data) override {
        calls.push_back("notes " + data.toStdString());
    }
    void showUpdateReleaseNotesFailedToDownload(const UpdateError& error) override {
        calls.push_back("notesFailed " + error.description.toStdString());
    }
    void showUpdateNotFound(const UpdateError& error, UpdateAcknowledgement ack) override {
        calls.push_back("notFound " + error.description.toStdString());
        keep(ack);
    }
    void showUpdaterError(const UpdateError& error, UpdateAcknowledgement ack) override {
        calls.push_back("error " + error.description.toStdString());
        keep(ack);
    }
    void showDownloadInitiated(UpdateCancellation cancel) override {
        calls.push_back("download");
        keep(cancel);
    }
    void showDownloadDidReceiveExpectedContentLength(std::uint64_t length) override {
        calls.push_back("expected " + std::to_string(length));
    }
    void showDownloadDidReceiveData(std::uint64_t length) override {
        calls.push_back("data " + std::to_string(length));
    }
    void showDownloadDidStartExtractingUpdate() override { calls.push_back("extracting"); }
    void showExtractionReceivedProgress(double progress) override {
        calls.push_back("extraction " + std::to_string(static_cast<int>(progress * 100)));
    }
    void showReadyToInstallAndRelaunch(UpdateReply reply) override {
        calls.push_back("ready");
        keep([reply] { reply(UpdateChoice::install); }, true);
    }
    void showInstallingUpdate(bool terminated, UpdateRetry retry) override {
        calls.push_back(std::string("installing ") + (terminated ? "terminated" : "running"));
        keep(retry);
    }
    void showUpdateInstalledAndRelaunched(bool relaunched, UpdateAcknowledgement ack) override {
        calls.push_back(std::string("installed ") + (relaunched ? "relaunched" : "not relaunched"));
        keep(ack);
    }

    void answerAll() {
        auto pending = std::move(pending_);
        pending_.clear();
        for (auto& answer : session_) pending.push_back(std::move(answer));
        session_.clear();
        for (auto& answer : pending) answer();
    }

private:
    // `session`: an update-found or ready-to-install reply, which a dismissal releases.
    void keep(std::function<void()> answer, bool session = false) {
        if (!answer) return;
        if (answerAtOnce)
            answer();
        else
            (session ? session_ : pending_).push_back(std::move(answer));
    }
    std::vector<std::function<void()>> pending_;
    std::vector<std::function<void()>> session_;
};

}  // namespace tamsel::testing
