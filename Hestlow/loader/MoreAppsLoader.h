// Where the feed comes from: the network, the cache folder or the copy compiled into the
// library. The loader keeps no state between calls; what a refresh knows lives in two files
// of the cache folder, both replaced whole when written. It never reports an error: every
// failure ends with no feed or a move to the next feed address.
#pragma once

#include "feed/MoreAppsFeed.h"
#include "loader/MoreAppsTransport.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace hestlow {

enum class MoreAppsSource { network, cache, bundled, none };
QString rawValue(MoreAppsSource source);
std::optional<MoreAppsSource> moreAppsSource(const QString& rawValue);

struct MoreAppsFeedSource {
    QUrl url;
    std::int64_t maxApps = 0;
    bool operator==(const MoreAppsFeedSource&) const = default;
};

// The bytes of the copy of the feed in the library's resources; nothing when it is missing.
std::optional<QByteArray> resourceFeedData();

class MoreAppsLoader {
public:
    // What the last refresh knew, stored as "more-apps.meta.json".
    struct Meta {
        std::optional<QString> etag;
        std::optional<QString> lastModified;
        // Seconds since 2001-01-01 00:00:00 UTC, as the file holds it.
        std::optional<double> checkedAt;
        std::optional<QString> url;
        bool operator==(const Meta&) const = default;

        QByteArray encoded() const;
        // Nothing when the bytes are no record (bad JSON, a key of the wrong type).
        static std::optional<Meta> decoded(const QByteArray& bytes);
    };

    static const QUrl& primaryFeedURL();
    static const QUrl& fallbackFeedURL();
    static const QUrl& defaultFeedURL();
    static const std::vector<MoreAppsFeedSource>& defaultFeeds();
    static constexpr int requestTimeoutSeconds = 5;
    static constexpr double refreshIntervalSeconds = 86'400;
    static constexpr std::int64_t offlineMaxApps = 200;
    // The caches folder, the application's desktop id (or "Hestlow"), then "MoreApps".
    // Worked out on each call; creates nothing.
    static QString defaultCacheDirectory();
    static inline const QString feedFileName = QStringLiteral("more-apps.json");
    static inline const QString metaFileName = QStringLiteral("more-apps.meta.json");

    // Seconds since 2001-01-01 00:00:00 UTC.
    static double referenceSeconds(const QDateTime& time);

    std::vector<MoreAppsFeedSource> feeds = defaultFeeds();
    QString cacheDirectory = defaultCacheDirectory();
    std::function<std::optional<QByteArray>()> bundled = resourceFeedData;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    std::shared_ptr<MoreAppsTransport> transport = defaultTransport();

    QUrl feedURL() const;

    std::optional<MoreAppsFeed> loadCache() const;
    std::optional<MoreAppsFeed> loadBundled() const;
    std::pair<std::optional<MoreAppsFeed>, MoreAppsSource> loadOffline() const;
    bool needsRefresh() const;

    // Asks the feed addresses in order when a refresh is due; `done` gets the newly
    // accepted feed or nothing. `done` always runs later, from the event loop of the thread
    // that called refresh(), which must run one.
    void refresh(std::function<void(std::optional<MoreAppsFeed>)> done) const;

    // Loader internals, open to the tests.
    std::optional<Meta> readMeta() const;
    void saveMeta(const Meta& meta) const;
    static std::optional<QString> headerValue(const QByteArray& name, const MoreAppsResponse& response);
    static bool hasUnsafeHeaderCharacter(const QByteArray& value);
};

}  // namespace hestlow
