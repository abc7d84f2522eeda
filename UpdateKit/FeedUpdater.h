// The updater of this program: it reads a JSON feed (see UpdateFeed.h) from the address set
// when the program was built, offers a newer version through its user driver, and for Install
// opens the feed's https download page. It never downloads or installs anything: there is no
// signed update channel on Linux, so updates come from the package manager or that page.
//
// Without a feed address it sends nothing: scheduled checks do nothing and a check by the user
// reports that no feed is set. With one, it checks once a day on its own (the last check is
// kept in the settings) and whenever the user asks. A version the user skipped is offered again
// only to a check by the user. GUI thread only.
#pragma once

#include "SoftwareUpdater.h"
#include "UpdateTransport.h"

#include <QDateTime>
#include <QObject>
#include <QSettings>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace tamsel {

class FeedUpdater : public QObject, public SoftwareUpdater {
    Q_OBJECT
public:
    struct Options {
        QString feed;                        // the feed address; empty for none
        QString currentVersion;              // the running version (dotted numbers; with anything
                                             // else the updater fails to start and sends nothing)
        std::shared_ptr<UpdateTransport> transport;     // default: the network
        std::function<QDateTime()> clock;               // default: the system clock
        std::function<bool(const QUrl&)> openUrl;       // default: QDesktopServices::openUrl
        std::shared_ptr<QSettings> settings;            // default: the program's settings
        int requestTimeoutMs = 30'000;
        std::chrono::milliseconds firstCheckDelay = std::chrono::minutes(1);
    };

    static constexpr std::chrono::hours checkInterval{24};
    static inline const QString lastCheckKey = QStringLiteral("Updates/LastCheck");
    static inline const QString skippedVersionKey = QStringLiteral("Updates/SkippedVersion");

    // The text a check by the user shows when this copy has no feed.
    static QString noFeedText();
    // The feed address this copy was built with (CMake setting MORVANE_UPDATE_FEED); empty for
    // none.
    static QString configuredFeed();
    // Makes updaters with the configured feed, the running program's version and the defaults.
    static SoftwareUpdaterFactory factory();

    FeedUpdater(UserDriver& driver, Options options, QObject* parent = nullptr);
    ~FeedUpdater() override;

    std::optional<UpdateError> start() override;
    void checkForUpdates() override;
    std::optional<QUrl> feedURL() const override;

    // Runs the scheduled check now when a day has passed since the last one (or there was
    // none), then arms the timer for the next. Returns whether a check was made.
    bool checkIfDue();
    // How long the timer waits for the next scheduled check; none while it is not armed.
    std::optional<std::chrono::milliseconds> nextCheckIn() const;
    bool isChecking() const { return inFlight_; }

private:
    void check(bool userInitiated);
    void handle(const UpdateResponse& response, bool userInitiated);
    void report(const UpdateError& error, bool userInitiated, bool asError);
    void answer(const UpdateItem& item, UpdateChoice choice);
    void arm(std::chrono::milliseconds delay);
    bool due() const;

    UserDriver& driver_;
    Options options_;
    std::optional<QUrl> feed_;
    bool started_ = false;
    bool feedIsBad_ = false;
    bool versionIsBad_ = false;  // the running version is not dotted numbers
    bool inFlight_ = false;
    quint64 session_ = 0;  // a cancelled check's answer is dropped
    QTimer timer_;
};

}  // namespace tamsel
