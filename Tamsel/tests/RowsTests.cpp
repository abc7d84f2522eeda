// Selection, search, sort and rows of the file browser.
#include "model/AppModel.h"
#include "support/FakeServices.h"
#include "support/ModelFixtures.h"

#include "volumes/FileKinds.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tamsel {
namespace {

using testing::FakeServices;
using testing::FakeVolume;
using testing::file;
using testing::folder;
using testing::imageOf;

// The LL makes the product 64 bits wide, so a large day count cannot overflow an int: day(1) is
// 86400 seconds and day(3) is 259200.
Date day(int n) {
    return Date{std::chrono::seconds{86400LL * n}};
}

FinderInfo codes(const char* type, const char* creator) {
    return FinderInfo::make(FourCC(type), FourCC(creator));
}

// Names of a level of rows, each followed by its rows in brackets: "A[b c] d".
std::string shape(const Rows& rows) {
    std::string out;
    for (const Row& row : rows) {
        if (!out.empty()) out += " ";
        out += row.node->name;
        // Brackets are written even around no children, so a folder left empty by a search reads
        // "Report folder[]" and cannot be mistaken for a file.
        if (row.isFolder()) out += "[" + shape(row.children) + "]";
    }
    return out;
}

// A model holding one image of one volume. The fakes must be declared before the model, since
// members are built in order and the model is made from their services.
struct Browser {
    FakeServices fakes;
    AppModel m{fakes.services()};
    QUuid id;
    explicit Browser(std::vector<DiskNode> topLevel) {
        // Adding also makes the image current, which is why the tests can read rows straight away
        // without selecting anything.
        m.add(imageOf("Disk", std::move(topLevel)), std::nullopt, false, std::nullopt);
        id = m.images().back().id;
    }
};

// Ids differ from names, and each level with several entries is deliberately not in name order, so
// the volume's order and a sorted order can be told apart. The word "report" occurs once in a
// folder's name and once, in capitals, two folders down.
std::vector<DiskNode> nested() {
    return {
        folder("outer", "Outer", {folder("inner", "Inner", {file("deep", "Quarterly REPORT"), file("other", "Notes")}),
                                  file("sib", "Sibling")}),
        folder("report", "Report folder", {file("r1", "Nothing here")}),
        file("top", "zebra"),
        file("a", "apple"),
    };
}

TEST(Rows, EmptySearchShowsEveryLevelSorted) {
    Browser b(nested());
    // Folders are sorted among the files rather than ahead of them: apple comes before Outer, and
    // zebra after both folders.
    EXPECT_EQ(shape(b.m.rows()), "apple Outer[Inner[Notes Quarterly REPORT] Sibling] Report folder[Nothing here] zebra");
}

TEST(Rows, SearchTrimsAndKeepsTheWayDown) {
    Browser b(nested());
    // Tab, space and no-break space all go from the ends, leaving "report", which also matches
    // "REPORT". Outer and Inner match nothing themselves and stay only because they lead to a
    // match.
    b.m.setSearchText(" \treport\u00A0 ");
    // The folder named for the query stays, with none of its own files matching.
    EXPECT_EQ(shape(b.m.rows()), "Outer[Inner[Quarterly REPORT]] Report folder[]");
    const Row& folderRow = b.m.rows()[1];
    EXPECT_TRUE(folderRow.isFolder());
    EXPECT_TRUE(folderRow.children.empty());
}

TEST(Rows, SearchKeepsAccentsApart) {
    Browser b({file("e", "Café"), file("f", "Cafe")});
    // The lower-case query finds "Café", so letter case is ignored while the accent still counts.
    b.m.setSearchText("café");
    EXPECT_EQ(shape(b.m.rows()), "Café");
}

TEST(Rows, SearchOfLineBreakIsNotTrimmed) {
    Browser b({file("e", "a")});
    // The line break stays in the query, and no name contains one. Were it trimmed, the search
    // would be empty and "a" would show.
    b.m.setSearchText("\n");
    EXPECT_TRUE(b.m.rows().empty());
}

TEST(Rows, SortReordersEveryLevel) {
    Browser b(nested());
    b.m.setSortOrder({{NodeKey::name, SortOrder::reverse}});
    EXPECT_EQ(shape(b.m.rows()), "zebra Report folder[Nothing here] Outer[Sibling Inner[Quarterly REPORT Notes]] apple");
}

// The five columns, each in both directions; ties keep the volume's order.
struct SortCase {
    NodeComparator by;
    const char* expected;
};

class SortKeys : public ::testing::TestWithParam<SortCase> {};

TEST_P(SortKeys, OrdersTopLevel) {
    Browser b({
        file("1", "b 10", 30, codes("TEXT", "ttxt"), day(3)),
        file("2", "B 2", 10, codes("PICT", "ttxt")),
        file("3", "a", 20, std::nullopt, day(1)),
        folder("4", "Folder", {}),
    });
    // Only one comparator is set, so ties are left to the volume's order. By type, "a" and
    // "Folder" have no codes and tie; they come first going forward and last in reverse, but "a"
    // leads "Folder" both times. A reverse sort is therefore not the forward list turned round.
    b.m.setSortOrder({GetParam().by});
    std::string names;
    for (const Row& row : b.m.rows())
        names += (names.empty() ? "" : ",") + row.node->name;
    EXPECT_EQ(names, GetParam().expected);
}

// By name, "B 2" precedes "b 10" because case is ignored and 2 is less than 10 as a number. By
// date, "B 2" and "Folder" have none and sort before day 1, then day 3.
INSTANTIATE_TEST_SUITE_P(
    Table, SortKeys,
    ::testing::Values(SortCase{{NodeKey::name, SortOrder::forward}, "a,B 2,b 10,Folder"},
                      SortCase{{NodeKey::name, SortOrder::reverse}, "Folder,b 10,B 2,a"},
                      SortCase{{NodeKey::size, SortOrder::forward}, "Folder,B 2,a,b 10"},
                      SortCase{{NodeKey::size, SortOrder::reverse}, "b 10,a,B 2,Folder"},
                      SortCase{{NodeKey::typeCreator, SortOrder::forward}, "a,Folder,B 2,b 10"},
                      SortCase{{NodeKey::typeCreator, SortOrder::reverse}, "b 10,B 2,a,Folder"},
                      SortCase{{NodeKey::modified, SortOrder::forward}, "B 2,Folder,a,b 10"},
                      SortCase{{NodeKey::modified, SortOrder::reverse}, "b 10,a,B 2,Folder"}));

TEST(Rows, KindColumnSortsByKindText) {
    Browser b({file("1", "z.txt"), folder("2", "y", {}), file("3", "x", 0, codes("PICT", "ttxt"))});
    b.m.setSortOrder({{NodeKey::kind, SortOrder::forward}, {NodeKey::name, SortOrder::forward}});
    std::vector<std::string> kinds;
    for (const Row& row : b.m.rows())
        kinds.push_back(FileKinds::describe(*row.node));
    // This checks that the order agrees with the text shown for each kind, without fixing that
    // text. The comparison is of plain strings, byte by byte.
    EXPECT_TRUE(std::is_sorted(kinds.begin(), kinds.end())) << kinds[0] << " " << kinds[1] << " " << kinds[2];
}

TEST(Rows, LaterComparatorsBreakTies) {
    Browser b({file("1", "a", 5), file("2", "b", 5), file("3", "c", 1)});
    // Size 1 puts "c" first; "a" and "b" tie at 5, and the reversed name order then puts "b" ahead
    // of "a".
    b.m.setSortOrder({{NodeKey::size, SortOrder::forward}, {NodeKey::name, SortOrder::reverse}});
    EXPECT_EQ(shape(b.m.rows()), "c b a");
}

// The mend: rows equal only when they hold the same nodes of the same volume in the same
// shape, not merely the same top-level ids.
TEST(Rows, NestedChangeIsAnnounced) {
    Browser b(nested());
    // This leaves Outer[Inner[Notes Quarterly REPORT]] and Report folder[Nothing here]. The next
    // query, "ou", occurs only in Outer's own name and leaves Outer[].
    b.m.setSearchText("o");
    // Held by value, so the second search cannot alter what its result is compared with.
    Rows before = b.m.rows();
    QSignalSpy spy(&b.m, &AppModel::rowsChanged);
    b.m.setSearchText("ou"); // the same top level, fewer rows below
    EXPECT_EQ(spy.count(), 1);
    EXPECT_NE(shape(b.m.rows()), shape(before));
}

TEST(Rows, NestedReorderIsAnnounced) {
    // There is a single top-level row, so only a comparison that goes into the children can notice
    // the change: "a b" by name becomes "b a" by size, as 1 is less than 2.
    Browser b({folder("f", "F", {file("1", "a", 2), file("2", "b", 1)})});
    QSignalSpy spy(&b.m, &AppModel::rowsChanged);
    b.m.setSortOrder({{NodeKey::size, SortOrder::forward}});
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(shape(b.m.rows()), "F[b a]");
}

TEST(Rows, OtherVolumeWithSameIdsIsAnnounced) {
    FakeServices fakes;
    AppModel m(fakes.services());
    auto v1 = std::make_shared<FakeVolume>("One", std::vector<DiskNode>{file("f", "File")});
    auto v2 = std::make_shared<FakeVolume>("Two", std::vector<DiskNode>{file("f", "File")});
    m.add(imageOf("Two volumes", {v1, v2}), std::nullopt, false, std::nullopt);
    // The spy starts after the image is added, so it counts only what the volume change emits.
    QSignalSpy spy(&m, &AppModel::rowsChanged);
    m.setVolumeSelection(VolumeRef{m.images().back().id, 1});
    EXPECT_EQ(spy.count(), 1);
    // Addresses are compared because id and name are equal in both volumes. A row must point at
    // the volume's own node, not at a copy.
    EXPECT_EQ(m.rows()[0].node.get(), &v2->root().children->front());
}

TEST(Rows, RebuildOfTheSameTreeIsSilent) {
    Browser b(nested());
    QSignalSpy spy(&b.m, &AppModel::rowsChanged);
    // The rows are built anew but come out equal, and the default order is the one already in
    // force, so neither call may emit.
    b.m.rebuildRows();
    b.m.setSortOrder(defaultSortOrder());
    EXPECT_EQ(spy.count(), 0);
}

TEST(Rows, DeepTreeDoesNotExhaustTheStack) {
    // The tree is built from the leaf outwards, each pass moving the node so far into a new
    // folder, until the needle lies under 5000 of them.
    DiskNode node = file("leaf", "needle");
    for (int i = 0; i < 5000; ++i) {
        DiskNode parent = folder("d" + std::to_string(i), "d", {});
        parent.children->push_back(std::move(node));
        node = std::move(parent);
    }
    Browser b({std::move(node)});
    b.m.setSearchText("needle");
    // Only the top level is counted; shape() calls itself once per level and would bring its own
    // deep recursion into the test.
    EXPECT_EQ(b.m.rows().size(), 1u);
}

TEST(Selection, NodesByNameWithNumbersByValue) {
    Browser b({file("10", "Disk 10"), file("2", "Disk 2"), file("x", "apple")});
    // The id "gone" names no node and is dropped. The others come back in name order with 2 before
    // 10, not in the order they were selected.
    b.m.setSelection({"10", "2", "gone"});
    auto nodes = b.m.selectedNodes();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0]->name, "Disk 2");
    EXPECT_EQ(nodes[1]->name, "Disk 10");
}

TEST(Selection, NodesKeepTheirWholeTree) {
    Browser b(nested());
    b.m.setSearchText("REPORT");
    b.m.setSelection({"outer"});
    auto nodes = b.m.selectedNodes();
    ASSERT_EQ(nodes.size(), 1u);
    // The search hides Sibling from the rows, yet the selected node still has both Inner and
    // Sibling, because selection yields the volume's node and not the filtered row.
    EXPECT_EQ(nodes[0]->children->size(), 2u);
}

TEST(Selection, TargetIsWholeTopLevelDuringSearch) {
    Browser b(nested());
    b.m.setSearchText("zebra");
    // With nothing selected, the targets are all four top-level nodes, including the three the
    // search hides.
    auto targets = b.m.targetNodes();
    ASSERT_EQ(targets.size(), 4u);
    EXPECT_EQ(targets[0]->id, "outer"); // the volume's own order
    EXPECT_EQ(targets[3]->id, "a");
}

TEST(Selection, PathsWithinTheCurrentVolume) {
    Browser b(nested());
    const DiskNode& root = b.m.currentVolume()->root();
    const DiskNode& deep = *root.find("deep");
    // The path starts below the root, whose name is left out; the root's own path is therefore
    // empty. A node that is not in the volume gets just its name.
    EXPECT_EQ(b.m.path(deep), "Outer \u25B8 Inner \u25B8 Quarterly REPORT");
    EXPECT_EQ(b.m.path(*root.find("top")), "zebra");
    EXPECT_EQ(b.m.path(root), "");
    EXPECT_EQ(b.m.path(file("elsewhere", "Stray")), "Stray");
}

TEST(Selection, NothingWithoutAnImage) {
    FakeServices fakes;
    AppModel m(fakes.services());
    // A selection can be set before there is an image; it resolves to no nodes.
    m.setSelection({"a"});
    EXPECT_TRUE(m.rows().empty());
    EXPECT_TRUE(m.selectedNodes().empty());
    EXPECT_TRUE(m.targetNodes().empty());
    EXPECT_FALSE(m.currentVolume());
    EXPECT_EQ(m.path(file("a", "A")), "A");
}

TEST(Selection, OutOfRangeVolumeIndexHasNoVolume) {
    Browser b(nested());
    // The disk has one volume, so 0 is its only index. An index past the end is not moved to the
    // nearest volume but leaves none current.
    b.m.setVolumeSelection(VolumeRef{b.id, 3});
    EXPECT_FALSE(b.m.currentVolume());
    EXPECT_TRUE(b.m.rows().empty());
}

// Nodes of real volumes: ids resolve through the index, and held nodes keep their volume.
TEST(Selection, RealFloppiesIndexAndOutliveTheirImage) {
    FakeServices fakes;
    AppModel m(fakes.services());
    m.add(testing::hfsFloppy(), std::nullopt, false, std::nullopt);
    EXPECT_EQ(shape(m.rows()), "Letters[letter 2 Letter 10] Picture Read Me");
    const auto& totals = m.images().back().totals;
    ASSERT_EQ(totals.size(), 1u);
    // The totals count every level: two letters inside the folder plus Picture and Read Me make
    // four files.
    EXPECT_EQ(totals[0].files, 4);
    EXPECT_EQ(totals[0].folders, 1);
    m.setSearchText("letter");
    NodeRef held = m.rows()[0].children[0].node;
    m.add(testing::mfsFloppy(), std::nullopt, false, std::nullopt);
    // Neither name contains "letter", so both showing means the earlier search does not carry over
    // to the newly added image.
    EXPECT_EQ(shape(m.rows()), "Drawing Notes");
    m.close(m.images().front().id);
    m.closeCurrent();
    EXPECT_TRUE(m.images().empty());
    // Both images are closed by now, so the held reference alone must keep the name readable.
    EXPECT_EQ(held->name, "letter 2");
}

} // namespace
} // namespace tamsel
