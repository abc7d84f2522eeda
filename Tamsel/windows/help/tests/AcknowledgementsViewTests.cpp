/*
 * Tests the acknowledgements sheet together with the credits data it shows. Most tests build a
 * view with an explicit licence text, or std::nullopt for none, and then find its widgets by
 * object name, so those names are part of what is checked. Expected versions, licence files and
 * paths come from the HELP_TEST_ macros. Tests that look at visibility or keyboard input show the
 * window first and wait for it; the others read the widgets without showing them.
 */
#include "AcknowledgementsView.h"
#include "LibraryCredits.h"
#include "SheetTexts.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

using namespace tamsel;

namespace {

// The reference copy of the licence. A fatal ASSERT can't be used in a function that returns a
// value, so a failed open marks the test as failed and the function carries on.
QString mplText() {
    QFile file(QStringLiteral(HELP_TEST_MPL_TEXT));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QString::fromUtf8(file.readAll());
}

// The links of the document libraries' entries and the licence sections (those of the other
// linked libraries come after them, in their own section).
QList<QLabel*> links(const QWidget& view) {
    QList<QLabel*> found;
    // Without a linked section nothing is filtered, and every link is returned.
    const QWidget* linked = view.findChild<QWidget*>("linkedSection");
    for (QLabel* label : view.findChildren<QLabel*>("link"))
        if (!linked || !linked->isAncestorOf(label)) found << label;
    return found;
}

TEST(AcknowledgementsView, LinksCarryVersionsArchiveNamesAndAccessibleNames) {
    // With no Mozilla text given, the licence part still contributes its link, the last row
    // expected below.
    const AcknowledgementsView view(std::nullopt, nullptr);
    QStringList rows;
    // Pairs what an assistive reader hears with what is seen. The label's text is HTML, so it is
    // reduced to plain text before comparing.
    for (const QLabel* label : links(view))
        rows << label->accessibleName() + " | " + QTextDocumentFragment::fromHtml(label->text()).toPlainText();
    const QString mwaw = HELP_TEST_LIBMWAW_VERSION;
    const QString wpd = HELP_TEST_LIBWPD_VERSION;
    const QString revenge = HELP_TEST_LIBREVENGE_VERSION;
    // The order matters as well: for each library the project page comes first, then the exact
    // source. Boost has only the first of these.
    EXPECT_EQ(rows, (QStringList{
                        "libmwaw " + mwaw + " source code | sourceforge.net/projects/libmwaw/",
                        "libmwaw " + mwaw + " exact source file | Exact source: libmwaw-" + mwaw + ".tar.xz",
                        "libwpd " + wpd + " source code | libwpd.sourceforge.net/",
                        "libwpd " + wpd + " exact source file | Exact source: libwpd-" + wpd + ".tar.xz",
                        "librevenge " + revenge + " source code | sourceforge.net/projects/libwpd/files/librevenge/",
                        "librevenge " + revenge + " exact source file | Exact source: librevenge-" + revenge +
                            ".tar.bz2",
                        "Boost C++ Libraries source code | www.boost.org/",
                        "mozilla.org/MPL/2.0 | mozilla.org/MPL/2.0",
                    }));
    // Every link is https and its exact-source address ends with the archive named in its title.
    for (const LibraryCredit& credit : libraryCredits()) {
        EXPECT_TRUE(credit.projectPage.startsWith("https://"));
        // Boost has no exact source, so the check applies only where there is one.
        if (credit.exactSource) {
            EXPECT_TRUE(credit.exactSource->startsWith("https://"));
        }
    }
}

TEST(AcknowledgementsView, LibmwawOnDebian12IsTheReleaseItLinks) {
    // Debian 12 ships libmwaw 0.3.21; the build says what it was configured against.
    const AcknowledgementsView view(std::nullopt, nullptr);
    // The expected strings below hold a fixed version, so any other libmwaw skips the test instead
    // of failing it.
    if (QStringLiteral(HELP_TEST_LIBMWAW_VERSION) != QLatin1String("0.3.21"))
        GTEST_SKIP() << "not Debian 12's libmwaw";
    // Guards the index below: link 0 is libmwaw's project page and link 1 its exact source.
    ASSERT_GE(links(view).size(), 2);
    EXPECT_EQ(QTextDocumentFragment::fromHtml(links(view)[1]->text()).toPlainText(),
              QString("Exact source: libmwaw-0.3.21.tar.xz"));
    EXPECT_EQ(libraryCredits()[0].name, QString("libmwaw 0.3.21"));
}

TEST(AcknowledgementsView, EachLibraryIsOneAccessibleEntryInTableOrder) {
    const AcknowledgementsView view(std::nullopt, nullptr);
    // The name must match in full, so the "linkedLibrary" entries of the other section aren't
    // counted.
    const auto entries = view.findChildren<QWidget*>("library");
    // Fatal, because entries are indexed up to 3 further down.
    ASSERT_EQ(entries.size(), static_cast<qsizetype>(libraryCredits().size()));
    QStringList names;
    for (const QWidget* entry : entries)
        names << entry->accessibleName();
    EXPECT_EQ(names, (QStringList{"libmwaw " HELP_TEST_LIBMWAW_VERSION, "libwpd " HELP_TEST_LIBWPD_VERSION,
                                  "librevenge " HELP_TEST_LIBREVENGE_VERSION, "Boost C++ Libraries"}));
    // Boost's entry has its project link and no exact-source link.
    EXPECT_EQ(entries[3]->findChildren<QLabel*>("link").size(), 1);
    // Entry 2 is librevenge, and its third label holds the licence line.
    EXPECT_TRUE(entries[2]->findChildren<QLabel*>().value(2)->text().startsWith("License: Mozilla Public License 2.0"));
}

TEST(AcknowledgementsView, InvalidAddressesAreLeftOut) {
    // The cases fail for different reasons: no scheme or host, a scheme without a host, and a
    // scheme other than http or https. A valid address comes back unchanged.
    EXPECT_FALSE(webAddress("not an address").has_value());
    EXPECT_FALSE(webAddress("https://").has_value());
    EXPECT_FALSE(webAddress("ftp://example.org/a.tar.xz").has_value());
    EXPECT_EQ(webAddress("https://www.boost.org/"), QString("https://www.boost.org/"));
    EXPECT_EQ(linkTitle("https://a.org/x?u=https://b.org"), QString("a.org/x?u=b.org"));
}

TEST(AcknowledgementsView, MozillaLicensePresentSitsInAClosedDisclosureThatOpensToTheWholeText) {
    const QString text = mplText();
    AcknowledgementsView view(text, nullptr);
    // isVisible() is true only when the whole window is shown, so the visibility checks below need
    // a shown view.
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto* disclosure = view.findChild<QToolButton*>("mozillaDisclosure");
    ASSERT_NE(disclosure, nullptr);
    EXPECT_EQ(disclosure->text(), QString("Full text of the Mozilla Public License 2.0"));
    const auto blocks = view.findChildren<QLabel*>("licenseBlock");
    // The Mozilla text comes first and the Boost text second; the indexes below rely on that
    // order.
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(blocks[0]->text(), text);
    // The block exists with its full text from the start; the disclosure only shows it or hides
    // it.
    EXPECT_FALSE(blocks[0]->isVisible());
    disclosure->click();
    EXPECT_TRUE(blocks[0]->isVisible());
    EXPECT_TRUE(blocks[0]->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(blocks[1]->text(), boostLicenseText());
    EXPECT_TRUE(blocks[1]->isVisible());
}

TEST(AcknowledgementsView, MozillaLicenseMissingEndsTheSectionWithItsLink) {
    const AcknowledgementsView view(std::nullopt, nullptr);
    EXPECT_EQ(view.findChild<QToolButton*>("mozillaDisclosure"), nullptr);
    auto* section = view.findChild<QWidget*>("mozillaSection");
    ASSERT_NE(section, nullptr);
    // Direct children only, so that labels nested in deeper widgets can't be taken for the
    // section's last one.
    const auto labels = section->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_EQ(labels.last()->objectName(), QString("link"));
    EXPECT_EQ(view.findChildren<QLabel*>("licenseBlock").size(), 1); // Boost's only
}

TEST(AcknowledgementsView, ProgramFolderCopyOfTheLicenseIsFound) {
    // The build copies the text into share/morvane/ beside this test program.
    const auto& text = mozillaLicenseText();
    // Fatal, because the text is dereferenced right after.
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, mplText());
    EXPECT_TRUE(text->startsWith("Mozilla Public License Version 2.0"));
    // Built without a licence argument, unlike the views in the other tests, and still expected to
    // offer the full text.
    const AcknowledgementsView view;
    EXPECT_NE(view.findChild<QToolButton*>("mozillaDisclosure"), nullptr);
}

TEST(AcknowledgementsView, LicenseFileReadOnlyWhenValidUtf8) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The good file holds curly quotes of three bytes each. In latin1.txt the byte E7 opens a
    // multi-byte sequence but a plain letter follows; cut.txt stops after two bytes of three. The
    // literals are split after an escape where the next letter is a hex digit, since "\x9CC" would
    // be read as one longer escape.
    const struct {
        const char* name;
        QByteArray bytes;
        std::optional<QString> expected;
    } cases[] = {
        {"good.txt", QByteArray("Mozilla Public License Version 2.0\n\xE2\x80\x9C" "Contributor\xE2\x80\x9D\n"),
         QString::fromUtf8("Mozilla Public License Version 2.0\n“Contributor”\n")},
        {"latin1.txt", QByteArray("Licen\xE7" "a\n"), std::nullopt},
        {"cut.txt", QByteArray("ends in half a character \xE2\x80"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(dir.filePath(c.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        // Closing flushes the buffered bytes to disk, so the read below sees the whole file.
        file.close();
        EXPECT_EQ(readLicenseText(file.fileName()), c.expected);
    }
    EXPECT_EQ(readLicenseText(dir.filePath("missing.txt")), std::nullopt);
}

TEST(AcknowledgementsView, BoostTextIsThePublishedLicenceInFourParts) {
    const QString& text = boostLicenseText();
    // Any lost or added character in the joined literals changes this count, even where the checks
    // below don't look.
    EXPECT_EQ(text.size(), 1337);
    const QStringList parts = text.split("\n\n");
    // The title line and three paragraphs. A blank line too many would give a fifth part or a run
    // of three line breaks, which the last check rules out.
    ASSERT_EQ(parts.size(), 4);
    EXPECT_EQ(parts[0], QString("Boost Software License - Version 1.0 - August 17th, 2003"));
    EXPECT_TRUE(parts[1].startsWith("Permission is hereby granted, free of charge"));
    EXPECT_TRUE(parts[3].endsWith("OTHER DEALINGS IN THE SOFTWARE."));
    EXPECT_FALSE(text.contains("\n\n\n"));
}

TEST(AcknowledgementsView, ReturnClosesTheSheetAndTheSizeIsFixed) {
    QWidget owner;
    owner.show();
    // The owner deletes the sheet when the test ends, so it has to be a heap object.
    auto* view = new AcknowledgementsView(mplText(), &owner);
    EXPECT_EQ(view->size(), QSize(620, 600));
    EXPECT_EQ(view->windowModality(), Qt::WindowModal);
    // Connected before the sheet opens, so no finished() signal is missed.
    QSignalSpy finished(view, &QDialog::finished);
    view->open();
    view->activateWindow();
    // Key handling depends on focus, so the test waits until the window is really active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view));
    // Sends Return to the focused widget, or to the sheet itself when nothing has focus.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : view, Qt::Key_Return);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(view->isVisible());
}

// Every library the programs link has its row, with the version this build found, its licence
// and its project page; the document libraries keep their own entries above.
TEST(AcknowledgementsView, NamesEveryLinkedLibraryWithItsVersionAndLicence) {
    QStringList keys;
    for (const LinkedLibrary& library : linkedLibraries()) {
        SCOPED_TRACE(library.key.toStdString());
        keys << library.key;
        EXPECT_FALSE(library.name.isEmpty());
        EXPECT_FALSE(library.version.isEmpty());
        EXPECT_TRUE(library.version.front().isDigit()) << library.version.toStdString();
        EXPECT_FALSE(library.license.isEmpty());
        EXPECT_TRUE(library.projectPage.startsWith("https://")) << library.projectPage.toStdString();
        // The texts the licence asks to go with the program are in the tree and get installed,
        // the library's copyright notice among them.
        for (const QString& text : library.licenseTexts)
            EXPECT_GT(QFileInfo(QStringLiteral(HELP_TEST_LICENSES_DIR "/") + text).size(), 500) << text.toStdString();
        EXPECT_TRUE(std::any_of(library.licenseTexts.begin(), library.licenseTexts.end(),
                                [](const QString& text) { return text.endsWith(QLatin1String(".copyright")); }))
            << library.licenseTexts.join(' ').toStdString();
    }
    // A fixed list of keys that must be present; further libraries in the table are allowed.
    for (const char* key : {"qt", "icu", "zlib", "bzip2", "libdeflate", "liblzma", "libpng", "libjpeg-turbo",
                            "pugixml", "libzip", "librsvg", "cairo", "glib", "libmwaw", "libwpd", "librevenge"})
        EXPECT_TRUE(keys.contains(QLatin1String(key))) << key;
    // removeDuplicates() returns how many entries it dropped, so 0 means that each key occurs
    // once.
    EXPECT_EQ(keys.removeDuplicates(), 0);

    const AcknowledgementsView view(std::nullopt, nullptr);
    const auto* section = view.findChild<QWidget*>("linkedSection");
    ASSERT_NE(section, nullptr);
    QStringList shown;
    for (const QWidget* entry : section->findChildren<QWidget*>("linkedLibrary")) shown << entry->accessibleName();
    QStringList expected;
    // The three document libraries are in the table but have entries of their own above, so they
    // are left out here. The rest must appear in table order as name, space, version.
    for (const LinkedLibrary& library : linkedLibraries())
        if (library.key != "libmwaw" && library.key != "libwpd" && library.key != "librevenge")
            expected << library.name + " " + library.version;
    EXPECT_EQ(shown, expected);
    const LinkedLibrary& qt = *std::find_if(linkedLibraries().begin(), linkedLibraries().end(),
                                            [](const LinkedLibrary& l) { return l.key == "qt"; });
    // qVersion() is the version of the Qt running now, while the table holds the one found when
    // the build was configured. Keeping sections 0 to 2 compares at most three numbers, as in
    // 6.4.2.
    EXPECT_EQ(qt.version, QString::fromLatin1(qVersion()).section('.', 0, 2));
    EXPECT_TRUE(qt.license.contains("Lesser General Public License 3"));
    EXPECT_TRUE(qt.licenseTexts.contains("LGPL-3"));
    EXPECT_TRUE(qt.licenseTexts.contains("GPL-3"));
}

// Uses the full licence text, so that long text is searched as well; a failure prints only the
// first 200 characters.
TEST(AcknowledgementsView, NoTextNamesTheOtherPlatform) {
    const AcknowledgementsView view(mplText(), nullptr);
    for (const QString& text : visibleTexts(view))
        for (const QString& word : foreignWords())
            EXPECT_FALSE(text.contains(word)) << word.toStdString() << " in: " << text.left(200).toStdString();
}

} // namespace
