#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tamsel {

// The versions of the document libraries this build links, as pkg-config reported them when
// the build was configured.
struct LibraryVersions {
    QString libmwaw;
    QString libwpd;
    QString librevenge;
};
LibraryVersions libraryVersions();

// One row of the acknowledgements' library table, shown as written (not translated).
struct LibraryCredit {
    QString name;
    QString description;
    QString license;
    QString projectPage;
    std::optional<QString> exactSource; // its last path component is the archive's name
};

// The library table in display order.
const std::vector<LibraryCredit>& libraryCredits();

// One library the programs link, as the build found it (Tamsel/windows/help/linked-libraries.txt
// matched with CMake's link lists when the build was configured). Shown as written.
struct LinkedLibrary {
    QString key;          // "zlib", "qt", ...
    QString name;
    QString version;      // pkg-config's or the Debian package's
    QString license;
    QString projectPage;
    QStringList licenseTexts; // files installed in share/morvane/licenses
};

// Every library this build of morvane, morvane-preview and morvane-thumbnailer links, in the
// table's order (the document libraries of libraryCredits() among them).
const std::vector<LinkedLibrary>& linkedLibraries();

// The title of a project link: the address with every "https://" and "http://" taken out.
QString linkTitle(const QString& address);

// The address when it is a valid web address (http or https with a host), else none.
std::optional<QString> webAddress(const QString& address);

// The Boost Software License 1.0: its title line, then its three paragraphs, each on one line,
// the four parts separated by an empty line.
const QString& boostLicenseText();

// The Mozilla Public License 2.0 as UTF-8 text from `path`; none when the file is missing,
// unreadable or not valid UTF-8.
std::optional<QString> readLicenseText(const QString& path);

// share/morvane/MPL-2.0.txt next to the program (build tree) or one folder above it
// (installed), read once per process.
const std::optional<QString>& mozillaLicenseText();

} // namespace tamsel
