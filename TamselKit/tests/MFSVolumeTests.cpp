/*
 * Opens MFS images through MFSVolume and checks the listing, the fork contents and the errors for
 * damaged input. Most images come from MFSBuilder and are then patched in place with put16, put32
 * and setMap, at offsets from the header at 1024, the map at 1088 or the directory at 2048; one
 * volume is written by hand so that the reader is not tested against the builder's layout alone.
 * Files are looked up by id, "m" plus the file number, which the builder hands out from 1 in the
 * order given. Damage to the header or directory shows when the volume is opened, damage to a
 * block chain only when its fork is asked for.
 */
#include "bytes/ByteWriter.h"
#include "bytes/DiskError.h"
#include "bytes/RunSource.h"
#include "samples/HFSBuilder.h"
#include "samples/MFSBuilder.h"
#include "support/CountingSource.h"
#include "support/TestSupport.h"
#include "volumes/MFSVolume.h"
#include "volumes/NameOrder.h"
#include "wrappers/ForkWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

using namespace tamsel;
namespace tt = tamsel::testing;

namespace {

// Sector 4, where the builder puts the directory. Within an entry the tests patch the folder
// number at 16, the file number at 18, the data fork's first block at 22 and its length at 24, and
// the name's length byte at 50.
constexpr std::int64_t directory = 2048;

// Counts the calls to read, which lets a test prove that an operation left the image alone. The
// similar class in the testing namespace, used for large forks, records the largest read instead.
class CountingSource final : public ByteSource {
  public:
    explicit CountingSource(Bytes bytes) : inner_(std::move(bytes)) {}
    std::int64_t size() const override { return inner_.size(); }
    Bytes read(std::int64_t offset, std::int64_t count) const override {
        ++reads;
        return inner_.read(offset, count);
    }
    // Mutable because read is const in the ByteSource interface.
    mutable std::atomic<int> reads{0};

  private:
    DataSource inner_;
};

std::shared_ptr<const MFSVolume> open(Bytes bytes) {
    return MFSVolume::open(std::make_shared<DataSource>(std::move(bytes)));
}

// Multi-byte fields on the volume are big-endian, so the high byte goes first.
void put16(Bytes& b, std::int64_t at, std::uint16_t v) {
    b[at] = std::uint8_t(v >> 8);
    b[at + 1] = std::uint8_t(v);
}

void put32(Bytes& b, std::int64_t at, std::uint32_t v) {
    put16(b, at, std::uint16_t(v >> 16));
    put16(b, at + 2, std::uint16_t(v));
}

// Sets the 12-bit map entry of `block`, bit 12 × (block − 2) from byte 1088.
void setMap(Bytes& b, std::int64_t block, std::uint16_t value) {
    // Two entries share three bytes. An even block owns a whole byte and the high nibble of the
    // next; an odd block owns a low nibble and the whole byte after it. Block 5 starts at bit 36,
    // so its entry is the low nibble of byte 1092 and all of byte 1093.
    std::int64_t bit = 12 * (block - 2);
    std::int64_t at = 1088 + bit / 8;
    if (bit % 8 == 0) {
        // The shared byte keeps its other nibble, which belongs to the neighbouring block. The
        // value has to fit in 12 bits.
        b[at] = std::uint8_t(value >> 4);
        b[at + 1] = std::uint8_t((b[at + 1] & 0x0F) | (value & 0x0F) << 4);
    } else {
        // A value above 0xFFF would spill into the high nibble here and change the entry of the
        // block before.
        b[at] = std::uint8_t((b[at] & 0xF0) | value >> 8);
        b[at + 1] = std::uint8_t(value);
    }
}

// The seed sets contents and dates but not the file number, which depends on the position in the
// list passed to build.
MacFile makeFile(std::string name, std::size_t data, std::size_t resource, std::uint32_t seed) {
    MacFile f;
    f.name = std::move(name);
    f.data = tt::randomBytes(data, seed);
    f.resource = tt::randomBytes(resource, seed + 700);
    f.finder = FinderInfo::make(FourCC("TEXT"), FourCC("MACA"));
    f.created = MacDate::date(2600000000u + seed);
    f.modified = MacDate::date(2700000000u + seed);
    return f;
}

std::vector<std::string> names(const DiskNode& root) {
    std::vector<std::string> out;
    for (const DiskNode& n : *root.children)
        out.push_back(n.name);
    return out;
}

// Throws when the id is missing, so the test ends there instead of following a null pointer. The
// reference points into the volume's own tree, so the volume must outlive it.
const DiskNode& child(const MFSVolume& v, const std::string& id) {
    const DiskNode* n = v.root().find(id);
    if (!n) throw std::runtime_error("no node " + id);
    return *n;
}

// Both the kind and the text have to match. An exception of another type is not caught here and
// fails the test through GoogleTest. A missing error is recorded without stopping the test.
void expectError(const std::function<void()>& f, DiskError::Kind kind, const std::string& text) {
    try {
        f();
        ADD_FAILURE() << "no error, expected " << text;
    } catch (const DiskError& e) {
        EXPECT_EQ(e, DiskError(kind, text)) << e.what();
    }
}

// Listings are sorted by name and the order can depend on the locale, so it is fixed for the
// length of each test. Tests that compare the order of names need this fixture.
class MFSVolumeTest : public ::testing::Test {
  protected:
    void SetUp() override { NameOrder::setLocaleForTesting("en_US"); }
    void TearDown() override { NameOrder::setLocaleForTesting(""); }
};

} // namespace

TEST_F(MFSVolumeTest, ReadsTheBuildersFloppy) {
    MacFile readMe = makeFile("Read Me", 2000, 100, 1);
    MacFile invisible = makeFile("Zebra", 0, 3000, 2);
    // Bits 0 and 8 are set along with the invisible bit 0x4000 to show that only the latter
    // survives the builder.
    invisible.finder = FinderInfo::make(FourCC("APPL"), FourCC("ZEBR"), 0x4101);
    MacFile ten = makeFile("apple 10", 1024, 0, 3);
    MacFile two = makeFile("apple 2", 1, 1, 4);
    MacFile empty = makeFile("Empty", 0, 0, 5);
    empty.created.reset();
    empty.modified.reset();
    MacFile accented = makeFile("Café", 4096, 2049, 6);
    std::vector<MacFile> files = {readMe, invisible, ten, two, empty, accented};
    Date volumeDate = *MacDate::date(2650000000u);
    auto v = open(MFSBuilder::build("Floppy", files, volumeDate));

    EXPECT_EQ(v->name(), "Floppy");
    EXPECT_EQ(v->format(), VolumeFormat::mfs);
    EXPECT_EQ(v->capacity(), 391 * 1024);
    // 3 + 3 + 1 + 2 + 0 + 7 blocks used.
    EXPECT_EQ(v->free(), (391 - 16) * 1024);
    EXPECT_EQ(v->created(), volumeDate);
    EXPECT_EQ(v->modified(), volumeDate);
    const DiskNode& root = v->root();
    EXPECT_EQ(root.id, "root");
    EXPECT_EQ(root.name, "Floppy");
    EXPECT_TRUE(root.isFolder);
    EXPECT_FALSE(root.finder);
    EXPECT_EQ(root.created, volumeDate);
    // Sorted for display, not in directory order: case is ignored and digits compare as numbers,
    // so "apple 2" comes before "apple 10".
    EXPECT_EQ(names(root), (std::vector<std::string>{"apple 2", "apple 10", "Café", "Empty",
                                                     "Read Me", "Zebra"}));
    EXPECT_TRUE(v->read(root, Fork::data).empty());

    // Finder flags come back as written (bits 0 and 8 cleared); an undated file carries the
    // volume's date.
    invisible.finder.flags = 0x4000;
    empty.created = empty.modified = volumeDate;
    std::vector<MacFile> expected = {readMe, invisible, ten, two, empty, accented};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Ids follow the order of the files vector, not the sorted listing: "Read Me" is m1 though
        // it is listed fifth.
        const DiskNode& node = child(*v, "m" + std::to_string(i + 1));
        SCOPED_TRACE(node.name);
        EXPECT_FALSE(node.isFolder);
        EXPECT_FALSE(node.children);
        EXPECT_EQ(node.dataSize, std::int64_t(expected[i].data.size()));
        EXPECT_EQ(node.resourceSize, std::int64_t(expected[i].resource.size()));
        EXPECT_EQ(v->file(node), expected[i]);
    }
    EXPECT_TRUE(child(*v, "m2").finder->isInvisible());
}

// A volume laid out by hand with other numbers than the builder's: 512-byte blocks, a
// one-sector directory and a data fork whose chain runs backwards.
TEST_F(MFSVolumeTest, ReadsAHandMadeVolume) {
    // The header begins at byte 1024, behind two boot sectors. Its fields and the 28-byte name
    // field end at 1088, where the map has to start, so a field added or resized here would shift
    // the map.
    ByteWriter w(1024);
    w.u16(0xD2D7);
    w.u32(2500000000u); // created
    w.u32(2500000100u); // modified
    w.u16(0);
    w.u16(1);   // files
    w.u16(4);   // directory sector
    w.u16(1);   // directory sectors
    w.u16(4);   // blocks 2 to 5
    w.u32(512); // block size
    w.u32(2048);
    w.u16(5); // first block at sector 5
    w.u32(2);
    w.u16(1); // free blocks
    w.pascal("Hand", 28);
    // Map: 2 → 1, 3 → 1, 4 → 2, 5 free.
    w.append(Bytes{0x00, 0x10, 0x01, 0x00, 0x20, 0x00});
    w.pad(2048);
    // In-use flag and version, type, creator, Finder flags 0x0100, vertical 9, horizontal 11 and
    // folder 0xFFFE, which reads as −2.
    Bytes entry = {0x80, 0,    'S',  'T', 'U', 'F', 'M', 'E',  'E',
                   'P',  0x01, 0x00, 0,   9,   0,   11,  0xFF, 0xFE};
    w.append(entry);
    w.u32(42);    // file number
    // The 700 bytes begin with 512 in block 4; the map then leads to block 2 for the other 188. A
    // reader that took blocks in rising order would return the pieces swapped.
    w.u16(4);     // data starts at block 4
    w.u32(700);   // data length
    w.u32(1024);  // physical
    w.u16(3);     // resource block
    w.u32(10);    // resource length
    w.u32(512);   // physical
    w.u32(0);     // no creation date
    w.u32(12345); // modified
    w.u8(4);
    // 0x8A is "ä" in Mac Roman; the node's name must come out as UTF-8.
    w.append(Bytes{'N', 0x8A, 'h', 'e'});
    w.pad(2560);
    Bytes data = tt::randomBytes(700, 9), resource = tt::randomBytes(10, 10);
    // Blocks lie in the image by number, so the second piece is written first. Each is filled up
    // to 512 bytes so that the next starts on its boundary: block 3 at 3072, block 4 at 3584.
    w.append(ByteSpan(data).subspan(512)); // block 2: the second piece
    w.zeros(2560 + 512 - w.count());
    w.append(resource); // block 3
    w.zeros(2560 + 1024 - w.count());
    w.append(ByteSpan(data).first(512)); // block 4: the first piece
    w.zeros(2560 + 2048 - w.count());

    auto v = open(std::move(w).take());
    EXPECT_EQ(v->name(), "Hand");
    EXPECT_EQ(v->capacity(), 2048);
    EXPECT_EQ(v->free(), 512);
    EXPECT_EQ(v->created(), MacDate::date(2500000000u));
    EXPECT_EQ(v->modified(), MacDate::date(2500000100u));
    ASSERT_EQ(v->root().children->size(), 1u);
    const DiskNode& node = v->root().children->front();
    EXPECT_EQ(node.id, "m42");
    EXPECT_EQ(node.name, "Nähe");
    EXPECT_EQ(node.finder->type, FourCC("STUF"));
    EXPECT_EQ(node.finder->creator, FourCC("MEEP"));
    // Bit 8 is still set: the reader passes the flags through, and it is the builder that clears
    // them.
    EXPECT_EQ(node.finder->flags, 0x0100);
    EXPECT_EQ(node.finder->vertical, 9);
    EXPECT_EQ(node.finder->horizontal, 11);
    EXPECT_EQ(node.finder->folder, -2);
    // A stored date of 0 means no date, not the first second of 1904.
    EXPECT_FALSE(node.created);
    EXPECT_EQ(node.modified, MacDate::date(12345));
    const auto& location = std::get<MFSLocation>(node.location);
    EXPECT_EQ(location.dataStart, 4);
    EXPECT_EQ(location.resourceStart, 3);
    EXPECT_EQ(v->read(node, Fork::data), data);
    EXPECT_EQ(v->read(node, Fork::resource), resource);
}

TEST_F(MFSVolumeTest, Detect) {
    Bytes mfs = MFSBuilder::build("M", {});
    EXPECT_TRUE(MFSVolume::detect(DataSource(mfs)));
    // Detection needs no more than the two signature bytes at 1024, so 1026 bytes are enough and
    // 1025 are not.
    EXPECT_TRUE(MFSVolume::detect(DataSource(Bytes(mfs.begin(), mfs.begin() + 1026))));
    EXPECT_FALSE(MFSVolume::detect(DataSource(Bytes(mfs.begin(), mfs.begin() + 1025))));
    EXPECT_FALSE(MFSVolume::detect(DataSource(Bytes{})));
    EXPECT_FALSE(MFSVolume::detect(DataSource(HFSBuilder::build("H", {}, 819200))));
    EXPECT_FALSE(MFSVolume::detect(DataSource(Bytes(409600, 0))));
}

TEST_F(MFSVolumeTest, DamagedHeaders) {
    // Each damage is applied to a fresh copy. Values that no volume can have are reported as a
    // corrupt header: a block count outside 1 to 4095, or a block size that is zero or no multiple
    // of 512, so 1536 passes. Structures that run off the end are reported as a truncated image:
    // sector 800 is byte 409600, exactly where the floppy ends. The 4095-block case opens although
    // the image holds far fewer blocks, since its map of 6143 bytes still fits.
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        std::optional<DiskError> error; // none: opens
    };
    const DiskError header = DiskError::corrupt("MFS volume header");
    const DiskError image = DiskError::truncated("image");
    const Case cases[] = {
        {"HFS signature", [](Bytes& b) { put16(b, 1024, 0x4244); }, header},
        {"no blocks", [](Bytes& b) { put16(b, 1024 + 18, 0); }, header},
        {"4095 blocks", [](Bytes& b) { put16(b, 1024 + 18, 4095); }, std::nullopt},
        {"4096 blocks", [](Bytes& b) { put16(b, 1024 + 18, 4096); }, header},
        {"block size 0", [](Bytes& b) { put32(b, 1024 + 20, 0); }, header},
        {"block size 511", [](Bytes& b) { put32(b, 1024 + 20, 511); }, header},
        {"block size 1000", [](Bytes& b) { put32(b, 1024 + 20, 1000); }, header},
        {"block size 1536", [](Bytes& b) { put32(b, 1024 + 20, 1536); }, std::nullopt},
        {"cut in the header", [](Bytes& b) { b.resize(1087); }, image},
        {"directory past the end", [](Bytes& b) { put16(b, 1024 + 14, 800); }, image},
        {"no directory", [](Bytes& b) { put16(b, 1024 + 16, 0); }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = MFSBuilder::build("Disk", {makeFile("File", 10, 0, 1)});
        c.damage(b);
        if (c.error) {
            expectError([&] { open(b); }, c.error->kind(), c.error->text());
        } else {
            EXPECT_NO_THROW(open(b));
        }
    }
    // The entry for "File" is still in the image, but with a directory length of 0 sectors nobody
    // looks at it.
    Bytes b = MFSBuilder::build("Disk", {makeFile("File", 10, 0, 1)});
    put16(b, 1024 + 16, 0);
    EXPECT_TRUE(open(b)->root().children->empty());
}

// The map takes (3 × blocks + 1) / 2 bytes: 3 blocks 5 bytes, 4 blocks 6.
TEST_F(MFSVolumeTest, MapLength) {
    Bytes b = MFSBuilder::build("Disk", {});
    // Without this the cut below would also remove the directory, and the volume would fail for
    // that reason instead of for its map.
    put16(b, 1024 + 16, 0);
    b.resize(1088 + 5);
    put16(b, 1024 + 18, 3);
    EXPECT_NO_THROW(open(b));
    put16(b, 1024 + 18, 4);
    expectError([&] { open(b); }, DiskError::Kind::truncated, "image");
}

TEST_F(MFSVolumeTest, DirectoryScan) {
    // Entries of 100 bytes (49-byte names) and 52 bytes (1-byte names).
    auto file = [](int nameLength, char c, std::uint32_t number) {
        return makeFile(std::string(std::size_t(nameLength), c), 0, 0, number);
    };
    {
        // Five entries fill sector 0, the sixth goes to sector 1. With the first entry
        // marked free, sector 0 lists nothing, sector 1 still does.
        std::vector<MacFile> files;
        for (int i = 0; i < 6; ++i)
            files.push_back(file(49, char('a' + i), std::uint32_t(i)));
        Bytes b = MFSBuilder::build("Disk", files);
        // An entry without the in-use bit ends its sector, so the four intact entries behind it
        // are lost as well; the scan then goes on at the next sector.
        b[directory] = 0;
        auto v = open(b);
        ASSERT_EQ(v->root().children->size(), 1u);
        EXPECT_EQ(v->root().children->front().id, "m6");
    }
    {
        // An in-use entry 60 bytes before the sector's end with a 10-byte name would run
        // past it: it ends sector 0, and sector 1 is still listed.
        std::vector<MacFile> files = {file(49, 'a', 1), file(49, 'b', 2), file(49, 'c', 3),
                                      file(49, 'd', 4), file(1, 'e', 5),  file(10, 'f', 6)};
        Bytes b = MFSBuilder::build("Disk", files);
        // Four entries of 100 bytes and one of 52 end at 452. The sixth needs 62 bytes and only 60
        // are left, so the builder moved it to 512. These checks make sure the forged entry lands
        // in free space.
        ASSERT_EQ(b[directory + 452], 0);
        ASSERT_EQ(b[directory + 512], 0x80);
        b[directory + 452] = 0x80;
        put32(b, directory + 452 + 18, 99);
        // 51 + 10 = 61 bytes, one more than the sector has left.
        b[directory + 452 + 50] = 10;
        auto v = open(b);
        EXPECT_EQ(v->root().children->size(), 6u);
        EXPECT_FALSE(v->root().find("m99"));
        EXPECT_TRUE(v->root().find("m6"));
    }
    {
        // At most file count + 64 entries are listed.
        std::vector<MacFile> files;
        for (int i = 0; i < 100; ++i)
            files.push_back(file(1, char('a' + i % 26), std::uint32_t(i)));
        Bytes b = MFSBuilder::build("Disk", files);
        // A claim of 0 allows 64 entries and a claim of 10 allows 74. Claims of 60 and 100 allow
        // 124 and 164, more than the 100 entries present, so all are listed: a count that is too
        // low by up to 64 hides nothing.
        for (auto [claimed, listed] : {std::pair{0, 64}, {10, 74}, {100, 100}, {60, 100}}) {
            put16(b, 1024 + 12, std::uint16_t(claimed));
            auto v = open(b);
            EXPECT_EQ(v->root().children->size(), std::size_t(listed)) << claimed;
            // The ones listed are the first in directory order.
            EXPECT_TRUE(v->root().find("m" + std::to_string(listed)));
            EXPECT_FALSE(v->root().find("m" + std::to_string(listed + 1)));
        }
    }
}

TEST_F(MFSVolumeTest, BlockChains) {
    // The length decides how many blocks are needed, and links beyond those are not followed. For
    // 1024 bytes the entry of block 5 may even be 0; for 2048 the same 0 is an error. Valid blocks
    // are 2 to 392, and an entry of 1 before the length is covered means a truncated file, not a
    // corrupt chain.
    struct Case {
        const char* what;
        std::uint16_t start;
        std::uint32_t length;
        std::vector<std::pair<std::int64_t, std::uint16_t>> map; // block, entry
        std::vector<std::int64_t> blocks;                        // read in this order
        std::optional<DiskError> error;
    };
    const DiskError broken = DiskError::corrupt("file's block chain");
    const DiskError shortChain = DiskError::truncated("file");
    const Case cases[] = {
        {"two blocks", 5, 2000, {{5, 6}, {6, 1}}, {5, 6}, std::nullopt},
        {"exactly two blocks", 5, 2048, {{5, 6}, {6, 1}}, {5, 6}, std::nullopt},
        {"ends early", 5, 3 * 1024, {{5, 6}, {6, 1}}, {}, shortChain},
        {"length reached first", 5, 1024, {{5, 0}}, {5}, std::nullopt},
        {"backwards", 9, 2500, {{9, 4}, {4, 300}, {300, 1}}, {9, 4, 300}, std::nullopt},
        {"link of 0", 5, 2048, {{5, 0}}, {}, broken},
        {"first block 0", 0, 10, {}, {}, broken},
        {"first block 1", 1, 10, {}, {}, broken},
        {"past the map", 393, 10, {}, {}, broken},
        {"links past the map", 392, 2048, {{392, 393}}, {}, broken},
        {"loops back", 5, 5000, {{5, 6}, {6, 5}}, {}, broken},
        // A loop that the length does not reach reads whole.
        {"loop not reached", 5, 2048, {{5, 6}, {6, 5}}, {5, 6}, std::nullopt},
        // Coming back to a block would repeat its bytes: refused at once.
        {"loop just reached", 5, 2049, {{5, 6}, {6, 5}}, {}, broken},
        {"loops on itself", 7, 1025, {{7, 7}}, {}, broken},
    };
    Bytes base = MFSBuilder::build("Disk", {makeFile("Chain", 1, 0, 1)});
    for (std::int64_t block = 2; block <= 392; ++block) {
        // Each block is filled with the low byte of its number, so the bytes read show which
        // blocks were visited and in what order. Block 300 holds 44, which no other block in its
        // case shares.
        Bytes fill(1024, std::uint8_t(block));
        std::copy(fill.begin(), fill.end(), base.begin() + 8192 + (block - 2) * 1024);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = base;
        // The physical length in the entry stays at 1024, so the longer cases also show that
        // reading goes by the logical length.
        put16(b, directory + 22, c.start);
        put32(b, directory + 24, c.length);
        for (auto [block, entry] : c.map)
            setMap(b, block, entry);
        // The volume opens even with a broken chain, and the node reports the claimed length. The
        // error comes only when the fork is used, so one bad file does not hide the others.
        auto v = open(b);
        const DiskNode& node = child(*v, "m1");
        EXPECT_EQ(node.dataSize, c.length);
        if (c.error) {
            expectError([&] { v->read(node, Fork::data); }, c.error->kind(), c.error->text());
            // The fork as a source of pieces fails the same way, before reading anything.
            expectError([&] { v->forkSource(node, Fork::data); }, c.error->kind(),
                        c.error->text());
            continue;
        }
        Bytes expected;
        for (std::int64_t block : c.blocks)
            expected.insert(expected.end(), 1024, std::uint8_t(block));
        // The last block is cut to the logical length: 2000 bytes keep 976 of block 6.
        expected.resize(c.length);
        EXPECT_EQ(v->read(node, Fork::data), expected);
        ByteSourcePtr pieces = v->forkSource(node, Fork::data);
        ASSERT_EQ(pieces->size(), c.length);
        Bytes piecewise;
        // 700 does not divide 1024, so some pieces cross a block boundary: the second covers bytes
        // 700 to 1399, the end of one block and the start of the next.
        for (std::int64_t at = 0; at < c.length; at += 700) {
            Bytes piece = pieces->read(at, std::min<std::int64_t>(700, c.length - at));
            piecewise.insert(piecewise.end(), piece.begin(), piece.end());
        }
        EXPECT_EQ(piecewise, expected);
    }
}

// A volume of 1 MiB blocks whose file runs over six of them, skipping one: copied out, the
// fork is read a piece at a time, blocks that follow each other in one run.
TEST_F(MFSVolumeTest, LargeForkCopiesInPieces) {
    constexpr std::int64_t MiB = 1024 * 1024;
    constexpr std::int64_t firstBlock = 8192;
    // Five full blocks and 17 bytes of a sixth, so the chain needs all six entries and the last
    // block is used only in part.
    constexpr std::uint32_t length = 5 * MiB + 17;
    Bytes b = MFSBuilder::build("Disk", {makeFile("Big", 1, 0, 1)});
    put32(b, 1024 + 20, MiB); // the block size
    put16(b, directory + 22, 2);
    put32(b, directory + 24, length);
    for (auto [block, next] : std::vector<std::pair<std::int64_t, std::uint16_t>>{
             {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 8}, {8, 1}})
        setMap(b, block, next);
    // Room for blocks 2 to 9. The header still claims 391 blocks, which does not matter as long as
    // the chain stays inside the image.
    b.resize(firstBlock + 8 * MiB, 0);
    Bytes expected;
    for (std::int64_t block : {2, 3, 4, 5, 6, 8}) {
        Bytes fill = tt::randomBytes(MiB, static_cast<std::uint32_t>(block));
        std::copy(fill.begin(), fill.end(), b.begin() + firstBlock + (block - 2) * MiB);
        expected.insert(expected.end(), fill.begin(), fill.end());
    }
    expected.resize(length);
    auto counting = std::make_shared<tt::CountingSource>(b);
    auto v = MFSVolume::open(counting);
    const DiskNode& node = child(*v, "m1");
    // The cast gives null if the fork is some other kind of source, hence the check before its
    // runs are counted. Blocks 2 to 6 form one run and block 8 the other.
    auto runs = std::dynamic_pointer_cast<const RunSource>(v->forkSource(node, Fork::data));
    ASSERT_TRUE(runs);
    EXPECT_EQ(runs->runs().size(), 2u);
    // Opening the volume has already read from the source; only reads made by the copy should
    // count.
    counting->largest = 0;
    tt::TempDir out;
    auto written = ForkWriter::write(*v, node, out.path(), ForkFormat::macBinary).written;
    EXPECT_LE(counting->largest, ForkWriter::pieceBytes);
    ASSERT_EQ(written.size(), 1u);
    Bytes bin = tt::readFile(written[0]);
    // A MacBinary file has a 128-byte header before the data fork, and padding may follow the
    // fork, so the size is only a lower bound.
    ASSERT_GE(bin.size(), 128u + length);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bin.begin() + 128));
}

TEST_F(MFSVolumeTest, SourceErrorsAndEmptyForks) {
    Bytes b = MFSBuilder::build("Disk", {makeFile("Long", 5000, 0, 1)});
    // The image ends inside the file's third block.
    b.resize(8192 + 2 * 1024 + 100);
    auto source = std::make_shared<CountingSource>(b);
    auto volume = MFSVolume::open(source);
    const MFSVolume& v = *volume;
    const DiskNode& node = child(v, "m1");
    expectError([&] { v.read(node, Fork::data); }, DiskError::Kind::truncated, "image");

    // Empty forks and the root read as nothing, without touching the source, whatever
    // their first block says.
    DiskNode empty = node;
    // 4000 is far beyond block 392, so following it would raise an error. With lengths of 0 it
    // must not be looked at.
    empty.location = MFSLocation{4000, 0, 0, 0};
    // Taken after the opening and the failed read, which both touched the source.
    int before = source->reads;
    EXPECT_TRUE(v.read(empty, Fork::data).empty());
    EXPECT_TRUE(v.read(empty, Fork::resource).empty());
    EXPECT_TRUE(v.read(node, Fork::resource).empty());
    EXPECT_TRUE(v.read(v.root(), Fork::data).empty());
    EXPECT_EQ(source->reads, before);
}

// A damaged directory may give two entries one file number; every node keeps an id of its
// own and both are listed and readable.
TEST_F(MFSVolumeTest, RepeatedFileNumbersGetTheirOwnIds) {
    std::vector<MacFile> files = {makeFile("One", 10, 0, 1), makeFile("Two", 20, 0, 2),
                                  makeFile("Three", 30, 0, 3), makeFile("Four", 40, 0, 4)};
    Bytes b = MFSBuilder::build("Disk", files);
    // Entries: "One" 54 bytes, "Two" 54, "Three" 56, "Four" 56.
    put32(b, directory + 54 + 18, 1);
    put32(b, directory + 108 + 18, 1);
    auto v = open(b);
    // Keyed by id, so two nodes with the same id would collapse into one entry and the comparison
    // would fail.
    std::map<std::string, std::string> byId;
    for (const DiskNode& n : *v->root().children)
        byId[n.id] = n.name;
    EXPECT_EQ(byId, (std::map<std::string, std::string>{
                        {"m1", "One"}, {"m1.2", "Two"}, {"m1.3", "Three"}, {"m4", "Four"}}));
    // Looking a node up by its suffixed id must lead to that entry's own fork, not to the first
    // file with number 1.
    EXPECT_EQ(v->read(child(*v, "m1.2"), Fork::data), files[1].data);
    EXPECT_EQ(v->read(child(*v, "m1.3"), Fork::data), files[2].data);
}

TEST_F(MFSVolumeTest, FolderNumberDoesNotPlaceFiles) {
    Bytes b = MFSBuilder::build("Disk", {makeFile("Trash", 1, 0, 1), makeFile("Desk", 1, 0, 2)});
    put16(b, directory + 16, 0xFFFE);          // in the Trash
    // "Trash" takes 51 + 5 = 56 bytes, so the second entry starts there; its Finder information
    // begins at 2, with the folder number 14 bytes into that.
    put16(b, directory + 56 + 2 + 14, 0xFFFF); // on the desktop
    auto v = open(b);
    EXPECT_EQ(names(v->root()), (std::vector<std::string>{"Desk", "Trash"}));
    // The number is kept in the Finder information as a signed value, 0xFFFE as −2 and 0xFFFF as
    // −1, while both files stay directly under the root.
    EXPECT_EQ(child(*v, "m1").finder->folder, -2);
    EXPECT_EQ(child(*v, "m2").finder->folder, -1);
}
