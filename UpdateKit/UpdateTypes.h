// The values the update machinery hands to its user driver: the update found, the state of the
// session, the user's answer, and errors.
#pragma once

#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>

namespace tamsel {

// How far an offered update has got. The updater may pass values outside these three.
enum class UpdateStage : int { notDownloaded = 0, downloaded = 1, installing = 2 };

// The answers to an offered update.
enum class UpdateChoice : int { skip = 0, install = 1, dismiss = 2 };

struct UpdateItem {
    QString displayVersionString;
    QString versionString;
    std::optional<QString> itemDescription;        // the release notes, HTML or plain text
    std::optional<QString> itemDescriptionFormat;  // "html", "plain-text", or none
    std::optional<QUrl> releaseNotesURL;
    std::optional<QUrl> fullReleaseNotesURL;
    std::optional<QUrl> downloadURL;  // the page where the update can be had
    bool isCritical = false;
    bool isInformationOnly = false;

    friend bool operator==(const UpdateItem&, const UpdateItem&) = default;
};

struct UpdateState {
    bool userInitiated = false;
    UpdateStage stage = UpdateStage::notDownloaded;

    friend bool operator==(const UpdateState&, const UpdateState&) = default;
};

struct UpdateError {
    enum class Code { noUpdateFeed, upToDate, invalidFeedAddress, network, badFeed, notStarted, invalidVersion };
    Code code = Code::network;
    QString description;  // shown to the user as it is

    friend bool operator==(const UpdateError&, const UpdateError&) = default;
};

struct UpdatePermissionRequest {
    friend bool operator==(const UpdatePermissionRequest&, const UpdatePermissionRequest&) = default;
};

struct UpdatePermissionResponse {
    bool automaticUpdateChecks = false;
    friend bool operator==(const UpdatePermissionResponse&, const UpdatePermissionResponse&) = default;
};

// Each reply, acknowledgement and cancellation is a function to be called at most once; a
// reply or acknowledgement must be called exactly once unless the updater dismisses the
// installation first.
using UpdateReply = std::function<void(UpdateChoice)>;
using UpdatePermissionReply = std::function<void(UpdatePermissionResponse)>;
using UpdateAcknowledgement = std::function<void()>;
using UpdateCancellation = std::function<void()>;
using UpdateRetry = std::function<void()>;

}  // namespace tamsel
