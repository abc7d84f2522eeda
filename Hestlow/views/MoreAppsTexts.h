// The more-apps library's own texts in English and Spanish, and the one language they are
// shown in. Each text is looked up by its English wording; "%1" stands for an application
// name, filled in after the lookup so a name is never read as part of a key. Safe from any
// thread.
#pragma once

#include <QString>
#include <QStringList>

namespace hestlow {

// "en" or "es": chosen once per process by the same rule as the menu library's (the host's
// translations, the one it runs in, the user's languages) and kept.
QString libraryLanguage();

// The text for `english` in `language`; the English text where the language or the key has
// no entry.
QString moreAppsText(const QString& english, const QString& language);
// The same with "%1" replaced by `name`, as written.
QString moreAppsText(const QString& english, const QString& name, const QString& language);

// Every key the library looks up, in English.
const QStringList& moreAppsTextKeys();

// The host of the maker's web site, as the texts name it.
QString makerSiteHost();

}  // namespace hestlow
