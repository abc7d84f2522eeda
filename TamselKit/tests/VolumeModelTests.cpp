/*
 * Exercises the in-memory volume model: decoding and writing Finder information, walking DiskNode
 * trees, ordering names, presenting loose files as a volume and describing kinds of file. Trees
 * are built by hand with file and folder, and ids and names reduce node lists to strings so that
 * an order can be compared in one step. The large sorting tests take NameOrder::less as the
 * reference: byComparison sorts with it, and the sort functions have to return the same sequence
 * of ids. The locale behind NameOrder is shared state, so its tests run in a fixture that sets it
 * before the test and sets it again afterwards.
 */
#include "volumes/DiskNode.h"
#include "volumes/FileKinds.h"
#include "volumes/FilesVolume.h"
#include "volumes/FinderInfo.h"
#include "volumes/NameOrder.h"

#include <gtest/gtest.h>

using namespace tamsel;

namespace {

// Finder information is left at its default here; tests that need it assign finder on the node
// they get back.
DiskNode file(std::string id, std::string name, std::int64_t data, std::int64_t resource = 0) {
    DiskNode n;
    n.id = std::move(id);
    n.name = std::move(name);
    n.dataSize = data;
    n.resourceSize = resource;
    return n;
}

// The child list is assigned even when it is empty, so an empty folder holds an empty list, and
// tests can dereference children on a folder without checking it first.
DiskNode folder(std::string id, std::string name, std::vector<DiskNode> children) {
    DiskNode n;
    n.id = std::move(id);
    n.name = std::move(name);
    n.isFolder = true;
    n.children = std::move(children);
    return n;
}

std::vector<std::string> ids(const std::vector<DiskNode>& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes)
        out.push_back(n.id);
    return out;
}

std::vector<std::string> names(const std::vector<DiskNode>& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes)
        out.push_back(n.name);
    return out;
}

// Taking int lets character literals and hex values above 0x7F stand in one list; the cast then
// keeps the low eight bits.
Bytes bytesOf(std::initializer_list<int> values) {
    Bytes b;
    for (int v : values)
        b.push_back(static_cast<std::uint8_t>(v));
    return b;
}

} // namespace

TEST(FinderInfo, FromShortAndLongBytes) {
    // No bytes at all is valid input and decodes to a default FinderInfo, not an error.
    EXPECT_EQ(FinderInfo::fromBytes({}), FinderInfo{});
    Bytes eight = bytesOf({'T', 'E', 'X', 'T', 't', 't', 'x', 't'});
    // Eight bytes cover just the type and the creator; the fields after them read as zero.
    FinderInfo fromEight = FinderInfo::fromBytes(eight);
    EXPECT_EQ(fromEight.type, FourCC("TEXT"));
    EXPECT_EQ(fromEight.creator, FourCC("ttxt"));
    EXPECT_EQ(fromEight.flags, 0);
    // Both inputs are filled with one value and differ in length alone, so equality shows that
    // bytes past the 32nd are ignored.
    Bytes forty(40, 0x22);
    Bytes thirtyTwo(32, 0x22);
    EXPECT_EQ(FinderInfo::fromBytes(forty), FinderInfo::fromBytes(thirtyTwo));
}

TEST(FinderInfo, FieldsAndWrittenForm) {
    // The fields are big-endian: type at 0, creator at 4, flags at 8, vertical at 10, horizontal
    // at 12, folder at 14, then 16 extended bytes. So 0x41 0x00 reads as 0x4100, 0x00 0x0A as 10
    // and 0x00 0x14 as 20, while 0xFF 0xFF reads as -1 because the folder is signed.
    Bytes raw = bytesOf({0x54, 0x45, 0x58, 0x54, 0x74, 0x74, 0x78, 0x74, 0x41, 0x00, 0x00, 0x0A,
                         0x00, 0x14, 0xFF, 0xFF});
    raw.insert(raw.end(), 16, 0x11);
    FinderInfo info = FinderInfo::fromBytes(raw);
    EXPECT_EQ(info.type, FourCC("TEXT"));
    EXPECT_EQ(info.creator, FourCC("ttxt"));
    EXPECT_EQ(info.flags, 0x4100);
    // 0x4100 contains 0x4000, the Finder's invisible bit; the other bit set, 0x0100, has no part
    // in this answer.
    EXPECT_TRUE(info.isInvisible());
    EXPECT_EQ(info.vertical, 10);
    EXPECT_EQ(info.horizontal, 20);
    EXPECT_EQ(info.folder, -1);
    EXPECT_EQ(info.extended,
              (std::array<std::uint8_t, 16>{0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                            0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11}));
    // Writing is not the reverse of reading. Type and creator survive, 0x4100 becomes 0x4000, and
    // the position, folder and extended bytes come out as zeros: 10 bytes kept plus 22 zeros make
    // 32.
    Bytes expected = bytesOf({0x54, 0x45, 0x58, 0x54, 0x74, 0x74, 0x78, 0x74, 0x40, 0x00});
    expected.insert(expected.end(), 22, 0);
    auto written = info.bytes();
    EXPECT_EQ(Bytes(written.begin(), written.end()), expected);

    // Bits 0 and 8 are cleared in both bytes of the flags.
    FinderInfo flagged = FinderInfo::make(FourCC("A"), FourCC("B"), 0xFFFF);
    EXPECT_EQ(flagged.bytes()[8], 0xFE);
    EXPECT_EQ(flagged.bytes()[9], 0xFE);
}

TEST(FinderInfo, MemberwiseExtendedIsSixteenBytes) {
    Bytes three{1, 2, 3};
    // Three bytes are fewer than the field holds, so they fill indexes 0 to 2 and the rest is
    // zero.
    auto short3 = FinderInfo::make(FourCC("A"), FourCC("B"), 0, 0, 0, 0, three);
    EXPECT_EQ(short3.extended[2], 3);
    EXPECT_EQ(short3.extended[3], 0);
    // Holding i + 1 at index i makes the cut visible: index 15 must be 16, and the values 17 to 20
    // are dropped.
    Bytes twenty(20);
    for (int i = 0; i < 20; ++i)
        twenty[i] = static_cast<std::uint8_t>(i + 1);
    auto long20 = FinderInfo::make(FourCC("A"), FourCC("B"), 0, 0, 0, 0, twenty);
    EXPECT_EQ(long20.extended[15], 16);
}

// The tree has a file beside a folder, a nested file and an empty folder g. File a is the one with
// a resource fork, so a total that counts data alone comes out 5 short.
class TreeTest : public ::testing::Test {
  protected:
    DiskNode root = folder(
        "root", "Disk",
        {file("a", "A", 10, 5), folder("f", "F", {file("b", "B", 3), folder("g", "G", {})})});
};

TEST_F(TreeTest, TotalsAndWalks) {
    // The starting node is not counted: the files are a and b, the folders f and g, and the size
    // is 10 + 5 + 3 = 18.
    EXPECT_EQ(root.totals(), (DiskNode::Totals{2, 2, 18}));
    EXPECT_EQ(ids(root.allFiles()), (std::vector<std::string>{"a", "b"}));
    // The walk lists a parent before its children and finishes f's contents before moving on.
    // Unlike totals, it includes the node it starts from.
    EXPECT_EQ(ids(root.flattened()), (std::vector<std::string>{"root", "a", "f", "b", "g"}));
    const DiskNode& f = (*root.children)[1];
    EXPECT_EQ(f.totals(), (DiskNode::Totals{1, 1, 3}));
    EXPECT_EQ((*f.children)[1].totals(), (DiskNode::Totals{0, 0, 0}));
    // Called on a file, allFiles returns that file itself, so callers need not treat a selected
    // file separately.
    EXPECT_EQ(ids((*root.children)[0].allFiles()), (std::vector<std::string>{"a"}));
}

TEST_F(TreeTest, FindAndPath) {
    // A path leaves out the name of the node it starts from. The root's own path is therefore an
    // empty list, which differs from the missing value returned for an unknown id.
    EXPECT_EQ(*root.path("b"), (std::vector<std::string>{"F", "B"}));
    EXPECT_EQ(*root.path("root"), std::vector<std::string>{});
    EXPECT_FALSE(root.path("zz"));
    EXPECT_EQ(root.find("zz"), nullptr);
    // This has to stop the test on failure, because the next line dereferences the result.
    ASSERT_NE(root.find("g"), nullptr);
    EXPECT_EQ(root.find("g")->name, "G");
}

TEST(DiskNode, EqualityById) {
    // The id alone decides equality: different names and sizes still compare equal, and identical
    // contents under another id do not.
    EXPECT_EQ(file("x", "One", 1), file("x", "Two", 2));
    EXPECT_NE(file("x", "One", 1), file("y", "One", 1));
}

// At 50,000 levels, a walk that called itself once per level could exhaust the stack, so the walks
// have to keep their own list of pending nodes.
TEST(DiskNode, DeepTreeWalksWithoutRecursion) {
    DiskNode root = folder("d0", "0", {});
    DiskNode* at = &root;
    // The pointer stays valid while the chain grows, because each list receives a single child and
    // is not touched again once the pointer has moved down into it.
    for (int i = 1; i < 50000; ++i) {
        at->children->push_back(folder("d" + std::to_string(i), std::to_string(i), {}));
        at = &at->children->back();
    }
    at->children->push_back(file("leaf", "leaf", 7));
    // The folders d1 to d49999 count and the root d0 does not, which gives 49,999.
    EXPECT_EQ(root.totals().folders, 50000 - 1);
    // The path holds the 49,999 folder names below the root plus the leaf's own name.
    EXPECT_EQ(root.path("leaf")->size(), 50000u);
    EXPECT_NE(root.find("leaf"), nullptr);
    EXPECT_EQ(root.allFiles().size(), 1u);
    // Take the chain apart from the bottom, so that destroying it cannot recurse deeply.
    std::vector<DiskNode> chain;
    // The leaf was made by file, so children is tested before it is dereferenced; the loop ends
    // there.
    while (root.children && !root.children->empty()) {
        // The child must leave the list before its parent is stored, and the parent must be stored
        // before root is overwritten. Each stored folder then has an empty list, so destroying it
        // goes no deeper.
        DiskNode child = std::move(root.children->back());
        root.children->pop_back();
        chain.push_back(std::move(root));
        root = std::move(child);
    }
    while (!chain.empty())
        chain.pop_back();
}

TEST(MacFile, EqualityCoversDates) {
    MacFile a{"N", {1}, {}, {}, std::nullopt, MacDate::date(5)};
    MacFile b = a;
    EXPECT_EQ(a, b);
    // The modification date is now the sole difference, so matching names and contents are not
    // enough for two files to be equal.
    b.modified = MacDate::date(6);
    EXPECT_NE(a, b);
}

TEST(Enumerations, FromText) {
    // Parsing needs the exact title, so neither a change of case nor a missing space is accepted.
    EXPECT_EQ(volumeFormatFromText("ISO 9660"), VolumeFormat::iso9660);
    EXPECT_FALSE(volumeFormatFromText("iso 9660"));
    EXPECT_FALSE(volumeFormatFromText("ISO9660"));
    EXPECT_EQ(forkFromText("resource"), Fork::resource);
    EXPECT_FALSE(forkFromText("Resource"));
    EXPECT_EQ(title(VolumeFormat::fat16), "FAT16");
}

// The locale is set through static functions and would otherwise carry over into whichever test
// runs next. TearDown also covers tests that switch locale in their body.
class NameOrderTest : public ::testing::Test {
  protected:
    void SetUp() override { NameOrder::setLocaleForTesting("en_US"); }
    void TearDown() override { NameOrder::setLocaleForTesting(""); }
};

TEST_F(NameOrderTest, NumbersCaseAndStability) {
    // Digit runs compare as numbers, so 2 comes before 10; character by character, "x10" would
    // come first.
    EXPECT_TRUE(NameOrder::less("x2", "x10"));
    // In byte order a capital B precedes a small a, so this fails if case is compared before
    // letters.
    EXPECT_TRUE(NameOrder::less("apple", "Banana"));
    EXPECT_EQ(NameOrder::compare("Read Me", "read me"), 0);

    std::vector<DiskNode> nodes = {file("1", "x10", 0), file("2", "Banana", 0), file("3", "x2", 0),
                                   file("4", "apple", 0), file("5", "APPLE", 0)};
    NameOrder::sortByName(nodes);
    // "apple" and "APPLE" tie, so 4 stays ahead of 5 as in the input; then comes Banana, and x2
    // before x10 puts 3 ahead of 1.
    EXPECT_EQ(ids(nodes), (std::vector<std::string>{"4", "5", "2", "3", "1"}));

    std::vector<DiskNode> mixed = {file("a", "Alpha", 0), folder("z", "Zeta", {}),
                                   file("b", "beta", 0)};
    NameOrder::sortFoldersFirst(mixed);
    // Zeta leads because it is a folder, although its name sorts last; names decide only within
    // each group.
    EXPECT_EQ(names(mixed), (std::vector<std::string>{"Zeta", "Alpha", "beta"}));
}

namespace {

// `count` nodes named by joining pieces of `parts` picked by a fixed generator from `seed`,
// `pieces(i)` of them for node i; every `folderEvery`th node is a folder.
template <typename Pieces>
std::vector<DiskNode> madeOf(const std::vector<std::string>& parts, int count, std::uint32_t seed,
                             int folderEvery, Pieces pieces) {
    // Ids are positions in the generated list, so two nodes with equal names can still be told
    // apart and a swapped tie is noticed.
    std::vector<DiskNode> nodes;
    for (int i = 0; i < count; ++i) {
        std::string name;
        for (int k = 0; k < pieces(i); ++k) {
            // Unsigned arithmetic wraps the same way on all platforms, so a seed reproduces its
            // names exactly. The index is taken from the high half because the low bits of such a
            // generator repeat after short cycles.
            seed = seed * 1103515245u + 12345u;
            name += parts[(seed >> 16) % parts.size()];
        }
        if (i % folderEvery == 0) nodes.push_back(folder(std::to_string(i), name, {}));
        else nodes.push_back(file(std::to_string(i), name, 0));
    }
    return nodes;
}

// The order that pairwise comparison gives, ties kept in place.
std::vector<DiskNode> byComparison(std::vector<DiskNode> nodes, bool foldersFirst) {
    // The sort must be stable, since the expected order of ties is the order of the input.
    std::stable_sort(nodes.begin(), nodes.end(), [&](const DiskNode& x, const DiskNode& y) {
        if (foldersFirst && x.isFolder != y.isFolder) return x.isFolder;
        return NameOrder::less(x.name, y.name);
    });
    return nodes;
}

} // namespace

// Sorting by collation keys gives exactly the order of pairwise comparison, ties included.
TEST_F(NameOrderTest, SortAgreesWithComparisonOnManyNames) {
    // The pieces are chosen to strain the collation: case variants that tie, accented and plain
    // spellings, a leading zero, a composed letter and one built with a combining ring, a
    // zero-width space, and 0xFF, which is never valid in UTF-8.
    const std::vector<std::string> parts = {"file", "File", "FILE", "\xC3\xA9t\xC3\xA9", "ete", "Ete",
                                            "2", "10", "02", " ", "-", "\xFF", "\xE2\x80\x8B", "z",
                                            "\xC3\x85ngstr\xC3\xB6m", "a\xCC\x8A", "\xE6\x97\xA5"};
    std::vector<DiskNode> nodes = madeOf(parts, 600, 12345, 5, [](int) { return 3; });
    for (bool foldersFirst : {false, true}) {
        std::vector<DiskNode> expected = byComparison(nodes, foldersFirst);
        std::vector<DiskNode> sorted = nodes;
        if (foldersFirst) NameOrder::sortFoldersFirst(sorted);
        else NameOrder::sortByName(sorted);
        EXPECT_EQ(ids(sorted), ids(expected)) << foldersFirst;
        // Sorting what is already in order changes nothing.
        std::vector<DiskNode> again = sorted;
        if (foldersFirst) NameOrder::sortFoldersFirst(again);
        else NameOrder::sortByName(again);
        EXPECT_EQ(ids(again), ids(sorted));
    }
}

// A folder's list is put in order in place (room to spare as a list that grew one entry at a
// time has it, or none), or, when it has more room than that, into a list that fits: all give
// the order of pairwise comparison.
TEST_F(NameOrderTest, InPlaceAndFreshListsSortAlike) {
    const std::vector<std::string> parts = {"Notes", "notes", "2", "10", " v", "\xC3\xA9", "e",
                                            "Item", "(", "\xC3\x85", "a\xCC\x8A"};
    std::vector<DiskNode> nodes = madeOf(parts, 300, 99, 7, [](int i) { return 2 + i % 3; });
    for (bool foldersFirst : {false, true}) {
        std::vector<DiskNode> expected = byComparison(nodes, foldersFirst);
        for (std::size_t room : {std::size_t{0}, nodes.size(), 3 * nodes.size()}) {
            SCOPED_TRACE(room);
            std::vector<DiskNode> sorted;
            // Reserving first fixes the room: the insert then fits without reallocating. With 300
            // nodes the three passes ask for space for 300, 600 and 1200.
            sorted.reserve(nodes.size() + room);
            sorted.insert(sorted.end(), nodes.begin(), nodes.end());
            if (foldersFirst) NameOrder::sortFoldersFirst(sorted);
            else NameOrder::sortByName(sorted);
            EXPECT_EQ(ids(sorted), ids(expected)) << foldersFirst;
            // Ids alone would not show a name that had parted from its node while entries were
            // moved, so the names are compared too.
            EXPECT_EQ(names(sorted), names(expected));
        }
    }
}

// Names of plain ASCII sort through a table read from the collator unless the locale's
// tailoring touches ASCII (Danish "aa", Czech "ch", Turkish "I", Lithuanian "y"): in every
// locale the order is still exactly that of pairwise comparison, ties included.
TEST_F(NameOrderTest, AsciiNamesSortAsComparisonInEveryLocale) {
    // The twenty nines exceed what a 64-bit integer can hold, and "00" and "007" bring leading
    // zeros, so digit runs cannot simply be converted to integers. Letter pairs such as "ch", "ll"
    // and "dz" appear because some locales sort them as one letter.
    const std::vector<std::string> parts = {
        "a", "A", "aa", "AA", "b", "ch", "CH", "h", "i", "I", "y", "z", "ll", "cs", "dz", "o",
        "0", "00", "1", "2", "9", "10", "007", "99999999999999999999", " ", "-", "_", ".", ",",
        "(", ")", "[", "~", "$", "&", "'", "@", "\t", "\x01", "\x1F", "\x7F", "+", "=", "<"};
    std::vector<DiskNode> nodes = madeOf(parts, 400, 4213, 9, [](int i) { return 1 + i % 5; });
    // Numbers too long for one weight, and one non-ASCII name, take the collator's keys.
    std::vector<DiskNode> longNumbers = nodes;
    // Ordinary names stay in the list so that the special ones have to be placed among them, not
    // just against each other.
    longNumbers.resize(40);
    longNumbers.push_back(file("long", "n" + std::string(300, '7'), 0));
    // Here the digit run stops before the end of the name, whereas in the entry above it reaches
    // the end.
    longNumbers.push_back(file("long2", "n" + std::string(255, '7') + "a", 0));
    std::vector<DiskNode> accented = nodes;
    accented.resize(40);
    accented.push_back(file("accent", "\xC3\xA9t\xC3\xA9", 0));
    for (const char* locale : {"en_US", "", "en_US_POSIX", "de", "fr", "sv", "da", "nb", "cs",
                               "sk", "lt", "hu", "es", "tr", "th", "ja", "el", "ru", "ar"}) {
        SCOPED_TRACE(locale);
        // This replaces the locale from SetUp, and it must come before both the sort and
        // byComparison, which reads the current locale through NameOrder::less. An expected order
        // worked out earlier would belong to another locale.
        NameOrder::setLocaleForTesting(locale);
        for (const auto* list : {&nodes, &longNumbers, &accented}) {
            for (bool foldersFirst : {false, true}) {
                std::vector<DiskNode> sorted = *list;
                if (foldersFirst) NameOrder::sortFoldersFirst(sorted);
                else NameOrder::sortByName(sorted);
                EXPECT_EQ(ids(sorted), ids(byComparison(*list, foldersFirst))) << foldersFirst;
            }
        }
    }
}

TEST_F(NameOrderTest, CLocaleStillIgnoresCase) {
    NameOrder::setLocaleForTesting("en_US_POSIX");
    EXPECT_TRUE(NameOrder::less("apple", "Banana"));
}

TEST(FilesVolume, KeepsOrderAndIds) {
    MacFile c{"C",          {1, 2},
              {},           FinderInfo::make(FourCC("TEXT"), FourCC("ttxt")),
              std::nullopt, MacDate::date(100)};
    MacFile a{"A", {}, {9}, {}, MacDate::date(1), std::nullopt};
    MacFile b{"A", {3}, {}, {}, std::nullopt, std::nullopt};
    // Two of the files share the name "A" and "C" is given first, so ids have to come from the
    // position, and the list must be neither sorted nor merged.
    FilesVolume volume("Loose", {c, a, b});
    EXPECT_EQ(volume.name(), "Loose");
    EXPECT_EQ(volume.format(), VolumeFormat::files);
    EXPECT_EQ(ids(*volume.root().children),
              (std::vector<std::string>{"file-0", "file-1", "file-2"}));
    // Capacity is the sum of both forks over all files: 2 data bytes in c, 1 resource byte in a
    // and 1 data byte in b.
    EXPECT_EQ(volume.capacity(), 4);
    EXPECT_FALSE(volume.free());
    EXPECT_FALSE(volume.created());
    // MacFile equality includes the dates, so this shows that the volume hands back the whole file
    // and not just its contents.
    EXPECT_EQ(volume.file((*volume.root().children)[0]), c);
    EXPECT_EQ(volume.file((*volume.root().children)[1]), a);
    EXPECT_EQ((*volume.root().children)[2].resourceSize, 0);

    // Asking for the root folder as a file does not fail; it gives an empty file that carries the
    // volume's name.
    MacFile rootFile = volume.file(volume.root());
    EXPECT_EQ(rootFile.name, "Loose");
    EXPECT_TRUE(rootFile.data.empty());
    EXPECT_TRUE(rootFile.resource.empty());
    EXPECT_TRUE(rootFile.type().isZero());
}

TEST(FilesVolume, Empty) {
    FilesVolume volume("None", {});
    // The root of an empty volume still has a child list, so code that walks it needs no special
    // case.
    EXPECT_TRUE(volume.root().children->empty());
    EXPECT_EQ(volume.capacity(), 0);
    EXPECT_EQ(volume.root().totals(), (DiskNode::Totals{0, 0, 0}));
}

TEST(FileKinds, KindClassAndSymbol) {
    struct Case {
        const char* name;
        const char* type; // nullptr: no Finder information
        const char* creator;
        const char* kind;
        FileKinds::Class cls;
        const char* symbol;
    };
    using C = FileKinds::Class;
    // The rows fix an order of precedence. A known type wins over the extension: photo.jpg with
    // type PICT is a PICT picture. An unknown type falls back to the extension, as picture.pict
    // with ABCD does, and without a known extension the type is shown in quotes. For TEXT the
    // creator refines the wording. Symbols are chosen separately from kinds: XLS5 has no kind of
    // its own yet gets the table symbol.
    const Case cases[] = {
        {"NOTES.TXT", nullptr, nullptr, "Text document", C::text, "doc.plaintext"},
        {"a", "TEXT", "ttxt", "SimpleText document", C::text, "doc.plaintext"},
        {"a", "TEXT", "R*ch", "BBEdit text", C::text, "doc.plaintext"},
        {"a", "TEXT", "MPS ", "MPW text", C::text, "doc.plaintext"},
        {"a", "TEXT", "ABCD", "Text document", C::text, "doc.plaintext"},
        {"sheet", "CWSS", "BOBO", "ClarisWorks spreadsheet", C::document, "tablecells"},
        {"base", "CWDB", "BOBO", "ClarisWorks database", C::document, "list.bullet.rectangle"},
        {"picture.pict", "ABCD", "xxxx", "PICT picture", C::pict, "photo"},
        {"data", "ABCD", "xxxx",
         "\u201C"
         "ABCD"
         "\u201D file",
         C::other, "doc"},
        {"NOTES.HQX", "ABCD", "xxxx", "BinHex file", C::other, "doc"},
        {"x.hqx", "TEXT", "ttxt", "SimpleText document", C::text, "doc.plaintext"},
        {"x", "????", "xxxx", "Document", C::other, "doc"},
        {"x", "fold", "MACS", "Folder", C::other, "doc"},
        {"photo.jpg", "PICT", "xxxx", "PICT picture", C::pict, "photo"},
        {"Paint", "PNTG", "MPNT", "MacPaint picture", C::macPaint, "photo"},
        {"App", "APPL", "xxxx", "Application", C::other, "app"},
        {"Beep", "sfil", "movr", "Sound", C::other, "waveform"},
        {"Stack", "STAK", "WILD", "HyperCard stack", C::other, "rectangle.stack"},
        {"Font", "FFIL", "DMOV", "Font suitcase", C::other, "textformat"},
        {"Sys", "ZSYS", "MACS", "System file", C::other, "gearshape"},
        {"Arc", "SIT!", "SIT!", "StuffIt archive", C::other, "archivebox"},
        {"Movie", "MooV", "TVOD", "QuickTime movie", C::other, "film"},
        {"Sheet", "XLS5", "XCEL",
         "\u201C"
         "XLS5"
         "\u201D file",
         C::other, "tablecells"},
        {"letter.wp5", nullptr, nullptr, "WordPerfect document", C::document, "doc.richtext"},
        {"README", nullptr, nullptr, "Document", C::other, "doc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + (c.type ? c.type : "-"));
        DiskNode node = file("id", c.name, 1);
        std::optional<FourCC> type;
        if (c.type) {
            // The creator is read only when there is a type, so a row that gives a type must give
            // a creator as well.
            node.finder = FinderInfo::make(FourCC(c.type), FourCC(c.creator));
            type = FourCC(c.type);
        }
        EXPECT_EQ(FileKinds::describe(node), c.kind);
        EXPECT_EQ(FileKinds::classify(c.name, type), c.cls);
        EXPECT_EQ(FileKinds::symbol(node), c.symbol);
    }
}

TEST(FileKinds, ZeroTypeAndFolders) {
    // A zero type counts as no type: it is not shown in quotes, and the extension decides if there
    // is one.
    EXPECT_EQ(FileKinds::describe("noext", FourCC(0u), FourCC(0u)), "Document");
    EXPECT_EQ(FileKinds::describe("pic.PCT", FourCC(0u), std::nullopt), "PICT picture");
    EXPECT_EQ(FileKinds::classify("a.png", FourCC(0u)), FileKinds::Class::image);
    DiskNode f = folder("d", "Stuff", {});
    // The node being a folder outranks its Finder information, which here claims a text document.
    f.finder = FinderInfo::make(FourCC("TEXT"), FourCC("ttxt"));
    EXPECT_EQ(FileKinds::describe(f), "Folder");
    EXPECT_EQ(FileKinds::symbol(f), "folder");
    // Only the part after the last dot counts, in lower case. A leading dot starts a name, not an
    // extension, and a slash after the dot means there is none.
    EXPECT_EQ(FileKinds::extension("archive.tar.GZ"), "gz");
    EXPECT_EQ(FileKinds::extension(".hidden"), "");
    EXPECT_EQ(FileKinds::extension("a.b/c"), "");
}
