/*
 * Builds HFS disk images from sample file trees and checks them in three ways: by reading raw
 * bytes at fixed offsets, by running the hfsutils commands on them, and by opening them with
 * HFSVolume. The raw checks go through Image, which turns block, node and record numbers into
 * image offsets, and through leaves, which walks the catalog into a list the tests search. The
 * later tests share the sample trees and compare names, sizes, codes, dates and forks with the
 * input. Each hfsutils session needs one home directory, with hmount run before the other
 * commands.
 */
#include "bytes/ByteReader.h"
#include "bytes/DiskError.h"
#include "bytes/MacRoman.h"
#include "samples/HFSBuilder.h"
#include "support/TestSupport.h"
#include "volumes/HFSVolume.h"
#include "wrappers/MacBinary.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

using namespace tamsel;
namespace tt = tamsel::testing;

namespace {

// Seconds from the Mac epoch, 1 January 1904: 33,603 days of 86,400 seconds, which lands on 1
// January 1996. The tests expect it as the volume date when build is given no date.
constexpr std::uint32_t date1996 = 2903299200u;

// The seed decides the fork contents and both dates, so giving each file its own seed makes a
// mix-up between files show as a failed comparison. The resource fork uses seed + 1000 so that it
// differs from the data fork of the same file. The dates stay within 32 bits for the small seeds
// used here.
MacFile makeFile(std::string name, std::size_t data, std::size_t resource, std::uint32_t seed,
                 const char* type = "TEXT", const char* creator = "ttxt") {
    MacFile f;
    f.name = std::move(name);
    f.data = tt::randomBytes(data, seed);
    f.resource = tt::randomBytes(resource, seed + 1000);
    f.finder = FinderInfo::make(FourCC(type), FourCC(creator));
    f.created = MacDate::date(3000000000u + seed);
    f.modified = MacDate::date(3100000000u + seed);
    return f;
}

// Reads the parts of a built image that the tests look at, independently of the builder.
struct Image {
    // Takes the bytes by value, so an Image built from a named buffer keeps its own copy and later
    // changes to that buffer do not reach it.
    explicit Image(Bytes bytes) : r(std::move(bytes)) {}
    ByteReader r;

    // Offsets are relative to the master directory block, which starts at byte 1024, after the two
    // boot sectors.
    std::uint16_t mdb16(std::int64_t at) const { return r.u16(1024 + at); }
    std::uint32_t mdb32(std::int64_t at) const { return r.u32(1024 + at); }
    std::int64_t blockSize() const { return mdb32(20); }
    // The first allocation block is given in 512-byte sectors while the block number counts in
    // allocation blocks, so the two terms use different units. With first sector 4 and 512-byte
    // blocks, block 4 starts at 4 * 512 + 4 * 512 = 4096.
    std::int64_t blockOffset(std::int64_t block) const {
        return std::int64_t(mdb16(28)) * 512 + block * blockSize();
    }
    // The volume bitmap begins in sector 3 (byte 1536) with the highest bit first: block 11 is bit
    // 0x10 of the second byte.
    bool inUse(std::int64_t block) const { return r.u8(1536 + block / 8) & (0x80 >> (block % 8)); }
    // Takes the start of the file's first extent only, so node offsets computed from it hold as
    // long as the tree file is contiguous. The same goes for extents().
    std::int64_t catalog() const { return blockOffset(mdb16(150)); }
    std::int64_t extents() const { return blockOffset(mdb16(134)); }
    std::int64_t node(std::int64_t tree, std::uint32_t n) const { return tree + n * 512; }
    std::uint16_t recordCount(std::int64_t node) const { return r.u16(node + 10); }
    // Record offsets are stored backwards from the end of the node: record 0 at byte 510, record 1
    // at 508. There is one more entry than there are records, holding the start of the free space,
    // so passing the record count as i gives the end of the last record. Several tests use this to
    // measure record lengths.
    std::int64_t record(std::int64_t node, int i) const { return node + r.u16(node + 510 - 2 * i); }
};

// One catalog leaf record with its key split into parent and name. Type is the first byte of the
// body: 1 for a folder, 2 for a file, 3 for a folder's thread.
struct Leaf {
    std::uint32_t parent;
    std::string name;
    std::uint8_t type;
    std::int64_t body; // image offset of the record body
};

// Every catalog leaf record in chain order, from the header's first leaf.
std::vector<Leaf> leaves(const Image& img) {
    // Starts from the leaf number in the header record, 10 bytes into the record that follows the
    // 14-byte node descriptor, and follows the forward links until a zero link.
    std::vector<Leaf> out;
    std::int64_t tree = img.catalog();
    std::uint32_t n = img.r.u32(tree + 14 + 10);
    // Node 0 is the header, so zero can serve as the end of the chain. The guard stops the loop if
    // a wrong link makes the chain circular.
    for (int guard = 0; n != 0 && guard < 2048; ++guard) {
        std::int64_t node = img.node(tree, n);
        EXPECT_EQ(img.r.u8(node + 8), 0xFF);
        for (int i = 0; i < img.recordCount(node); ++i) {
            std::int64_t rec = img.record(node, i);
            std::uint8_t keyLength = img.r.u8(rec);
            Leaf leaf;
            leaf.parent = img.r.u32(rec + 2);
            leaf.name = img.r.pascal(rec + 6, 31);
            // The key is its length byte plus keyLength bytes, rounded up so that the body starts
            // on an even offset. Length 11 gives 13 & ~1 = 12 with no padding; length 6 gives 8 &
            // ~1 = 8, one byte of it padding.
            leaf.body = rec + ((1 + keyLength + 1) & ~1);
            leaf.type = img.r.u8(leaf.body);
            out.push_back(leaf);
        }
        n = img.r.u32(node);
    }
    return out;
}

// Matches the name exactly, including case. The result points into the vector passed in, so that
// vector must outlive it, and it is null when nothing matches, which the tests assert before using
// it.
const Leaf* findLeaf(const std::vector<Leaf>& all, std::uint32_t parent, const std::string& name) {
    for (const Leaf& l : all)
        if (l.parent == parent && l.name == name) return &l;
    return nullptr;
}

// A run of allocation blocks. The defaulted comparison lets whole extent records be compared in
// one expectation.
struct Ext {
    std::uint16_t start, count;
    bool operator==(const Ext&) const = default;
};
// An extent record is three pairs of 16-bit numbers, 12 bytes in all. Unused pairs are returned as
// {0, 0} rather than dropped, so expected values must list all three.
std::vector<Ext> extentRecord(const Image& img, std::int64_t at) {
    std::vector<Ext> out;
    for (int i = 0; i < 3; ++i)
        out.push_back({img.r.u16(at + 4 * i), img.r.u16(at + 4 * i + 2)});
    return out;
}

// hfsutils remembers the mounted volume in a file under HOME. Pointing HOME at the test's
// temporary directory keeps that state away from the user's own and lets successive calls with the
// same home work on the same volume. Relative file names resolve there too.
tt::RunResult hfs(const tt::TempDir& home, const std::vector<std::string>& argv) {
    tt::RunOptions options;
    options.env["HOME"] = home.path().string();
    options.cwd = home.path();
    return tt::runOk(argv, options);
}

} // namespace

// Checks how the image size determines the layout. For 819,200 bytes there are 1,600 sectors: 4
// before the first block and 2 after the last leave 1,594 blocks, whose bits fit in one bitmap
// sector. The second case adds 511 bytes and expects the same image, as an incomplete last sector
// is dropped.
TEST(HFSBuilder, Geometry) {
    struct Case {
        std::int64_t size, imageBytes, blockSize, firstSector, blocks, extentsBlocks;
    };
    // Bitmap sectors are first sector - 3.
    const Case cases[] = {
        {819200, 819200, 512, 4, 1594, 4},
        {819200 + 511, 819200, 512, 4, 1594, 4},
        {41943040, 41943040, 1024, 13, 40952, 2},
        {64999 * 512, 64999 * 512, 512, 19, 64978, 4},
        {195000 * 512, 195000 * 512, 2048, 15, 48745, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Image img(HFSBuilder::build("Disk", {}, c.size));
        ASSERT_EQ(img.r.count(), c.imageBytes);
        EXPECT_EQ(img.mdb16(0), 0x4244);
        EXPECT_EQ(img.mdb16(14), 3);
        EXPECT_EQ(img.blockSize(), c.blockSize);
        EXPECT_EQ(img.mdb16(28), c.firstSector);
        EXPECT_EQ(img.mdb16(18), c.blocks);
        // The three clump sizes, for ordinary files, the extents file and the catalog file, are
        // expected to be four allocation blocks whatever the block size.
        EXPECT_EQ(img.mdb32(24), 4 * c.blockSize);
        EXPECT_EQ(img.mdb32(74), 4 * c.blockSize);
        EXPECT_EQ(img.mdb32(78), 4 * c.blockSize);
        // The extents tree has four 512-byte nodes, 2,048 bytes, so it takes 4, 2 or 1 blocks as
        // the block size goes from 512 to 1,024 to 2,048.
        EXPECT_EQ(img.mdb32(130), c.extentsBlocks * c.blockSize);
        EXPECT_EQ(extentRecord(img, 1024 + 134),
                  (std::vector<Ext>{{0, std::uint16_t(c.extentsBlocks)}, {0, 0}, {0, 0}}));
        // An empty volume's catalog has 8 nodes, 4,096 bytes rounded up to whole blocks: 8 blocks
        // of 512, 4 of 1,024 or 2 of 2,048. It starts right after the extents file.
        std::int64_t catalogBlocks = (8 * 512 + c.blockSize - 1) / c.blockSize;
        EXPECT_EQ(extentRecord(img, 1024 + 150)[0],
                  (Ext{std::uint16_t(c.extentsBlocks), std::uint16_t(catalogBlocks)}));
        EXPECT_EQ(img.mdb32(146), catalogBlocks * c.blockSize);
        // With no files, the two tree files are the only users of blocks. For the floppy that
        // leaves 1594 - 4 - 8 = 1582 free.
        EXPECT_EQ(img.mdb16(34), c.blocks - c.extentsBlocks - catalogBlocks);
        // The allocation area ends before the alternate master directory block.
        EXPECT_LE(img.blockOffset(c.blocks), c.imageBytes - 1024);
    }
}

// Pins the smallest tree byte by byte, so a change in the builder's layout shows up here first, at
// the field that moved.
TEST(HFSBuilder, EmptyFloppy) {
    Bytes bytes = HFSBuilder::build("Empty", {}, 819200);
    Image img(bytes);
    // Boot blocks zero, the alternate block equal, the last sector zero.
    for (std::int64_t i = 0; i < 1024; ++i)
        ASSERT_EQ(img.r.u8(i), 0);
    EXPECT_EQ(img.r.slice(1024, 512), img.r.slice(819200 - 1024, 512));
    for (std::int64_t i = 819200 - 512; i < 819200; ++i)
        ASSERT_EQ(img.r.u8(i), 0);
    EXPECT_EQ(img.mdb32(2), date1996);
    EXPECT_EQ(img.mdb32(6), date1996);
    EXPECT_EQ(img.mdb16(10), 0x0100);
    EXPECT_EQ(img.mdb16(12), 0);
    // The next free item number. Numbers below 16 are reserved in HFS, so the first file or folder
    // added to a volume gets 16.
    EXPECT_EQ(img.mdb32(30), 16u);
    EXPECT_EQ(img.mdb16(34), 1582);
    EXPECT_EQ(img.r.pascal(1024 + 36, 27), "Empty");
    EXPECT_EQ(img.mdb32(70), 1u);
    EXPECT_EQ(img.mdb16(82), 0);
    EXPECT_EQ(img.mdb32(84), 0u);
    EXPECT_EQ(img.mdb32(88), 0u);
    // Twelve bits set: four blocks for the extents file and eight for the catalog. The third byte
    // shows that nothing beyond them is marked.
    EXPECT_EQ(img.r.slice(1536, 3), (Bytes{0xFF, 0xF0, 0x00}));
    EXPECT_EQ(extentRecord(img, 1024 + 150)[0], (Ext{4, 8}));

    // Catalog header: depth 1, root 1, 2 leaf records, leaves 1 to 1, 8 nodes, 6 free.
    std::int64_t header = img.catalog();
    EXPECT_EQ(img.r.u8(header + 8), 1);
    EXPECT_EQ(img.recordCount(header), 3);
    // The header node's records start at 14, 120 and 248, and the free space at 504, where the
    // four 2-byte offsets themselves begin. The three records therefore fill the node: a 106-byte
    // header, 128 reserved bytes and a 256-byte node map.
    EXPECT_EQ(img.r.u16(header + 510), 14);
    EXPECT_EQ(img.r.u16(header + 508), 120);
    EXPECT_EQ(img.r.u16(header + 506), 248);
    EXPECT_EQ(img.r.u16(header + 504), 504);
    EXPECT_EQ(img.r.u16(header + 14), 1);
    EXPECT_EQ(img.r.u32(header + 16), 1u);
    EXPECT_EQ(img.r.u32(header + 20), 2u);
    EXPECT_EQ(img.r.u32(header + 24), 1u);
    EXPECT_EQ(img.r.u32(header + 28), 1u);
    EXPECT_EQ(img.r.u16(header + 32), 512);
    // The longest catalog key: one reserved byte, a 4-byte parent number, a length byte and a
    // 31-byte name make 37, the key's own length byte not counted.
    EXPECT_EQ(img.r.u16(header + 34), 37);
    EXPECT_EQ(img.r.u32(header + 36), 8u);
    EXPECT_EQ(img.r.u32(header + 40), 6u);
    // The node map, highest bit first: the header node and the one leaf are in use, the other six
    // nodes are free.
    EXPECT_EQ(img.r.slice(header + 248, 2), (Bytes{0xC0, 0x00}));

    // The one leaf: the root's folder record under (1, name), its thread under (2, "").
    std::int64_t leaf = img.node(img.catalog(), 1);
    EXPECT_EQ(img.r.slice(leaf, 14), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 1, 0, 2, 0, 0}));
    EXPECT_EQ(img.r.slice(leaf + 14, 12), (Bytes{11, 0, 0, 0, 0, 1, 5, 'E', 'm', 'p', 't', 'y'}));
    std::int64_t folder = leaf + 14 + 12;
    EXPECT_EQ(img.r.slice(folder, 10), (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 2}));
    // The default volume date as big-endian bytes, once for creation and once for modification:
    // 0xAD0CD480 is 2903299200.
    EXPECT_EQ(img.r.slice(folder + 10, 8), (Bytes{0xAD, 0x0C, 0xD4, 0x80, 0xAD, 0x0C, 0xD4, 0x80}));
    EXPECT_EQ(img.r.slice(folder + 18, 52), Bytes(52, 0));
    // The second record starts after the 14-byte descriptor, a 12-byte key and a 70-byte folder
    // body, at 96.
    EXPECT_EQ(img.r.u16(leaf + 508), 14 + 12 + 70);
    std::int64_t thread = leaf + 14 + 12 + 70;
    EXPECT_EQ(img.r.slice(thread, 8), (Bytes{6, 0, 0, 0, 0, 2, 0, 0}));
    EXPECT_EQ(img.r.slice(thread + 8, 21),
              (Bytes{3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 5, 'E', 'm', 'p', 't', 'y', 0}));
    // The free space starts after the thread: 8 bytes of padded key and a 46-byte body, which has
    // room for a 31-byte name whatever the actual length. That puts it at 150.
    EXPECT_EQ(img.r.u16(leaf + 506), 14 + 12 + 70 + 8 + 46);

    // An empty extents tree: depth 0, 4 nodes, 3 free, only node 0 in use.
    std::int64_t ext = img.extents();
    EXPECT_EQ(ext, 4 * 512);
    EXPECT_EQ(img.r.u8(ext + 8), 1);
    EXPECT_EQ(img.r.u16(ext + 14), 0);
    EXPECT_EQ(img.r.u32(ext + 16), 0u);
    EXPECT_EQ(img.r.u32(ext + 24), 0u);
    EXPECT_EQ(img.r.u16(ext + 32), 512);
    // The longest extents key is a fork byte, a 4-byte file number and a 2-byte block number,
    // again without the length byte.
    EXPECT_EQ(img.r.u16(ext + 34), 7);
    EXPECT_EQ(img.r.u32(ext + 36), 4u);
    EXPECT_EQ(img.r.u32(ext + 40), 3u);
    EXPECT_EQ(img.r.slice(ext + 248, 2), (Bytes{0x80, 0x00}));
    EXPECT_EQ(img.r.slice(ext + 512, 512), Bytes(512, 0));
}

// A fragmented fork is laid out as single blocks with an empty block after each. The first three
// extents go in the file's catalog record and the rest in the extents tree, three to an entry.
// With five blocks the pieces sit at 4, 6, 8, 10 and 12, and the entry's third extent stays {0,
// 0}.
TEST(HFSBuilder, FragmentedDataFork) {
    struct Case {
        int blocks;
        std::vector<Ext> record;
        std::vector<Ext> overflow; // the one overflow entry's extents, if any
    };
    // The extents file takes blocks 0 to 3, so the fork starts at block 4.
    const Case cases[] = {
        {1, {{4, 1}, {0, 0}, {0, 0}}, {}},
        {3, {{4, 1}, {6, 1}, {8, 1}}, {}},
        {5, {{4, 1}, {6, 1}, {8, 1}}, {{10, 1}, {12, 1}, {0, 0}}},
        {6, {{4, 1}, {6, 1}, {8, 1}}, {{10, 1}, {12, 1}, {14, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocks);
        // The last piece holds only 100 bytes, so the exact size and the size rounded up to blocks
        // differ: for five blocks, 4 * 512 + 100 = 2148 against 2560.
        MacFile f = makeFile("Pieces", std::size_t(c.blocks - 1) * 512 + 100, 600, 7);
        Image img(HFSBuilder::build("Frag", {SampleItem::file(f, true)}, 819200));
        auto all = leaves(img);
        const Leaf* leaf = findLeaf(all, 2, "Pieces");
        ASSERT_TRUE(leaf);
        EXPECT_EQ(img.r.u32(leaf->body + 26), f.data.size());
        EXPECT_EQ(img.r.u32(leaf->body + 30), std::uint32_t(c.blocks) * 512);
        EXPECT_EQ(extentRecord(img, leaf->body + 74), c.record);
        // The resource fork follows the last empty block, contiguous.
        std::uint16_t resource = std::uint16_t(4 + 2 * c.blocks);
        EXPECT_EQ(extentRecord(img, leaf->body + 86)[0], (Ext{resource, 2}));
        EXPECT_EQ(img.r.slice(img.blockOffset(resource), 600), f.resource);
        for (int i = 0; i < c.blocks; ++i) {
            // Only the bytes of the last piece that belong to the fork are compared: 100 for the
            // last one, 512 for the others.
            std::int64_t piece = std::min<std::int64_t>(512, f.data.size() - i * 512);
            EXPECT_EQ(img.r.slice(img.blockOffset(4 + 2 * i), piece),
                      Bytes(f.data.begin() + i * 512, f.data.begin() + i * 512 + piece));
            EXPECT_TRUE(img.inUse(4 + 2 * i));
            // The gap blocks hold no data but are marked as used. Left free, they could be handed
            // out by software that writes to the volume.
            EXPECT_TRUE(img.inUse(5 + 2 * i));
            EXPECT_EQ(img.r.slice(img.blockOffset(5 + 2 * i), 512), Bytes(512, 0));
        }
        std::int64_t ext = img.extents();
        EXPECT_EQ(img.r.u32(ext + 20), c.overflow.empty() ? 0u : 1u);
        EXPECT_EQ(img.r.u32(ext + 40), c.overflow.empty() ? 3u : 2u);
        if (!c.overflow.empty()) {
            std::int64_t node = img.node(ext, 1);
            EXPECT_EQ(img.r.slice(node + 8, 4), (Bytes{0xFF, 1, 0, 1}));
            EXPECT_EQ(img.r.u32(ext + 16), 1u);
            // The overflow key: length 7, fork 0 for data, file number 16, and 3 as the first file
            // block covered, since the catalog record already covers blocks 0 to 2. The 8-byte key
            // puts the extents at 14 + 8 = 22.
            EXPECT_EQ(img.r.slice(node + 14, 8), (Bytes{7, 0, 0, 0, 0, 16, 0, 3}));
            EXPECT_EQ(extentRecord(img, node + 22), c.overflow);
            EXPECT_EQ(img.r.slice(ext + 248, 1), Bytes{0xC0});
        }
    }
}

TEST(HFSBuilder, OverflowEntriesInFileOrder) {
    // Ten pieces give three overflow entries (first file blocks 3, 6, 9) for each file.
    std::vector<SampleItem> items;
    for (int i = 0; i < 2; ++i)
        items.push_back(SampleItem::file(makeFile("F" + std::to_string(i), 10 * 512, 0, i), true));
    Image img(HFSBuilder::build("Frag", items, 819200));
    std::int64_t node = img.node(img.extents(), 1);
    ASSERT_EQ(img.recordCount(node), 6);
    const std::pair<std::uint32_t, std::uint16_t> keys[] = {{16, 3}, {16, 6}, {16, 9},
                                                            {17, 3}, {17, 6}, {17, 9}};
    for (int i = 0; i < 6; ++i) {
        std::int64_t rec = img.record(node, i);
        EXPECT_EQ(img.r.u8(rec), 7);
        EXPECT_EQ(img.r.u32(rec + 2), keys[i].first);
        EXPECT_EQ(img.r.u16(rec + 6), keys[i].second);
        // Each record is an 8-byte key and a 12-byte extent record. For the last one, record 6 is
        // the free-space offset, not a record.
        EXPECT_EQ(img.record(node, i + 1) - rec, 20);
    }
    // F1's tenth piece is its only extent in the last entry.
    std::uint16_t tenth = std::uint16_t(4 + 20 + 18);
    // F0 uses 20 blocks from block 4, ten pieces and ten gaps, so F1 starts at 24 and its tenth
    // piece is 18 blocks further on, at 42.
    EXPECT_EQ(extentRecord(img, img.record(node, 5) + 8),
              (std::vector<Ext>{{tenth, 1}, {0, 0}, {0, 0}}));
}

// Numbers are given in input order, a folder before its contents and its contents before the next
// sibling: Dated 16, Plain 17, Undated 18, Own Date 19. The next free number is then 20.
TEST(HFSBuilder, FileAndFolderRecords) {
    MacFile dated = makeFile("Dated", 1000, 0, 3, "APPL", "MOOF");
    dated.finder.flags = 0x4101; // invisible, with the two bits writers clear
    dated.finder.vertical = 40;
    MacFile undated = makeFile("Undated", 0, 0, 4);
    undated.created.reset();
    undated.modified.reset();
    Date folderDate = *MacDate::date(3200000000u);
    std::vector<SampleItem> items = {
        SampleItem::file(dated),
        SampleItem::folder("Plain", {SampleItem::file(undated)}),
        SampleItem::folder("Own Date", {}, folderDate),
    };
    Image img(HFSBuilder::build("Records", items, 819200, MacDate::date(3300000000u)));
    auto all = leaves(img);

    const Leaf* file = findLeaf(all, 2, "Dated");
    ASSERT_TRUE(file);
    EXPECT_EQ(img.r.slice(file->body, 4), (Bytes{2, 0, 0, 0}));
    // Type, creator, flags and position. Flags 0x4101 are written as 0x4000, and the position set
    // above is expected to come out as zero.
    EXPECT_EQ(img.r.slice(file->body + 4, 16),
              (Bytes{'A', 'P', 'P', 'L', 'M', 'O', 'O', 'F', 0x40, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(img.r.u32(file->body + 20), 16u);
    // Each fork has an exact size followed by its size in whole blocks: data at 26 and 30,
    // resource at 36 and 40. Here 1,000 bytes take two 512-byte blocks, 1,024 bytes.
    EXPECT_EQ(img.r.u32(file->body + 26), 1000u);
    EXPECT_EQ(img.r.u32(file->body + 30), 1024u);
    EXPECT_EQ(img.r.u32(file->body + 36), 0u);
    EXPECT_EQ(img.r.u32(file->body + 40), 0u);
    EXPECT_EQ(img.r.u32(file->body + 44), 3000000003u);
    EXPECT_EQ(img.r.u32(file->body + 48), 3100000003u);
    EXPECT_EQ(extentRecord(img, file->body + 74)[0], (Ext{4, 2}));
    EXPECT_EQ(extentRecord(img, file->body + 86), (std::vector<Ext>{{0, 0}, {0, 0}, {0, 0}}));
    EXPECT_EQ(img.r.slice(img.blockOffset(4), 1000), dated.data);

    const Leaf* plain = findLeaf(all, 2, "Plain");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->type, 1);
    EXPECT_EQ(img.r.u16(plain->body + 4), 1);   // valence
    EXPECT_EQ(img.r.u32(plain->body + 6), 17u); // folder id
    // A folder without a date of its own takes the volume's date, for both creation and
    // modification.
    EXPECT_EQ(img.r.u32(plain->body + 10), 3300000000u);
    EXPECT_EQ(img.r.u32(plain->body + 14), 3300000000u);
    // A folder's thread is stored under the folder's own number with an empty name, and holds the
    // parent's number and the folder's name. It leads from a number back to a place in the tree.
    const Leaf* thread = findLeaf(all, 17, "");
    ASSERT_TRUE(thread);
    EXPECT_EQ(thread->type, 3);
    EXPECT_EQ(img.r.u32(thread->body + 10), 2u);
    EXPECT_EQ(img.r.pascal(thread->body + 14, 31), "Plain");

    const Leaf* empty = findLeaf(all, 17, "Undated");
    ASSERT_TRUE(empty);
    EXPECT_EQ(img.r.u32(empty->body + 20), 18u);
    // Sizes and dates are all zero: unlike a folder, a file without dates does not take the
    // volume's date.
    for (int at : {26, 30, 36, 40, 44, 48})
        EXPECT_EQ(img.r.u32(empty->body + at), 0u) << at;
    EXPECT_EQ(img.r.slice(empty->body + 74, 24), Bytes(24, 0));

    const Leaf* own = findLeaf(all, 2, "Own Date");
    ASSERT_TRUE(own);
    EXPECT_EQ(img.r.u32(own->body + 10), 3200000000u);

    // Counts: 2 files, 2 folders on the volume; 1 file and 2 folders in the root.
    EXPECT_EQ(img.mdb16(12), 1);
    EXPECT_EQ(img.mdb16(82), 2);
    EXPECT_EQ(img.mdb32(84), 2u);
    EXPECT_EQ(img.mdb32(88), 2u);
    EXPECT_EQ(img.mdb32(30), 20u);
    EXPECT_EQ(img.mdb32(2), 3300000000u);
    const Leaf* root = findLeaf(all, 1, "Records");
    ASSERT_TRUE(root);
    EXPECT_EQ(img.r.u16(root->body + 4), 3);
}

TEST(HFSBuilder, CatalogNameOrder) {
    // The classic name order on Mac OS Roman bytes: case ignored, an accented letter right
    // after its base letter, digits by byte, a prefix first (the weights: HFSNameOrderTests).
    std::vector<std::string> input = {"zeta", "Ärger", "Apple", "apple", "B", "ab",
                                      "a",    "10",    "9",     "_x",    "Zz"};
    std::vector<SampleItem> items;
    for (std::size_t i = 0; i < input.size(); ++i)
        items.push_back(SampleItem::file(makeFile(input[i], 10, 0, std::uint32_t(i))));
    Image img(HFSBuilder::build("Order", items, 819200));
    std::vector<std::string> names;
    std::vector<std::uint32_t> ids;
    // The root's own thread also has parent 2, so the type test is needed to keep its empty name
    // out of the list.
    for (const Leaf& l : leaves(img))
        if (l.parent == 2 && l.type == 2) {
            names.push_back(l.name);
            ids.push_back(img.r.u32(l.body + 20));
        }
    // Sorting by raw bytes would fail here: Ä is 0x80 in Mac OS Roman and would come last, and
    // "Zz" would come before "a". The underscore follows the letters because it is compared with
    // their capitals.
    EXPECT_EQ(names, (std::vector<std::string>{"10", "9", "a", "ab", "Apple", "apple", "Ärger",
                                               "B", "zeta", "Zz", "_x"}));
    // Names that differ only in case keep their input order.
    EXPECT_EQ(ids[4], 18u);
    EXPECT_EQ(ids[5], 19u);
}

// Volume names are limited to 27 bytes and file names to 31. The root's folder record and the
// volume's own name field must be cut alike. The names are plain ASCII, so cutting by bytes and by
// characters gives the same result.
TEST(HFSBuilder, NamesAreCut) {
    std::string name27(27, 'V'), name40 = std::string(27, 'W') + std::string(13, 'x');
    std::string file40 = std::string(31, 'f') + "123456789";
    for (const std::string& volume : {name27, name40}) {
        Image img(HFSBuilder::build(volume, {SampleItem::file(makeFile(file40, 1, 0, 1))}, 819200));
        EXPECT_EQ(img.r.u8(1024 + 36), 27);
        EXPECT_EQ(img.r.pascal(1024 + 36, 27), volume.substr(0, 27));
        auto all = leaves(img);
        EXPECT_TRUE(findLeaf(all, 1, volume.substr(0, 27)));
        EXPECT_TRUE(findLeaf(all, 2, file40.substr(0, 31)));
    }
}

// Enough files for three levels: leaves, index nodes and a root index node.
TEST(HFSBuilder, IndexLevels) {
    // A file record with a nine-letter name takes 118 bytes plus a 2-byte offset, so four fit in a
    // leaf. The first leaf also holds the root's two records and has room for only two files. That
    // makes 16 leaves, two index nodes above them and one root.
    std::vector<SampleItem> items;
    for (int i = 0; i < 60; ++i)
        items.push_back(SampleItem::file(makeFile("File " + std::to_string(1000 + i), 0, 0, i)));
    Image img(HFSBuilder::build("Index", items, 819200));
    std::int64_t tree = img.catalog();
    std::uint16_t depth = img.r.u16(tree + 14);
    std::uint32_t root = img.r.u32(tree + 16);
    std::uint32_t lastLeaf = img.r.u32(tree + 28);
    std::uint32_t total = img.r.u32(tree + 36);
    std::uint32_t free = img.r.u32(tree + 40);
    EXPECT_EQ(depth, 3);
    EXPECT_EQ(img.r.u32(tree + 20), 62u);
    std::uint32_t inUse = total - free;
    // Two spare nodes are kept above those in use, with a minimum of eight. The 20 nodes here,
    // header included, give a total of 22.
    EXPECT_EQ(total, std::max<std::uint32_t>(8, inUse + 2));
    EXPECT_EQ(root, inUse - 1); // the top node is made last
    // Map bits for nodes 0 to inUse - 1 and no others.
    for (std::uint32_t n = 0; n < 2048; ++n)
        EXPECT_EQ(bool(img.r.u8(tree + 248 + n / 8) & (0x80 >> (n % 8))), n < inUse) << n;

    // Walking down from the root: every index key is its child's first key.
    std::vector<std::uint32_t> level = {root};
    for (int height = depth; height > 1; --height) {
        std::vector<std::uint32_t> below;
        for (std::uint32_t n : level) {
            std::int64_t node = img.node(tree, n);
            EXPECT_EQ(img.r.slice(node, 10),
                      (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, std::uint8_t(height)}));
            for (int i = 0; i < img.recordCount(node); ++i) {
                std::int64_t rec = img.record(node, i);
                // An index record has a fixed size: a length byte, the key padded with zeros to 37
                // bytes and a 4-byte child number. The true key length is therefore read from the
                // child.
                EXPECT_EQ(img.record(node, i + 1) - rec, 42);
                EXPECT_EQ(img.r.u8(rec), 37);
                std::uint32_t child = img.r.u32(rec + 38);
                std::int64_t first = img.record(img.node(tree, child), 0);
                std::uint8_t keyLength = img.r.u8(first);
                EXPECT_EQ(img.r.slice(rec + 1, keyLength), img.r.slice(first + 1, keyLength));
                EXPECT_EQ(img.r.slice(rec + 1 + keyLength, 37 - keyLength),
                          Bytes(37 - keyLength, 0));
                below.push_back(child);
            }
        }
        level = below;
    }
    // The bottom of the walk is every leaf, in order, linked both ways.
    ASSERT_EQ(level.size(), lastLeaf);
    for (std::uint32_t i = 0; i < lastLeaf; ++i) {
        std::int64_t node = img.node(tree, level[i]);
        EXPECT_EQ(level[i], i + 1);
        EXPECT_EQ(img.r.u32(node), i + 1 < lastLeaf ? i + 2 : 0);
        EXPECT_EQ(img.r.u32(node + 4), i);
        EXPECT_EQ(img.r.slice(node + 8, 2), (Bytes{0xFF, 1}));
        // Packed full: one more record of the next leaf would not have fitted.
        if (i + 1 < lastLeaf) {
            int n = img.recordCount(node);
            std::int64_t used = img.record(node, n) - node;
            std::int64_t next = img.node(tree, level[i + 1]);
            // Entry 1 exists even if the next leaf has a single record, since it is then the
            // free-space offset.
            std::int64_t nextLength = img.record(next, 1) - img.record(next, 0);
            // The offset table would need n + 2 entries: the present records, the added one and
            // the free space. For the first leaf this is 386 + 118 + 2 * 6 = 516, just over 512.
            EXPECT_GT(used + nextLength + 2 * (n + 2), 512);
        }
    }
    EXPECT_EQ(leaves(img).size(), 62u);
}

TEST(HFSBuilder, RefusesWhatDoesNotFit) {
    EXPECT_THROW(HFSBuilder::build("Tiny", {}, 4096), DiskError);
    // The fork alone is larger than the whole image.
    EXPECT_THROW(
        HFSBuilder::build("Full", {SampleItem::file(makeFile("Big", 900000, 0, 1))}, 819200),
        DiskError);
    // The blocks would fit, as 8 * 12 * 2 = 192 of them are needed, so it is the extents tree that
    // is too small. Each file leaves nine pieces for overflow, three records. A leaf has 512 - 14
    // - 2 = 496 usable bytes at 22 a record.
    std::vector<SampleItem> fragments;
    for (int i = 0; i < 8; ++i)
        fragments.push_back(
            SampleItem::file(makeFile("F" + std::to_string(i), 12 * 512, 0, i), true));
    // Eight files of twelve pieces need 24 overflow records; one leaf holds 22.
    EXPECT_THROW(HFSBuilder::build("Many", fragments, 819200), DiskError);
}

namespace {

// One line of a listing, or what the sample tree says it should be. Folders leave type empty and
// resource zero so that both sides compare equal.
struct Listed {
    bool folder;
    std::string type;
    std::int64_t resource, data; // data: item count for folders
    std::string name;
    bool operator==(const Listed&) const = default;
};

// The first `count` whitespace-separated words of a line, and the rest after one space.
std::vector<std::string> words(const std::string& line, int count, std::string& rest) {
    // Returns an empty vector when the line is too short, or when no space follows the last word,
    // and leaves rest unchanged then. Only one space is dropped before rest, so a name keeps its
    // own leading and trailing spaces.
    std::vector<std::string> out;
    std::size_t at = 0;
    for (int i = 0; i < count; ++i) {
        at = line.find_first_not_of(' ', at);
        if (at == std::string::npos) return {};
        std::size_t end = line.find(' ', at);
        if (end == std::string::npos) return {};
        out.push_back(line.substr(at, end - at));
        at = end;
    }
    rest = line.substr(at + 1);
    return out;
}

// `hls -alRUN` output: a header line per folder, then one line per entry, such as
// "f  TEXT/ttxt   700   3000 Jan 24  1999 Read Me" or "d   42 items   Jan  1  1996 Stuff".
std::map<std::string, std::vector<Listed>> parseListing(const std::string& text) {
    // Entries are grouped under the latest header line, with ":" as the key before one is seen.
    // The seven words of a file line are the kind, the codes, two sizes and three for the date.
    // Splitting on spaces works only while the sample type and creator codes contain none.
    std::map<std::string, std::vector<Listed>> out;
    std::string folder = ":";
    std::istringstream in(text);
    std::string line, name;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        if (line[0] == 'f') {
            auto w = words(line, 7, name);
            if (w.size() != 7) {
                ADD_FAILURE() << line;
                continue;
            }
            out[folder].push_back({false, w[1], std::stoll(w[2]), std::stoll(w[3]), name});
        } else if (line[0] == 'd') {
            auto w = words(line, 6, name);
            if (w.size() != 6) {
                ADD_FAILURE() << line;
                continue;
            }
            out[folder].push_back({true, "", 0, std::stoll(w[1]), name});
        } else if (line.back() == ':') {
            folder = line;
        } else {
            ADD_FAILURE() << "unexpected line: " << line;
        }
    }
    return out;
}

// A name as hfsutils takes and shows it: its Mac OS Roman bytes.
std::string macRoman(const std::string& name) {
    // The result is not valid UTF-8 for accented names. It is meant for command arguments and for
    // comparing with raw output.
    Bytes bytes = MacRoman::bytes(name);
    return std::string(bytes.begin(), bytes.end());
}

// The listing holds each folder's items (paths and names in Mac OS Roman, as hls -N shows
// them); `folders` gets every folder's path with the files in it.
void expectListing(const std::vector<SampleItem>& items, const std::string& path,
                   std::map<std::string, std::vector<Listed>>& listing,
                   std::map<std::string, std::vector<const MacFile*>>& folders) {
    std::vector<Listed> expected;
    // The recursive calls below add more folders to the map while this reference is in use. That
    // is sound because inserting into a std::map leaves references to its elements valid.
    auto& files = folders[path];
    for (const SampleItem& item : items) {
        if (const auto* folder = std::get_if<SampleFolder>(&item.value)) {
            expected.push_back({true, "", 0, std::int64_t(folder->children.size()),
                                macRoman(folder->name)});
            expectListing(folder->children, path + macRoman(folder->name) + ":", listing,
                          folders);
        } else {
            const MacFile& f = std::get<SampleFile>(item.value).file;
            expected.push_back(
                {false, f.finder.type.description() + "/" + f.finder.creator.description(),
                 std::int64_t(f.resource.size()), std::int64_t(f.data.size()), macRoman(f.name)});
            // Stores a pointer into the caller's items, so they must outlive the folders map.
            files.push_back(&f);
        }
    }
    // Indexing creates an empty entry for a path the listing lacks, so a folder without lines
    // compares as an empty one.
    std::vector<Listed> got = listing[path == ":" ? ":" : path];
    auto byName = [](const Listed& a, const Listed& b) { return a.name < b.name; };
    // Both sides are sorted the same way, so the order of the listing is not tested here.
    // CatalogNameOrder covers it.
    std::sort(expected.begin(), expected.end(), byName);
    std::sort(got.begin(), got.end(), byName);
    EXPECT_EQ(got, expected) << path;
}

// Holds 49 files: 45 letters in Archive and four in the root. It includes empty forks, an empty
// folder, nested folders and a fragmented file. "Scattered" needs eight 512-byte blocks, so five
// of its pieces go to overflow entries; with 1,024-byte blocks it needs four, and one does.
std::vector<SampleItem> mixedTree() {
    std::vector<SampleItem> archive;
    for (int i = 0; i < 45; ++i)
        archive.push_back(SampleItem::file(
            makeFile("Letter " + std::to_string(i) + (i % 3 ? " draft" : ""), std::size_t(i) * 97,
                     i % 4 ? 0 : 300, 100 + i, "TEXT", "MSWD")));
    archive.push_back(SampleItem::folder("Nested", {SampleItem::folder("Deeper", {})}));
    return {
        SampleItem::file(makeFile("Read Me", 3000, 700, 1)),
        SampleItem::file(makeFile("Scattered", 7 * 512 + 33, 1500, 2, "PNTG", "MPNT"), true),
        SampleItem::file(makeFile("no forks", 0, 0, 3, "????", "????")),
        SampleItem::folder("Archive", archive),
        SampleItem::folder("empty folder", {}),
        SampleItem::file(makeFile("UPPER_lower-09", 5, 5, 4, "APPL", "aBcD")),
    };
}

// Names that mix ASCII, accented letters, symbols and both cases, no two the same name.
const std::vector<std::string> mixedNames = {
    "Zeta",      "éclair",    "Éclair 2",  "Åsa",       "åsa bis",  "ñandú",   "Ñu",
    "über",      "Über 2",    "UBER 3",    "résumé",    "Resume",   "#1 ¶",    "©1994",
    "•bullet",   "∂elta",     "Ωmega",     "zz top",    "ZZ Top 2", "a",       "B",
    "~tilde",    "_under",    "Ärger",     "apple",     "Apple pie", "ÆON",    "æther",
    "øre",       "straße",    "Ÿ",         "Ç",         "çà",       "Ê",       "ê",
    "Á",         "á",         "x ",        "x-1",       "x–2",      "“quoted”", "it’s",
};

// An 800K floppy whose names and folder names mix cases, accents and symbols.
std::vector<SampleItem> accentedFloppy() {
    std::vector<SampleItem> root, inFolder, deeper;
    for (std::size_t i = 0; i < mixedNames.size(); ++i) {
        // Dealing the names out in turn puts pairs that differ only in case, such as "Ê" and "ê",
        // in different folders. hfsutils ignores case when looking up a path, so in one folder
        // they could not be told apart.
        MacFile f = makeFile(mixedNames[i], i * 37 % 900, i % 3 ? 0 : 200, 300 + std::uint32_t(i));
        (i % 3 == 0 ? root : i % 3 == 1 ? inFolder : deeper).push_back(SampleItem::file(f));
    }
    inFolder.push_back(SampleItem::folder("ñ sub", deeper));
    root.push_back(SampleItem::folder("Folder é", inFolder));
    root.push_back(SampleItem::folder("Folder", {}));
    root.push_back(SampleItem::folder("Zulu", {}));
    return root;
}

// 1,050 files in five folders: the catalog needs index nodes.
std::vector<SampleItem> thousandFiles() {
    const std::vector<std::string> folders = {"Alpha", "Épée", "ñandú", "Zulu", "über"};
    std::vector<SampleItem> root;
    std::uint32_t seed = 1000;
    for (const std::string& folder : folders) {
        std::vector<SampleItem> files;
        // The seed runs on across the folders, from 1000 to 2049, so the number added to each name
        // keeps the names distinct although the words repeat.
        for (int i = 0; i < 210; ++i, ++seed) {
            const std::string& word = mixedNames[seed % mixedNames.size()];
            files.push_back(SampleItem::file(makeFile(word + " " + std::to_string(seed),
                                                      seed % 600, seed % 5 ? 0 : 150, seed)));
        }
        root.push_back(SampleItem::folder(folder, files));
    }
    return root;
}

} // namespace

// hfsutils reads the builder's volumes: it lists the same tree, sizes and codes, and finds
// every file by its name (a search of the catalog's index) with the same forks.
TEST(HFSBuilder, ReadByHfsutils) {
    struct Case {
        const char* what;
        std::vector<SampleItem> items;
        std::int64_t size;
        std::size_t files;
        int depth; // of the catalog tree
    };
    const Case cases[] = {
        {"floppy with 512-byte blocks", mixedTree(), 1440 * 1024, 49, 3},
        {"smallest size with 1,024-byte blocks", mixedTree(), 65000 * 512, 49, 3},
        {"800K floppy of mixed names", accentedFloppy(), 819200, mixedNames.size(), 3},
        {"1,050 files", thousandFiles(), 4096 * 1024, 1050, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tt::TempDir home;
        Bytes image = HFSBuilder::build("Builder Disk", c.items, c.size);
        Image img(image);
        EXPECT_EQ(img.r.u16(img.catalog() + 14), c.depth);
        tt::writeFile(home / "disk.hfs", image);
        hfs(home, {"hmount", "disk.hfs"});
        std::string volume = hfs(home, {"hvol"}).outText();
        EXPECT_NE(volume.find("Volume name is \"Builder Disk\""), std::string::npos) << volume;

        auto listing = parseListing(hfs(home, {"hls", "-alRUN"}).outText());
        std::map<std::string, std::vector<const MacFile*>> folders;
        expectListing(c.items, ":", listing, folders);
        std::size_t count = 0;
        for (const auto& [path, files] : folders) {
            if (files.empty()) continue;
            SCOPED_TRACE(path);
            // Counting before naming the directory gives each one its own name, since every folder
            // that gets this far adds at least one file.
            count += files.size();
            // One hcopy for the folder's files, each named by its path.
            std::filesystem::path out = home / ("out" + std::to_string(count));
            std::filesystem::create_directory(out);
            // MacBinary output carries both forks, the codes and the dates in one host file. The
            // decoded name is used as the key below, so it does not matter how hcopy spells the
            // host file's name.
            std::vector<std::string> argv{"hcopy", "-m"};
            for (const MacFile* file : files)
                argv.push_back(path + macRoman(file->name));
            argv.push_back(out.string() + "/");
            hfs(home, argv);
            std::map<std::string, MacFile> copied;
            for (const auto& entry : std::filesystem::directory_iterator(out)) {
                auto decoded = MacBinary::decode(tt::readFile(entry.path()));
                ASSERT_TRUE(decoded) << entry.path();
                copied[decoded->name] = *decoded;
            }
            ASSERT_EQ(copied.size(), files.size());
            for (const MacFile* file : files) {
                SCOPED_TRACE(file->name);
                ASSERT_TRUE(copied.count(file->name));
                const MacFile& back = copied[file->name];
                EXPECT_EQ(back.data, file->data);
                EXPECT_EQ(back.resource, file->resource);
                EXPECT_EQ(back.finder.type, file->finder.type);
                EXPECT_EQ(back.finder.creator, file->finder.creator);
                EXPECT_EQ(back.created, file->created);
                EXPECT_EQ(back.modified, file->modified);
            }
        }
        // Guards against the loops passing because they visited too few files.
        EXPECT_EQ(count, c.files);
        hfs(home, {"humount"});
    }
}

// hfsutils writes into a builder volume and still finds everything: its B-tree search and
// insertion agree with the builder's record order and node layout.
TEST(HFSBuilder, WritableByHfsutils) {
    // The new folder goes into leaves the builder has packed full. The old file is read after the
    // insertions, to show that the changed tree can still be searched.
    tt::TempDir home;
    tt::writeFile(home / "disk.hfs", HFSBuilder::build("Writable", mixedTree(), 1440 * 1024));
    tt::writeFile(home / "new.txt", std::string("added by hfsutils\n"));
    hfs(home, {"hmount", "disk.hfs"});
    hfs(home, {"hmkdir", ":Archive:Added"});
    hfs(home, {"hcopy", "-r", "new.txt", ":Archive:Added:New"});
    hfs(home, {"hcopy", "-r", ":Archive:Added:New", "back.txt"});
    EXPECT_EQ(tt::readFile(home / "back.txt"), tt::readFile(home / "new.txt"));
    hfs(home, {"hcopy", "-r", ":Archive:Letter 44 draft", "letter.bin"});
    // Letter 44 has 44 * 97 = 4268 data bytes. A raw copy contains the data fork alone, so its
    // 300-byte resource fork does not count.
    EXPECT_EQ(tt::readFile(home / "letter.bin").size(), 44u * 97);
    hfs(home, {"humount"});
}

namespace {

// The node must be a folder with its children set, as the pointer is followed without a test. The
// result points into the volume's tree and is null if no child has exactly this name.
const DiskNode* childNamed(const DiskNode& folder, const std::string& name) {
    for (const DiskNode& n : *folder.children)
        if (n.name == name) return &n;
    return nullptr;
}

// Every item of the input is in the volume's tree with its sizes, codes, dates and forks.
void expectTree(const Volume& volume, const DiskNode& folder, const std::vector<SampleItem>& items,
                std::optional<Date> volumeDate) {
    // A failed assertion leaves this call only; the calling level goes on with its next item. The
    // size check catches extra children, which the loop over the input would not notice.
    ASSERT_TRUE(folder.children);
    EXPECT_EQ(folder.children->size(), items.size()) << folder.name;
    for (const SampleItem& item : items) {
        if (const auto* sub = std::get_if<SampleFolder>(&item.value)) {
            const DiskNode* node = childNamed(folder, sub->name);
            ASSERT_TRUE(node && node->isFolder) << sub->name;
            // A folder without its own date is expected to show the volume's, as the builder
            // writes it. Files are compared with their own dates below.
            EXPECT_EQ(node->created, sub->created ? sub->created : volumeDate);
            expectTree(volume, *node, sub->children, volumeDate);
            continue;
        }
        const MacFile& file = std::get<SampleFile>(item.value).file;
        const DiskNode* node = childNamed(folder, file.name);
        ASSERT_TRUE(node && !node->isFolder) << file.name;
        EXPECT_EQ(node->dataSize, std::int64_t(file.data.size()));
        EXPECT_EQ(node->resourceSize, std::int64_t(file.resource.size()));
        MacFile read = volume.file(*node);
        EXPECT_EQ(read.data, file.data) << file.name;
        EXPECT_EQ(read.resource, file.resource) << file.name;
        EXPECT_EQ(read.type(), file.type());
        EXPECT_EQ(read.creator(), file.creator());
        EXPECT_EQ(read.created, file.created);
        EXPECT_EQ(read.modified, file.modified);
    }
}

} // namespace

TEST(HFSBuilder, ReadByHFSVolume) {
    std::vector<SampleItem> items = mixedTree();
    Bytes bytes = HFSBuilder::build("Builder Disk", items, 1440 * 1024);
    Image img(bytes);
    auto volume = HFSVolume::open(std::make_shared<DataSource>(bytes));
    EXPECT_EQ(volume->name(), "Builder Disk");
    // Multiplying by 512 is right only because a 1,440K image has 512-byte blocks.
    EXPECT_EQ(volume->capacity(), std::int64_t(img.mdb16(18)) * 512);
    EXPECT_EQ(volume->free(), std::int64_t(img.mdb16(34)) * 512);
    EXPECT_EQ(volume->created(), MacDate::date(date1996));
    expectTree(*volume, volume->root(), items, MacDate::date(date1996));
}

// Seven one-block pieces: three in the catalog record, four in two overflow records.
TEST(HFSBuilder, FragmentedFileNeedsItsOverflowRecords) {
    MacFile scattered = makeFile("Scattered", 6 * 512 + 200, 1300, 5, "PNTG", "MPNT");
    MacFile whole = makeFile("Whole", 2000, 0, 6);
    Bytes bytes = HFSBuilder::build(
        "Pieces", {SampleItem::file(whole), SampleItem::file(scattered, true)}, 819200);
    {
        auto volume = HFSVolume::open(std::make_shared<DataSource>(bytes));
        const DiskNode* node = childNamed(volume->root(), "Scattered");
        ASSERT_TRUE(node);
        EXPECT_EQ(std::get<HFSLocation>(node->location).data.size(), 7u);
        EXPECT_EQ(volume->read(*node, Fork::data), scattered.data);
        EXPECT_EQ(volume->read(*node, Fork::resource), scattered.resource);
    }
    // Without its overflow records the file keeps its full size but its data cannot be read.
    Image img(bytes);
    std::int64_t leaf = img.node(img.extents(), 1);
    ASSERT_EQ(img.recordCount(leaf), 2);
    // Sets the low byte of the leaf's 16-bit record count to zero, turning 2 into 0. The records
    // stay in the node but are no longer counted.
    bytes[leaf + 11] = 0;
    auto volume = HFSVolume::open(std::make_shared<DataSource>(bytes));
    const DiskNode* node = childNamed(volume->root(), "Scattered");
    ASSERT_TRUE(node);
    EXPECT_EQ(node->dataSize, 6 * 512 + 200);
    // The three extents left in the catalog record cover 1,536 of the 3,272 bytes, so the read
    // must fail instead of returning a short fork.
    EXPECT_EQ(std::get<HFSLocation>(node->location).data.size(), 3u);
    try {
        volume->read(*node, Fork::data);
        ADD_FAILURE() << "read a fork its extents do not cover";
    } catch (const DiskError& e) {
        EXPECT_EQ(e, DiskError::truncated("file"));
    }
    // The resource fork and the other file are contiguous and described by their catalog records
    // alone, so losing the overflow entries must not affect them.
    EXPECT_EQ(volume->read(*node, Fork::resource), scattered.resource);
    EXPECT_EQ(volume->read(*childNamed(volume->root(), "Whole"), Fork::data), whole.data);
}
