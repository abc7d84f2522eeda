/*
 * Checks the list an application shows: where its feed comes from, which entries survive the
 * filter and whether the network may be used. The List fixture gives the loader a temporary cache
 * folder, a fake transport, a counted built-in feed and a fixed clock, so a test decides what each
 * source holds. MoreAppsList also keeps a memo that outlives a single list, which is why the
 * fixture clears it before and after its tests. The later tests need no loader: they call
 * displayed and the MoreAppsNetwork functions directly.
 */
#include "list/MoreAppsList.h"
#include "list/MoreAppsNetwork.h"

#include "FakeTransport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace hestlow;
using hestlow::testing::FakeTransport;
using hestlow::testing::response;
using hestlow::testing::spinUntil;

namespace {

MoreAppsEntry entry(const QString& id, const QString& url, std::optional<QString> bundleId = std::nullopt) {
    return MoreAppsEntry(id, id.toUpper(), QStringLiteral("Detail."), QStringLiteral("star"), QStringLiteral("mint"),
                         url, std::move(bundleId));
}

// The prefix marks the origin, so an id such as "neta" or "cacheda" shows which source won. One
// link goes to the maker's site and one to the store; both pass the filter of config().
MoreAppsFeed sampleFeed(const QString& prefix) {
    MoreAppsFeed feed;
    feed.apps = {entry(prefix + QStringLiteral("a"), QStringLiteral("https://pellow4213.example/a")),
                 entry(prefix + QStringLiteral("b"), QStringLiteral("https://apps.apple.com/app/b"))};
    return feed;
}

// The network is off unless a test asks for it. The first argument is both the application's own
// id and, by default, its utmSource.
MoreAppsConfig config(bool allowsNetwork = false) {
    return MoreAppsConfig(QStringLiteral("morvane"), true, QStringLiteral("com.pellow4213.tamsel"),
                          allowsNetwork);
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Counts a signal's emissions.
struct SignalCount {
    int n = 0;
    template <typename Signal>
    SignalCount(MoreAppsList* list, Signal signal) {
        // The connection keeps the address of this object, so it must not be copied or moved while
        // signals can still arrive. The list is the context object, so the connection ends with
        // it.
        QObject::connect(list, signal, list, [this] { ++n; });
    }
    int count() const { return n; }
};

class List : public ::testing::Test {
protected:
    void SetUp() override {
        MoreAppsList::resetMemoForTesting();
        ASSERT_TRUE(dir.isValid());
        // The folder is named but not created, so a test starts without a cache until it writes
        // one.
        loader.cacheDirectory = dir.filePath(QStringLiteral("MoreApps"));
        loader.transport = transport;
        loader.bundled = [this]() -> std::optional<QByteArray> {
            ++bundledReads;
            return MoreAppsValidator::encode(sampleFeed(QStringLiteral("bundled")));
        };
        // With time standing still a second refresh falls at the very moment of the first check,
        // so it is not due.
        loader.now = [] { return QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC); };
    }
    void TearDown() override { MoreAppsList::resetMemoForTesting(); }

    QString feedPath() const { return QDir(loader.cacheDirectory).filePath(QStringLiteral("more-apps.json")); }
    QString metaPath() const { return QDir(loader.cacheDirectory).filePath(QStringLiteral("more-apps.meta.json")); }

    void refresh(MoreAppsList& list) {
        bool done = false;
        list.refresh([&] { done = true; });
        ASSERT_TRUE(spinUntil([&] { return done; }));
    }

    QTemporaryDir dir;
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    int bundledReads = 0;
    MoreAppsLoader loader;
};

std::vector<QString> ids(const MoreAppsList& list) {
    std::vector<QString> result;
    for (const auto& e : list.apps()) result.push_back(e.id);
    return result;
}

TEST(MoreAppsConfig, SourceDefaultsToThisApp) {
    EXPECT_EQ(config().utmSource, QStringLiteral("morvane"));
    EXPECT_EQ(MoreAppsConfig(QStringLiteral("a"), QStringLiteral("b"), false, std::nullopt, true).utmSource,
              QStringLiteral("b"));
}

TEST_F(List, MemoSkipsTheDisk) {
    MoreAppsList first(config(), loader, true);
    EXPECT_EQ(first.source(), MoreAppsSource::bundled);
    EXPECT_EQ(ids(first), (std::vector<QString>{QStringLiteral("bundleda"), QStringLiteral("bundledb")}));
    ASSERT_TRUE(MoreAppsList::memo());
    EXPECT_EQ(MoreAppsList::memo()->second, MoreAppsSource::bundled);
    EXPECT_EQ(MoreAppsList::memo()->first, sampleFeed(QStringLiteral("bundled")));

    // A cache file would win over the built-in feed if the disk were read. It is written after the
    // memo was filled, so still seeing the bundled entries, with one bundled read in total, shows
    // that the second list used the memo.
    writeFile(feedPath(), MoreAppsValidator::encode(sampleFeed(QStringLiteral("cached"))));
    MoreAppsList second(config(), loader, true);
    EXPECT_EQ(second.source(), MoreAppsSource::bundled);
    EXPECT_EQ(second.apps(), first.apps());
    EXPECT_EQ(bundledReads, 1);

    // Without the memo the cache is read each time, and the memo is left alone.
    MoreAppsList third(config(), loader, false);
    EXPECT_EQ(third.source(), MoreAppsSource::cache);
    EXPECT_EQ(ids(third)[0], QStringLiteral("cacheda"));
    EXPECT_EQ(MoreAppsList::memo()->second, MoreAppsSource::bundled);
}

TEST_F(List, NoMemoWrittenWithoutUseMemoOrWithoutAFeed) {
    MoreAppsList list(config(), loader, false);
    EXPECT_EQ(list.source(), MoreAppsSource::bundled);
    EXPECT_FALSE(MoreAppsList::memo());
    loader.bundled = [] { return std::optional<QByteArray>(); };
    // Neither source yields a feed here. The list stays empty, and that result is not remembered,
    // so it cannot hide a feed from a later list.
    MoreAppsList empty(config(), loader, true);
    EXPECT_TRUE(empty.apps().empty());
    EXPECT_EQ(empty.source(), MoreAppsSource::none);
    EXPECT_FALSE(MoreAppsList::memo());
}

TEST_F(List, NetworkOffTouchesNothing) {
    writeFile(metaPath(), R"({"checkedAt":1})");
    const QFileInfo before(metaPath());
    MoreAppsList list(config(false), loader, true);
    bool done = false;
    list.refresh([&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_TRUE(transport->requests.empty());
    QFile meta(metaPath());
    ASSERT_TRUE(meta.open(QIODevice::ReadOnly));
    EXPECT_EQ(meta.readAll(), QByteArray(R"({"checkedAt":1})"));
    EXPECT_EQ(QFileInfo(metaPath()).lastModified(), before.lastModified());
    EXPECT_EQ(list.source(), MoreAppsSource::bundled);
}

TEST_F(List, RefreshAppliesTheNetworkFeedAndMemoisesItAsCache) {
    MoreAppsList list(config(true), loader, false);
    SignalCount appsSpy(&list, &MoreAppsList::appsChanged);
    SignalCount sourceSpy(&list, &MoreAppsList::sourceChanged);
    transport->replies = {response(200, MoreAppsValidator::encode(sampleFeed(QStringLiteral("net"))))};
    refresh(list);
    EXPECT_EQ(transport->requests.size(), 1u);
    EXPECT_EQ(list.source(), MoreAppsSource::network);
    EXPECT_EQ(ids(list)[0], QStringLiteral("neta"));
    EXPECT_EQ(appsSpy.count(), 1);
    EXPECT_EQ(sourceSpy.count(), 1);
    ASSERT_TRUE(MoreAppsList::memo());
    // The list itself reports network, but the memo records cache, and that is the source a later
    // list reports. The memo is filled although the list was made without useMemo: that flag
    // governs the constructor, not refresh.
    EXPECT_EQ(MoreAppsList::memo()->second, MoreAppsSource::cache);

    MoreAppsList later(config(), loader, true);
    EXPECT_EQ(later.source(), MoreAppsSource::cache);
    EXPECT_EQ(later.apps(), list.apps());

    // Not due again: nothing changes and nothing signals.
    refresh(list);
    EXPECT_EQ(transport->requests.size(), 1u);
    EXPECT_EQ(appsSpy.count(), 1);
    EXPECT_EQ(sourceSpy.count(), 1);
}

TEST_F(List, ResultArrivingAfterTheListIsGoneStillFillsTheMemo) {
    auto list = std::make_unique<MoreAppsList>(config(true), loader, false);
    transport->replies = {response(200, MoreAppsValidator::encode(sampleFeed(QStringLiteral("net"))))};
    bool done = false;
    list->refresh([&] { done = true; });
    // The fake transport delivers through the event loop, so the reply is still pending when the
    // list is destroyed. The callback must run all the same, and nothing on that path may touch
    // the list.
    list.reset();
    ASSERT_TRUE(spinUntil([&] { return done; }));
    ASSERT_TRUE(MoreAppsList::memo());
    EXPECT_EQ(MoreAppsList::memo()->first.apps[0].id, QStringLiteral("neta"));
}

TEST_F(List, ApplySignalsOnlyOnChange) {
    MoreAppsList list(config(), loader, false);
    SignalCount appsSpy(&list, &MoreAppsList::appsChanged);
    SignalCount sourceSpy(&list, &MoreAppsList::sourceChanged);
    // The list already holds this feed from this source, so neither signal fires; the next two
    // calls change one half each, first the source and then the entries.
    list.apply(sampleFeed(QStringLiteral("bundled")), MoreAppsSource::bundled);
    EXPECT_EQ(appsSpy.count(), 0);
    EXPECT_EQ(sourceSpy.count(), 0);
    list.apply(sampleFeed(QStringLiteral("bundled")), MoreAppsSource::cache);
    EXPECT_EQ(appsSpy.count(), 0);
    EXPECT_EQ(sourceSpy.count(), 1);
    list.apply(sampleFeed(QStringLiteral("x")), MoreAppsSource::cache);
    EXPECT_EQ(appsSpy.count(), 1);
    EXPECT_EQ(sourceSpy.count(), 1);
}

TEST_F(List, EverythingFilteredLeavesTheSource) {
    MoreAppsFeed own;
    // The id equals the application's own, so the filter removes the one entry. The source must
    // stay cache: none would mean that no feed was found.
    own.apps = {entry(QStringLiteral("morvane"), QStringLiteral("https://pellow4213.example/m"))};
    writeFile(feedPath(), MoreAppsValidator::encode(own));
    MoreAppsList list(config(), loader, false);
    EXPECT_TRUE(list.apps().empty());
    EXPECT_EQ(list.source(), MoreAppsSource::cache);
}

TEST_F(List, BundledFeedShowsNothingForThisApplication) {
    MoreAppsLoader real = loader;
    // Here the loader reads the real built-in feed. An entry added to it that passes the filter
    // makes this test fail.
    real.bundled = resourceFeedData;
    MoreAppsList list(config(), real, false);
    EXPECT_EQ(list.source(), MoreAppsSource::bundled);
    EXPECT_TRUE(list.apps().empty());
}

TEST(MoreAppsListDisplayed, FiltersForTheHost) {
    const std::vector<MoreAppsEntry> entries = {
        entry(QStringLiteral("morvane"), QStringLiteral("https://apps.apple.com/app/m")),
        entry(QStringLiteral("other-id"), QStringLiteral("https://apps.apple.com/app/o"), QStringLiteral("com.pellow4213.tamsel")),
        entry(QStringLiteral("case"), QStringLiteral("https://apps.apple.com/app/c"), QStringLiteral("COM.pellow4213.tamsel")),
        entry(QStringLiteral("plain"), QStringLiteral("https://pellow4213.example/p")),
        entry(QStringLiteral("store"), QStringLiteral("https://APPS.APPLE.COM/app/s")),
        entry(QStringLiteral("provider"), QStringLiteral("https://support.apple.com/x")),
        entry(QStringLiteral("broken"), QStringLiteral("https://a b")),
    };
    auto idsOf = [](const std::vector<MoreAppsEntry>& kept) {
        std::vector<QString> result;
        for (const auto& e : kept) result.push_back(e.id);
        return result;
    };
    // Of seven entries two go: morvane has the application's id and other-id its bundle id. The
    // entry "case" stays because bundle ids are compared with regard to case, and "broken" stays
    // because a direct configuration does not judge links here.
    EXPECT_EQ(idsOf(MoreAppsList::displayed(entries, config())),
              (std::vector<QString>{QStringLiteral("case"), QStringLiteral("plain"), QStringLiteral("store"),
                                    QStringLiteral("provider"), QStringLiteral("broken")}));
    MoreAppsConfig store = config();
    // When isDirect is false just App Store links remain, which removes plain, provider and broken
    // as well.
    store.isDirect = false;
    EXPECT_EQ(idsOf(MoreAppsList::displayed(entries, store)),
              (std::vector<QString>{QStringLiteral("case"), QStringLiteral("store")}));
    MoreAppsConfig noBundle = config();
    noBundle.bundleID.reset();
    // Without a bundle id there is nothing to compare, so other-id returns and 7 - 1 = 6 entries
    // are left.
    EXPECT_EQ(idsOf(MoreAppsList::displayed(entries, noBundle)).size(), 6u);
}

TEST(MoreAppsNetwork, Rule) {
    EXPECT_TRUE(MoreAppsNetwork::isAllowed(false, false));
    EXPECT_TRUE(MoreAppsNetwork::isAllowed(false, true));
    EXPECT_FALSE(MoreAppsNetwork::isAllowed(true, false));
    EXPECT_TRUE(MoreAppsNetwork::isAllowed(true, true));
}

TEST(MoreAppsNetwork, FlatpakProbeOverMadeUpRoots) {
    struct Case {
        const char* title;
        std::optional<QByteArray> info;  // nothing: no .flatpak-info
        bool allowed;
    };
    // The file's presence marks the sandbox, so an empty file means sandboxed without permission,
    // while no file means no limit. Permission needs network as a whole item of the
    // semicolon-separated shared key inside [Context]; the same word in another group or under
    // sockets does not count.
    const Case cases[] = {
        {"not sandboxed", std::nullopt, true},
        {"sandboxed, no permissions", "[Application]\nname=com.example.App\n", false},
        {"network shared", "[Application]\nname=a\n\n[Context]\nshared=network;ipc;\nsockets=x11;\n", true},
        {"network last without semicolon", "[Context]\nshared=ipc;network\n", true},
        {"only ipc", "[Context]\nshared=ipc;\n", false},
        {"network in another group", "[Session Bus Policy]\nshared=network;\n[Context]\nshared=ipc;\n", false},
        {"a key that only looks alike", "[Context]\nshared-extra=network;\nsockets=network;\n", false},
        {"empty file", "", false},
    };
    for (const Case& c : cases) {
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        if (c.info) writeFile(root.filePath(QStringLiteral(".flatpak-info")), *c.info);
        EXPECT_EQ(MoreAppsNetwork::computeAllowed(root.path()), c.allowed) << c.title;
    }
    QTemporaryDir root;
    // Something exists under that name but cannot be read as a file. The probe then refuses the
    // network and does not take it for an unsandboxed system.
    QDir(root.path()).mkdir(QStringLiteral(".flatpak-info"));
    EXPECT_FALSE(MoreAppsNetwork::computeAllowed(root.path())) << "a folder in its place";
    // The answer depends on the machine, so just its agreement between two calls is checked.
    EXPECT_EQ(MoreAppsNetwork::allowed(), MoreAppsNetwork::allowed());
}

}  // namespace
