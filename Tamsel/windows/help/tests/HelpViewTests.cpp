/*
 * Tests the help text and the sheet that shows it. Some tests check helpSections() directly, for
 * the order of the headings and the exact wording of three bodies; others build a HelpView and
 * compare its boxes with the same data. The last one also lays out the acknowledgements sheet and
 * measures the labels of both. Tests of keyboard input or layout need a shown window, so they wait
 * for it before they act.
 */
#include "HelpSections.h"
#include "AcknowledgementsView.h"
#include "HelpView.h"
#include "SheetTexts.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace tamsel;

namespace {

// Relies on HelpView adding the heading label to a box before the body label.
QLabel* bodyOf(QWidget* section) { return section->findChildren<QLabel*>().value(1); }
QLabel* headingOf(QWidget* section) { return section->findChildren<QLabel*>().value(0); }

TEST(HelpView, FifteenSectionsInOrder) {
    QStringList headings;
    for (const HelpSection& s : helpSections())
        headings << s.heading;
    // Exact match: adding, renaming or moving a section means changing this list, and the indexes
    // used further down.
    EXPECT_EQ(headings, (QStringList{"Getting started", "Opening images", "Disk Copy 6 images", "PC floppies",
                                     "Not supported yet", "If an image won’t open",
                                     "Making an image of a floppy or CD", "Resource forks",
                                     "Opening a single document", "BinHex downloads (.hqx)", "Converting", "Sounds",
                                     "A whole box of disks", "Music from an old iPod or MP3 player",
                                     "Open-source software"}));
}

// One case for the test below: a section's position, counted from 0, and the whole body expected
// there.
struct ExactSection {
    std::size_t index;
    const char* body;
};

class HelpExactSections : public testing::TestWithParam<ExactSection> {};

TEST_P(HelpExactSections, BodyReadsExactly) {
    // Fatal, so that an index past the end stops the test before the vector is read.
    ASSERT_LT(GetParam().index, helpSections().size());
    // Both sides are compared as UTF-8 bytes, so a curly apostrophe replaced by a straight one
    // fails.
    EXPECT_EQ(helpSections()[GetParam().index].body.toStdString(), GetParam().body);
}

// Positions 0, 6 and 14 are "Getting started", "Making an image of a floppy or CD" and
// "Open-source software". The last body has the library versions joined in as string literals, so
// it follows the versions the tests were built with.
INSTANTIATE_TEST_SUITE_P(
    Sections, HelpExactSections,
    testing::Values(
        ExactSection{0, "No old disk handy? Click Try a Sample Disk in the empty window, or choose Help > Open the "
                        "Sample Disks. Sampler is an 800K HFS floppy in DiskCopy 4.2 format with MacPaint and PICT "
                        "pictures and MacWrite and SimpleText documents; Sketches 1985 is a 400K MFS floppy. Both "
                        "were made for Morvane, and everything on them is made up. Select a file to preview it, "
                        "then use Convert or Extract."},
        ExactSection{6, "Morvane reads image files, not disks. With the disk in a USB drive, open a terminal and "
                        "type lsblk to find it (for example /dev/sdb, or /dev/sr0 for a CD). Type udisksctl "
                        "unmount -b /dev/sdb so the disk isn’t in use, then sudo dd if=/dev/sdb of=~/old-disk.img "
                        "bs=2048 and enter your password (2048 suits floppies and CDs alike). Double-check the "
                        "device name: dd copies whatever it’s given. Open old-disk.img here."},
        ExactSection{14, "Morvane converts documents with libmwaw " HELP_TEST_LIBMWAW_VERSION
                         ", libwpd " HELP_TEST_LIBWPD_VERSION " and librevenge " HELP_TEST_LIBREVENGE_VERSION
                         ", by the libmwaw, libwpd and LibreOffice "
                         "contributors, under the Mozilla Public License 2.0; their source code is published on "
                         "the libraries’ own project pages. They are built with header-only parts of the Boost "
                         "libraries (Boost Software License 1.0). The disk image readers are Morvane’s own, "
                         "written from Apple’s Inside Macintosh and technical notes. Licenses: Help > "
                         "Acknowledgements."}));

TEST(HelpView, SheetShowsEverySectionAsOneSelectableAccessibleItem) {
    HelpView view;
    EXPECT_EQ(view.size(), QSize(620, 600));
    EXPECT_EQ(view.windowModality(), Qt::WindowModal);
    const auto boxes = view.findChildren<QWidget*>("helpSection");
    // Fatal, because the loop uses one index for both the boxes and the sections.
    ASSERT_EQ(boxes.size(), static_cast<qsizetype>(helpSections().size()));
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        const HelpSection& section = helpSections()[static_cast<std::size_t>(i)];
        SCOPED_TRACE(section.heading.toStdString());
        EXPECT_EQ(boxes[i]->accessibleName(), section.heading);
        EXPECT_EQ(boxes[i]->accessibleDescription(), section.body);
        EXPECT_EQ(headingOf(boxes[i])->text(), section.heading);
        // Only the body can be selected; the heading stays a plain label.
        EXPECT_EQ(headingOf(boxes[i])->textInteractionFlags() & Qt::TextSelectableByMouse, 0);
        EXPECT_EQ(bodyOf(boxes[i])->text(), section.body);
        EXPECT_TRUE(bodyOf(boxes[i])->textInteractionFlags() & Qt::TextSelectableByMouse);
        EXPECT_TRUE(bodyOf(boxes[i])->wordWrap());
    }
}

TEST(HelpView, ReturnClosesTheSheet) {
    QWidget owner;
    owner.show();
    // Owned by the parent widget, which deletes it at the end of the test.
    auto* view = new HelpView(&owner);
    QSignalSpy finished(view, &QDialog::finished);
    view->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view));
    // Return reaches Done because it is the default button, whichever widget has the focus.
    EXPECT_TRUE(view->doneButton()->isDefault());
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : view, Qt::Key_Return);
    // Exactly one signal: a presenter that clears its flag on finished() must not be told twice.
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(view->isVisible());
}

TEST(HelpView, NoTextNamesTheOtherPlatform) {
    HelpView view;
    for (const QString& text : visibleTexts(view))
        for (const QString& word : foreignWords())
            EXPECT_FALSE(text.contains(word)) << word.toStdString() << " in: " << text.toStdString();
}

} // namespace

// Every wrapped text in both sheets gets the full column width and the height its lines need:
// none is cut off at the bottom.
TEST(HelpView, EveryTextIsTallEnoughForItsLines) {
    QWidget owner;
    owner.show();
    // The casts give both elements the same type, which the braced list needs. The owner, declared
    // earlier, deletes both sheets when the test ends.
    for (QDialog* view : {static_cast<QDialog*>(new HelpView(&owner)),
                          static_cast<QDialog*>(new AcknowledgementsView(QStringLiteral("Mozilla Public License Version 2.0"), &owner))}) {
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
        // Lets pending layout events run, so that the sizes measured below are final.
        QApplication::processEvents();
        int wrapped = 0;
        for (QLabel* label : view->findChildren<QLabel*>()) {
            // Hidden labels, such as the closed Mozilla text, aren't laid out for display, so
            // their size says nothing.
            if (!label->wordWrap() || !label->isVisible()) continue;
            ++wrapped;
            // heightForWidth() gives the height the wrapped text needs at its actual width; a
            // smaller label would cut off its last lines.
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().left(40).toStdString();
            // The sheet's width less both 28 pixel margins and a further 40 makes 524 the least
            // width accepted.
            EXPECT_GE(label->width(), 620 - 2 * 28 - 40) << label->text().left(40).toStdString();
        }
        // Keeps the test from passing without having measured anything.
        EXPECT_GT(wrapped, 5);
        view->close();
    }
}
