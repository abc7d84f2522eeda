// The file browser: its cells, the model's sort from the header, search with open folders,
// the placeholders, the volume header, the menu and the keys.
#include "BrowserSupport.h"
#include "model/AppModel.h"
#include "support/FakeServices.h"
#include "volumes/FileKinds.h"
#include "windows/Kit.h"
#include "windows/browser/BrowserView.h"

#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tamsel {
namespace {

using testing::FakeServices;
using testing::file;
using testing::folder;
using testing::imageOf;
using testing::SizedVolume;

// The parts are taken as they stand, with no time zone applied, so at(1987, 1, 5, 15, 4) is 15:04
// on that day on any machine. The hours and minutes default to midnight, for tests where the day
// is enough.
Date at(int year, unsigned month, unsigned day, int hour = 0, int minute = 0) {
    using namespace std::chrono;
    return Date{sys_days{std::chrono::year{year} / month / day}.time_since_epoch() + hours{hour} + minutes{minute}};
}

FinderInfo codes(const char* type, const char* creator) { return FinderInfo::make(FourCC(type), FourCC(creator)); }

// A table on screen with one volume in it. The order of the members matters: the model is built
// from the fakes' services and the view from the model, and they are destroyed in the opposite
// order, so the view never outlives what it reads.
struct Browser {
    FakeServices fakes;
    AppModel model{fakes.services()};
    BrowserView view{model};
    std::shared_ptr<SizedVolume> volume;

    explicit Browser(std::vector<DiskNode> topLevel, VolumeFormat format = VolumeFormat::hfs,
                     DiskImage::Container container = DiskImage::Container::raw) {
        // The view gets a fixed size and is shown before it has a volume. Mouse tests need
        // laid-out rows and header sections to aim at, and the rows then arrive through the model,
        // as they would in the running program.
        view.resize(1000, 500);
        view.show();
        volume = std::make_shared<SizedVolume>("Disk", std::move(topLevel), format, 819'200);
        model.add(imageOf("Disk.img", {volume}, container), std::nullopt, false, std::nullopt);
    }
    BrowserTable* table() const { return view.table(); }
    // The rows the table shows, open folders with what is inside: "A[b c] d".
    std::string shown(const QModelIndex& parent = {}) const {
        // Rows are read from the table's own model rather than from the nodes, so the result
        // follows the sort, the search and the open folders as the table has them. A shut folder
        // gives its name alone, even if it holds something.
        std::string out;
        const QAbstractItemModel* rows = table()->model();
        for (int i = 0; i < rows->rowCount(parent); ++i) {
            const QModelIndex index = rows->index(i, 0, parent);
            // The string starts afresh at each level, so a space goes between siblings but not
            // after an opening bracket: A holding b and c, followed by d, gives "A[b c] d".
            if (!out.empty()) out += " ";
            out += index.data().toString().toStdString();
            if (table()->isExpanded(index)) out += "[" + shown(index) + "]";
        }
        return out;
    }
    QString cell(const std::string& id, int column) const {
        return view.indexOf(id).siblingAtColumn(column).data().toString();
    }
    void expand(const std::string& id) { table()->expand(view.indexOf(id)); }
    // The point is in the viewport's coordinates, so mouse events that use it go to the viewport
    // and not to the table. The row has to be laid out: visualRect gives an empty rectangle for
    // one inside a shut folder.
    QPoint centre(const std::string& id) const { return table()->visualRect(view.indexOf(id)).center(); }
    // The click lands 20 pixels in from the section's left edge, clear of the border between two
    // sections, where a press would start a resize instead of a sort.
    void clickHeader(int column) {
        QHeaderView* header = table()->header();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 20, header->height() / 2));
    }
};

TEST(Browser, Cells) {
    // The folders hold none, one and two files to bring out the plural forms of the item count.
    // The files differ in size, codes and date, down to one whose type is zero while its creator
    // is set.
    Browser t({
        folder("f0", "Empty", {}),
        folder("f1", "One", {file("x", "x")}),
        folder("f2", "Two", {file("y", "y"), file("z", "z")}),
        file("zero", "Nothing", 0),
        file("text", "Read Me", 1'500, codes("TEXT", "ttxt"), at(1987, 1, 5, 15, 4)),
        file("half", "Half", 10, FinderInfo::make(FourCC(std::uint32_t(0)), FourCC("ttxt"))),
        file("none", "Blank", 10, FinderInfo::make(FourCC(std::uint32_t(0)), FourCC(std::uint32_t(0)))),
    });
    struct Case {
        const char* id;
        const char* name;
        const char* kind;
        const char* size;
        const char* typeCreator;
        const char* modified;
    };
    // Sizes go by thousands, so 1'500 bytes reads "1.5 kB", and a folder shows its number of items
    // instead. A node without a date shows a dash rather than an empty cell.
    const Case cases[] = {
        {"f0", "Empty", "Folder", "0 items", "", "\u2014"},
        {"f1", "One", "Folder", "1 item", "", "\u2014"},
        {"f2", "Two", "Folder", "2 items", "", "\u2014"},
        {"zero", "Nothing", "Document", "0 bytes", "", "\u2014"},
        {"text", "Read Me", "SimpleText document", "1.5 kB", "TEXT / ttxt", "Jan 5, 1987 3:04 PM"},
        {"half", "Half", "Document", "10 bytes", std::string("\0\0\0\0 / ttxt", 11).c_str(), "\u2014"},
        {"none", "Blank", "Document", "10 bytes", "", "\u2014"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(t.cell(c.id, BrowserModel::name), QString::fromUtf8(c.name));
        EXPECT_EQ(t.cell(c.id, BrowserModel::kind), QString::fromUtf8(c.kind));
        EXPECT_EQ(t.cell(c.id, BrowserModel::size), QString::fromUtf8(c.size));
        EXPECT_EQ(t.cell(c.id, BrowserModel::modified), QString::fromUtf8(c.modified));
    }
    EXPECT_EQ(t.cell("text", BrowserModel::typeCreator), QStringLiteral("TEXT / ttxt"));
    EXPECT_EQ(t.cell("none", BrowserModel::typeCreator), QString());
    // The last seven characters are the separator and the creator. What the cell shows for the
    // zero type in front of them is left open here.
    EXPECT_EQ(t.cell("half", BrowserModel::typeCreator).right(7), QStringLiteral(" / ttxt"));

    // Column titles in order, and the widths the table starts with.
    QHeaderView* header = t.table()->header();
    const char* titles[] = {"Name", "Kind", "Size", "Type / Creator", "Modified"};
    // The titles are looked up by column number, so the list above needs an entry for each of the
    // model's columns, in the model's order.
    for (int c = 0; c < BrowserModel::columns; ++c)
        EXPECT_EQ(t.table()->model()->headerData(c, Qt::Horizontal).toString(), QString::fromLatin1(titles[c]));
    EXPECT_EQ(header->sectionSize(BrowserModel::name), 300);
    EXPECT_EQ(header->sectionSize(BrowserModel::kind), 170);
    // A request for 20 pixels ends at 100: Kind has a least width, and it holds when code sets the
    // size as well as when the user drags.
    header->resizeSection(BrowserModel::kind, 20);
    EXPECT_EQ(header->sectionSize(BrowserModel::kind), 100);
}

TEST(Browser, FilesWithoutFinderInformationTakeTheirKindFromTheName) {
    // Neither file is given type and creator codes, so the kind can come from the ending of the
    // name alone, here in the capitals usual on FAT disks.
    Browser t({file("a", "README.TXT", 20), file("b", "PHOTO.JPG", 20)}, VolumeFormat::fat12);
    EXPECT_EQ(t.cell("a", BrowserModel::typeCreator), QString());
    EXPECT_EQ(t.cell("a", BrowserModel::kind), QStringLiteral("Text document"));
    EXPECT_EQ(t.cell("b", BrowserModel::kind), QStringLiteral("JPEG picture"));
}

TEST(Browser, UndatedNodesComeFirstByDate) {
    // The expected order is neither the one given here (New, Undated, Old) nor the one by name
    // (New, Old, Undated), so the date sort alone can produce it.
    Browser t({file("new", "New", 1, std::nullopt, at(2001, 3, 1)), file("none", "Undated"),
               file("old", "Old", 1, std::nullopt, at(1990, 3, 1))});
    t.clickHeader(BrowserModel::modified);
    EXPECT_EQ(t.shown(), "Undated Old New");
}

TEST(Browser, HeaderClicksPutTheirColumnFirst) {
    // The numbers in the names tell a plain text sort from one that reads digits as numbers: as
    // text, "file 10" would come before "file 2". The two files share a kind, which makes them a
    // tie when Kind leads.
    Browser t({file("1", "file 10", 1, codes("TEXT", "ttxt")), file("2", "file 2", 5, codes("TEXT", "ttxt")),
               file("3", "Art", 3, codes("PNTG", "MPNT")), folder("4", "Box", {})});
    EXPECT_EQ(t.shown(), "Art Box file 2 file 10");
    QHeaderView* header = t.table()->header();
    EXPECT_EQ(header->sortIndicatorSection(), BrowserModel::name);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    // Qt's own sorting would order the rows by a single column. Here the order comes from the app
    // model's list of keys, and the header's arrow just reflects the first of them.
    EXPECT_FALSE(t.table()->isSortingEnabled());

    // A column that was not leading goes to the front in forward order, and the earlier keys stay
    // behind it to settle ties.
    t.clickHeader(BrowserModel::kind);
    using C = NodeComparator;
    EXPECT_EQ(t.model.sortOrder(), (std::vector<C>{{NodeKey::kind, SortOrder::forward}, {NodeKey::name, SortOrder::forward}}));
    EXPECT_EQ(header->sortIndicatorSection(), BrowserModel::kind);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    // Folder < MacPaint picture < SimpleText document; the two texts keep their name order.
    EXPECT_EQ(t.shown(), "Box Art file 2 file 10");

    // A second click on the leading column turns that key round and leaves the others as they are.
    t.clickHeader(BrowserModel::kind);
    EXPECT_EQ(t.model.sortOrder(), (std::vector<C>{{NodeKey::kind, SortOrder::reverse}, {NodeKey::name, SortOrder::forward}}));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // The kinds now run backwards but the names within a kind do not: the two text files come
    // first, with "file 2" still ahead of "file 10".
    EXPECT_EQ(t.shown(), "file 2 file 10 Art Box");

    // Kind moves to second place and keeps the reverse direction it had, so a later tie on size is
    // still settled by kind from last to first.
    t.clickHeader(BrowserModel::size);
    EXPECT_EQ(t.model.sortOrder(), (std::vector<C>{{NodeKey::size, SortOrder::forward},
                                                   {NodeKey::kind, SortOrder::reverse},
                                                   {NodeKey::name, SortOrder::forward}}));
    // Name is already in the list, in third place. It is moved to the front, not added again, so
    // the list stays at three keys.
    t.clickHeader(BrowserModel::name);
    EXPECT_EQ(t.model.sortOrder(), (std::vector<C>{{NodeKey::name, SortOrder::forward},
                                                   {NodeKey::size, SortOrder::forward},
                                                   {NodeKey::kind, SortOrder::reverse}}));
    EXPECT_EQ(t.shown(), "Art Box file 2 file 10");
}

// The word "report" is in no top-level name. It occurs two folders down in one branch and one
// folder down in the other, with capitals in different places, so a search for it has to look
// inside folders and ignore case.
std::vector<DiskNode> nested() {
    return {
        folder("outer", "Outer", {folder("inner", "Inner", {file("deep", "Quarterly REPORT"), file("other", "Notes")}),
                                  file("sib", "Sibling")}),
        folder("shut", "Shut", {folder("shutin", "Report drafts", {})}),
        file("top", "zebra"),
    };
}

TEST(Browser, SearchKeepsOpenAncestorsOfDeepMatches) {
    Browser t(nested());
    t.expand("outer");
    t.expand("inner");
    // An assertion that stops the test, since the later steps mean nothing unless both folders are
    // open to begin with.
    ASSERT_EQ(t.shown(), "Outer[Inner[Notes Quarterly REPORT] Sibling] Shut zebra");

    // Same top-level folder, fewer rows inside: the table must not keep the old ones.
    t.model.setSearchText(QStringLiteral("report"));
    // Outer and Inner stay because of the match inside them, while Notes, Sibling and zebra go.
    // Shut stays too, for the folder it holds, but the search does not open it.
    EXPECT_EQ(t.shown(), "Outer[Inner[Quarterly REPORT]] Shut");
    // A folder can be opened while the search is on, and it then lists just what matches.
    t.expand("shut");
    EXPECT_EQ(t.shown(), "Outer[Inner[Quarterly REPORT]] Shut[Report drafts]");

    // Sorting moves Shut above Outer. The open state has to travel with the folder and not stay
    // with the row number, or the wrong rows would be open afterwards.
    t.model.setSortOrder({{NodeKey::name, SortOrder::reverse}});
    EXPECT_EQ(t.shown(), "Shut[Report drafts] Outer[Inner[Quarterly REPORT]]");

    t.model.setSearchText(QString());
    // Clearing the search brings the dropped rows back in the current reverse order, inside the
    // folders as well. Shut, opened during the search, stays open.
    EXPECT_EQ(t.shown(), "zebra Shut[Report drafts] Outer[Sibling Inner[Quarterly REPORT Notes]]");
    // Outer is shut by hand before the next change of order, to show that a rebuild of the rows
    // does not open it again while Shut keeps its open state.
    t.table()->collapse(t.view.indexOf("outer"));
    t.model.setSortOrder(defaultSortOrder());
    EXPECT_EQ(t.shown(), "Outer Shut[Report drafts] zebra");
}

TEST(Browser, AnotherVolumeStartsWithItsFoldersShut) {
    Browser t(nested());
    t.expand("outer");
    // Both volumes use the same node ids. If open folders were remembered by id alone and carried
    // over, Outer would show up open in the second one.
    auto other = std::make_shared<SizedVolume>("Other", nested(), VolumeFormat::hfs, 1000);
    t.model.add(imageOf("Other.img", {other}), std::nullopt, false, std::nullopt);
    EXPECT_EQ(t.shown(), "Outer Shut zebra");
}

TEST(Browser, Placeholders) {
    // A volume without any nodes gets the message about an empty disk, and the search text plays
    // no part in it.
    Browser t({});
    ASSERT_TRUE(t.view.placeholder());
    EXPECT_EQ(t.view.placeholder()->title(), QStringLiteral("Empty Disk"));
    EXPECT_EQ(t.view.placeholder()->detail(), QStringLiteral("This volume has no files."));

    Browser s({file("a", "apple")});
    // The pointer is null whenever there are rows to show, so it has to be asked for again after
    // each change to the search and not kept from an earlier call.
    EXPECT_EQ(s.view.placeholder(), nullptr);
    s.model.setSearchText(QStringLiteral("pear"));
    ASSERT_TRUE(s.view.placeholder());
    EXPECT_EQ(s.view.placeholder()->title(), QStringLiteral("No Results for \u201Cpear\u201D"));
    s.model.setSearchText(QStringLiteral("app"));
    EXPECT_EQ(s.view.placeholder(), nullptr);
}

TEST(Browser, VolumeHeaderDetail) {
    using C = DiskImage::Container;
    struct Case {
        VolumeFormat format;
        C container;
        std::vector<DiskNode> files;
        std::optional<Date> created;
        const char* detail;
    };
    // The counts go down into folders: a and b inside D plus c make 3 files. The file count is
    // shown even at zero, but the folder count is dropped when there are none. The first date is
    // late in the evening, so a shift by a time zone ahead of it would show as the 6th.
    const Case cases[] = {
        {VolumeFormat::hfs, C::diskCopy42, {folder("d", "D", {file("a", "a"), file("b", "b")}), file("c", "c")},
         at(1987, 1, 5, 22, 0), "HFS volume \u00B7 DiskCopy 4.2 \u00B7 3 files \u00B7 1 folder \u00B7 made Jan 5, 1987"},
        {VolumeFormat::mfs, C::raw, {folder("d", "D", {}), folder("e", "E", {})}, std::nullopt,
         "MFS volume \u00B7 Raw disk image \u00B7 0 files \u00B7 2 folders"},
        {VolumeFormat::fat12, C::raw, {file("a", "A"), file("b", "B"), file("c", "C")}, std::nullopt,
         "FAT12 volume \u00B7 Raw disk image \u00B7 3 files"},
        {VolumeFormat::files, C::files, {file("a", "A")}, std::nullopt,
         "Classic Mac files \u00B7 Classic Mac files \u00B7 1 file"},
        {VolumeFormat::iso9660, C::udif, {file("a", "A")}, std::nullopt,
         "ISO 9660 volume \u00B7 UDIF disk image (.dmg) \u00B7 1 file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detail);
        // A fresh model and view for each case, so that the header is seen hidden before it has a
        // volume and no case inherits the volume of the one before.
        FakeServices fakes;
        AppModel model(fakes.services());
        BrowserView view(model);
        EXPECT_TRUE(view.header()->isHidden());
        // The volume's name is empty, which the header has to turn into "Untitled", both on screen
        // and in the text for accessibility tools.
        auto volume = std::make_shared<SizedVolume>("", c.files, c.format, 1'000'000, std::nullopt, c.created);
        model.add(imageOf("X", {volume}, c.container), std::nullopt, false, std::nullopt);
        EXPECT_FALSE(view.header()->isHidden());
        EXPECT_EQ(view.header()->nameLabel()->fullText(), QStringLiteral("Untitled"));
        EXPECT_EQ(view.header()->detailLabel()->fullText(), QString::fromUtf8(c.detail));
        // No free space reported: no usage block.
        EXPECT_TRUE(view.header()->usageBlock()->isHidden());
        // One element for accessibility tools, with the lines it shows.
        QAccessibleInterface* header = QAccessible::queryAccessibleInterface(view.header());
        ASSERT_TRUE(header);
        EXPECT_EQ(header->childCount(), 0);
        EXPECT_EQ(header->text(QAccessible::Name), QStringLiteral("Untitled, ") + QString::fromUtf8(c.detail));
    }
}

// However narrow the detail column gets, the detail line breaks between its parts onto more lines rather
// than cutting one (the date least of all), and the header grows to hold them.
TEST(Browser, VolumeHeaderDetailWrapsBetweenItsParts) {
    auto volume = std::make_shared<SizedVolume>(
        "Sampler", std::vector<DiskNode>{folder("d", "D", {file("a", "a")}), file("b", "b")}, VolumeFormat::hfs,
        819'200, 400'000, at(1994, 3, 12));
    auto image = std::make_shared<OpenedImage>();
    image->image = std::make_shared<DiskImage>(imageOf("Sampler.image", {volume}, DiskImage::Container::diskCopy42));
    // The header is handed its totals and does not count them here, so they are written out to
    // match the tree above: the files a and b, and the folder D.
    const DiskNode::Totals totals{2, 1, 0};
    const QStringList parts = VolumeHeader::detailParts(*volume, *image, totals);
    ASSERT_EQ(parts.back(), QStringLiteral("made Mar 12, 1994"));
    // Just the two ends have a fixed outcome: one line at 1000 and at least two at 420. Where the
    // breaks fall between them depends on the font, so there the general rules alone are checked.
    for (int width : {1000, 620, 520, 420}) {
        SCOPED_TRACE(width);
        QWidget column;
        auto* layout = new QVBoxLayout(&column);
        // Without margins the header gets the column's full width and starts at its top edge,
        // which the comparison with the header's height further down relies on.
        layout->setContentsMargins(0, 0, 0, 0);
        // The header is made without a parent. Adding it to the layout gives it to the column,
        // which deletes it at the end of each round.
        auto* header = new VolumeHeader;
        layout->addWidget(header);
        // The stretch takes up the spare height. Without it the header would be spread over the
        // 400 pixels, and its height would no longer tell whether it grew to fit the text.
        layout->addStretch();
        header->present(*volume, *image, totals);
        column.resize(width, 400);
        column.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&column));
        // The breaks depend on the width the label ends up with, so the pending layout has to run
        // before its text is read.
        QCoreApplication::processEvents();
        const DetailLine* line = header->detailLabel();
        // The label's text holds the line breaks as drawn, while fullText stays unbroken at any
        // width.
        const QStringList lines = line->text().split(QLatin1Char('\n'));
        // Whole parts on each line, all of them in order, each line within the label.
        EXPECT_EQ(lines.join(QStringLiteral(" \u00B7 ")), parts.join(QStringLiteral(" \u00B7 ")));
        for (const QString& shown : lines) {
            EXPECT_LE(line->fontMetrics().horizontalAdvance(shown), line->width()) << shown.toStdString();
        }
        EXPECT_GE(line->height(), line->fontMetrics().lineSpacing() * static_cast<int>(lines.size()));
        // The label's bottom edge is measured in the column, where the header starts at 0, so it
        // can be compared with the header's height directly.
        EXPECT_LE(line->mapTo(&column, QPoint(0, line->height())).y(), header->height());
        if (width == 1000) {
            EXPECT_EQ(lines.size(), 1);
        } else if (width == 420) {
            EXPECT_GE(lines.size(), 2);
        }
        EXPECT_EQ(line->fullText(), parts.join(QStringLiteral(" \u00B7 ")));
    }
}

TEST(Browser, VolumeHeaderUsage) {
    struct Case {
        std::int64_t capacity;
        std::optional<std::int64_t> free;
        int bar; // of VolumeHeader::barSteps
        const char* text;
    };
    // The bar shows used over capacity in steps: 409'600 of 819'200 is half, so 5000 of 10000, and
    // 2 of 3 billion is 6666.7, rounded to 6667. Free space outside the volume is pulled back into
    // range, giving an empty or a full bar.
    const Case cases[] = {
        {819'200, 409'600, 5000, "409.6 kB of 819.2 kB used"},
        {819'200, 900'000, 0, "0 bytes of 819.2 kB used"},         // a damaged header: more free than there is
        {819'200, -5, 10000, "819.2 kB of 819.2 kB used"},        // and less than none
        {3'000'000'000, 1'000'000'000, 6667, "2.0 GB of 3.0 GB used"}, // past what an int holds
        {0, 0, -1, nullptr},
        {819'200, std::nullopt, -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        FakeServices fakes;
        AppModel model(fakes.services());
        BrowserView view(model);
        auto volume = std::make_shared<SizedVolume>("V", std::vector<DiskNode>{}, VolumeFormat::hfs, c.capacity, c.free);
        model.add(imageOf("X", {volume}), std::nullopt, false, std::nullopt);
        VolumeHeader* header = view.header();
        // A null text marks the cases with nothing to show: a capacity of zero, which cannot be
        // divided by, and free space that is not known.
        if (!c.text) {
            EXPECT_TRUE(header->usageBlock()->isHidden());
            continue;
        }
        ASSERT_FALSE(header->usageBlock()->isHidden());
        EXPECT_EQ(header->bar()->maximum(), VolumeHeader::barSteps);
        EXPECT_EQ(header->bar()->value(), c.bar);
        EXPECT_EQ(header->usageLabel()->text(), QString::fromUtf8(c.text));
    }
}

// Separators become a dash in the list, so it shows where the groups divide and keeps the same
// positions as the menu's actions.
std::vector<QString> texts(const QMenu& menu) {
    std::vector<QString> out;
    for (QAction* action : menu.actions())
        out.push_back(action->isSeparator() ? QStringLiteral("—") : action->text());
    return out;
}

TEST(Browser, ContextMenu) {
    Browser t({file("a", "A"), file("b", "B"), file("c", "C")});
    t.model.setSelection({"a", "b"});
    // The preview starts hidden, so that the menu offers to show it and the later trigger has
    // something to change.
    t.model.setShowInspector(false);

    // On empty space below the rows: no menu.
    EXPECT_EQ(t.view.menuFor(t.table()->indexAt(QPoint(10, t.table()->viewport()->height() - 4))), nullptr);

    // On a selected row: the whole selection.
    std::unique_ptr<QMenu> menu(t.view.menuFor(t.view.indexOf("b")));
    ASSERT_TRUE(menu);
    EXPECT_EQ(texts(*menu), (std::vector<QString>{QStringLiteral("Extract\u2026"), QStringLiteral("Convert\u2026"),
                                                  QStringLiteral("—"), QStringLiteral("Show Preview")}));
    // Actions are picked by position, and the separator counts: 0 is Extract, 1 is Convert, 2 the
    // line and 3 the preview.
    menu->actions()[0]->trigger();
    EXPECT_EQ(t.model.selection(), (std::set<std::string>{"a", "b"}));
    EXPECT_TRUE(t.model.showExtract());

    // On a row outside the selection: that row becomes the selection first.
    menu.reset(t.view.menuFor(t.view.indexOf("c")));
    menu->actions()[3]->trigger();
    EXPECT_EQ(t.model.selection(), (std::set<std::string>{"c"}));
    EXPECT_TRUE(t.model.showInspector());
    // The selection set from the menu has to reach the table too, where a single row is left
    // highlighted.
    EXPECT_EQ(t.table()->selectionModel()->selectedRows().size(), 1);

    menu.reset(t.view.menuFor(t.view.indexOf("a")));
    menu->actions()[1]->trigger();
    EXPECT_EQ(t.model.selection(), (std::set<std::string>{"a"}));

    // While a job runs, neither job can start from here; the preview still can.
    t.model.setJob(Job{QStringLiteral("Extracting"), 0, 3});
    menu.reset(t.view.menuFor(t.view.indexOf("a")));
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    EXPECT_FALSE(menu->actions()[1]->isEnabled());
    EXPECT_TRUE(menu->actions()[3]->isEnabled());
}

TEST(Browser, DoubleClickAndReturnShowThePreview) {
    Browser t({file("a", "A"), file("b", "B")});
    t.model.setShowInspector(false);
    QTest::mouseClick(t.table()->viewport(), Qt::LeftButton, {}, t.centre("b"));
    QTest::mouseDClick(t.table()->viewport(), Qt::LeftButton, {}, t.centre("b"));
    EXPECT_EQ(t.model.selection(), (std::set<std::string>{"b"}));
    EXPECT_TRUE(t.model.showInspector());

    // The flag is put back, or the double click's result would satisfy the check after the Return
    // key.
    t.model.setShowInspector(false);
    t.table()->setFocus();
    // The arrow key starts from the row that was clicked last, so Up leads from B to A.
    QTest::keyClick(t.table(), Qt::Key_Up);
    EXPECT_EQ(t.model.selection(), (std::set<std::string>{"a"}));
    QTest::keyClick(t.table(), Qt::Key_Return);
    EXPECT_TRUE(t.model.showInspector());
}

TEST(Browser, SelectionBothWays) {
    Browser t({folder("f", "F", {file("in", "Inside")}), file("a", "apple"), file("b", "banana")});
    // One of the two ids lies inside a folder that has not been opened by hand. It has to be part
    // of the table's selection all the same.
    t.model.setSelection({"in", "b"});
    std::set<std::string> shown;
    // Table rows are turned back into node ids before comparing, so the check does not depend on
    // the order or position of the rows.
    for (const QModelIndex& index : t.table()->selectionModel()->selectedRows())
        shown.insert(t.view.rows()->row(index)->node->id);
    EXPECT_EQ(shown, (std::set<std::string>{"in", "b"}));

    QTest::mouseClick(t.table()->viewport(), Qt::LeftButton, {}, t.centre("a"));
    EXPECT_EQ(t.model.selection(), (std::set<std::string>{"a"}));
    QTest::mouseClick(t.table()->viewport(), Qt::LeftButton, Qt::ControlModifier, t.centre("b"));
    EXPECT_EQ(t.model.selection(), (std::set<std::string>{"a", "b"}));

    // Typing a name's first letters selects it.
    t.table()->setFocus();
    // The letters are sent without a pause, so Qt's keyboard search takes them together as the
    // start of one name and not as three searches.
    QTest::keyClicks(t.table(), QStringLiteral("ban"));
    EXPECT_EQ(t.model.selection(), (std::set<std::string>{"b"}));
}

TEST(Browser, MenuKeyOpensTheMenuOnTheCurrentRow) {
    Browser t({file("a", "A"), file("b", "B")});
    t.table()->setFocus();
    QTest::keyClick(t.table(), Qt::Key_Down);
    ASSERT_EQ(t.model.selection(), (std::set<std::string>{"a"}));
    std::vector<QString> seen;
    // The timer has to be set before the event is sent. The menu runs its own event loop inside
    // sendEvent, so nothing after that call happens until the menu closes, and the timer fires
    // while it is open.
    QTimer::singleShot(0, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            seen = texts(*menu);
            menu->actions().back()->trigger();
            // Triggering an action from code does not close the menu. Without this, sendEvent
            // would not return and the test would hang.
            menu->close();
        }
    });
    t.model.setShowInspector(false);
    // The platform turns the Menu key into a keyboard context-menu event.
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(0, 0));
    // The event goes to the viewport, from where Qt's scroll area passes it on to the table.
    QApplication::sendEvent(t.table()->viewport(), &key);
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_TRUE(t.model.showInspector());
}

TEST(Browser, NameCellsAreNamedForAccessibility) {
    Browser t({file("a", "Read Me", 10, codes("TEXT", "ttxt"))});
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(t.table());
    ASSERT_TRUE(table && table->tableInterface());
    // Row 0 is the first file here, since the column titles are not counted as a row.
    QAccessibleInterface* cell = table->tableInterface()->cellAt(0, 0);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->text(QAccessible::Name), QStringLiteral("Read Me"));
}

} // namespace
} // namespace tamsel

namespace tamsel {
namespace {

// Every symbol the kind tables give a file has a drawing of its own.
TEST(Browser, EveryFileSymbolIsDrawn) {
    std::vector<DiskNode> nodes = {folder("f", "Folder", {}), file("n", "plain")};
    // These files are all called "x", a name without an ending, so the symbol has to come from the
    // type code. The four below do the opposite: no codes, and an ending in the name.
    for (const char* type : {"CWSS", "CWDB", "PICT", "PNTG", "TEXT", "WORD", "APPL", "FFIL", "INIT", "sfil", "MooV",
                             "SIT!", "STAK", "zzzz"})
        nodes.push_back(file(type, "x", 0, codes(type, "ttxt")));
    for (const char* name : {"a.jpg", "a.txt", "a.doc", "a.bin"})
        nodes.push_back(file(name, name));
    std::set<std::string> symbols;
    for (const DiskNode& node : nodes) {
        const std::string symbol = FileKinds::symbol(node);
        symbols.insert(symbol);
        EXPECT_TRUE(kit::hasIcon(QString::fromStdString(symbol))) << symbol;
    }
    // The set keeps distinct names, so twenty nodes have to give at least twelve different
    // symbols. Without this, a table that gave one drawn symbol to everything would pass.
    EXPECT_GE(symbols.size(), 12u);
}

} // namespace
} // namespace tamsel

namespace tamsel {
namespace {

// Dates in the table and the header follow the user's locale: its long date without the
// weekday and with short month names, and its short time without seconds.
TEST(Browser, DatesInOtherLocales) {
    struct Case {
        QLocale locale;
        const char* withTime;
        const char* dateOnly;
    };
    const Case cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "Jan 5, 1987 3:04 PM", "Jan 5, 1987"},
        {QLocale(QLocale::German, QLocale::Germany), "5. Jan. 1987 15:04", "5. Jan. 1987"},
        {QLocale(QLocale::French, QLocale::France), "5 janv. 1987 15:04", "5 janv. 1987"},
        {QLocale::c(), "5 Jan 1987 15:04", "5 Jan 1987"},
    };
    // The locale is passed in directly and the default one is left alone, so the cases do not
    // affect each other or the tests that follow. Both forms are made from the same moment, 15:04,
    // which is written as 3:04 PM in the first case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        EXPECT_EQ(kit::dateText(at(1987, 1, 5, 15, 4), true, c.locale), QString::fromUtf8(c.withTime));
        EXPECT_EQ(kit::dateText(at(1987, 1, 5, 15, 4), false, c.locale), QString::fromUtf8(c.dateOnly));
    }
}

} // namespace
} // namespace tamsel
