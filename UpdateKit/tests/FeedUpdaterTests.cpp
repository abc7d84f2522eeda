// The feed updater with a transport that answers when told, a clock the test sets, and its
// settings in a temporary folder.
#include "FakeUpdater.h"
#include "FeedUpdater.h"
#include "RecordingUserDriver.h"
#include "Support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tamsel;
using namespace tamsel::testing;
using namespace std::chrono_literals;

namespace {

const QString feedAddress = QStringLiteral("https://pellow4213.example/morvane/update.json");
const QUrl downloadPage(QStringLiteral("https://pellow4213.example/morvane/download"));

// Each test gets a new fixture, and so its own folder, settings, transport and log. Tests that
// loop over cases share one fixture across the passes, so they must clear whatever an earlier pass
// left behind.
class FeedUpdaterTest : public ::testing::Test {
protected:
    FeedUpdaterTest() {
        settings = std::make_shared<QSettings>(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        // A fixed time in UTC: adding hours in a test moves the clock by exactly that much,
        // whatever the time zone of the machine.
        now = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    }

    // The default version 2.0 sits just below the 2.1 that newer.json offers. The closures capture
    // the fixture, so the updater must not outlive it; the tests keep it in a local variable.
    std::unique_ptr<FeedUpdater> make(const QString& feed = feedAddress, const QString& version = QStringLiteral("2.0")) {
        FeedUpdater::Options options;
        options.feed = feed;
        options.currentVersion = version;
        options.transport = transport;
        // Reads `now` at each call rather than a copy, so a test can move time for an updater that
        // already exists.
        options.clock = [this] { return now; };
        // Stands in for the browser: the address is only noted, and true reports that opening it
        // worked.
        options.openUrl = [this](const QUrl& url) {
            opened.push_back(url);
            return true;
        };
        options.settings = settings;
        return std::make_unique<FeedUpdater>(driver, std::move(options));
    }

    // Declared before `settings` so that it is destroyed after it: QSettings may still write its
    // file when it goes, and the folder must exist until then.
    QTemporaryDir folder;
    std::shared_ptr<QSettings> settings;
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    RecordingUserDriver driver;
    QDateTime now;
    std::vector<QUrl> opened;
};

// One feed body and the log expected from each kind of check. A null `file` selects the oversized
// body built in the test.
struct FixtureCase {
    const char* file;
    bool skipped;        // 2.1 was skipped before
    Log userCheck;       // what a check by the user shows
    Log scheduledCheck;  // what a scheduled check shows
};

// Every case runs twice, once as a check by the user and once as a scheduled one. The table's rule
// is that a scheduled check shows an update or nothing: errors and "up to date" are for the user
// alone. A skipped version is hidden from the scheduled check but still offered to a user who
// asks.
TEST_F(FeedUpdaterTest, AnswersEachFixtureFeed) {
    const std::string upToDate = "notFound You’re up to date: 2.0 is the newest version.";
    QByteArray oversized = fixture("newer.json");
    // Pads a good feed with spaces, which JSON allows after the object, up to 1,048,577 bytes, one
    // more than the limit of 1 << 20. The size alone is then what makes this case fail.
    oversized += QByteArray((1 << 20) + 1 - oversized.size(), ' ');
    const FixtureCase cases[] = {
        {"newer.json", false, {"userCheck", "found"}, {"found"}},
        {"equal.json", false, {"userCheck", upToDate}, {}},
        {"older.json", false, {"userCheck", upToDate}, {}},
        {"newer.json", true, {"userCheck", "found"}, {}},
        {"malformed.json", false, {"userCheck", "error The update feed is damaged. The update feed is not a JSON object."}, {}},
        {"no-download.json", false, {"userCheck", "error The update feed is damaged. The update feed has no https download address."}, {}},
        {"http-download.json", false, {"userCheck", "error The update feed is damaged. The update feed has no https download address."}, {}},
        {nullptr, false, {"userCheck", "error The update feed is damaged. The update feed is too large."}, {}},
    };
    for (const FixtureCase& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "1 MiB + 1");
        const QByteArray body = c.file ? fixture(c.file) : oversized;
        for (bool userInitiated : {true, false}) {
            // The clock stands still in this test, so a last-check time left by an earlier pass
            // would make checkIfDue() return false.
            settings->clear();
            if (c.skipped) settings->setValue(FeedUpdater::skippedVersionKey, QStringLiteral("2.1"));
            driver.calls.clear();
            driver.found.clear();
            driver.answerAll();
            transport->sent.clear();
            auto updater = make();
            ASSERT_FALSE(updater->start());
            if (userInitiated)
                updater->checkForUpdates();
            else
                ASSERT_TRUE(updater->checkIfDue());
            // An assertion, not an expectation, because the lines below index sent[0].
            ASSERT_EQ(transport->sent.size(), 1u);
            EXPECT_EQ(transport->sent[0].request.url, QUrl(feedAddress));
            EXPECT_EQ(transport->sent[0].request.method, UpdateRequest::Method::get);
            EXPECT_EQ(transport->sent[0].request.maxBodyBytes, 1 << 20);
            transport->answer(0, 200, body);
            EXPECT_EQ(driver.calls, userInitiated ? c.userCheck : c.scheduledCheck) << (userInitiated ? "user" : "scheduled");
            // Only the cases that offer an update fill `found`; for the others the log compared
            // above is the whole check.
            if (!driver.found.empty()) {
                EXPECT_EQ(driver.found[0].second.userInitiated, userInitiated);
                EXPECT_EQ(driver.found[0].first.displayVersionString, QStringLiteral("2.1"));
                EXPECT_EQ(driver.found[0].first.releaseNotesURL,
                          QUrl(QStringLiteral("https://pellow4213.example/morvane/notes/2.1")));
            }
            // Done while this pass's updater still exists, since the kept replies lead back to it.
            // The log was compared before this, so whatever the answers cause cannot disturb it.
            driver.answerAll();
        }
    }
}

// The first two cases are HTTP answers with a bad status, the third a request that got no answer,
// so its message carries the transport's own text instead of a status.
TEST_F(FeedUpdaterTest, ReportsFailedRequestsOnlyToTheUser) {
    const std::tuple<int, const char*, Log> cases[] = {
        {404, nullptr, {"userCheck", "error The update feed could not be loaded (HTTP status 404)."}},
        {500, nullptr, {"userCheck", "error The update feed could not be loaded (HTTP status 500)."}},
        {0, "Connection refused", {"userCheck", "error The update feed could not be loaded. Connection refused"}},
    };
    for (const auto& [status, error, expected] : cases) {
        for (bool userInitiated : {true, false}) {
            settings->clear();
            driver.calls.clear();
            transport->sent.clear();
            auto updater = make();
            updater->start();
            // The cast gives both branches the type void, as the conditional operator needs here;
            // it also drops the result of checkIfDue().
            userInitiated ? updater->checkForUpdates() : (void)updater->checkIfDue();
            error ? transport->fail(0, QString::fromUtf8(error)) : transport->answer(0, status);
            EXPECT_EQ(driver.calls, userInitiated ? expected : Log{}) << status;
            driver.answerAll();
        }
    }
}

// The clock starts on 1 March at 09:00. The check sent then makes the next one due at 09:00 on 2
// March: at 08:00, after 23 hours, it is refused, and at exactly 24 hours it runs.
TEST_F(FeedUpdaterTest, ChecksOnItsOwnOnceADay) {
    auto updater = make();
    ASSERT_FALSE(updater->start());
    // Never checked: the first check comes soon after the start.
    EXPECT_EQ(updater->nextCheckIn(), std::chrono::milliseconds(1min));
    // start() by itself sends nothing; the request goes out only with checkIfDue().
    EXPECT_TRUE(transport->sent.empty());
    EXPECT_TRUE(updater->checkIfDue());
    // The time is already stored while the request is unanswered, so it marks when the check was
    // sent, not whether it succeeded.
    EXPECT_EQ(settings->value(FeedUpdater::lastCheckKey).toDateTime(), now);
    EXPECT_EQ(updater->nextCheckIn(), std::chrono::milliseconds(24h));
    // Ends the first check, so that the refusal below can only come from the clock.
    transport->answer(0, 200, fixture("equal.json"));

    now = now.addSecs(23 * 3600);
    EXPECT_FALSE(updater->checkIfDue());
    EXPECT_EQ(transport->sent.size(), 1u);
    now = now.addSecs(3600);
    EXPECT_TRUE(updater->checkIfDue());
    EXPECT_EQ(transport->sent.size(), 2u);
    transport->answer(1, 200, fixture("equal.json"));
    EXPECT_TRUE(driver.calls.empty());

    // A later start waits out the rest of the day since the last check.
    now = now.addSecs(10 * 3600);
    // A new updater knows the last check only through the shared settings. It is now 19:00 on 2
    // March, 10 hours after the check at 09:00, which leaves 24 - 10 = 14 hours.
    auto restarted = make();
    restarted->start();
    EXPECT_EQ(restarted->nextCheckIn(), std::chrono::milliseconds(14h));
    EXPECT_FALSE(restarted->checkIfDue());
    // A last check in the future (the clock was set back) does not stop checking.
    now = now.addDays(-3);
    // The clock now reads 27 February, before the stored check of 2 March. Simply waiting for 24
    // hours after that time would hold off checks for days.
    EXPECT_TRUE(restarted->checkIfDue());
    // `sent` is not cleared in this test, so the third request has index 2.
    transport->answer(2, 200, fixture("equal.json"));
}

// Only install opens the page and ends the session with a "dismiss" call. Skip stores the version,
// and dismiss leaves no trace, so the same update can be offered again.
TEST_F(FeedUpdaterTest, InstallOpensTheDownloadPageThenDismisses) {
    const std::tuple<UpdateChoice, std::vector<QUrl>, Log, QString> cases[] = {
        {UpdateChoice::install, {downloadPage}, {"userCheck", "found", "dismiss"}, {}},
        {UpdateChoice::skip, {}, {"userCheck", "found"}, QStringLiteral("2.1")},
        {UpdateChoice::dismiss, {}, {"userCheck", "found"}, {}},
    };
    for (const auto& [choice, pages, calls, skipped] : cases) {
        settings->clear();
        opened.clear();
        driver.calls.clear();
        transport->sent.clear();
        // With this set the driver replies from inside showUpdateFound(), so the user's choice has
        // already taken effect when the transport's answer() returns.
        driver.foundAnswer = choice;
        auto updater = make();
        updater->start();
        updater->checkForUpdates();
        transport->answer(0, 200, fixture("newer.json"));
        EXPECT_EQ(opened, pages);
        EXPECT_EQ(driver.calls, calls);
        // An unset key reads as an empty string, which equals the default QString of the cases
        // that skip nothing.
        EXPECT_EQ(settings->value(FeedUpdater::skippedVersionKey).toString(), skipped);
    }
}

TEST_F(FeedUpdaterTest, WithoutAFeedSendsNothing) {
    auto updater = make(QString());
    EXPECT_FALSE(updater->feedURL());
    // False means that no error came back: running without a feed is an accepted setup, unlike the
    // bad address in the next test.
    EXPECT_FALSE(updater->start());
    EXPECT_FALSE(updater->nextCheckIn());
    EXPECT_FALSE(updater->checkIfDue());
    // The user who asks still gets a reply, the "not found" notice, and no "userCheck" call comes
    // before it because no check begins.
    updater->checkForUpdates();
    EXPECT_TRUE(transport->sent.empty());
    EXPECT_EQ(driver.calls, Log{"notFound " + FeedUpdater::noFeedText().toStdString()});
    EXPECT_EQ(FeedUpdater::noFeedText(),
              QStringLiteral("No update feed is set for this copy of Morvane. Get updates from your "
                             "package manager or the download page."));
    // Not even a last-check time is written, as no check took place.
    EXPECT_TRUE(settings->allKeys().isEmpty());
}

// Covers another scheme, a local file and a relative address without a scheme.
TEST_F(FeedUpdaterTest, AFeedThatIsNotHttpsFailsToStart) {
    for (const char* feed : {"http://pellow4213.example/update.json", "file:///etc/update.json", "update.json"}) {
        driver.calls.clear();
        auto updater = make(QString::fromLatin1(feed));
        const std::optional<UpdateError> error = updater->start();
        ASSERT_TRUE(error) << feed;
        EXPECT_EQ(error->code, UpdateError::Code::invalidFeedAddress);
        EXPECT_FALSE(updater->feedURL());
        EXPECT_FALSE(updater->checkIfDue());
        // Checking after a failed start must still tell the user why. The single call expected
        // below is that error, with no "userCheck" before it and no request sent.
        updater->checkForUpdates();
        EXPECT_TRUE(transport->sent.empty());
        ASSERT_EQ(driver.calls.size(), 1u);
        // rfind() with position 0 can only match at the start, so a result of 0 means the message
        // begins with this text; what follows is left open.
        EXPECT_EQ(driver.calls[0].rfind("error The update feed address is not an https address", 0), 0u);
        driver.answerAll();
    }
}

// Only a feed version newer than the running one is offered, part by part as numbers.
TEST_F(FeedUpdaterTest, OffersOnlyAVersionNewerThanTheRunningOne) {
    struct VersionCase {
        const char* running;
        const char* offered;
        bool found;
    };
    // Running 1.9 against 1.10 is an update because 10 is more than 9, though as text "1.10" sorts
    // before "1.9". 2.0 and 2.0.0 count as equal in either order, so a missing part is taken as 0.
    // For 2.1 against 2.0.9 the second part decides, and the 9 no longer matters.
    const VersionCase cases[] = {
        {"2.0", "2.0", false},       {"2.0.0", "2.0", false},   {"2.0", "2.0.0", false},
        {"2.1", "2.0.9", false},     {"1.10", "1.9", false},    {"1.9", "1.10", true},
        {"0.1.0", "0.1.1", true},    {"2.0", "10.0", true},     {"0.1.0", "0.0.9", false},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(std::string(c.running) + " against " + c.offered);
        settings->clear();
        driver.calls.clear();
        driver.found.clear();
        transport->sent.clear();
        auto updater = make(feedAddress, QString::fromLatin1(c.running));
        ASSERT_FALSE(updater->start());
        updater->checkForUpdates();
        ASSERT_EQ(transport->sent.size(), 1u);
        // The download address must be present: a feed without one is an error, and the cases that
        // expect no offer would then pass for the wrong reason.
        transport->answer(0, 200, QByteArray(R"({"version": ")") + c.offered +
                                      R"(", "downloadURL": "https://pellow4213.example/morvane/download"})");
        EXPECT_EQ(driver.found.size(), c.found ? 1u : 0u);
        driver.answerAll();
    }
}

// A running version that is no version cannot be compared: the updater fails to start, sends
// nothing and offers nothing, rather than taking it as older than every version.
TEST_F(FeedUpdaterTest, ARunningVersionThatIsNoVersionOffersNothing) {
    // The trailing dot of "2." and the leading space of " 2.0" count as faults too; the version is
    // not trimmed or repaired first.
    for (const char* version : {"", "2.0-beta", "v2", "1..2", "2.", " 2.0"}) {
        // The quotes make a leading space visible in a failure message.
        SCOPED_TRACE(std::string("\"") + version + "\"");
        driver.calls.clear();
        driver.found.clear();
        transport->sent.clear();
        auto updater = make(feedAddress, QString::fromLatin1(version));
        const std::optional<UpdateError> error = updater->start();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, UpdateError::Code::invalidVersion);
        EXPECT_FALSE(updater->feedURL());
        EXPECT_FALSE(updater->checkIfDue());
        // Asks as the user would, to show that the failed start also blocks this path: one error
        // call, and nothing sent.
        updater->checkForUpdates();
        EXPECT_TRUE(transport->sent.empty());
        EXPECT_TRUE(driver.found.empty());
        ASSERT_EQ(driver.calls.size(), 1u);
        EXPECT_EQ(driver.calls[0].rfind("error This copy of Morvane has no version of dotted numbers", 0), 0u)
            << driver.calls[0];
        driver.answerAll();
    }
}

TEST_F(FeedUpdaterTest, ACancelledCheckShowsNothing) {
    // The cancellation has to be kept until answerAll(). If answered at once, it would run inside
    // showUserInitiatedUpdateCheck(), and the check could not be seen running.
    driver.answerAtOnce = false;
    auto updater = make();
    updater->start();
    updater->checkForUpdates();
    EXPECT_TRUE(updater->isChecking());
    driver.answerAll();  // the cancellation of the check
    EXPECT_FALSE(updater->isChecking());
    // The transport still delivers its answer after the cancellation. The feed holds a newer
    // version, so a log without "found" shows that the late answer was dropped.
    transport->answer(0, 200, fixture("newer.json"));
    EXPECT_EQ(driver.calls, Log{"userCheck"});
}

// The first reply wins. The skip is stored, and the install that follows on the same reply must
// neither open the page nor undo the skip.
TEST_F(FeedUpdaterTest, AnUpdateAnsweredTwiceActsOnce) {
    auto updater = make();
    updater->start();
    updater->checkForUpdates();
    transport->answer(0, 200, fixture("newer.json"));
    // Guards the indexing below. The driver stores each reply as it arrives, which lets the test
    // call the same one twice.
    ASSERT_EQ(driver.foundReplies.size(), 1u);
    driver.foundReplies[0](UpdateChoice::skip);
    driver.foundReplies[0](UpdateChoice::install);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(settings->value(FeedUpdater::skippedVersionKey).toString(), QStringLiteral("2.1"));
}

}  // namespace
