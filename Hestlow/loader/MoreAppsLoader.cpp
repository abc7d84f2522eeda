/*
 * Supplies the feed offline, from the cache folder or the bundled copy, and refreshes it over the
 * network at most once per interval. A refresh stamps the meta file, then a RefreshRun asks the
 * sources one by one: judge() sorts each reply into fresh, not modified or failed, and take()
 * stores a fresh feed, ends the run or moves on. The ETag, Last-Modified and address in the meta
 * file describe the cached feed file, so they are sent only to the address that feed came from and
 * only while the cache still decodes.
 */
#include "loader/MoreAppsLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

namespace hestlow {

namespace {

// 2001-01-01 00:00:00 UTC in milliseconds since the Unix epoch.
constexpr qint64 referenceEpochMs = 978'307'200'000;

// Reads at most `limit` bytes of a regular file; a longer file gives its first limit + 1
// bytes, enough for the decoder to refuse it without holding the rest.
std::optional<QByteArray> readBounded(const QString& path, qsizetype limit) {
    const QFileInfo info(path);
    if (!info.isFile()) return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray bytes = file.read(limit + 1);
    // A read that fails midway must not pass for a shorter, complete file.
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    return bytes;
}

// QSaveFile writes to a temporary file and replaces the target only in commit(), so a failure at
// any step leaves the previous file as it was.
bool writeAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// Turns missing bytes and a refused document into the same empty result, which lets loadOffline()
// simply try the next place.
std::optional<MoreAppsFeed> decodeQuietly(const std::optional<QByteArray>& bytes, std::int64_t maxApps) {
    if (!bytes) return std::nullopt;
    try {
        return MoreAppsValidator::decode(*bytes, maxApps);
    } catch (const MoreAppsError&) {
        return std::nullopt;
    }
}

// A folder name taken from the application's desktop id, when it is one.
QString applicationFolderName() {
    QString id;
    if (const QCoreApplication* app = QCoreApplication::instance())
        id = app->property("desktopFileName").toString();
    if (id.endsWith(QLatin1String(".desktop"))) id.chop(8);
    // The id becomes one path component, so an empty name, a dot name or one with a slash, which
    // would point to another folder, gives way to the fixed name.
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String("..") || id.contains(u'/'))
        return QStringLiteral("Hestlow");
    return id;
}

enum class FetchKind { fresh, notModified, failed };
// The defaults describe a failure, so judge() returns {} wherever it refuses a reply.
struct FetchOutcome {
    FetchKind kind = FetchKind::failed;
    std::optional<MoreAppsFeed> feed;
    MoreAppsResponse response;
};

// Accepts a reply only when its final address, after any redirects, is still https on the host
// that was asked; the path may differ. The body must then pass the validator with this source's
// own maxApps.
FetchOutcome judge(MoreAppsReply reply, const MoreAppsFeedSource& source, bool conditional) {
    if (!reply || !reply->isHTTP) return {};
    if (reply->finalURL) {
        const QUrl& final = *reply->finalURL;
        if (final.scheme() != QLatin1String("https")) return {};
        if (final.host().toLower() != source.url.host().toLower()) return {};
    }
    // A 304 means something only when validators were sent. In answer to an unconditional request
    // it brings no feed, so it counts as a failure and the next source is asked.
    if (reply->status == 304) return {conditional ? FetchKind::notModified : FetchKind::failed, {}, {}};
    if (reply->status != 200) return {};
    try {
        MoreAppsFeed feed = MoreAppsValidator::decode(reply->body, source.maxApps);
        return {FetchKind::fresh, std::move(feed), std::move(*reply)};
    } catch (const MoreAppsError&) {
        return {};
    }
}

// One refresh in progress: asks the feed sources in order, one reply at a time.
struct RefreshRun : std::enable_shared_from_this<RefreshRun> {
    MoreAppsLoader loader;
    MoreAppsLoader::Meta meta;
    bool cacheUsable = false;
    // Index of the next source to ask. It grows before each request, so a run asks no source twice
    // and ends after the last.
    std::size_t next = 0;
    std::function<void(std::optional<MoreAppsFeed>)> done;

    void askNext() {
        // Without a transport every address fails.
        if (next >= loader.feeds.size() || !loader.transport) return finish(std::nullopt);
        const MoreAppsFeedSource source = loader.feeds[next++];
        const QString address = source.url.toString(QUrl::FullyEncoded);
        // If the cached feed came from the second source, the first is asked without validators
        // and only the second gets them; one server's ETag says nothing about another's document.
        const bool conditional = cacheUsable && meta.url && *meta.url == address;
        MoreAppsRequest request;
        request.url = source.url;
        request.timeoutMs = MoreAppsLoader::requestTimeoutSeconds * 1000;
        request.headers.append({QByteArray("Accept"), QByteArray("application/json")});
        if (conditional && meta.etag) request.headers.append({QByteArray("If-None-Match"), meta.etag->toLatin1()});
        if (conditional && meta.lastModified)
            request.headers.append({QByteArray("If-Modified-Since"), meta.lastModified->toLatin1()});
        // The pending callback holds the run alive, since refresh() drops its own pointer as soon
        // as it returns.
        auto self = shared_from_this();
        loader.transport->send(request, [self, source, conditional](MoreAppsReply reply) {
            self->take(judge(std::move(reply), source, conditional), source);
        });
    }

    void take(FetchOutcome outcome, const MoreAppsFeedSource& source) {
        switch (outcome.kind) {
        // The cached copy is still current, so the run ends without a feed and the caller keeps
        // what it has.
        case FetchKind::notModified: return finish(std::nullopt);
        case FetchKind::failed: return askNext();
        case FetchKind::fresh: break;
        }
        // A cache folder that can't be made or written does not cost the caller the feed; it is
        // delivered without being stored.
        if (!QDir().mkpath(loader.cacheDirectory)) return finish(std::move(outcome.feed));
        const QString feedPath = QDir(loader.cacheDirectory).filePath(MoreAppsLoader::feedFileName);
        // The feed goes to disk before its validators. If this write fails, the meta file still
        // describes the old feed; the other way round, a later 304 could confirm a feed that was
        // never stored.
        if (!writeAtomically(feedPath, outcome.response.body)) return finish(std::move(outcome.feed));
        // Both are overwritten even when the header is absent, so validators of the previous feed
        // don't survive beside the new one.
        meta.etag = MoreAppsLoader::headerValue("ETag", outcome.response);
        meta.lastModified = MoreAppsLoader::headerValue("Last-Modified", outcome.response);
        meta.url = source.url.toString(QUrl::FullyEncoded);
        loader.saveMeta(meta);
        finish(std::move(outcome.feed));
    }

    void finish(std::optional<MoreAppsFeed> feed) {
        // The callback is moved out before it runs, so it runs at most once and whatever it
        // captured is released when this method returns.
        auto callback = std::move(done);
        done = nullptr;
        if (callback) callback(std::move(feed));
    }
};

}  // namespace

QString rawValue(MoreAppsSource source) {
    switch (source) {
    case MoreAppsSource::network: return QStringLiteral("network");
    case MoreAppsSource::cache: return QStringLiteral("cache");
    case MoreAppsSource::bundled: return QStringLiteral("bundled");
    case MoreAppsSource::none: return QStringLiteral("none");
    }
    return {};
}

std::optional<MoreAppsSource> moreAppsSource(const QString& text) {
    for (MoreAppsSource source : {MoreAppsSource::network, MoreAppsSource::cache,
                                  MoreAppsSource::bundled, MoreAppsSource::none})
        if (rawValue(source) == text) return source;
    return std::nullopt;
}

std::optional<QByteArray> resourceFeedData() {
    return readBounded(QStringLiteral(":/hestlow/more-apps.json"), MoreAppsValidator::maxDocumentBytes);
}

QByteArray MoreAppsLoader::Meta::encoded() const {
    QJsonObject object;
    if (etag) object.insert(QStringLiteral("etag"), *etag);
    if (lastModified) object.insert(QStringLiteral("lastModified"), *lastModified);
    if (checkedAt) object.insert(QStringLiteral("checkedAt"), *checkedAt);
    if (url) object.insert(QStringLiteral("url"), *url);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<MoreAppsLoader::Meta> MoreAppsLoader::Meta::decoded(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !json.isObject()) return std::nullopt;
    const QJsonObject object = json.object();
    Meta meta;
    bool wrongType = false;
    // A missing key and a JSON null both leave the field empty; another type than a string rejects
    // the whole record, not just that field.
    auto text = [&](const char* key, std::optional<QString>& field) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull()) return;
        if (value.isString()) field = value.toString();
        else wrongType = true;
    };
    text("etag", meta.etag);
    text("lastModified", meta.lastModified);
    text("url", meta.url);
    const QJsonValue checked = object.value(QLatin1String("checkedAt"));
    if (checked.isDouble()) meta.checkedAt = checked.toDouble();
    else if (!checked.isUndefined() && !checked.isNull()) wrongType = true;
    if (wrongType) return std::nullopt;
    return meta;
}

const QUrl& MoreAppsLoader::primaryFeedURL() {
    static const QUrl url(QStringLiteral("https://") + QLatin1String(makerHost) +
                          QStringLiteral("/mac/more-apps-2.json"));
    return url;
}

const QUrl& MoreAppsLoader::fallbackFeedURL() {
    static const QUrl url(QStringLiteral("https://") + QLatin1String(makerHost) +
                          QStringLiteral("/mac/more-apps.json"));
    return url;
}

const QUrl& MoreAppsLoader::defaultFeedURL() { return primaryFeedURL(); }

const std::vector<MoreAppsFeedSource>& MoreAppsLoader::defaultFeeds() {
    // Order matters: the second address is asked only after the first has failed. Each source has
    // its own limit on the number of apps.
    static const std::vector<MoreAppsFeedSource> feeds = {{primaryFeedURL(), 200},
                                                          {fallbackFeedURL(), 60}};
    return feeds;
}

QString MoreAppsLoader::defaultCacheDirectory() {
    // value(0) gives an empty string when the platform names no such folder, and the temporary
    // folder is used instead.
    QString base = QStandardPaths::standardLocations(QStandardPaths::GenericCacheLocation).value(0);
    if (base.isEmpty()) base = QDir::tempPath();
    return QDir(base).filePath(applicationFolderName() + QStringLiteral("/MoreApps"));
}

// Midnight UTC on 2001-01-02 is 978393600000 ms after the Unix epoch; less the reference that
// leaves 86400000 ms, so the result is 86400.0. Earlier times come out negative.
double MoreAppsLoader::referenceSeconds(const QDateTime& time) {
    return static_cast<double>(time.toMSecsSinceEpoch() - referenceEpochMs) / 1000.0;
}

QUrl MoreAppsLoader::feedURL() const { return feeds.empty() ? defaultFeedURL() : feeds.front().url; }

std::optional<MoreAppsFeed> MoreAppsLoader::loadCache() const {
    const QString path = QDir(cacheDirectory).filePath(feedFileName);
    return decodeQuietly(readBounded(path, MoreAppsValidator::maxDocumentBytes), offlineMaxApps);
}

std::optional<MoreAppsFeed> MoreAppsLoader::loadBundled() const {
    if (!bundled) return std::nullopt;
    return decodeQuietly(bundled(), offlineMaxApps);
}

std::pair<std::optional<MoreAppsFeed>, MoreAppsSource> MoreAppsLoader::loadOffline() const {
    // The cache wins over the bundled copy whenever it decodes; the two are not compared for age.
    if (auto feed = loadCache()) return {std::move(feed), MoreAppsSource::cache};
    if (auto feed = loadBundled()) return {std::move(feed), MoreAppsSource::bundled};
    return {std::nullopt, MoreAppsSource::none};
}

std::optional<MoreAppsLoader::Meta> MoreAppsLoader::readMeta() const {
    const auto bytes = readBounded(QDir(cacheDirectory).filePath(metaFileName),
                                   MoreAppsValidator::maxDocumentBytes);
    // readBounded() may return one byte more than the limit, which marks an oversized file; it is
    // refused here because decoded() checks no length.
    if (!bytes || bytes->size() > MoreAppsValidator::maxDocumentBytes) return std::nullopt;
    return Meta::decoded(*bytes);
}

bool MoreAppsLoader::needsRefresh() const {
    const auto meta = readMeta();
    if (!meta || !meta->checkedAt) return true;
    const double elapsed = referenceSeconds(now()) - *meta->checkedAt;
    // Due again from exactly 86400 seconds on. A check time in the future, as after the clock was
    // set back, gives a negative elapsed time and also counts as due, so it can't block refreshes
    // until that time comes.
    return !(elapsed >= 0 && elapsed < refreshIntervalSeconds);
}

void MoreAppsLoader::saveMeta(const Meta& meta) const {
    QDir().mkpath(cacheDirectory);
    writeAtomically(QDir(cacheDirectory).filePath(metaFileName), meta.encoded());
}

// What passes is stored in the meta file and later sent back as a request header, so empty values,
// values over 200 bytes and those with control or non-ASCII bytes are dropped.
std::optional<QString> MoreAppsLoader::headerValue(const QByteArray& name, const MoreAppsResponse& response) {
    const auto value = response.header(name);
    if (!value || value->isEmpty() || value->size() > 200 || hasUnsafeHeaderCharacter(*value))
        return std::nullopt;
    return QString::fromLatin1(*value);
}

bool MoreAppsLoader::hasUnsafeHeaderCharacter(const QByteArray& value) {
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        // Accepts 0x20 (space) to 0x7E (tilde), which shuts out CR and LF, the bytes that end a
        // header line. The cast matters where char is signed: 0xE9 would otherwise compare as a
        // negative number.
        if (byte < 0x20 || byte > 0x7E) return true;
    }
    return false;
}

void MoreAppsLoader::refresh(std::function<void(std::optional<MoreAppsFeed>)> done) const {
    auto run = std::make_shared<RefreshRun>();
    // The run works on its own copy of the loader, so the caller's may change or go away
    // meanwhile.
    run->loader = *this;
    run->done = std::move(done);
    if (!needsRefresh()) {
        // Put off to the event loop so that done doesn't run inside refresh().
        QTimer::singleShot(0, [run] { run->finish(std::nullopt); });
        return;
    }
    run->meta = readMeta().value_or(Meta{});
    // The check time is saved before any address is asked, so a refresh that fails also starts the
    // interval. The old validators are kept, as they still describe the cached feed.
    run->meta.checkedAt = referenceSeconds(now());
    saveMeta(run->meta);
    // Without a feed that decodes, a 304 would leave nothing to show, so the run then asks for the
    // full document.
    run->cacheUsable = loadCache().has_value();
    // askNext() would call finish() at once in these cases, inside refresh(), so they are put off
    // here.
    if (feeds.empty() || !transport) {
        QTimer::singleShot(0, [run] { run->finish(std::nullopt); });
        return;
    }
    run->askNext();
}

}  // namespace hestlow
