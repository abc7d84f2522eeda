/*
 * Fetches an update feed, compares its version with the running one and reports the outcome
 * through the UserDriver. A single-shot timer, armed by start() and again after each tick, leads
 * to check(false), and a user's request leads to check(true); from there the transport's answer
 * goes to handle(), then to report() or to the driver's offer, whose reply returns to answer().
 * session_ and inFlight_ keep late or cancelled answers from being used. The last check and the
 * skipped version live in the settings and so outlast a restart.
 */
#include "FeedUpdater.h"

#include "UpdateFeed.h"
#include "UserDriver.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QPointer>

namespace tamsel {

QString FeedUpdater::noFeedText() {
    return QCoreApplication::translate(
        "FeedUpdater",
        "No update feed is set for this copy of Morvane. Get updates from your package manager "
        "or the download page.");
}

// The macro must expand to a string literal. An empty one means this build has no feed, which
// start() does not treat as an error.
QString FeedUpdater::configuredFeed() { return QStringLiteral(MORVANE_UPDATE_FEED); }

SoftwareUpdaterFactory FeedUpdater::factory() {
    return [](UserDriver& driver) -> std::unique_ptr<SoftwareUpdater> {
        Options options;
        options.feed = configuredFeed();
        // Read when the updater is created, so the application's version must be set before then.
        options.currentVersion = QCoreApplication::applicationVersion();
        return std::make_unique<FeedUpdater>(driver, std::move(options));
    };
}

FeedUpdater::FeedUpdater(UserDriver& driver, Options options, QObject* parent)
    : QObject(parent), driver_(driver), options_(std::move(options)) {
    // Each dependency that the caller left out gets its real counterpart, so the later code can
    // use them without testing.
    if (!options_.transport) options_.transport = defaultUpdateTransport();
    if (!options_.clock) options_.clock = [] { return QDateTime::currentDateTimeUtc(); };
    if (!options_.openUrl) options_.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    if (!options_.settings) options_.settings = std::make_shared<QSettings>();
    // An empty feed sets neither flag; otherwise exactly one of feedIsBad_, versionIsBad_ and
    // feed_ is set. The later code treats a set feed_ as proof that the version can be compared.
    if (!options_.feed.isEmpty()) {
        const QUrl url(options_.feed, QUrl::StrictMode);
        if (!UpdateFeedReader::isSafeWebAddress(url))
            feedIsBad_ = true;
        else if (!UpdateFeedReader::isVersion(options_.currentVersion))
            versionIsBad_ = true;  // nothing can be compared with it, so nothing is offered
        else
            feed_ = url;
    }
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { checkIfDue(); });
}

FeedUpdater::~FeedUpdater() = default;

std::optional<UpdateError> FeedUpdater::start() {
    if (feedIsBad_) {
        return UpdateError{UpdateError::Code::invalidFeedAddress,
                           QCoreApplication::translate("FeedUpdater",
                                                       "The update feed address is not an https address: %1")
                               .arg(options_.feed)};
    }
    if (versionIsBad_) {
        return UpdateError{UpdateError::Code::invalidVersion,
                           QCoreApplication::translate("FeedUpdater",
                                                       "This copy of Morvane has no version of dotted numbers "
                                                       "(“%1”), so it cannot tell whether an update is newer.")
                               .arg(options_.currentVersion)};
    }
    // A second call succeeds without arming the timer again, so it does not postpone a pending
    // check.
    if (started_) return std::nullopt;
    started_ = true;
    if (feed_) {
        if (due()) {
            arm(options_.firstCheckDelay);
        } else {
            // Not being due means there is a valid last check in the past and less than one
            // interval old, so the remainder is what is left to wait. With an interval of 24
            // hours, say, and a check 5 hours ago, that is 19 hours.
            const QDateTime next = options_.settings->value(lastCheckKey).toDateTime().addSecs(
                std::chrono::seconds(checkInterval).count());
            arm(std::chrono::milliseconds(options_.clock().msecsTo(next)));
        }
    }
    return std::nullopt;
}

std::optional<QUrl> FeedUpdater::feedURL() const { return feed_; }

void FeedUpdater::checkForUpdates() {
    if (!feed_) {
        if (feedIsBad_ || versionIsBad_)
            report(*start(), true, true);
        else
            report({UpdateError::Code::noUpdateFeed, noFeedText()}, true, false);
        return;
    }
    check(true);
}

bool FeedUpdater::due() const {
    const QDateTime last = options_.settings->value(lastCheckKey).toDateTime();
    // No stored time, or one that cannot be read as a date, counts as never checked.
    if (!last.isValid()) return true;
    const QDateTime now = options_.clock();
    // A last check in the future means the clock was set back: check rather than wait.
    return last > now || last.secsTo(now) >= std::chrono::seconds(checkInterval).count();
}

bool FeedUpdater::checkIfDue() {
    if (!started_ || !feed_) return false;
    // A tick that finds a check under way, or a recent one made by the user, does not send another
    // request.
    const bool run = due() && !inFlight_;
    if (run) check(false);
    // The timer is single-shot, so it is armed again even when this tick ran no check; otherwise
    // scheduled checks would stop here.
    arm(checkInterval);
    return run;
}

void FeedUpdater::arm(std::chrono::milliseconds delay) {
    // A moment that has already passed gives a negative delay, which becomes 0 and fires on the
    // next turn of the event loop.
    timer_.start(std::max(delay, std::chrono::milliseconds(0)));
}

std::optional<std::chrono::milliseconds> FeedUpdater::nextCheckIn() const {
    if (!timer_.isActive()) return std::nullopt;
    // This is the delay the timer was armed with; it does not count down.
    return std::chrono::milliseconds(timer_.interval());
}

void FeedUpdater::check(bool userInitiated) {
    if (inFlight_) {
        // A scheduled check already running answers the user's only silently: start over.
        if (!userInitiated) return;
        ++session_;
    }
    inFlight_ = true;
    // The number ties an answer to its request. If a scheduled check runs as session 4 and the
    // user asks, session_ goes to 5 and then 6, and the answer carrying 4 is dropped when it
    // arrives.
    const quint64 session = ++session_;
    // Stored when the check starts, not when it succeeds, so a failed check also waits a full
    // interval before the next scheduled one.
    options_.settings->setValue(lastCheckKey, options_.clock());
    if (userInitiated) {
        QPointer<FeedUpdater> self(this);
        // Cancelling does not stop the request. It raises session_ so that the answer no longer
        // matches, and clears inFlight_ so that a new check can begin. A cancel from an older
        // session does nothing.
        driver_.showUserInitiatedUpdateCheck([self, session] {
            if (self && self->session_ == session) {
                ++self->session_;
                self->inFlight_ = false;
            }
        });
    }
    UpdateRequest request;
    request.url = *feed_;
    request.method = UpdateRequest::Method::get;
    request.timeoutMs = options_.requestTimeoutMs;
    request.maxBodyBytes = UpdateFeedReader::maxBytes;
    QPointer<FeedUpdater> self(this);
    options_.transport->send(request, [self, session, userInitiated](UpdateResponse response) {
        // The transport may answer after the updater has been destroyed or the check replaced; the
        // pointer covers the first case and the number the second.
        if (!self || self->session_ != session) return;
        // Cleared before handle(), so a check started from within a driver call is not taken for a
        // second one in parallel.
        self->inFlight_ = false;
        self->handle(response, userInitiated);
    });
}

void FeedUpdater::handle(const UpdateResponse& response, bool userInitiated) {
    if (!response.answered) {
        report({UpdateError::Code::network,
                QCoreApplication::translate("FeedUpdater", "The update feed could not be loaded. %1")
                    .arg(response.error)},
               userInitiated, true);
        return;
    }
    // Anything outside 200 to 299 is a failure, so a 304 or a redirect that reaches this point is
    // reported just like a 404.
    if (response.status < 200 || response.status > 299) {
        report({UpdateError::Code::network,
                QCoreApplication::translate("FeedUpdater",
                                            "The update feed could not be loaded (HTTP status %1).")
                    .arg(response.status)},
               userInitiated, true);
        return;
    }
    QString why;
    const std::optional<UpdateFeed> feed = UpdateFeedReader::decode(response.body, &why);
    if (!feed) {
        report({UpdateError::Code::badFeed,
                QCoreApplication::translate("FeedUpdater", "The update feed is damaged. %1").arg(why)},
               userInitiated, true);
        return;
    }
    // Only a version newer than the running one is offered; the running one is a version (the
    // updater has no feed otherwise).
    const bool newer = UpdateFeedReader::compareVersions(feed->version, options_.currentVersion) > 0;
    // The skip holds for one exact version string. Running 2.0 with 2.1 skipped, a scheduled check
    // passes over 2.1, a user's check offers it again, and 2.2 is offered either way.
    const bool skipped = options_.settings->value(skippedVersionKey).toString() == feed->version;
    if (!newer || (skipped && !userInitiated)) {
        report({UpdateError::Code::upToDate,
                QCoreApplication::translate("FeedUpdater", "You’re up to date: %1 is the newest version.")
                    .arg(options_.currentVersion)},
               userInitiated, false);
        return;
    }
    const UpdateItem item = UpdateFeedReader::item(*feed);
    // The flag is shared because the callback may be copied, and all copies must agree on whether
    // an answer was given.
    auto answered = std::make_shared<bool>(false);
    QPointer<FeedUpdater> self(this);
    driver_.showUpdateFound(item, UpdateState{userInitiated, UpdateStage::notDownloaded},
                            [self, item, answered](UpdateChoice choice) {
                                if (*answered) {
                                    qWarning("FeedUpdater: an update was answered twice; the "
                                             "second answer is ignored");
                                    return;
                                }
                                *answered = true;
                                if (self) self->answer(item, choice);
                            });
}

void FeedUpdater::report(const UpdateError& error, bool userInitiated, bool asError) {
    if (!userInitiated) return;  // scheduled checks fail and find nothing quietly
    // Finding no update and having no feed set are not failures, so they go to the milder of the
    // two driver calls.
    if (asError)
        driver_.showUpdaterError(error, [] {});
    else
        driver_.showUpdateNotFound(error, [] {});
}

void FeedUpdater::answer(const UpdateItem& item, UpdateChoice choice) {
    switch (choice) {
    case UpdateChoice::install:
        // Installing means opening the download address in the browser. If the address is absent
        // or fails the check nothing opens, but the driver's update display is dismissed all the
        // same.
        if (item.downloadURL && UpdateFeedReader::isSafeWebAddress(*item.downloadURL))
            options_.openUrl(*item.downloadURL);
        driver_.dismissUpdateInstallation();
        break;
    case UpdateChoice::skip:
        // There is one slot for the skipped version, so skipping a newer one replaces the older.
        options_.settings->setValue(skippedVersionKey, item.versionString);
        break;
    // Nothing is stored, so the same version is offered again at the next check.
    case UpdateChoice::dismiss:
        break;
    }
}

}  // namespace tamsel
