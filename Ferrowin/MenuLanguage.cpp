/*
 * Picks one language for the library's menu texts and looks the texts up in built-in tables.
 * currentLanguageInputs() gathers what the host declared and what the system prefers,
 * chooseLanguage() turns that into a supported code, and menuLibraryLanguage() keeps the answer
 * for the life of the process. The host therefore has to call setHostLocalizations() before the
 * first text is requested.
 */
#include "MenuLanguage.h"

#include <QGuiApplication>
#include <QHash>
#include <QLocale>
#include <QMutex>

#include <algorithm>
#include <mutex>

namespace ferrowin {

namespace {

using Table = QHash<QString, QString>;

// The tables are compiled in: a library that cannot find its texts still shows English.
const QHash<QString, Table>& tables() {
    // The English text is itself the key, so the "en" table can stay empty: each lookup misses and
    // hands the key back.
    static const QHash<QString, Table> all{
        {QStringLiteral("en"), Table{}},
        {QStringLiteral("es"),
         Table{{QStringLiteral("Close Window"), QStringLiteral("Cerrar ventana")},
               {QStringLiteral("%1 Help"), QStringLiteral("Ayuda de %1")}}},
    };
    return all;
}

// Guards the list below, which one thread may set while another copies it.
QMutex hostMutex;
QStringList& hostLocalizations() {
    static QStringList list;
    return list;
}

} // namespace

const QStringList& supportedLanguages() {
    static const QStringList languages{QStringLiteral("en"), QStringLiteral("es")};
    return languages;
}

QString languageCode(const QString& identifier) {
    const QLocale locale(identifier);
    // QLocale turns an identifier it does not recognise into the C locale, so that result means
    // the input is returned unchanged.
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
        return identifier;
    const QString code = QLocale::languageToCode(locale.language());
    return code.isEmpty() ? identifier : code;
}

QString chooseLanguage(const LanguageInputs& inputs) {
    const QString fallback = supportedLanguages().first();
    const bool translated = std::any_of(inputs.localizations.begin(), inputs.localizations.end(),
                                        [](const QString& l) { return l != QLatin1String("Base"); });
    // A translated host keeps the menus in its own language even if the user could be served
    // better: preferredLocalizations {"fr"} gives "en", although "es" may be among the user's
    // languages. Without translations and outside an application, preferredLanguages {"fr-FR",
    // "es-MX"} gives "es".
    if (translated || inputs.isApplication) {
        const QString code = inputs.preferredLocalizations.isEmpty()
                                 ? fallback
                                 : languageCode(inputs.preferredLocalizations.first());
        return supportedLanguages().contains(code) ? code : fallback;
    }
    for (const QString& language : inputs.preferredLanguages) {
        const QString code = languageCode(language);
        if (supportedLanguages().contains(code))
            return code;
    }
    return fallback;
}

void setHostLocalizations(const QStringList& localizations) {
    QMutexLocker lock(&hostMutex);
    hostLocalizations() = localizations;
}

LanguageInputs currentLanguageInputs() {
    LanguageInputs inputs;
    {
        QMutexLocker lock(&hostMutex);
        inputs.localizations = hostLocalizations();
    }
    inputs.preferredLanguages = QLocale::system().uiLanguages();
    // The host runs in the first of the user's languages it has a translation for, else in
    // its first translation.
    for (const QString& language : inputs.preferredLanguages) {
        const QString code = languageCode(language);
        for (const QString& l : inputs.localizations) {
            // Codes are compared, not whole identifiers, so a user's "es-MX" finds a host's "es".
            // The host's own spelling is what gets stored.
            if (l != QLatin1String("Base") && languageCode(l) == code) {
                inputs.preferredLocalizations.append(l);
                break;
            }
        }
        if (!inputs.preferredLocalizations.isEmpty())
            break;
    }
    // This first entry may be "Base", which is no supported code and so ends in the fallback
    // language.
    if (inputs.preferredLocalizations.isEmpty() && !inputs.localizations.isEmpty())
        inputs.preferredLocalizations.append(inputs.localizations.first());
    inputs.isApplication = !QGuiApplication::desktopFileName().isEmpty();
    return inputs;
}

QString menuLibraryLanguage() {
    static std::once_flag once;
    static QString language;
    std::call_once(once, [] { language = chooseLanguage(currentLanguageInputs()); });
    return language;
}

QString menuLibraryText(const QString& english, const QString& language) {
    const auto table = tables().constFind(language);
    if (table == tables().constEnd())
        return english;
    return table->value(english, english);
}

QString menuLibraryText(const QString& english) {
    return menuLibraryText(english, menuLibraryLanguage());
}

QString helpMenuTitle(const QString& appName) {
    // The name goes in after translation, so each language can place it where it belongs: "Ayuda
    // de %1" puts it last.
    return menuLibraryText(QStringLiteral("%1 Help")).arg(appName);
}

} // namespace ferrowin
