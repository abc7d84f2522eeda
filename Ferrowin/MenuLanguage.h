#pragma once

#include <QString>
#include <QStringList>

namespace ferrowin {

// What decides the language of the library's texts: the host's translations ("Base" stands for
// the untranslated original), the ones it chose to run in, the user's languages in order,
// and whether the host is an installed application rather than a tool or a test.
struct LanguageInputs {
    QStringList localizations;
    QStringList preferredLocalizations;
    QStringList preferredLanguages;
    bool isApplication = false;
};

// The languages the library has texts for, in order; the first is the fallback.
const QStringList& supportedLanguages();

// The language code of a locale identifier ("es-419", "es_MX" → "es"); the identifier
// itself when it names no language.
QString languageCode(const QString& identifier);

// An application follows its own first preferred localization; anything else follows the
// user's first supported language. Always one of supportedLanguages().
QString chooseLanguage(const LanguageInputs& inputs);

// The inputs as the running process has them: the host's localizations from
// setHostLocalizations(), the user's languages from the system locale, and the host counts as
// an application once it has named its desktop entry.
LanguageInputs currentLanguageInputs();

// Declares the host's translations; only effective before the language is first used.
void setHostLocalizations(const QStringList& localizations);

// The language of this process, chosen once on first use.
QString menuLibraryLanguage();

// The text for `english` in `language`; the English text where the language or the key has
// no entry.
QString menuLibraryText(const QString& english, const QString& language);
QString menuLibraryText(const QString& english);

// "<appName> Help" in the library's language.
QString helpMenuTitle(const QString& appName);

} // namespace ferrowin
