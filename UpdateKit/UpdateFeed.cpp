/*
 * Turns the bytes of a feed into an UpdateFeed and back, and into the UpdateItem that the user
 * driver shows. Decoding goes from cheap to detailed: size, JSON object, the two required members,
 * then the optional ones, and the first failure ends it with a reason. The version helpers share
 * one way of splitting at dots, and compareVersions relies on its input having passed isVersion.
 */
#include "UpdateFeed.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QList>

namespace tamsel::UpdateFeedReader {
namespace {

constexpr qsizetype maxParts = 16;
// Nine digits are at most 999,999,999, so a part that passed isVersion cannot overflow when
// compareVersions turns it into a number.
constexpr qsizetype maxDigits = 9;

// The pieces are views into `version` and must not outlive it. Empty pieces are kept, so “1..2”
// gives three and isVersion can reject it.
QList<QStringView> parts(const QString& version) { return QStringView(version).split(u'.'); }

// Always returns false, so a check can set the reason and fail in one statement; `why` may be
// null.
bool fail(QString* why, const QString& reason) {
    if (why) *why = reason;
    return false;
}

// Reads an optional text member; false when it is there but no text.
bool optionalText(const QJsonObject& object, const char* key, std::optional<QString>& out,
                  QString* why) {
    const QJsonValue value = object.value(QLatin1String(key));
    // A missing member and an explicit null both leave `out` as it was, which is none in a fresh
    // feed. A JSON escape can produce half of a surrogate pair, which the next check refuses.
    if (value.isUndefined() || value.isNull()) return true;
    if (!value.isString() || !value.toString().isValidUtf16())
        return fail(why, QStringLiteral("“%1” is not text.").arg(QLatin1String(key)));
    out = value.toString();
    return true;
}

bool optionalFlag(const QJsonObject& object, const char* key, bool& out, QString* why) {
    const QJsonValue value = object.value(QLatin1String(key));
    // Absent or null keeps the default. Only a JSON boolean passes: 1 and "true" are refused.
    if (value.isUndefined() || value.isNull()) return true;
    if (!value.isBool()) return fail(why, QStringLiteral("“%1” is not true or false.").arg(QLatin1String(key)));
    out = value.toBool();
    return true;
}

}  // namespace

bool isVersion(const QString& text) {
    if (text.isEmpty()) return false;
    const QList<QStringView> pieces = parts(text);
    if (pieces.size() > maxParts) return false;
    for (QStringView piece : pieces) {
        if (piece.isEmpty() || piece.size() > maxDigits) return false;
        // Compares with ASCII digits because QChar::isDigit would also accept digits of other
        // scripts. “1.10.3” passes, while “v1.2” and “1.2-beta” fail.
        for (QChar c : piece)
            if (c < u'0' || c > u'9') return false;
    }
    return true;
}

// Compares parts as numbers from the left until two differ: for “1.10” and “1.9” the first parts
// match, then 10 is greater than 9, so the result is 1. Leading zeros do not count.
int compareVersions(const QString& a, const QString& b) {
    const QList<QStringView> left = parts(a), right = parts(b);
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const qulonglong x = i < left.size() ? left[i].toULongLong() : 0;
        const qulonglong y = i < right.size() ? right[i].toULongLong() : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

bool isSafeWebAddress(const QUrl& url) {
    // QUrl keeps the scheme in lower case, so an address written with “HTTPS” passes too.
    return url.isValid() && !url.isRelative() && url.scheme() == QLatin1String("https") &&
           !url.host().isEmpty();
}

std::optional<UpdateFeed> decode(const QByteArray& document, QString* why) {
    // Checked before parsing, so an oversized document costs no parsing; exactly maxBytes is still
    // accepted.
    if (document.size() > maxBytes) {
        fail(why, QStringLiteral("The update feed is too large."));
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(document, &error);
    if (error.error != QJsonParseError::NoError || !json.isObject()) {
        fail(why, QStringLiteral("The update feed is not a JSON object."));
        return std::nullopt;
    }
    const QJsonObject object = json.object();
    UpdateFeed feed;
    const QJsonValue version = object.value(QLatin1String("version"));
    // The version must be a JSON string; a number such as 1.2 is refused.
    if (!version.isString() || !isVersion(version.toString())) {
        fail(why, QStringLiteral("The update feed has no version of dotted numbers."));
        return std::nullopt;
    }
    feed.version = version.toString();
    const QJsonValue download = object.value(QLatin1String("downloadURL"));
    // StrictMode makes a malformed address invalid instead of letting QUrl repair it. item parses
    // the same text in the same mode, so it yields the address checked here.
    if (!download.isString() || !download.toString().isValidUtf16() ||
        !isSafeWebAddress(QUrl(download.toString(), QUrl::StrictMode))) {
        fail(why, QStringLiteral("The update feed has no https download address."));
        return std::nullopt;
    }
    feed.downloadURL = download.toString();
    if (!optionalText(object, "notes", feed.notes, why) ||
        !optionalText(object, "notesFormat", feed.notesFormat, why) ||
        !optionalText(object, "notesURL", feed.notesURL, why) ||
        !optionalFlag(object, "critical", feed.critical, why) ||
        !optionalFlag(object, "informationOnly", feed.informationOnly, why))
        return std::nullopt;
    return feed;
}

// Absent optional members are left out, so decoding gives none for them again, while the two flags
// are written even when false. Nothing is checked here: decode refuses the result if the version
// or address is bad.
QByteArray encode(const UpdateFeed& feed) {
    QJsonObject object;
    object.insert(QLatin1String("version"), feed.version);
    object.insert(QLatin1String("downloadURL"), feed.downloadURL);
    if (feed.notes) object.insert(QLatin1String("notes"), *feed.notes);
    if (feed.notesFormat) object.insert(QLatin1String("notesFormat"), *feed.notesFormat);
    if (feed.notesURL) object.insert(QLatin1String("notesURL"), *feed.notesURL);
    object.insert(QLatin1String("critical"), feed.critical);
    object.insert(QLatin1String("informationOnly"), feed.informationOnly);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

UpdateItem item(const UpdateFeed& feed) {
    UpdateItem item;
    item.displayVersionString = feed.version;
    item.versionString = feed.version;
    item.itemDescription = feed.notes;
    item.itemDescriptionFormat = feed.notesFormat;
    if (feed.notesURL) item.releaseNotesURL = QUrl(*feed.notesURL);
    item.downloadURL = QUrl(feed.downloadURL, QUrl::StrictMode);
    item.isCritical = feed.critical;
    item.isInformationOnly = feed.informationOnly;
    return item;
}

}  // namespace tamsel::UpdateFeedReader
