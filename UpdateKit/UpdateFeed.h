// The update feed: one JSON object naming the newest version and where to get it.
//
//   {"version": "1.2.3", "downloadURL": "https://…", "notes": "…", "notesFormat": "html",
//    "notesURL": "https://…", "critical": false, "informationOnly": false}
//
// `version` (dotted numbers) and `downloadURL` (absolute https with a host) are required; the
// rest are optional. Any other member is ignored.
#pragma once

#include "UpdateTypes.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tamsel {

struct UpdateFeed {
    QString version;
    QString downloadURL;
    std::optional<QString> notes;
    std::optional<QString> notesFormat;
    std::optional<QString> notesURL;
    bool critical = false;
    bool informationOnly = false;

    friend bool operator==(const UpdateFeed&, const UpdateFeed&) = default;
};

namespace UpdateFeedReader {

// The most bytes a feed may have.
inline constexpr qint64 maxBytes = 1 << 20;

// The feed in `document`, or none (with the reason in `why`) when it is not a feed.
std::optional<UpdateFeed> decode(const QByteArray& document, QString* why = nullptr);
QByteArray encode(const UpdateFeed& feed);

// Whether `text` is a version of dotted numbers ("2", "1.10.3"), at most 16 parts of at most
// 9 digits each.
bool isVersion(const QString& text);
// Negative, zero or positive as version `a` is older than, equal to or newer than `b`; missing
// parts count as zero ("1.2" equals "1.2.0"). Both must be versions.
int compareVersions(const QString& a, const QString& b);

// Whether `url` is absolute https with a host: the only addresses the updater hands on.
bool isSafeWebAddress(const QUrl& url);

// The item the user driver is shown for this feed.
UpdateItem item(const UpdateFeed& feed);

}  // namespace UpdateFeedReader
}  // namespace tamsel
