/*
 * Runs MoreAppsLoader against a fake transport, a temporary cache folder and a clock the tests can
 * set, then checks the requests made and the files left behind. A refresh reads the saved record
 * to see whether a day has passed, asks the addresses in order until one gives a usable feed or
 * confirms the cached one, and then saves the outcome. The Loader fixture shares the clock,
 * transport and loader with its tests, so replies are queued before refresh() and the clock is
 * moved on before another attempt is due. The tests outside the fixture cover default values, the
 * record's format and the feed built into the library.
 */
#include "loader/MoreAppsLoader.h"

#include "FakeTransport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace hestlow;
using hestlow::testing::FakeTransport;
using hestlow::testing::response;
using hestlow::testing::spinUntil;

namespace {

const QUrl primary(QStringLiteral("https://pellow4213.example/mac/more-apps-2.json"));
const QUrl fallback(QStringLiteral("https://pellow4213.example/mac/more-apps.json"));

// The ids are the prefix plus a number, so an id such as "second0" tells which reply a feed came
// from. Encoding sets no limit on the count, which lets tests produce feeds that are one entry too
// long.
QByteArray feedBody(int count, const QString& prefix = QStringLiteral("app")) {
    MoreAppsFeed feed;
    for (int i = 0; i < count; ++i)
        feed.apps.emplace_back(prefix + QString::number(i), QStringLiteral("App ") + QString::number(i),
                               QStringLiteral("Does things."), QStringLiteral("star"), QStringLiteral("teal"),
                               QStringLiteral("https://pellow4213.example/") + prefix + QString::number(i));
    return MoreAppsValidator::encode(feed);
}

// A missing file reads as empty bytes, just like an empty one, so tests that care about absence
// ask QFile::exists instead.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    // The cache folder doesn't exist when a test begins, and opening a file for writing would not
    // create it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failure here leaves only this helper; the calling test carries on, with the failure
    // recorded.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

const QDateTime newYear2024(QDate(2024, 1, 1), QTime(0, 0), QTimeZone::utc());
// The same moment in seconds since the start of 2001: 23 years with 5 leap days are 8,400 days,
// and 8,400 times 86,400 is 725,760,000.
constexpr double newYear2024Seconds = 725'760'000;

class Loader : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Several levels deep and not yet created, so saving works only if the loader makes the
        // folders itself.
        loader.cacheDirectory = dir.filePath(QStringLiteral("Caches/app/MoreApps"));
        loader.transport = transport;
        loader.bundled = [] { return std::optional<QByteArray>(); };
        // Reads the member at each call, so a test moves the loader's time just by assigning to
        // `clock`. A copy of the loader still reads this fixture's clock.
        loader.now = [this] { return clock; };
    }

    QString feedPath() const { return QDir(loader.cacheDirectory).filePath(QStringLiteral("more-apps.json")); }
    QString metaPath() const { return QDir(loader.cacheDirectory).filePath(QStringLiteral("more-apps.meta.json")); }

    void writeMeta(const MoreAppsLoader::Meta& meta) { writeFile(metaPath(), meta.encoded()); }
    // A missing or unreadable record becomes an empty one, so a comparison fails normally instead
    // of reading an absent value.
    MoreAppsLoader::Meta meta() const { return loader.readMeta().value_or(MoreAppsLoader::Meta{}); }

    // Turns the callback into a return value by running the event loop until it is called. An
    // empty result can mean not due, not modified or failed everywhere; tests tell these apart by
    // the requests and the saved record.
    std::optional<MoreAppsFeed> refresh() {
        bool done = false;
        std::optional<MoreAppsFeed> result;
        loader.refresh([&](std::optional<MoreAppsFeed> feed) {
            result = std::move(feed);
            done = true;
        });
        // Callers may rely on the callback coming later, never from within refresh() itself, even
        // when there is nothing to ask.
        EXPECT_FALSE(done) << "the result came before the event loop ran";
        EXPECT_TRUE(spinUntil([&] { return done; }));
        return result;
    }

    // A usable cache whose record names `url`, checked a day ago.
    void cacheFrom(const QUrl& url, std::optional<QString> etag, std::optional<QString> lastModified) {
        writeFile(feedPath(), feedBody(2, QStringLiteral("cached")));
        // Exactly 86,400 seconds back is the first moment a new attempt is due, so a refresh after
        // this goes ahead without moving the clock.
        writeMeta({etag, lastModified, MoreAppsLoader::referenceSeconds(clock) - 86'400,
                   url.toString(QUrl::FullyEncoded)});
    }

    QTemporaryDir dir;
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    QDateTime clock = newYear2024;
    MoreAppsLoader loader;
};

TEST(MoreAppsLoaderConstants, FeedAddressesAndSources) {
    const MoreAppsLoader loader;
    ASSERT_EQ(loader.feeds.size(), 2u);
    EXPECT_EQ(loader.feeds[0], (MoreAppsFeedSource{primary, 200}));
    EXPECT_EQ(loader.feeds[1], (MoreAppsFeedSource{fallback, 60}));
    EXPECT_EQ(loader.feedURL(), primary);
    EXPECT_EQ(MoreAppsLoader::defaultFeedURL(), primary);
    // With no addresses set, feedURL() falls back to the default; otherwise it gives the first one
    // in the list, as the next lines show.
    MoreAppsLoader empty;
    empty.feeds.clear();
    EXPECT_EQ(empty.feedURL(), primary);
    empty.feeds = {{fallback, 3}};
    EXPECT_EQ(empty.feedURL(), fallback);
    // The raw values must lead back to the same source, and they are matched exactly: "Network"
    // with a capital is unknown.
    for (auto source : {MoreAppsSource::network, MoreAppsSource::cache, MoreAppsSource::bundled, MoreAppsSource::none})
        EXPECT_EQ(moreAppsSource(rawValue(source)), source);
    EXPECT_EQ(rawValue(MoreAppsSource::bundled), QStringLiteral("bundled"));
    EXPECT_FALSE(moreAppsSource(QStringLiteral("Network")));
}

TEST(MoreAppsLoaderConstants, DefaultCacheDirectoryCreatesNothing) {
    QTemporaryDir caches;
    ASSERT_TRUE(caches.isValid());
    // The variable belongs to the whole process, so it is kept here and put back at the end for
    // the tests that follow.
    const QByteArray saved = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(caches.path()));
    EXPECT_EQ(MoreAppsLoader::defaultCacheDirectory(), caches.filePath(QStringLiteral("Hestlow/MoreApps")));
    // The application's desktop file name becomes its folder; until one is set, the folder is
    // called Hestlow.
    qApp->setProperty("desktopFileName", QStringLiteral("com.pellow4213.tamsel"));
    EXPECT_EQ(MoreAppsLoader::defaultCacheDirectory(),
              caches.filePath(QStringLiteral("com.pellow4213.tamsel/MoreApps")));
    // Used as it stands, this name would lead out of the caches folder, so the default name takes
    // its place.
    qApp->setProperty("desktopFileName", QStringLiteral("../escape"));
    EXPECT_EQ(MoreAppsLoader::defaultCacheDirectory(), caches.filePath(QStringLiteral("Hestlow/MoreApps")));
    qApp->setProperty("desktopFileName", QVariant());
    // Hidden entries are listed too, so this shows that asking for the path made nothing at all on
    // disk.
    EXPECT_TRUE(QDir(caches.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty());
    qputenv("XDG_CACHE_HOME", saved);
}

TEST(MoreAppsLoaderMeta, ReadsNullAsAbsentAndWrongTypesAsNoRecord) {
    using Meta = MoreAppsLoader::Meta;
    // Null counts as absent and the unfamiliar key "other" is ignored, leaving only checkedAt.
    EXPECT_EQ(Meta::decoded(R"({"etag":null,"checkedAt":12.5,"other":[1]})"), (Meta{{}, {}, 12.5, {}}));
    // An empty object is a valid record with nothing in it, unlike the empty text below, which
    // gives no record.
    EXPECT_EQ(Meta::decoded("{}"), Meta{});
    EXPECT_EQ(Meta::decoded(R"({"etag":"e","lastModified":"l","checkedAt":1,"url":"u"})"),
              (Meta{QStringLiteral("e"), QStringLiteral("l"), 1.0, QStringLiteral("u")}));
    // One value of the wrong type is enough to refuse the whole record; the other fields aren't
    // kept. Lists, empty text and cut-off JSON are refused as well.
    const char* unreadable[] = {R"({"checkedAt":"2024"})", R"({"etag":5})", R"({"url":{}})",
                                R"({"lastModified":true})", "[]", "", "{"};
    for (const char* bytes : unreadable) EXPECT_FALSE(Meta::decoded(bytes)) << bytes;
}

// Python's json module reads the record as written: its key names, compact, and checkedAt
// in seconds since 2001.
TEST_F(Loader, MetaRecordAsPythonReadsIt) {
    // The header names are in unusual letter case on purpose: they must be found whatever case the
    // server uses.
    transport->replies = {response(200, feedBody(1), {{"etag", "\"v1\""}, {"LAST-MODIFIED", "Mon, 01 Jan 2024 00:00:00 GMT"}})};
    // A quarter of a second that doubles hold exactly, so the record must read back as
    // 725760000.25.
    clock = newYear2024.addMSecs(250);
    ASSERT_TRUE(refresh());
    const QByteArray written = readFile(metaPath());
    EXPECT_FALSE(written.contains('\n'));
    EXPECT_FALSE(written.contains(": "));
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json,sys\n"
                                 "d=json.load(open(sys.argv[1]))\n"
                                 "print(sorted(d)); print(repr(d['checkedAt'])); print(d['etag'], d['lastModified'], d['url'], sep='|')"),
                  metaPath()});
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()),
              QStringLiteral("['checkedAt', 'etag', 'lastModified', 'url']\n725760000.25\n"
                             "\"v1\"|Mon, 01 Jan 2024 00:00:00 GMT|https://pellow4213.example/mac/more-apps-2.json\n"));

    // A whole second is written so that python reads exactly 725760000.
    QTemporaryDir other;
    MoreAppsLoader second = loader;
    second.cacheDirectory = other.path();
    // Replaces the copied clock function, which would still give the fixture's time with its extra
    // 250 ms.
    second.now = [] { return newYear2024; };
    // With no addresses the attempt makes no request and the record holds nothing but checkedAt,
    // so it can be compared as a whole.
    second.feeds.clear();
    bool done = false;
    second.refresh([&](auto) { done = true; });
    ASSERT_TRUE(spinUntil([&] { return done; }));
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"), QStringLiteral("import json,sys\nprint(json.load(open(sys.argv[1])) == {'checkedAt': 725760000})"),
                  other.filePath(QStringLiteral("more-apps.meta.json"))});
    ASSERT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.readAllStandardOutput().trimmed(), "True");
}

TEST_F(Loader, NotDueWithinADay) {
    cacheFrom(primary, QStringLiteral("\"e\""), std::nullopt);
    // Replaces the record cacheFrom just wrote, which was already due, with one that is a single
    // second short of a day.
    writeMeta({QStringLiteral("\"e\""), {}, newYear2024Seconds - 86'399, primary.toString()});
    const QByteArray metaBefore = readFile(metaPath());
    const QByteArray feedBefore = readFile(feedPath());
    EXPECT_FALSE(loader.needsRefresh());
    EXPECT_FALSE(refresh());
    EXPECT_TRUE(transport->requests.empty());
    // An attempt that isn't due must leave the files alone. A renewed checkedAt would push the
    // next real attempt further away each time.
    EXPECT_EQ(readFile(metaPath()), metaBefore);
    EXPECT_EQ(readFile(feedPath()), feedBefore);
}

TEST_F(Loader, DueAfterADayOrWhenTheClockWentBack) {
    // One record is exactly a day old, the other lies a second in the future. Without the second
    // rule, a clock set back would block refreshes until it caught up.
    for (double offset : {-86'400.0, 1.0}) {
        writeMeta({{}, {}, newYear2024Seconds + offset, {}});
        EXPECT_TRUE(loader.needsRefresh()) << offset;
        transport->requests.clear();
        EXPECT_FALSE(refresh());
        // No replies are queued, so both addresses fail, which gives two requests per round.
        EXPECT_EQ(transport->requests.size(), 2u) << offset;
        // The time is saved even though nothing arrived, and this also replaces the time that lay
        // in the future.
        EXPECT_EQ(meta().checkedAt, newYear2024Seconds) << offset;
    }
    // A record that can't be read counts as none, so the loader asks again instead of staying
    // stuck.
    writeFile(metaPath(), R"({"checkedAt":"yesterday"})");
    EXPECT_TRUE(loader.needsRefresh());
}

TEST_F(Loader, FailingEverywhereStillCountsAsTheDaysAttempt) {
    EXPECT_FALSE(refresh());
    ASSERT_EQ(transport->requests.size(), 2u);
    EXPECT_EQ(transport->requests[0].url, primary);
    EXPECT_EQ(transport->requests[1].url, fallback);
    for (const auto& request : transport->requests) {
        EXPECT_EQ(request.header("accept"), QByteArray("application/json"));
        EXPECT_FALSE(request.header("If-None-Match"));
        EXPECT_FALSE(request.header("If-Modified-Since"));
        EXPECT_EQ(request.timeoutMs, 5000);
    }
    // Absent fields are left out rather than written as null, and a whole second has no decimal
    // part.
    EXPECT_EQ(readFile(metaPath()), QByteArray(R"({"checkedAt":725760000})"));
    EXPECT_FALSE(QFile::exists(feedPath()));
    // One second before the day is over, the failed attempt still holds back the next, so the
    // count stays at two.
    clock = clock.addSecs(86'399);
    EXPECT_FALSE(refresh());
    EXPECT_EQ(transport->requests.size(), 2u);
}

TEST_F(Loader, FreshFeedIsCachedByteForByteWithItsValidators) {
    // The added spaces and line break don't change the feed's meaning, but they would be lost if
    // the loader saved its own encoding instead of the bytes received.
    const QByteArray body = "  " + feedBody(3) + "\n";
    transport->replies = {response(200, body,
                                   {{"ETag", "W/\"abc\""}, {"Last-Modified", "Tue, 02 Jan 2024 10:00:00 GMT"}},
                                   QUrl(QStringLiteral("https://PELLOW4213.example/moved.json")))};
    const auto feed = refresh();
    ASSERT_TRUE(feed);
    EXPECT_EQ(feed->apps.size(), 3u);
    EXPECT_EQ(transport->requests.size(), 1u);
    EXPECT_EQ(readFile(feedPath()), body);
    // The record names the address that was asked, not the one the reply finally came from,
    // because the next request goes to the former and must match it.
    EXPECT_EQ(meta(), (MoreAppsLoader::Meta{QStringLiteral("W/\"abc\""), QStringLiteral("Tue, 02 Jan 2024 10:00:00 GMT"),
                                            newYear2024Seconds, primary.toString()}));
    EXPECT_EQ(loader.loadCache(), feed);
    EXPECT_EQ(loader.loadOffline().second, MoreAppsSource::cache);
}

TEST_F(Loader, ConditionalOnlyForTheAddressTheCacheCameFrom) {
    // The cache came from the second address. An ETag has meaning only for the address that issued
    // it, so the first request must go out without one.
    cacheFrom(fallback, QStringLiteral("\"e1\""), QStringLiteral("Mon, 01 Jan 2024 00:00:00 GMT"));
    const QByteArray cached = readFile(feedPath());
    // The first address fails and the second answers that nothing has changed, which needs both
    // requests to happen.
    transport->replies = {std::nullopt, response(304)};
    EXPECT_FALSE(refresh());
    ASSERT_EQ(transport->requests.size(), 2u);
    EXPECT_FALSE(transport->requests[0].header("If-None-Match"));
    EXPECT_FALSE(transport->requests[0].header("If-Modified-Since"));
    EXPECT_EQ(transport->requests[1].header("if-none-match"), QByteArray("\"e1\""));
    EXPECT_EQ(transport->requests[1].header("If-Modified-Since"), QByteArray("Mon, 01 Jan 2024 00:00:00 GMT"));
    EXPECT_EQ(transport->requests[1].header("Accept"), QByteArray("application/json"));
    EXPECT_EQ(readFile(feedPath()), cached);
    // Only checkedAt moves forward; the validators and the address stay, since the cached feed is
    // still the one they describe.
    EXPECT_EQ(meta(), (MoreAppsLoader::Meta{QStringLiteral("\"e1\""), QStringLiteral("Mon, 01 Jan 2024 00:00:00 GMT"),
                                            newYear2024Seconds, fallback.toString()}));
}

TEST_F(Loader, NotModifiedEndsTheRefresh) {
    cacheFrom(primary, QStringLiteral("\"e1\""), std::nullopt);
    transport->replies = {response(304)};
    // Not modified gives no feed, as there is nothing new to show. It still counts as an answer,
    // so the second address isn't asked.
    EXPECT_FALSE(refresh());
    ASSERT_EQ(transport->requests.size(), 1u);
    EXPECT_EQ(transport->requests[0].header("If-None-Match"), QByteArray("\"e1\""));
    EXPECT_FALSE(transport->requests[0].header("If-Modified-Since"));
    EXPECT_EQ(loader.loadCache()->apps[0].id, QStringLiteral("cached0"));
}

TEST_F(Loader, NoConditionalHeadersWhenTheCacheIsUnusable) {
    cacheFrom(primary, QStringLiteral("\"e1\""), std::nullopt);
    // The record is intact but the feed it describes is gone. Sending its ETag could bring a 304
    // and leave nothing to use.
    writeFile(feedPath(), "not a feed");
    // A 304 to a request without conditions is treated as a failure, so the feed comes from the
    // second address.
    transport->replies = {response(304), response(200, feedBody(1))};
    EXPECT_TRUE(refresh());
    ASSERT_EQ(transport->requests.size(), 2u);
    EXPECT_FALSE(transport->requests[0].header("If-None-Match"));
    EXPECT_EQ(meta().url, fallback.toString());
    // The old ETag must not survive next to the new address, as it belonged to the first one.
    EXPECT_FALSE(meta().etag);
}

TEST_F(Loader, EachFailureMovesToTheNextAddress) {
    MoreAppsResponse notHTTP = response(200, feedBody(1));
    notHTTP.isHTTP = false;
    struct Case {
        const char* title;
        MoreAppsReply reply;
    };
    // Several of these carry a feed that a plain 200 would have delivered, so only the fault in
    // the title can cause the move to the next address. The last has 201 entries where the first
    // address allows 200.
    const Case cases[] = {
        {"transport failure", std::nullopt},
        {"not HTTP", notHTTP},
        {"unconditional 304", response(304)},
        {"status 500", response(500, feedBody(1))},
        {"status 203", response(203, feedBody(1))},
        {"invalid body", response(200, "{}")},
        {"redirect to http", response(200, feedBody(1), {}, QUrl(QStringLiteral("http://pellow4213.example/x")))},
        {"redirect to another host", response(200, feedBody(1), {}, QUrl(QStringLiteral("https://other.example/x")))},
        {"over the address's limit", response(200, feedBody(201))},
    };
    for (const Case& c : cases) {
        // The record saved by the case before would make this attempt not due, so the folder is
        // removed first.
        QDir(loader.cacheDirectory).removeRecursively();
        transport->requests.clear();
        transport->replies = {c.reply, response(200, feedBody(1, QStringLiteral("second")))};
        const auto feed = refresh();
        ASSERT_TRUE(feed) << c.title;
        EXPECT_EQ(feed->apps[0].id, QStringLiteral("second0")) << c.title;
        EXPECT_EQ(transport->requests.size(), 2u) << c.title;
        EXPECT_EQ(meta().url, fallback.toString()) << c.title;
    }
}

TEST_F(Loader, EachAddressHasItsOwnLimit) {
    // The first address would accept 61 entries, but they come from the second, whose limit is 60.
    // Nothing is saved, not even the first 60.
    transport->replies = {std::nullopt, response(200, feedBody(61))};
    EXPECT_FALSE(refresh());
    EXPECT_FALSE(QFile::exists(feedPath()));

    // The failed attempt counts for its day, so the clock must move on before the loader asks
    // again.
    clock = clock.addDays(1);
    transport->replies = {response(200, feedBody(200))};
    const auto feed = refresh();
    ASSERT_TRUE(feed);
    EXPECT_EQ(feed->apps.size(), 200u);
    EXPECT_EQ(loader.loadCache(), feed);
}

TEST_F(Loader, UnsafeValidatorsAreDropped) {
    // The longest validator that is kept; one more character and it is dropped.
    const QByteArray longest(200, 'e');
    struct Case {
        QByteArray etag;
        bool kept;
    };
    // Besides the length, a validator must consist of printable ASCII: the tab, the accented
    // letter and the delete character each rule it out, and so does an empty value. A dropped
    // validator doesn't spoil the feed, which is still returned.
    const Case cases[] = {{longest, true}, {longest + "e", false}, {"a\tb", false},
                          {"caf\xc3\xa9", false}, {"", false}, {"a\x7f", false}};
    for (const Case& c : cases) {
        QDir(loader.cacheDirectory).removeRecursively();
        transport->requests.clear();
        transport->replies = {response(200, feedBody(1), {{"ETag", c.etag}})};
        ASSERT_TRUE(refresh());
        EXPECT_EQ(meta().etag.has_value(), c.kept) << c.etag.toStdString();
        EXPECT_FALSE(meta().lastModified);

        // The next conditional request for that address carries the header only when kept.
        clock = clock.addDays(1);
        // When the ETag was kept, this 304 confirms the cache. When it was dropped, the request
        // had no condition, so the 304 counts as a failure and the second address is tried; either
        // way no feed comes back.
        transport->replies = {response(304)};
        EXPECT_FALSE(refresh());
        ASSERT_FALSE(transport->requests.empty());
        EXPECT_EQ(transport->requests.back().header("If-None-Match").has_value(), c.kept);
    }
}

TEST_F(Loader, SameHostInOtherLettersIsAccepted) {
    // Host names don't depend on letter case, so this redirect stays on the same host and the
    // second address isn't needed.
    transport->replies = {response(200, feedBody(1), {}, QUrl(QStringLiteral("https://Pellow4213.EXAMPLE/mac/x.json")))};
    EXPECT_TRUE(refresh());
    EXPECT_EQ(transport->requests.size(), 1u);
}

TEST_F(Loader, EmptyFeedListStillSavesTheAttempt) {
    loader.feeds.clear();
    EXPECT_FALSE(refresh());
    EXPECT_TRUE(transport->requests.empty());
    // The attempt is recorded even though there was no address to ask, so the next one waits a day
    // as usual.
    EXPECT_EQ(meta().checkedAt, newYear2024Seconds);
}

// Runs as root too: a folder below a plain file can never be made.
TEST_F(Loader, UnwritableCacheStillGivesTheFeed) {
    writeFile(dir.filePath(QStringLiteral("blocker")), "a file");
    // Part of this path is a plain file, so making the folder fails for any user, whatever the
    // permissions.
    loader.cacheDirectory = dir.filePath(QStringLiteral("blocker/MoreApps"));
    transport->replies = {response(200, feedBody(1))};
    const auto feed = refresh();
    ASSERT_TRUE(feed);
    EXPECT_EQ(transport->requests.size(), 1u);
    EXPECT_FALSE(loader.loadCache());
    // The attempt couldn't be recorded either, so the loader remains due and will ask again next
    // time.
    EXPECT_TRUE(loader.needsRefresh());
}

// A file where the feed should go: the body cannot be written, so the record keeps its
// old validators and address.
TEST_F(Loader, FeedWriteFailureKeepsTheOldRecord) {
    // 90,000 seconds is more than a day, so this attempt is due. The ETag belongs to the second
    // address and isn't sent to the first.
    writeMeta({QStringLiteral("\"old\""), {}, newYear2024Seconds - 90'000, fallback.toString()});
    QDir().mkpath(feedPath());  // a folder in the file's place
    transport->replies = {response(200, feedBody(1), {{"ETag", "\"new\""}})};
    EXPECT_TRUE(refresh());
    // Saving "new" without its body would be harmful: a later 304 would confirm a feed that was
    // never stored. Only the time of the attempt changes.
    EXPECT_EQ(meta(), (MoreAppsLoader::Meta{QStringLiteral("\"old\""), {}, newYear2024Seconds, fallback.toString()}));
}

// Tries the offline sources in turn: a usable cache wins, then the bundled feed, then nothing. An
// unusable cache is passed over without an error.
TEST_F(Loader, OfflineOrder) {
    const QByteArray bundledBody = feedBody(1, QStringLiteral("bundled"));
    loader.bundled = [&] { return std::optional<QByteArray>(bundledBody); };
    EXPECT_EQ(loader.loadOffline().second, MoreAppsSource::bundled);
    writeFile(feedPath(), feedBody(1, QStringLiteral("cached")));
    EXPECT_EQ(loader.loadOffline().second, MoreAppsSource::cache);
    writeFile(feedPath(), feedBody(201));  // over the offline limit of 200
    EXPECT_EQ(loader.loadOffline().second, MoreAppsSource::bundled);
    // Trailing spaces are valid JSON, so only the size of the file can be the reason for refusing
    // it.
    writeFile(feedPath(), feedBody(1) + QByteArray(262'144, ' '));  // too large
    EXPECT_EQ(loader.loadOffline().first->apps[0].id, QStringLiteral("bundled0"));
    loader.bundled = [] { return std::optional<QByteArray>("{}"); };
    // The cache is still too large from the step before and the bundled bytes are no feed, so
    // neither source is left.
    EXPECT_EQ(loader.loadOffline(), (std::pair<std::optional<MoreAppsFeed>, MoreAppsSource>{std::nullopt, MoreAppsSource::none}));
    // Calling an empty std::function throws, so the loader has to check it first and report that
    // there is no bundled feed.
    loader.bundled = nullptr;
    EXPECT_FALSE(loader.loadBundled());
}

TEST(MoreAppsLoaderResources, TheBundledFeedListsOnlyThisApplication) {
    const auto bytes = resourceFeedData();
    ASSERT_TRUE(bytes);
    QFile source(QStringLiteral(HESTLOW_SOURCE_FEED));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    // The bytes are compared with the source file only when the host is the one written there. For
    // another host, only the parsed entry is checked.
    if (QLatin1String(HESTLOW_MAKER_HOST) == QLatin1String("pellow4213.example")) {
        EXPECT_EQ(*bytes, source.readAll());
    }
    // A loader with its default settings, so this also shows that it finds the built-in feed
    // without being told where it is.
    const auto feed = MoreAppsLoader().loadBundled();
    ASSERT_TRUE(feed);
    ASSERT_EQ(feed->apps.size(), 1u);
    EXPECT_EQ(feed->apps[0].id, QStringLiteral("morvane"));
    EXPECT_EQ(feed->apps[0].bundleId, QStringLiteral("com.pellow4213.tamsel"));
    EXPECT_TRUE(feed->apps[0].isMakerSiteLink());
}

}  // namespace
