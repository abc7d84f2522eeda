// The more-apps feed as plain values, its one error, and the rules every accepted feed obeys.
// A document is accepted only through MoreAppsValidator::decode, which refuses it whole at
// the first fault; nothing is repaired or dropped.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#ifndef HESTLOW_MAKER_HOST
#define HESTLOW_MAKER_HOST "pellow4213.example"
#endif

namespace hestlow {

// Hosts of the link rule, lower case.
inline constexpr const char* makerHost = HESTLOW_MAKER_HOST;
inline constexpr const char* appStoreHost = "apps.apple.com";
inline constexpr const char* storeProviderDomain = "apple.com";

struct MoreAppsEntry {
    struct Localized {
        std::optional<QString> name;
        std::optional<QString> detail;
        bool operator==(const Localized&) const = default;
    };

    QString id;
    QString name;
    QString detail;
    QString symbol;
    QString tint;
    QString url;
    std::optional<QString> bundleId;
    std::optional<std::map<QString, Localized>> localized;

    MoreAppsEntry() = default;
    MoreAppsEntry(QString id, QString name, QString detail, QString symbol, QString tint,
                  QString url, std::optional<QString> bundleId = std::nullopt,
                  std::optional<std::map<QString, Localized>> localized = std::nullopt);

    bool operator==(const MoreAppsEntry&) const = default;

    // The translation for an exact language code when present, else the entry's own text.
    QString localizedName(const QString& language) const;
    QString localizedDetail(const QString& language) const;

    // Host tests over the parsed url, host compared lower-cased.
    bool isAppStoreLink() const;
    bool isMakerSiteLink() const;
    // The address to open: links on the maker's site carry the tracking query when the
    // source is a valid slug. Nothing when url does not parse.
    std::optional<QUrl> taggedURL(const QString& source) const;
};

struct MoreAppsFeed {
    std::int64_t schema = 1;
    std::vector<MoreAppsEntry> apps;
    bool operator==(const MoreAppsFeed&) const = default;
};

class MoreAppsError : public std::exception {
public:
    enum class Kind { schema, count, invalid, tooLarge, notJSON };

    static MoreAppsError schemaFound(std::int64_t found) { return {Kind::schema, found, {}}; }
    static MoreAppsError countFound(std::int64_t found) { return {Kind::count, found, {}}; }
    static MoreAppsError invalidField(QString text) { return {Kind::invalid, 0, std::move(text)}; }
    static MoreAppsError tooLarge() { return {Kind::tooLarge, 0, {}}; }
    static MoreAppsError notJSON() { return {Kind::notJSON, 0, {}}; }

    Kind kind() const { return kind_; }
    // The schema or entry count found (schema, count).
    std::int64_t number() const { return number_; }
    // The field and entry that failed (invalid).
    const QString& text() const { return text_; }

    const char* what() const noexcept override { return "more-apps feed refused"; }
    bool operator==(const MoreAppsError& other) const {
        return kind_ == other.kind_ && number_ == other.number_ && text_ == other.text_;
    }

private:
    MoreAppsError(Kind kind, std::int64_t number, QString text)
        : kind_(kind), number_(number), text_(std::move(text)) {}
    Kind kind_;
    std::int64_t number_;
    QString text_;
};

namespace MoreAppsValidator {

inline constexpr qsizetype maxDocumentBytes = 262'144;
inline constexpr int maxIdLength = 60;
inline constexpr int maxBundleIdLength = 100;
inline constexpr int maxNameLength = 40;
inline constexpr int maxDetailLength = 120;
inline constexpr int maxSymbolLength = 60;
inline constexpr int maxURLLength = 200;

// Bounds the size, decodes and validates; throws MoreAppsError.
MoreAppsFeed decode(const QByteArray& document, std::int64_t maxApps);
// Throws the first fault.
void validate(const MoreAppsFeed& feed, std::int64_t maxApps);

bool isValidText(const QString& text, int maxLength);
bool hasForbiddenCharacter(const QString& text);
bool hasNonSlugCharacter(const QString& text);
bool isAllowedURL(const QString& text);
const std::set<QString>& tints();

// User-perceived characters (extended grapheme clusters).
int characterCount(const QString& text);
// A valid link source: 1 to 60 characters, a to z, 0 to 9 and "-", not starting with "-".
bool isSlug(const QString& text);

// The feed as a compact JSON document with absent optional fields left out.
QByteArray encode(const MoreAppsFeed& feed);

}  // namespace MoreAppsValidator

}  // namespace hestlow
