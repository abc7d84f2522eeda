// Apple partition maps: synthetic maps for the edge cases, hfsutils and genisoimage for the
// real thing.
#include "bytes/ByteReader.h"
#include "bytes/ByteWriter.h"
#include "bytes/MacRoman.h"
#include "images/PartitionMap.h"
#include "support/HFSUtils.h"
#include "support/TestSupport.h"
#include "volumes/HFSVolume.h"

#include <gtest/gtest.h>

using namespace tamsel;
namespace tt = tamsel::testing;
using Partition = PartitionMap::Partition;

namespace {

// One map entry as a test describes it. Positions and lengths are in blocks, and name and type are
// raw bytes rather than strings, so a test can put a zero or a high byte wherever it needs one.
struct EntrySpec {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    Bytes name;
    Bytes type;
    std::uint16_t signature = 0x504D; // "PM"
};

Bytes text(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// A disk with a driver descriptor giving `blockSize`, entries at `entryBlockSize` spacing, each
// saying `mapCount` entries, cut to `diskSize` bytes.
Bytes disk(std::uint16_t blockSize, std::int64_t entryBlockSize,
           const std::vector<EntrySpec>& entries, std::uint32_t mapCount, std::int64_t diskSize) {
    // The buffer covers block 0 and all the entries even when diskSize is smaller, so the writes
    // below stay in range and the resize at the end does the cutting.
    ByteWriter w(std::max<std::int64_t>(diskSize, entryBlockSize * (1 + std::ssize(entries))));
    w.put16(0x4552, 0);
    w.put16(blockSize, 2);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::int64_t at = entryBlockSize * static_cast<std::int64_t>(i + 1);
        const EntrySpec& e = entries[i];
        w.put16(e.signature, at);
        // The count comes from the caller and not from entries.size(), which lets a map claim 0, 3
        // or 256 entries while two are written.
        w.put32(mapCount, at + 4);
        w.put32(e.first, at + 8);
        w.put32(e.count, at + 12);
        // Cut to 32 bytes, since a longer name starting at 16 would run into the type at 48.
        w.put(ByteSpan(e.name).first(std::min<std::size_t>(32, e.name.size())), at + 16);
        w.put(ByteSpan(e.type).first(std::min<std::size_t>(32, e.type.size())), at + 48);
    }
    Bytes bytes = std::move(w).take();
    bytes.resize(static_cast<std::size_t>(diskSize));
    return bytes;
}

std::optional<PartitionMap> readMap(Bytes bytes) {
    return PartitionMap::read(DataSource(std::move(bytes)));
}

// With 512-byte blocks the second entry starts at 64 * 512 = 32,768 and is 51,200 bytes long. On
// the 64-block disk below that lies wholly past the end, yet it is expected back unclipped, so
// read() reports what the map says and leaves range checks to its callers.
const std::vector<EntrySpec> twoEntries{
    {1, 63, text("Apple"), text("Apple_partition_map")},
    {64, 100, text("Macintosh HD"), text("Apple_HFS")},
};

} // namespace

TEST(PartitionMap, Reading) {
    struct Case {
        const char* what;
        Bytes disk;
        std::optional<std::vector<Partition>> expected;
    };
    Bytes noDescriptor = disk(512, 512, twoEntries, 2, 64 * 512);
    noDescriptor[0] = 'X';
    Bytes entryCutShort = disk(512, 512, twoEntries, 2, 64 * 512);
    // 700 bytes leave 188 of the first entry's block. The fields disk() fills end at 512 + 48 + 32
    // = 592 and so survive, but the map is still expected to be refused.
    entryCutShort.resize(700);
    std::vector<EntrySpec> threeWithBadThird = twoEntries;
    // A wrong signature in a later entry ends the list instead of failing the map: the two entries
    // before it are still expected.
    threeWithBadThird.push_back({200, 5, text("Bad"), text("Apple_Free"), 0x5453});
    // The name has a zero at index 4, so the x after it must not appear, and 0x8E is é in Mac OS
    // Roman. The type fills all 32 bytes and has no terminator to stop at.
    std::vector<EntrySpec> names{
        {1, 1, {'M', 'a', 'c', 0x8E, 0, 'x'}, Bytes(32, 'T')},
    };
    const std::vector<Partition> two{{"Apple", "Apple_partition_map", 512, 63 * 512},
                                     {"Macintosh HD", "Apple_HFS", 64 * 512, 100 * 512}};

    // Problems with the first entry or with the count give no map at all, while problems from the
    // second entry on shorten the list. The third-entry case cuts the disk at 3 * 512 = 1,536,
    // exactly where that entry would begin.
    const std::vector<Case> cases{
        {"two entries", disk(512, 512, twoEntries, 2, 64 * 512), two},
        {"CD with 2048-byte blocks", disk(2048, 2048, twoEntries, 2, 8 * 2048),
         std::vector<Partition>{{"Apple", "Apple_partition_map", 2048, 63 * 2048},
                                {"Macintosh HD", "Apple_HFS", 64 * 2048, 100 * 2048}}},
        {"no driver descriptor", noDescriptor, std::nullopt},
        {"no entry at 512, block size 512", disk(512, 1024, twoEntries, 2, 8192), std::nullopt},
        {"no entry at 512, block size 256", disk(256, 1024, twoEntries, 2, 8192), std::nullopt},
        {"zero entries", disk(512, 512, twoEntries, 0, 8192), std::nullopt},
        {"256 entries", disk(512, 512, twoEntries, 256, 8192), std::nullopt},
        {"third entry past the end", disk(512, 512, twoEntries, 3, 3 * 512), two},
        {"third entry unsigned", disk(512, 512, threeWithBadThird, 3, 8192), two},
        {"first entry cut short", entryCutShort, std::nullopt},
        {"empty disk", Bytes{}, std::nullopt},
        {"names end at zero, types may fill the field", disk(512, 512, names, 1, 4096),
         std::vector<Partition>{{"Mac\u00e9", std::string(32, 'T'), 512, 512}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto map = readMap(c.disk);
        // Has to be an ASSERT: once both sides agree, a map that was read guarantees that
        // c.expected holds a value to dereference.
        ASSERT_EQ(map.has_value(), c.expected.has_value());
        if (map) {
            EXPECT_EQ(map->partitions, *c.expected);
        }
    }
}

TEST(PartitionMap, WrapHFSOfAFloppy) {
    tt::HFSUtils hfs;
    auto image = hfs.format("floppy.img", "Floppy", 800);
    hfs.ok({"hmkdir", ":Folder"});
    tt::writeFile(hfs / "a.raw", tt::randomBytes(5000, 3));
    hfs.ok({"hcopy", "-r", (hfs / "a.raw").string(), ":Folder:A"});
    Bytes volume = tt::readFile(image);
    ASSERT_EQ(volume.size(), 819'200u);

    Bytes wrapped = PartitionMap::wrapHFS(volume, "Disk");
    // 64 blocks of 512 go in front of the volume: 32,768 + 819,200 = 851,968.
    ASSERT_EQ(wrapped.size(), 851'968u);
    ByteReader r(wrapped);
    // The whole disk in blocks: 64 in front plus 819,200 / 512 = 1,600 for the volume. The two
    // entries, at 512 and 1,024, split that into 63 and 1,600, with block 0 belonging to neither.
    EXPECT_EQ(r.u32(4), 1664u);
    EXPECT_EQ(r.u32(512 + 12), 63u);
    EXPECT_EQ(r.u32(1024 + 12), 1600u);
    EXPECT_EQ(r.u32(1024 + 88), 0x37u);
    EXPECT_TRUE(std::equal(volume.begin(), volume.end(), wrapped.begin() + 32768));

    // Shared ownership, because the slice opened further down reads through the same source as the
    // map.
    auto disk = std::make_shared<DataSource>(wrapped);
    auto map = PartitionMap::read(*disk);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->partitions, (std::vector<Partition>{{"Apple", "Apple_partition_map", 512, 32256},
                                                       {"Disk", "Apple_HFS", 32768, 819200}}));

    // hfsutils finds the volume through the map we wrote, and so does our reader.
    auto path = hfs / "wrapped.img";
    tt::writeFile(path, wrapped);
    hfs.mount(path, 1);
    const Partition& p = map->partitions[1];
    // The slice makes byte 32,768 of the disk look like byte 0, which is where the volume reader
    // expects its volume to start.
    auto hfsVolume = HFSVolume::open(std::make_shared<SliceSource>(disk, p.start, p.length));
    EXPECT_EQ(hfsVolume->name(), "Floppy");
    tt::expectMatchesListing(*hfsVolume, hfs);
}

TEST(PartitionMap, WrapHFSNames) {
    // The content is 1,024 zero bytes and no HFS volume, so wrapHFS has to wrap without looking
    // inside.
    Bytes wrapped =
        PartitionMap::wrapHFS(Bytes(1024, 0), "Caf\u00e9 \u4e2d" + std::string(40, 'x'));
    ByteReader r(wrapped);
    Bytes name = r.slice(1024 + 16, 32);
    // The Chinese character has no Mac OS Roman form and becomes a question mark. "Café ?" takes 6
    // bytes, which leaves room for 26 of the 40 x's in the 32-byte field.
    Bytes expected = MacRoman::bytes("Caf\u00e9 ?" + std::string(26, 'x'));
    EXPECT_EQ(name, expected);
    // 64 blocks in front plus 1,024 / 512 = 2 for the content.
    EXPECT_EQ(r.u32(4), 66u);
    EXPECT_EQ(wrapped.size(), 32768u + 1024);
}

TEST(PartitionMap, HybridCDFromGenisoimage) {
    tt::TempDir dir;
    auto tree = dir / "cd";
    std::filesystem::create_directories(tree / "Folder");
    tt::writeFile(tree / "readme.txt", std::string("hello\n"));
    Bytes data = tt::randomBytes(5000, 4);
    tt::writeFile(tree / "Folder" / "data.bin", data);
    auto iso = dir / "hybrid.iso";
    tt::runOk({"genisoimage", "-quiet", "-hfs", "-part", "-V", "Hybrid CD", "-o", iso.string(),
               tree.string()});

    auto disk = std::make_shared<DataSource>(tt::readFile(iso));
    auto map = PartitionMap::read(*disk);
    ASSERT_TRUE(map);
    // Looked up by type, as genisoimage decides how many partitions there are and in what order.
    auto hfsPart = std::find_if(map->partitions.begin(), map->partitions.end(),
                                [](const Partition& p) { return p.type == "Apple_HFS"; });
    ASSERT_NE(hfsPart, map->partitions.end());
    EXPECT_EQ(hfsPart->name, "Hybrid CD");
    EXPECT_EQ(hfsPart->start % 512, 0);
    EXPECT_LE(hfsPart->start + hfsPart->length, disk->size());

    auto slice = std::make_shared<SliceSource>(disk, hfsPart->start, hfsPart->length);
    ASSERT_TRUE(HFSVolume::detect(*slice));
    auto volume = HFSVolume::open(slice);
    EXPECT_EQ(volume->name(), "Hybrid CD");
    // Kept in a local because the iterator found below points into it.
    auto nodes = volume->root().flattened();
    auto file = std::find_if(nodes.begin(), nodes.end(),
                             [](const DiskNode& n) { return n.name == "data.bin"; });
    ASSERT_NE(file, nodes.end());
    EXPECT_EQ(volume->read(*file, Fork::data), data);

    tt::HFSUtils hfs;
    // hfsutils gets the whole image and has to find the partition by itself, while our reader was
    // handed the slice. Matching listings mean both arrived at the same volume.
    hfs.mount(iso, 1);
    tt::expectMatchesListing(*volume, hfs);
}
