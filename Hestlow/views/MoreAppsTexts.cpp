/*
 * Turns an English text into its translation by plain lookup: the English wording is itself the
 * key, and a miss at either level, language or text, gives the English back. The tables and the
 * key list are each built on first use and then only read, so threads share them without a lock.
 * The language to pass in comes from libraryLanguage, which settles it on its first call; the
 * lookups take it as an argument and never read it themselves.
 */
#include "views/MoreAppsTexts.h"

#include "feed/MoreAppsFeed.h"

#include "MenuLanguage.h"

#include <QHash>

#include <mutex>

namespace hestlow {

namespace {

using Table = QHash<QString, QString>;

// Converted anew at each call; the tables and the key list both join this same value into their
// keys, so those keys agree.
QString host() { return QString::fromLatin1(makerHost); }

// Keys hold the maker's host as part of their text, so the tables are built with it.
const QHash<QString, Table>& tables() {
    // The lambda runs once, under the language's guarantee for local statics, so a second thread
    // arriving early waits for the finished table.
    static const QHash<QString, Table> all = [] {
        const QString h = host();
        Table es{
            {QStringLiteral("More Mac Apps"), QStringLiteral("Más apps para Mac")},
            {QStringLiteral("More Mac Apps…"), QStringLiteral("Más apps para Mac…")},
            {QStringLiteral("%1 is made by Pellowin, who also make other small Mac apps."),
             QStringLiteral("%1 es obra de Pellowin, que también hace otras pequeñas apps para Mac.")},
            {QStringLiteral("See all Mac apps on ") + h, QStringLiteral("Ver todas las apps para Mac en ") + h},
            {QStringLiteral("App Store apps open on the App Store’s website; the others open on ") + h +
                 QStringLiteral("."),
             QStringLiteral("Las apps de la App Store se abren en el sitio web de la App Store; las demás, en ") +
                 h + QStringLiteral(".")},
            {QStringLiteral("Each one opens on the App Store’s website."),
             QStringLiteral("Cada una se abre en el sitio web de la App Store.")},
            {QStringLiteral("Opens %1 on the App Store’s website"),
             QStringLiteral("Abre %1 en el sitio web de la App Store")},
            {QStringLiteral("Opens %1 on ") + h, QStringLiteral("Abre %1 en ") + h},
            {QStringLiteral("Opens %1 in your browser"), QStringLiteral("Abre %1 en tu navegador")},
        };
        // English has an empty table: a lookup in "en" finds the language, misses the key and
        // returns the wording it was given.
        return QHash<QString, Table>{{QStringLiteral("en"), Table{}}, {QStringLiteral("es"), es}};
    }();
    return all;
}

}  // namespace

QString makerSiteHost() { return host(); }

// These must match the keys of the Spanish table character for character, including the curly
// apostrophe and the single-character ellipsis. A text changed in one place only would silently
// appear in English.
const QStringList& moreAppsTextKeys() {
    static const QStringList keys = [] {
        const QString h = host();
        return QStringList{
            QStringLiteral("More Mac Apps"),
            QStringLiteral("More Mac Apps…"),
            QStringLiteral("%1 is made by Pellowin, who also make other small Mac apps."),
            QStringLiteral("See all Mac apps on ") + h,
            QStringLiteral("App Store apps open on the App Store’s website; the others open on ") + h +
                QStringLiteral("."),
            QStringLiteral("Each one opens on the App Store’s website."),
            QStringLiteral("Opens %1 on the App Store’s website"),
            QStringLiteral("Opens %1 on ") + h,
            QStringLiteral("Opens %1 in your browser"),
        };
    }();
    return keys;
}

QString libraryLanguage() {
    static std::once_flag once;
    static QString language;
    // Callers that arrive during the choice wait here, so the copy returned below is never half
    // written. Should the choice throw, the flag stays unset and the next call tries again.
    std::call_once(once, [] { language = ferrowin::chooseLanguage(ferrowin::currentLanguageInputs()); });
    return language;
}

QString moreAppsText(const QString& english, const QString& language) {
    // The iterator points into the static table, which is never changed after it is built, so it
    // stays valid.
    const auto table = tables().constFind(language);
    if (table == tables().constEnd()) return english;
    return table->value(english, english);
}

QString moreAppsText(const QString& english, const QString& name, const QString& language) {
    // One pass: a "%1" inside the name stays as written.
    return moreAppsText(english, language).arg(name);
}

}  // namespace hestlow
