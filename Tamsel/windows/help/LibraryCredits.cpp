/*
 * Holds the data and small helpers behind the acknowledgements: two library tables, two licence
 * texts and the checks for link addresses. The tables and the Boost text are built on first call
 * and the Mozilla text is looked up once; all are then handed out by reference, so callers share
 * one copy that lasts until the program exits. The version macros flow through libraryVersions()
 * into both the names and the archive addresses of the credits, which keeps the two in step.
 */
#include "LibraryCredits.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QUrl>

#include <mutex>

namespace tamsel {

// Each macro has to expand to a string literal, because QStringLiteral builds its data at compile
// time.
LibraryVersions libraryVersions() {
    return {QStringLiteral(TAMSEL_LIBMWAW_VERSION), QStringLiteral(TAMSEL_LIBWPD_VERSION),
            QStringLiteral(TAMSEL_LIBREVENGE_VERSION)};
}

namespace {

// The row order is the display order, and tests index into it. One arg() call fills both %1
// markers of an archive address: version 0.3.21 ends it in libmwaw-0.3.21/libmwaw-0.3.21.tar.xz.
// Boost carries no version and no exact source.
std::vector<LibraryCredit> makeCredits() {
    const LibraryVersions v = libraryVersions();
    const QString mpl = QStringLiteral("Mozilla Public License 2.0, used unmodified.");
    return {
        {QStringLiteral("libmwaw %1").arg(v.libmwaw),
         QStringLiteral("Reads MacWrite, ClarisWorks, Word for Mac and many other classic documents. © the "
                        "libmwaw contributors."),
         mpl, QStringLiteral("https://sourceforge.net/projects/libmwaw/"),
         QStringLiteral("https://sourceforge.net/projects/libmwaw/files/libmwaw/libmwaw-%1/libmwaw-%1.tar.xz")
             .arg(v.libmwaw)},
        {QStringLiteral("libwpd %1").arg(v.libwpd),
         QStringLiteral("Reads WordPerfect documents (DOS and Windows 4.2 to X, and WordPerfect for Mac). © the "
                        "libwpd contributors (William Lachance, Marc Maurer, Fridrich Štrba, Ariya Hidayat "
                        "and others)."),
         QStringLiteral("Mozilla Public License 2.0 (libwpd is offered under MPL-2.0 or LGPL-2.1+; Morvane uses "
                        "the MPL-2.0 option), used unmodified."),
         QStringLiteral("https://libwpd.sourceforge.net/"),
         QStringLiteral("https://sourceforge.net/projects/libwpd/files/libwpd/libwpd-%1/libwpd-%1.tar.xz")
             .arg(v.libwpd)},
        {QStringLiteral("librevenge %1").arg(v.librevenge),
         QStringLiteral("The document interface libmwaw and libwpd write through. © the librevenge "
                        "contributors."),
         mpl, QStringLiteral("https://sourceforge.net/projects/libwpd/files/librevenge/"),
         QStringLiteral("https://sourceforge.net/projects/libwpd/files/librevenge/librevenge-%1/"
                        "librevenge-%1.tar.bz2")
             .arg(v.librevenge)},
        {QStringLiteral("Boost C++ Libraries"),
         QStringLiteral("Header-only parts used to build libmwaw, libwpd and librevenge."),
         QStringLiteral("Boost Software License 1.0 (below)."), QStringLiteral("https://www.boost.org/"),
         std::nullopt},
    };
}

} // namespace

const std::vector<LibraryCredit>& libraryCredits() {
    static const std::vector<LibraryCredit> credits = makeCredits();
    return credits;
}

const std::vector<LinkedLibrary>& linkedLibraries() {
    // Flat row of six strings, so the included table can be plain brace lists; the texts field
    // packs its file names into one string, separated by spaces.
    struct Row {
        QString key, name, version, license, projectPage, texts;
    };
    static const std::vector<LinkedLibrary> libraries = [] {
        const Row rows[] = {
#include "LinkedLibraries.inc"
        };
        std::vector<LinkedLibrary> made;
        // Splits the packed names: "LGPL-3 GPL-3" becomes two entries, and an empty field or a
        // doubled space adds none. A file name therefore can't contain a space.
        for (const Row& row : rows)
            made.push_back({row.key, row.name, row.version, row.license, row.projectPage,
                            row.texts.split(QLatin1Char(' '), Qt::SkipEmptyParts)});
        return made;
    }();
    return libraries;
}

// Works on a copy, since remove() edits in place. The match is case-sensitive and not tied to the
// start of the address.
QString linkTitle(const QString& address) {
    QString title = address;
    title.remove(QStringLiteral("https://"));
    title.remove(QStringLiteral("http://"));
    return title;
}

std::optional<QString> webAddress(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return std::nullopt;
    return address;
}

// The literals join into one string, so each piece must keep its trailing space. Only the "\n\n"
// pairs separate parts; tests check the four parts and the total length.
const QString& boostLicenseText() {
    static const QString text = QString::fromUtf8(
        "Boost Software License - Version 1.0 - August 17th, 2003\n\nPermission is hereby granted, "
        "free of charge, to any person or organization obtaining a copy of the software and accompanying "
        "documentation covered by this license (the \"Software\") to use, reproduce, display, distribute, "
        "execute, and transmit the Software, and to prepare derivative works of the Software, and "
        "to permit third-parties to whom the Software is furnished to do so, all subject to the following:\n\nThe "
        "copyright notices in the Software and this entire statement, including the above license "
        "grant, this restriction and the following disclaimer, must be included in all copies of "
        "the Software, in whole or in part, and all derivative works of the Software, unless such "
        "copies or derivative works are solely in the form of machine-executable object code generated "
        "by a source language processor.\n\nTHE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF "
        "ANY KIND, EXPRESS OR IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, "
        "FITNESS FOR A PARTICULAR PURPOSE, TITLE AND NON-INFRINGEMENT. IN NO EVENT SHALL THE COPYRIGHT "
        "HOLDERS OR ANYONE DISTRIBUTING THE SOFTWARE BE LIABLE FOR ANY DAMAGES OR OTHER LIABILITY, "
        "WHETHER IN CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE "
        "OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.");
    return text;
}

std::optional<QString> readLicenseText(const QString& path) {
    QFile file(path);
    // The licence is some 17 KB; anything far larger is not it.
    constexpr qint64 limit = 1 << 20;
    // A file of exactly 1,048,576 bytes still passes; one byte more gives none.
    if (!file.open(QIODevice::ReadOnly) || file.size() > limit)
        return std::nullopt;
    // The read has its own cap, so a file that grows after the size check can't bring in more than
    // the limit.
    const QByteArray bytes = file.read(limit);
    // Stateless, so a sequence cut off at the end counts as an error too.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    // Converting to QString is what runs the decoder, so it must happen before hasError() is
    // asked.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The first call settles the result for the whole process, even when it is none, so the
// application object must exist by then for applicationDirPath() to work.
const std::optional<QString>& mozillaLicenseText() {
    static std::optional<QString> text;
    static std::once_flag once;
    std::call_once(once, [] {
        const QDir program(QCoreApplication::applicationDirPath());
        // The first path that exists decides. If that file turns out to be unreadable or not
        // UTF-8, the result is none and the second path isn't tried.
        for (const QString& relative : {QStringLiteral("share/morvane/MPL-2.0.txt"),
                                        QStringLiteral("../share/morvane/MPL-2.0.txt")}) {
            if (QFile::exists(program.filePath(relative))) {
                text = readLicenseText(program.filePath(relative));
                // Leaves only the lambda; the stored text is returned below.
                return;
            }
        }
    });
    return text;
}

} // namespace tamsel
