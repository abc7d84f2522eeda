/*
 * Builds MFS floppy images with MFSBuilder::build and checks the bytes at fixed offsets: the
 * header at 1024, the packed 12-bit block map at 1088, the directory at 2048 and the allocation
 * blocks from 8192. makeFile gives each file contents and dates that follow from its seed.
 * blockOffset, mapEntry and chain turn the block numbers found in the directory back into image
 * positions, so that fork contents can be compared with what went in. The tests share no state and
 * can run in any order.
 */
#include "bytes/ByteReader.h"
#include "bytes/DiskError.h"
#include "samples/MFSBuilder.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tamsel;
namespace tt = tamsel::testing;

namespace {

// Midnight on 1 January 1985 in seconds since 1904, or 0x985CFB00: the stamp a volume gets when
// build is given no date.
constexpr std::uint32_t date1985 = 2556230400u;

// The resource seed is 500 higher so that forks of equal length still differ and a mix-up would
// show.
MacFile makeFile(std::string name, std::size_t data, std::size_t resource, std::uint32_t seed) {
    MacFile f;
    f.name = std::move(name);
    f.data = tt::randomBytes(data, seed);
    f.resource = tt::randomBytes(resource, seed + 500);
    f.finder = FinderInfo::make(FourCC("TEXT"), FourCC("MACA"));
    f.created = MacDate::date(2600000000u + seed);
    f.modified = MacDate::date(2700000000u + seed);
    return f;
}

// Block numbers begin at 2: block 2 is at 8192, block 4 at 10240.
std::int64_t blockOffset(std::int64_t block) {
    return 8192 + (block - 2) * 1024;
}

// Map entry of block b, read the straightforward way: bit 12 × (b − 2) of the map.
std::uint16_t mapEntry(const ByteReader& r, std::int64_t block) {
    std::int64_t bit = 12 * (block - 2);
    // Three bytes cover an entry whichever nibble it starts on. The 391 entries take 587 bytes, so
    // for block 392, at byte 585, the third byte lies outside the map and counts as 0.
    std::uint32_t three = std::uint32_t(r.u8(1088 + bit / 8)) << 16 |
                          std::uint32_t(r.u8(1088 + bit / 8 + 1)) << 8 |
                          (bit / 8 + 2 < 587 ? r.u8(1088 + bit / 8 + 2) : 0);
    // The shift is 12 for even blocks and 8 for odd ones. With the bytes 00 40 01 00, block 2
    // gives 0x004 and block 3, read from 40 01 00, gives 0x001.
    return std::uint16_t(three >> (12 - bit % 8) & 0xFFF);
}

// Values below 2 stop the walk: 1 ends a chain, and a start of 0 is an empty fork. The cap of 400
// is above the 391 blocks there are, so it cuts off only a map that loops.
std::vector<std::int64_t> chain(const ByteReader& r, std::int64_t first) {
    std::vector<std::int64_t> blocks;
    for (std::int64_t b = first; b >= 2 && blocks.size() < 400; b = mapEntry(r, b))
        blocks.push_back(b);
    return blocks;
}

} // namespace

TEST(MFSBuilder, EmptyFloppy) {
    ByteReader r(MFSBuilder::build("Blank", {}));
    ASSERT_EQ(r.count(), 409600);
    EXPECT_EQ(r.slice(0, 1024), Bytes(1024, 0));
    // After the signature and two dates come 0 files, a directory of 12 sectors from sector 4, 391
    // blocks (0x0187) of 1024 bytes with the first at sector 16, next file number 1 and 391 free
    // blocks.
    EXPECT_EQ(r.slice(1024, 36),
              (Bytes{0xD2, 0xD7, 0x98, 0x5C, 0xFB, 0x00, 0x98, 0x5C, 0xFB, 0x00, 0,    0,
                     0,    0,    0,    4,    0,    12,   0x01, 0x87, 0,    0,    4,    0,
                     0,    0,    0x20, 0,    0,    16,   0,    0,    0,    1,    0x01, 0x87}));
    EXPECT_EQ(r.u32(1024 + 2), date1985);
    EXPECT_EQ(r.pascal(1024 + 36, 27), "Blank");
    EXPECT_EQ(r.slice(1024 + 42, 22), Bytes(22, 0));
    EXPECT_EQ(r.slice(1088, 2048 - 1088), Bytes(2048 - 1088, 0));
    EXPECT_EQ(r.slice(2048, 6144), Bytes(6144, 0));
    // The blocks end at 8192 + 391 × 1024 = 408576, so the last two sectors belong to none.
    EXPECT_EQ(r.slice(408576, 1024), Bytes(1024, 0));
}

TEST(MFSBuilder, InterleavedForks) {
    MacFile f = makeFile("Both", 2000, 100, 1);
    ByteReader r(MFSBuilder::build("Disk", {f}));
    // Entries 0x004, 0x001, 0x001: data goes from block 2 to 4, and block 3 alone holds the
    // resource fork.
    EXPECT_EQ(r.slice(1088, 6), (Bytes{0x00, 0x40, 0x01, 0x00, 0x10, 0x00}));
    EXPECT_EQ(r.u16(1024 + 34), 388);
    EXPECT_EQ(r.u16(1024 + 12), 1);
    EXPECT_EQ(r.u32(1024 + 30), 2u);
    std::int64_t e = 2048;
    EXPECT_EQ(r.slice(e, 2), (Bytes{0x80, 0}));
    EXPECT_EQ(r.u32(e + 18), 1u);
    EXPECT_EQ(r.u16(e + 22), 2);
    EXPECT_EQ(r.u32(e + 24), 2000u);
    EXPECT_EQ(r.u32(e + 28), 2048u);
    EXPECT_EQ(r.u16(e + 32), 3);
    EXPECT_EQ(r.u32(e + 34), 100u);
    EXPECT_EQ(r.u32(e + 38), 1024u);
    EXPECT_EQ(r.slice(blockOffset(2), 1024), Bytes(f.data.begin(), f.data.begin() + 1024));
    EXPECT_EQ(r.slice(blockOffset(4), 976), Bytes(f.data.begin() + 1024, f.data.end()));
    EXPECT_EQ(r.slice(blockOffset(3), 100), f.resource);
    EXPECT_EQ(r.slice(blockOffset(3) + 100, 924), Bytes(924, 0));
}

TEST(MFSBuilder, BlockAlternation) {
    // The forks take blocks in turn, data first, until one is complete; the other then goes on
    // alone. So 3000 data bytes and 1024 resource bytes give 3, 5, 6 and 4.
    struct Case {
        std::size_t data, resource;
        std::vector<std::int64_t> dataBlocks, resourceBlocks;
    };
    // A first file of one data block takes block 2, so each case starts at block 3.
    const Case cases[] = {
        {3000, 1024, {3, 5, 6}, {4}}, {1, 3000, {3}, {4, 5, 6}},    {0, 2500, {}, {3, 4, 5}},
        {2049, 0, {3, 4, 5}, {}},     {2048, 2048, {3, 5}, {4, 6}}, {0, 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data * 10000 + c.resource);
        MacFile second = makeFile("Second", c.data, c.resource, 2);
        ByteReader r(MFSBuilder::build("Disk", {makeFile("First", 10, 0, 1), second}));
        std::int64_t e = 2048 + 56; // after "First": 51 + 5 bytes
        EXPECT_EQ(r.u32(e + 18), 2u);
        EXPECT_EQ(r.u16(e + 22), c.dataBlocks.empty() ? 0 : c.dataBlocks[0]);
        EXPECT_EQ(r.u16(e + 32), c.resourceBlocks.empty() ? 0 : c.resourceBlocks[0]);
        EXPECT_EQ(r.u32(e + 24), c.data);
        EXPECT_EQ(r.u32(e + 28), c.dataBlocks.size() * 1024);
        EXPECT_EQ(r.u32(e + 34), c.resource);
        EXPECT_EQ(r.u32(e + 38), c.resourceBlocks.size() * 1024);
        EXPECT_EQ(chain(r, r.u16(e + 22)), c.dataBlocks);
        EXPECT_EQ(chain(r, r.u16(e + 32)), c.resourceBlocks);
        EXPECT_EQ(r.u16(1024 + 34), 390 - c.dataBlocks.size() - c.resourceBlocks.size());
        for (std::size_t i = 0; i < c.dataBlocks.size(); ++i) {
            std::size_t n = std::min<std::size_t>(1024, c.data - i * 1024);
            EXPECT_EQ(r.slice(blockOffset(c.dataBlocks[i]), std::int64_t(n)),
                      Bytes(second.data.begin() + i * 1024, second.data.begin() + i * 1024 + n));
        }
    }
}

TEST(MFSBuilder, DatesAndFinderInfo) {
    MacFile undated = makeFile("Undated", 5, 0, 1);
    undated.created.reset();
    undated.modified.reset();
    // Flags 0x2101 must come out as 0x2000, and the position and folder number as zeros, hence the
    // nonzero values here.
    undated.finder = FinderInfo::make(FourCC("APPL"), FourCC("WILD"), 0x2101, 5, 6, -3);
    MacFile dated = makeFile("Dated", 5, 0, 2);
    Date volume = *MacDate::date(2800000000u);
    ByteReader r(MFSBuilder::build("Disk", {undated, dated}, volume));
    EXPECT_EQ(r.u32(1024 + 2), 2800000000u);
    EXPECT_EQ(r.u32(1024 + 6), 2800000000u);
    std::int64_t e = 2048;
    EXPECT_EQ(r.slice(e + 2, 16),
              (Bytes{'A', 'P', 'P', 'L', 'W', 'I', 'L', 'D', 0x20, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(r.u32(e + 42), 2800000000u);
    EXPECT_EQ(r.u32(e + 46), 2800000000u);
    e += 51 + 7 + 0; // "Undated": 58 bytes, even
    EXPECT_EQ(r.u32(e + 18), 2u);
    EXPECT_EQ(r.u32(e + 42), 2600000002u);
    EXPECT_EQ(r.u32(e + 46), 2700000002u);
}

TEST(MFSBuilder, DirectoryEntriesStayInTheirSector) {
    // Names of 49 bytes make entries of exactly 100 bytes.
    auto named = [](int length, char c, std::uint32_t seed) {
        return makeFile(std::string(std::size_t(length), c), 0, 0, seed);
    };
    // An entry takes 51 bytes plus its name, rounded up to an even size, and may not cross a
    // 512-byte sector. The starts count from the directory's first byte.
    struct Case {
        std::vector<int> nameLengths;
        std::vector<std::int64_t> starts;
        std::int64_t zeroAt; // where an entry would have gone before moving on, or -1
    };
    const Case cases[] = {
        // Five entries end at 500: a sixth of 100 bytes would straddle 512 and moves.
        {{49, 49, 49, 49, 49, 49}, {0, 100, 200, 300, 400, 512}, 500},
        // 400 + 112 ends exactly at 512 and stays; the next starts the second sector.
        {{49, 49, 49, 49, 61, 49}, {0, 100, 200, 300, 400, 512}, -1},
        // 400 + 113 (padded to 114) would end at 514.
        {{49, 49, 49, 49, 62, 1}, {0, 100, 200, 300, 512, 626}, 400},
        // An odd total gets one pad byte; a name over 63 bytes is cut to 63.
        {{2, 80, 1}, {0, 54, 168}, -1},
    };
    for (const Case& c : cases) {
        std::vector<MacFile> files;
        for (std::size_t i = 0; i < c.nameLengths.size(); ++i)
            files.push_back(named(c.nameLengths[i], char('a' + i), std::uint32_t(i)));
        ByteReader r(MFSBuilder::build("Disk", files));
        for (std::size_t i = 0; i < c.starts.size(); ++i) {
            SCOPED_TRACE(i);
            std::int64_t e = 2048 + c.starts[i];
            EXPECT_EQ(r.u8(e), 0x80);
            EXPECT_EQ(r.u32(e + 18), i + 1);
            std::size_t kept = std::min(63, c.nameLengths[i]);
            EXPECT_EQ(r.u8(e + 50), kept);
            EXPECT_EQ(r.pascal(e + 50, 63), std::string(kept, char('a' + i)));
        }
        // Where a moved entry would have started, the first sector stays zero.
        if (c.zeroAt >= 0) {
            EXPECT_EQ(r.slice(2048 + c.zeroAt, 512 - c.zeroAt), Bytes(512 - c.zeroAt, 0));
        }
    }
}

TEST(MFSBuilder, RefusesWhatDoesNotFit) {
    EXPECT_THROW(MFSBuilder::build("Big", {makeFile("Big", 391 * 1024 + 1, 0, 1)}), DiskError);
    // 390 data blocks and one resource block fill all 391 exactly.
    EXPECT_NO_THROW(MFSBuilder::build("Full", {makeFile("Full", 390 * 1024, 1, 1)}));
    std::vector<MacFile> many;
    // Empty forks use no blocks, so only the directory can run out: eight entries of 58 or 60
    // bytes fit a sector, 96 fit its 12 sectors.
    for (int i = 0; i < 200; ++i)
        many.push_back(makeFile("File " + std::to_string(i), 0, 0, std::uint32_t(i)));
    EXPECT_THROW(MFSBuilder::build("Many", many), DiskError);
}
