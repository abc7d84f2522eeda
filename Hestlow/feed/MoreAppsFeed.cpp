/*
 * Turns a JSON document into feed values, checks them against the feed's rules, answers questions
 * about an entry's link and writes a feed back to JSON. decode bounds the size, has feedFrom and
 * entryFrom build the values, then calls validate, which passes each entry and a shared set of
 * seen ids to validateEntry. A missing required key or a wrong JSON type ends as notJSON, while a
 * well-formed value that breaks a rule ends as an error naming the field and entry. The link
 * queries parse the stored address anew on each call and keep no state.
 */
#include "feed/MoreAppsFeed.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTextBoundaryFinder>

#include <limits>
#include <unordered_set>

namespace hestlow {

namespace {

// Calls f with each Unicode scalar of the text; a lone surrogate comes through as itself, so
// the category test sees it as a surrogate.
template <typename F>
bool anyScalar(const QString& text, F f) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = text.at(i).unicode();
        // The bound keeps a high surrogate at the very end from reading past the text. A pair such
        // as D83D DE00 reaches f once, as 1F600, and the extra increment skips its second half.
        if (QChar::isHighSurrogate(c) && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        if (f(c)) return true;
    }
    return false;
}

// Other_Format includes the zero width joiner U+200D, so emoji sequences built with it are
// refused. Other_NotAssigned depends on the Unicode tables of the Qt in use, so a newer character
// may pass with one Qt and fail with an older one.
bool isForbidden(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
        return true;
    default:
        return false;
    }
}

// Decides whether a text is blank, not whether a tab is allowed: a tab is a control character, so
// isForbidden refuses it anyway.
bool isTrimmable(char32_t c) { return c == U'\t' || QChar::category(c) == QChar::Separator_Space; }

// Empty text passes, so callers that need content test for that themselves. Working on UTF-16
// units is enough because the sets below are ASCII, and neither half of a surrogate pair is in
// them.
bool onlyCharacters(const QString& text, bool (*allowed)(char16_t)) {
    for (QChar ch : text)
        if (!allowed(ch.unicode())) return false;
    return true;
}

// Plain ranges are used because QChar's own letter and digit tests also accept other scripts.
bool isLowerOrDigit(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'); }
bool isSlugCharacter(char16_t c) { return isLowerOrDigit(c) || c == u'-'; }
bool isSymbolCharacter(char16_t c) { return isLowerOrDigit(c) || c == u'.'; }
bool isBundleIdCharacter(char16_t c) {
    return isLowerOrDigit(c) || (c >= u'A' && c <= u'Z') || c == u'.' || c == u'-';
}
bool isLanguageCharacter(char16_t c) { return c >= u'a' && c <= u'z'; }

// The first `count` user-perceived characters of the text.
QString leadingCharacters(const QString& text, int count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int i = 0; i < count; ++i) {
        // The finder returns -1 past the end, so a shorter text comes back whole: "abc" with count
        // 60 gives the boundaries 1, 2, 3, then stops with end at 3.
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) break;
        end = next;
    }
    return text.left(end);
}

// --- Decoding -------------------------------------------------------------------------------

[[noreturn]] void notJSON() { throw MoreAppsError::notJSON(); }

// A JSON number that is a whole number within 64 bits.
std::int64_t integerValue(const QJsonValue& value) {
    // A missing key arrives as an undefined value and fails here too.
    if (!value.isDouble()) notJSON();
    constexpr qint64 sentinel = std::numeric_limits<qint64>::min();
    const qint64 result = value.toInteger(sentinel);
    // The sentinel is itself a possible value, so the double tells the two cases apart: 1.5 yields
    // the sentinel but is not -2^63 and is refused, while a document that holds -2^63 is kept.
    if (result == sentinel && value.toDouble() != -9223372036854775808.0) notJSON();
    return result;
}

QString requiredText(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    // Covers a missing key, null and any other type at once. An empty string passes here and is
    // left to validation.
    if (!value.isString()) notJSON();
    return value.toString();
}

std::optional<QString> optionalText(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    if (!value.isString()) notJSON();
    return value.toString();
}

std::optional<std::map<QString, MoreAppsEntry::Localized>> localizedTexts(const QJsonObject& object) {
    const QJsonValue value = object.value(QLatin1String("localized"));
    // No value and an empty object stay distinct: the first gives no map, the second an empty one,
    // which encode writes back as {}.
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    if (!value.isObject()) notJSON();
    std::map<QString, MoreAppsEntry::Localized> result;
    const QJsonObject languages = value.toObject();
    for (auto it = languages.begin(); it != languages.end(); ++it) {
        if (!it.value().isObject()) notJSON();
        const QJsonObject texts = it.value().toObject();
        result[it.key()] = {optionalText(texts, "name"), optionalText(texts, "detail")};
    }
    return result;
}

// Keys that are not read here are ignored, so a document may carry extra ones.
MoreAppsEntry entryFrom(const QJsonValue& value) {
    if (!value.isObject()) notJSON();
    const QJsonObject object = value.toObject();
    MoreAppsEntry entry;
    entry.id = requiredText(object, "id");
    entry.name = requiredText(object, "name");
    entry.detail = requiredText(object, "detail");
    entry.symbol = requiredText(object, "symbol");
    entry.tint = requiredText(object, "tint");
    entry.url = requiredText(object, "url");
    entry.bundleId = optionalText(object, "bundleId");
    entry.localized = localizedTexts(object);
    return entry;
}

MoreAppsFeed feedFrom(const QByteArray& document) {
    QJsonParseError error{};
    const QJsonDocument json = QJsonDocument::fromJson(document, &error);
    // A document that parses but has an array at the top is refused as well.
    if (error.error != QJsonParseError::NoError || !json.isObject()) notJSON();
    const QJsonObject top = json.object();
    MoreAppsFeed feed;
    // Only the type of the schema is checked here; its value waits for validate. A document of
    // another schema whose entries have a different shape therefore fails as notJSON and not as
    // schemaFound.
    feed.schema = integerValue(top.value(QLatin1String("schema")));
    const QJsonValue apps = top.value(QLatin1String("apps"));
    if (!apps.isArray()) notJSON();
    const QJsonArray array = apps.toArray();
    feed.apps.reserve(array.size());
    for (const QJsonValue& app : array) feed.apps.push_back(entryFrom(app));
    return feed;
}

// --- Validation -----------------------------------------------------------------------------

[[noreturn]] void invalid(const QString& text) { throw MoreAppsError::invalidField(text); }

// The id is checked first because the later messages use it to name the entry; by then it is a
// short, unique slug. ids has to be the same set for all entries of a feed, or duplicates go
// unnoticed.
void validateEntry(const MoreAppsEntry& entry, std::unordered_set<QString>& ids) {
    using namespace MoreAppsValidator;
    const QString& id = entry.id;
    const int idLength = characterCount(id);
    // A refused id can be of any length, so the message carries at most its first 60 characters.
    if (idLength < 1 || idLength > maxIdLength || hasNonSlugCharacter(id) || id.startsWith(u'-'))
        invalid(QStringLiteral("id ") + leadingCharacters(id, maxIdLength));
    if (!ids.insert(id).second) invalid(QStringLiteral("duplicate id ") + id);
    if (entry.bundleId) {
        const QString& bundleId = *entry.bundleId;
        // size() counts UTF-16 units, which equals characters for the ASCII that the next test
        // demands. An empty bundleId is a fault; an entry without one leaves the key out.
        if (bundleId.isEmpty() || bundleId.size() > maxBundleIdLength ||
            !onlyCharacters(bundleId, isBundleIdCharacter))
            invalid(QStringLiteral("bundleId of ") + id);
    }
    if (!isValidText(entry.name, maxNameLength)) invalid(QStringLiteral("name of ") + id);
    if (!isValidText(entry.detail, maxDetailLength)) invalid(QStringLiteral("detail of ") + id);
    if (entry.symbol.isEmpty() || entry.symbol.size() > maxSymbolLength ||
        !onlyCharacters(entry.symbol, isSymbolCharacter))
        invalid(QStringLiteral("symbol of ") + id);
    if (!tints().contains(entry.tint)) invalid(QStringLiteral("tint of ") + id);
    if (!isAllowedURL(entry.url)) invalid(QStringLiteral("url of ") + id);
    // Ends the checks for entries without translations, so a new rule for every entry belongs
    // above this line.
    if (!entry.localized) return;
    for (const auto& [language, texts] : *entry.localized) {
        // "es" passes, while "ES" and "es-MX" do not. The map is sorted by key, so with several
        // faults the one in the lowest language code is reported.
        if (language.size() != 2 || !onlyCharacters(language, isLanguageCharacter))
            invalid(QStringLiteral("language of ") + id);
        if (texts.name && !isValidText(*texts.name, maxNameLength))
            invalid(language + QStringLiteral(" name of ") + id);
        if (texts.detail && !isValidText(*texts.detail, maxDetailLength))
            invalid(language + QStringLiteral(" detail of ") + id);
    }
}

// --- Links ----------------------------------------------------------------------------------

bool isHex(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// RFC 3986 path characters: unreserved, sub-delims, ":", "@", "/" and percent escapes.
bool isPlainPath(QStringView path) {
    static const QString marks = QStringLiteral("-._~!$&'()*+,;=:@/");
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t c = path[i].unicode();
        if (c == u'%') {
            // Both digits must exist, so a path ending in "%4" fails. In "/a%2Fb" the escape
            // starts at index 2, i moves to 4, and the loop goes on with "b" at 5.
            if (i + 2 >= path.size() || !isHex(path[i + 1].unicode()) || !isHex(path[i + 2].unicode()))
                return false;
            i += 2;
            continue;
        }
        const bool alnum = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
        if (!alnum && !marks.contains(QChar(c))) return false;
    }
    return true;
}

bool isHostCharacter(char16_t c) {
    return isLowerOrDigit(c) || (c >= u'A' && c <= u'Z') || c == u'.' || c == u'-';
}

// Expects a host already in lower case, since the comparisons are exact.
bool isAcceptedHost(const QString& lowerHost) {
    const QString maker = QString::fromLatin1(makerHost);
    const QString provider = QString::fromLatin1(storeProviderDomain);
    if (lowerHost == maker || lowerHost == QStringLiteral("www.") + maker ||
        lowerHost == QLatin1String(appStoreHost) || lowerHost == provider)
        return true;
    // The leading dot keeps out hosts that merely end in the same letters: "notapple.com" fails
    // where "apps.apple.com" would match. The size test refuses the bare ending with nothing in
    // front of it.
    const QString ending = QStringLiteral(".") + provider;
    return lowerHost.size() > ending.size() && lowerHost.endsWith(ending);
}

// The host of an address parsed by QUrl, in its ASCII form and lower case; nothing when the
// address does not parse or has no host.
std::optional<QString> parsedHost(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid()) return std::nullopt;
    const QString host = parsed.host(QUrl::FullyEncoded).toLower();
    if (host.isEmpty()) return std::nullopt;
    return host;
}

}  // namespace

// In each initializer the name outside the parentheses is the member and the one inside is the
// parameter, which is moved from. Code added to the body would see the parameters, already
// emptied, under these names.
MoreAppsEntry::MoreAppsEntry(QString id, QString name, QString detail, QString symbol,
                             QString tint, QString url, std::optional<QString> bundleId,
                             std::optional<std::map<QString, Localized>> localized)
    : id(std::move(id)), name(std::move(name)), detail(std::move(detail)),
      symbol(std::move(symbol)), tint(std::move(tint)), url(std::move(url)),
      bundleId(std::move(bundleId)), localized(std::move(localized)) {}

QString MoreAppsEntry::localizedName(const QString& language) const {
    if (localized) {
        const auto it = localized->find(language);
        // A language may translate just one of the two texts. If "es" has only a detail, the name
        // still falls back to the entry's own.
        if (it != localized->end() && it->second.name) return *it->second.name;
    }
    return name;
}

QString MoreAppsEntry::localizedDetail(const QString& language) const {
    if (localized) {
        const auto it = localized->find(language);
        if (it != localized->end() && it->second.detail) return *it->second.detail;
    }
    return detail;
}

// Matches one exact host, so a link to another host of the provider's domain passes isAllowedURL
// but gives false here.
bool MoreAppsEntry::isAppStoreLink() const {
    const auto host = parsedHost(url);
    return host && *host == QLatin1String(appStoreHost);
}

bool MoreAppsEntry::isMakerSiteLink() const {
    const auto host = parsedHost(url);
    const QString maker = QString::fromLatin1(makerHost);
    return host && (*host == maker || *host == QStringLiteral("www.") + maker);
}

std::optional<QUrl> MoreAppsEntry::taggedURL(const QString& source) const {
    QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid()) return std::nullopt;
    // A slug holds no "&", "=" or "%", so the source needs no escaping and cannot add parameters
    // of its own. setQuery replaces an existing query; a validated entry has none, because
    // isAllowedURL refuses "?". Other links and sources come back untagged.
    if (isMakerSiteLink() && MoreAppsValidator::isSlug(source))
        parsed.setQuery(QStringLiteral("utm_source=") + source +
                            QStringLiteral("&utm_medium=mac-app&utm_campaign=more-apps"),
                        QUrl::StrictMode);
    return parsed;
}

namespace MoreAppsValidator {

MoreAppsFeed decode(const QByteArray& document, std::int64_t maxApps) {
    // Comes before parsing, so an oversized document costs no parse. Exactly 262,144 bytes still
    // pass.
    if (document.size() > maxDocumentBytes) throw MoreAppsError::tooLarge();
    MoreAppsFeed feed = feedFrom(document);
    validate(feed, maxApps);
    return feed;
}

void validate(const MoreAppsFeed& feed, std::int64_t maxApps) {
    if (feed.schema != 1) throw MoreAppsError::schemaFound(feed.schema);
    // A limit below 1 counts as 1: with maxApps 0 a feed of one entry passes and a feed of two is
    // refused. An empty feed is refused whatever the limit.
    const std::int64_t limit = maxApps < 1 ? 1 : maxApps;
    const auto count = static_cast<std::int64_t>(feed.apps.size());
    if (count < 1 || count > limit) throw MoreAppsError::countFound(count);
    std::unordered_set<QString> ids;
    for (const MoreAppsEntry& entry : feed.apps) validateEntry(entry, ids);
}

int characterCount(const QString& text) {
    // Counts boundaries after the start, so empty text gives 0, and "e" followed by a combining
    // accent gives 1 although it takes two units.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() >= 0) ++count;
    return count;
}

bool isValidText(const QString& text, int maxLength) {
    if (characterCount(text) > maxLength) return false;
    // Refuses empty text as well as blank text, since neither has a scalar that is not a space or
    // tab. Spaces around other characters are allowed and kept.
    if (!anyScalar(text, [](char32_t c) { return !isTrimmable(c); })) return false;
    return !hasForbiddenCharacter(text);
}

bool hasForbiddenCharacter(const QString& text) { return anyScalar(text, isForbidden); }

bool hasNonSlugCharacter(const QString& text) { return !onlyCharacters(text, isSlugCharacter); }

// The same rule is spelled out for ids in validateEntry, so a change to one has to be made in the
// other.
bool isSlug(const QString& text) {
    return !text.isEmpty() && text.size() <= maxIdLength && !text.startsWith(u'-') &&
           !hasNonSlugCharacter(text);
}

// The set is built on the first call and lives until the program ends, so the reference stays
// valid. Lookups are exact: "Red" is not a tint.
const std::set<QString>& tints() {
    static const std::set<QString> names = {
        QStringLiteral("red"),    QStringLiteral("orange"), QStringLiteral("yellow"),
        QStringLiteral("green"),  QStringLiteral("mint"),   QStringLiteral("teal"),
        QStringLiteral("cyan"),   QStringLiteral("blue"),   QStringLiteral("indigo"),
        QStringLiteral("purple"), QStringLiteral("pink"),   QStringLiteral("brown"),
        QStringLiteral("gray")};
    return names;
}

// A link is a plain https address: printable ASCII only, no query, fragment, user,
// password or port, and a host from the accepted list. The text is checked against the
// RFC 3986 grammar itself because QUrl quietly accepts an empty user ("https://@host"), an
// empty port and hosts in other scripts.
bool isAllowedURL(const QString& text) {
    if (text.size() > maxURLLength) return false;
    if (text.contains(u'?') || text.contains(u'#')) return false;
    if (anyScalar(text, [](char32_t c) { return c < 0x20 || QChar::isSpace(c) || c > 0x7E; }))
        return false;
    if (!QUrl(text, QUrl::StrictMode).isValid()) return false;
    const QLatin1String prefix("https://");
    if (!text.startsWith(prefix)) return false;
    const QStringView rest = QStringView(text).mid(prefix.size());
    const qsizetype slash = rest.indexOf(u'/');
    const QStringView authority = slash < 0 ? rest : rest.left(slash);
    const QStringView path = slash < 0 ? QStringView() : rest.mid(slash);
    if (authority.isEmpty()) return false;
    // ":" and "@" are not host characters, so this loop is what refuses ports, users and
    // passwords, including empty ones.
    for (QChar c : authority)
        if (!isHostCharacter(c.unicode())) return false;
    if (!isPlainPath(path)) return false;
    return isAcceptedHost(authority.toString().toLower());
}

// Checks nothing itself; the rules are applied when the result is decoded. QJsonObject keeps its
// keys sorted, so the output order is not the order of insertion here.
QByteArray encode(const MoreAppsFeed& feed) {
    QJsonArray apps;
    for (const MoreAppsEntry& entry : feed.apps) {
        QJsonObject object{{QStringLiteral("id"), entry.id},       {QStringLiteral("name"), entry.name},
                           {QStringLiteral("detail"), entry.detail}, {QStringLiteral("symbol"), entry.symbol},
                           {QStringLiteral("tint"), entry.tint},   {QStringLiteral("url"), entry.url}};
        if (entry.bundleId) object.insert(QStringLiteral("bundleId"), *entry.bundleId);
        if (entry.localized) {
            QJsonObject languages;
            for (const auto& [language, texts] : *entry.localized) {
                QJsonObject translated;
                if (texts.name) translated.insert(QStringLiteral("name"), *texts.name);
                if (texts.detail) translated.insert(QStringLiteral("detail"), *texts.detail);
                // Inserted even when both texts are absent, so the language survives as an empty
                // object and decodes to an equal entry.
                languages.insert(language, translated);
            }
            object.insert(QStringLiteral("localized"), languages);
        }
        apps.append(object);
    }
    // Where std::int64_t is long, the conversion to QJsonValue would be ambiguous without the
    // cast.
    const QJsonObject top{{QStringLiteral("schema"), static_cast<qint64>(feed.schema)},
                          {QStringLiteral("apps"), apps}};
    return QJsonDocument(top).toJson(QJsonDocument::Compact);
}

}  // namespace MoreAppsValidator

}  // namespace hestlow
