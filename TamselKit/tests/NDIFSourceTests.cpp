/*
 * Tests the reader that presents a Disk Copy 6 image, a block map plus a data fork, as one flat
 * run of disk bytes. makeNDIF cuts a known disk into pieces, stores them by type and lets blockMap
 * serialise the matching map; open joins the two, and the tests compare what is read with the
 * original disk. Tests about refusals and limits skip makeNDIF and fill MapFields by hand, so that
 * a single value can be wrong. CountingSource stands in for the plain data source where the number
 * of reads shows what the chunk cache did.
 */
#include "bytes/ByteWriter.h"
#include "bytes/DiskError.h"
#include "images/NDIFSource.h"
#include "media/ResourceFork.h"
#include "support/ADCEncoder.h"
#include "support/CountingSource.h"
#include "support/SampleDisks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <thread>

using namespace tamsel;
namespace tt = tamsel::testing;

using tamsel::testing::CountingSource;

namespace {

// Types as they stand in the low byte of an entry's first word. 0xFF closes the table and yields
// no chunk of its own.
constexpr std::uint8_t zeroType = 0, rawType = 2, adcType = 0x83, endType = 0xFF;

struct MapEntry {
    // First sector of the chunk. Only the low 24 bits survive in blockMap, which shares the word
    // with the type.
    std::uint32_t sector;
    std::uint8_t type;
    // Counted from the map's dataOffset, not from the start of the fork.
    std::uint32_t offset = 0;
    // Stored size in bytes. It matters for ADC; a raw entry may leave it 0, since its size follows
    // from its sectors.
    std::uint32_t length = 0;
};

struct MapFields {
    std::uint16_t version = 11;
    std::string name = "Test Disk";
    std::uint32_t sectors = 0;
    std::uint32_t dataOffset = 0;
    // A nonzero value changes how missing data is reported: as one part of a segmented image
    // instead of a truncated one.
    std::uint32_t segment = 0;
    std::vector<MapEntry> entries;
    // Kept apart from the list so that a map can claim 0 or 5 entries while four follow.
    std::optional<std::uint32_t> entryCount; // default: entries.size()
};

// Lays out a 128-byte header, big-endian, followed by 12 bytes for each entry. The zero runs keep
// the later fields at their fixed offsets, so a change in one width shifts everything after it.
Bytes blockMap(const MapFields& f) {
    ByteWriter w;
    w.u16(f.version);
    w.zeros(2);
    // One length byte and 63 bytes of text fill the 64, which is why a longer name comes back cut
    // to 63.
    w.pascal(f.name, 64);
    w.u32(f.sectors); // at 68
    w.zeros(4);
    w.u32(f.dataOffset); // at 76
    w.zeros(4);
    w.u32(f.segment); // at 84
    w.zeros(36);
    w.u32(f.entryCount.value_or(static_cast<std::uint32_t>(f.entries.size()))); // at 124
    for (const auto& e : f.entries) {
        // Sector 43 with type 2 gives 0x00002B02. Sector 16,777,216 would be shifted out of the
        // word and leave 0.
        w.u32((e.sector << 8) | e.type);
        w.u32(e.offset);
        w.u32(e.length);
    }
    return std::move(w).take();
}

// Holds a length where a map entry holds a start; makeNDIF adds the lengths up to get the starts.
struct Piece {
    std::uint8_t type;
    std::uint32_t sectors;
};

struct NDIFImage {
    Bytes data;
    Bytes map;
};

// Chunks of the given types over `disk`, data stored after `dataOffset` bytes of filler.
NDIFImage makeNDIF(ByteSpan disk, const std::vector<Piece>& pieces, std::uint32_t dataOffset = 0) {
    MapFields f;
    f.sectors = static_cast<std::uint32_t>(disk.size() / 512);
    f.dataOffset = dataOffset;
    // Filler that is not zero, so a reader that ignored dataOffset would return 0xEE bytes and not
    // pass for a zero chunk.
    Bytes data(dataOffset, 0xEE);
    std::uint32_t sector = 0;
    for (const auto& p : pieces) {
        // The pieces together must not run past the disk, as subspan does not check its range.
        ByteSpan part = disk.subspan(sector * 512, p.sectors * 512);
        // Length stays 0 unless the piece is ADC, whose packed size is known only after encoding.
        MapEntry e{sector, p.type, static_cast<std::uint32_t>(data.size() - dataOffset), 0};
        if (p.type == rawType) data.insert(data.end(), part.begin(), part.end());
        if (p.type == adcType) {
            Bytes packed = tt::adcEncode(part);
            e.length = static_cast<std::uint32_t>(packed.size());
            data.insert(data.end(), packed.begin(), packed.end());
        }
        f.entries.push_back(e);
        sector += p.sectors;
    }
    // A chunk ends where the next entry starts, so this entry gives the last piece its sector
    // count.
    f.entries.push_back({f.sectors, endType, static_cast<std::uint32_t>(data.size()), 0});
    return {data, blockMap(f)};
}

// Sectors of three kinds: zeros, repetitive text (which ADC packs well) and random bytes.
Bytes sampleDisk(std::uint32_t sectors) {
    // Sectors 3 and 4 of every five keep these zeros. The fixed seed below makes the noise, and so
    // the packed sizes, the same on each run.
    Bytes disk(sectors * 512, 0);
    Bytes noise = tt::randomBytes(disk.size(), 7);
    for (std::uint32_t s = 0; s < sectors; ++s) {
        std::uint8_t* p = disk.data() + s * 512;
        switch (s % 5) {
        case 0:
        case 1:
            // The phrase has 28 characters. Adding s % 3 to each one makes neighbouring text
            // sectors differ, so a read from the wrong sector shows.
            for (int i = 0; i < 512; ++i)
                p[i] = static_cast<std::uint8_t>("The quick brown fox, sector "[i % 28] + s % 3);
            break;
        case 2:
            std::copy_n(noise.data() + s * 512, 512, p);
            break;
        default:
            break;
        }
    }
    return disk;
}

std::shared_ptr<NDIFSource> open(const NDIFImage& image) {
    return std::make_shared<NDIFSource>(std::make_shared<DataSource>(image.data), image.map);
}

} // namespace

TEST(NDIFSource, ReadsRawZeroAndADCChunksLikeTheDisk) {
    Bytes disk = sampleDisk(300);
    std::vector<Piece> pieces = {{adcType, 40}, {zeroType, 3},  {rawType, 17}, {adcType, 1},
                                 {rawType, 1},  {adcType, 100}, {zeroType, 8}, {adcType, 130}};
    // Zero chunks must cover zero sectors for the image to match the disk.
    std::fill_n(disk.begin() + 40 * 512, 3 * 512, 0);
    // The second zero piece starts at 40 + 3 + 17 + 1 + 1 + 100 = 162.
    std::fill_n(disk.begin() + 162 * 512, 8 * 512, 0);
    for (std::uint32_t dataOffset : {0u, 1000u}) {
        SCOPED_TRACE(dataOffset);
        NDIFImage image = makeNDIF(disk, pieces, dataOffset);
        auto source = open(image);
        EXPECT_EQ(source->size(), 300 * 512);
        EXPECT_EQ(source->name(), "Test Disk");
        EXPECT_EQ(source->version(), 11);
        ASSERT_EQ(source->chunks().size(), pieces.size());
        // The map gave this raw entry length 0; the reader must work out 17 * 512 itself. The
        // offset is taken from the chunk because it depends on how well the first piece packed.
        EXPECT_EQ(source->chunks()[2],
                  (NDIFSource::Chunk{rawType, 43, 17, source->chunks()[2].offset, 17 * 512}));
        EXPECT_EQ(source->all(), disk);

        // One read across an ADC, a zero and a raw chunk, at odd offsets.
        std::int64_t from = 39 * 512 + 100;
        // Ends 7 bytes into sector 50, inside the raw piece that covers sectors 43 to 59.
        std::int64_t to = 50 * 512 + 7;
        EXPECT_EQ(source->read(from, to - from), Bytes(disk.begin() + from, disk.begin() + to));
        // An empty read exactly at the end is allowed, while one byte there is an error.
        EXPECT_TRUE(source->read(source->size(), 0).empty());
        std::mt19937 rng(5);
        for (int i = 0; i < 200; ++i) {
            std::int64_t offset = rng() % disk.size();
            // The offset is below the disk size, so the divisor is at least 1.
            std::int64_t count = rng() % std::min<std::int64_t>(70000, disk.size() - offset);
            ASSERT_EQ(source->read(offset, count),
                      Bytes(disk.begin() + offset, disk.begin() + offset + count));
        }
        // Into a buffer of stale bytes, as a reused one holds: zero chunks are written too.
        Bytes buffer(disk.size(), 0xAA);
        source->read(0, buffer);
        EXPECT_EQ(buffer, disk);
    }
}

TEST(NDIFSource, ReadsAnHFSVolume) {
    // 64-sector pieces: empty ones as zero chunks, the others ADC and raw in turn.
    Bytes disk = tt::sampleHFSDisk();
    std::vector<Piece> pieces;
    int zeros = 0;
    // Needs a disk whose size is a multiple of 64 sectors, or the last piece would run past its
    // end.
    for (std::uint32_t s = 0; s < disk.size() / 512; s += 64) {
        auto first = disk.begin() + s * 512;
        bool empty = std::all_of(first, first + 64 * 512, [](std::uint8_t b) { return b == 0; });
        zeros += empty;
        // The choice goes by position: s = 0 and 128 give ADC, 64 and 192 raw, whether or not
        // empty pieces lie between.
        pieces.push_back({empty ? zeroType : s % 128 ? rawType : adcType, 64});
    }
    // Without an empty piece the zero chunks would go untested here and the test would still pass.
    ASSERT_GT(zeros, 0);
    auto source = open(makeNDIF(disk, pieces));
    EXPECT_EQ(source->all(), disk);
    // Sector 2 holds the master directory block of an HFS volume, the first thing a file system
    // reader asks for.
    EXPECT_EQ(source->read(1024, 512), Bytes(disk.begin() + 1024, disk.begin() + 1536));
}

TEST(NDIFSource, ReadsOutsideTheDiskFail) {
    auto source = open(makeNDIF(sampleDisk(4), {{rawType, 4}}));
    // The disk has 2048 bytes, so 2000 + 49 is one too many. With INT64_MAX, adding offset and
    // count would overflow, so the bounds check must not rest on that sum.
    for (auto [offset, count] : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {-1, 1}, {0, -1}, {2048, 1}, {2000, 49}, {INT64_MAX, 1}}) {
        try {
            source->read(offset, count);
            ADD_FAILURE() << offset << " " << count;
        } catch (const DiskError& e) {
            EXPECT_EQ(e, DiskError::truncated("disk image"));
        }
    }
}

TEST(NDIFSource, SectorsAfterTheEndEntryReadAsZeros) {
    Bytes disk = sampleDisk(2000);
    NDIFImage image = makeNDIF(Bytes(disk.begin(), disk.begin() + 1000 * 512), {{rawType, 1000}});
    MapFields f;
    f.sectors = 2000;
    // The end entry stands at 1000 while the map claims 2000 sectors. The size follows the claim,
    // and the gap has no chunk.
    f.entries = {{0, rawType, 0, 0}, {1000, endType}};
    auto source =
        std::make_shared<NDIFSource>(std::make_shared<DataSource>(image.data), blockMap(f));
    EXPECT_EQ(source->size(), 2000 * 512);
    EXPECT_EQ(source->read(999 * 512, 512),
              Bytes(disk.begin() + 999 * 512, disk.begin() + 1000 * 512));
    EXPECT_EQ(source->read(1000 * 512, 1000 * 512), Bytes(1000 * 512, 0));

    // A map whose first entry is the end entry: no chunks, all zeros.
    f.entries = {{0, endType}};
    NDIFSource empty(std::make_shared<DataSource>(Bytes{}), blockMap(f));
    EXPECT_TRUE(empty.chunks().empty());
    // Starts 57 bytes into sector 24 and ends in sector 25, so the fill works off sector
    // boundaries too.
    EXPECT_EQ(empty.read(12345, 600), Bytes(600, 0));
}

TEST(NDIFSource, BlockMapChecks) {
    using Kind = DiskError::Kind;
    // A good map: 300 sectors, raw 0-99, zero 100-199, ADC 200-299, over 60 KB of data.
    MapFields good;
    good.sectors = 300;
    good.entries = {{0, rawType, 0, 0},
                    {100, zeroType, 0, 0},
                    {200, adcType, 51200, 1000},
                    {300, endType, 0, 0}};
    // 100 raw sectors take 51,200 bytes and the ADC chunk the next 1,000, which uses the fork to
    // its last byte. That is why 52,199 bytes are refused below.
    Bytes data(52200, 1);
    ASSERT_NO_THROW(NDIFSource(std::make_shared<DataSource>(data), blockMap(good)));

    const std::string early1 = "This Disk Copy image uses an early block map (version ";
    const std::string early2 =
        ") that Morvane doesn\u2019t read yet. On a Mac with Disk Copy 6 or Mac OS X 10.14 or "
        "earlier, convert it to a read-only image, then open that.";
    const std::string kenCode =
        "This Disk Copy 6 image is compressed with KenCode, an early Disk Copy compression "
        "Morvane doesn\u2019t read yet. On a Mac with Disk Copy 6, save it again as a read-only "
        "or compressed (ADC) image, then open that.";
    const std::string segment =
        "This is one part of a segmented Disk Copy image (.imgpart). Put all the parts in one "
        "folder and open them with Disk Copy on an older Mac to join them.";
    // Takes the type in lower-case hex without a leading zero: 0x0A is reported as "a".
    auto type = [](const std::string& t) {
        return "This Disk Copy 6 image uses a chunk type Morvane doesn\u2019t read (type " + t +
               ").";
    };
    auto map = [](const std::string& why) { return "Disk Copy 6 block map (" + why + ")"; };
    const std::string overlap = map("its chunks overlap or are out of order");
    const std::string tooBig = map("a compressed chunk is far too big");

    // One way to spoil the good map or its data, with the exact error expected. The change works
    // on copies, so the order of the cases does not matter.
    struct Case {
        const char* what;
        std::function<void(MapFields&, Bytes&)> change;
        Kind kind;
        std::string text;
    };
    std::vector<Case> cases = {
        {"version 9", [](MapFields& f, Bytes&) { f.version = 9; }, Kind::unsupported,
         early1 + "9" + early2},
        {"version 13", [](MapFields& f, Bytes&) { f.version = 13; }, Kind::unsupported,
         early1 + "13" + early2},
        {"no entries", [](MapFields& f, Bytes&) { f.entryCount = 0; }, Kind::truncated,
         "Disk Copy 6 block map\u2019s chunk table"},
        {"more entries than the map holds", [](MapFields& f, Bytes&) { f.entryCount = 5; },
         Kind::truncated, "Disk Copy 6 block map\u2019s chunk table"},
        {"no sectors", [](MapFields& f, Bytes&) { f.sectors = 0; }, Kind::corrupt,
         map("it claims 0 sectors")},
        {"too many sectors", [](MapFields& f, Bytes&) { f.sectors = 16777217; }, Kind::corrupt,
         map("it claims 16777217 sectors")},
        {"first chunk at 8", [](MapFields& f, Bytes&) { f.entries[0].sector = 8; }, Kind::corrupt,
         map("its first chunk doesn\u2019t start the disk")},
        {"first zero chunk at 8",
         [](MapFields& f, Bytes&) {
             f.entries[0] = {8, zeroType, 0, 0};
         },
         Kind::corrupt, map("its first chunk doesn\u2019t start the disk")},
        {"chunk past the end", [](MapFields& f, Bytes&) { f.sectors = 150; }, Kind::corrupt,
         map("a chunk starts past the end of the disk")},
        {"out of order", [](MapFields& f, Bytes&) { f.entries[2].sector = 50; }, Kind::corrupt,
         overlap},
        {"two at sector 0", [](MapFields& f, Bytes&) { f.entries[1].sector = 0; }, Kind::corrupt,
         overlap},
        {"KenCode", [](MapFields& f, Bytes&) { f.entries[1].type = 0x80; }, Kind::unsupported,
         kenCode},
        {"type 0x81", [](MapFields& f, Bytes&) { f.entries[1].type = 0x81; }, Kind::unsupported,
         type("81")},
        {"type 0x0A", [](MapFields& f, Bytes&) { f.entries[1].type = 0x0A; }, Kind::unsupported,
         type("a")},
        {"ADC over 131072 sectors",
         [](MapFields& f, Bytes&) {
             // The ADC chunk runs from 200 to the end entry, so both values must move to make it
             // 131,073 sectors, one over the limit.
             f.sectors = 200 + 131073;
             f.entries[3].sector = f.sectors;
         },
         Kind::corrupt, tooBig},
        {"ADC over 64 MiB stored", [](MapFields& f, Bytes&) { f.entries[2].length = 67108865; },
         Kind::corrupt, tooBig},
        {"empty ADC chunk", [](MapFields& f, Bytes&) { f.entries[2].length = 0; }, Kind::corrupt,
         map("a compressed chunk is empty")},
        {"raw data shared with ADC", [](MapFields& f, Bytes&) { f.entries[2].offset = 51199; },
         Kind::corrupt, map("two chunks share the same data")},
        {"ADC data before the raw data",
         [](MapFields& f, Bytes& d) {
             // ADC data now takes bytes 0 to 999 and raw data starts at 999, so they share one
             // byte. The fork is resized to hold all the raw data, which keeps the truncation
             // error out of the way.
             f.entries[2].offset = 0;
             f.entries[0].offset = 999;
             d.resize(999 + 51200);
         },
         Kind::corrupt, map("two chunks share the same data")},
        {"data past the end of the fork", [](MapFields&, Bytes& d) { d.resize(52199); },
         Kind::truncated, "Disk Copy 6 image\u2019s data"},
        {"data offset past the end", [](MapFields& f, Bytes&) { f.dataOffset = 2; },
         Kind::truncated, "Disk Copy 6 image\u2019s data"},
        {"segment past the end",
         [](MapFields& f, Bytes& d) {
             // The raw data still fits but the ADC data is gone. With segment 0 the same lack
             // would be reported as truncated data.
             f.segment = 1;
             d.resize(51200);
         },
         Kind::unsupported, segment},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MapFields f = good;
        Bytes d = data;
        c.change(f, d);
        try {
            NDIFSource source(std::make_shared<DataSource>(d), blockMap(f));
            // Records the failure and lets the remaining cases run.
            ADD_FAILURE() << "accepted";
        } catch (const DiskError& e) {
            EXPECT_EQ(e.kind(), c.kind);
            EXPECT_EQ(e.text(), c.text);
        }
    }

    // Lengths: 127 bytes is too short for a map.
    try {
        // The entry count occupies bytes 124 to 127, so a map needs at least 128.
        NDIFSource source(std::make_shared<DataSource>(data), Bytes(127, 0));
        ADD_FAILURE();
    } catch (const DiskError& e) {
        EXPECT_EQ(e, DiskError::truncated("Disk Copy 6 block map"));
    }
}

TEST(NDIFSource, BlockMapLimitsThatHold) {
    // 16,777,216 sectors, an ADC chunk of exactly 131,072 sectors and 64 MiB stored, a zero
    // chunk whose offset overlaps everything (zero chunks own no data), a name cut to 63.
    MapFields f;
    f.sectors = 16777216;
    f.name = std::string(70, 'n');
    // There is no end entry, because sector 16,777,216 does not fit in 24 bits. The last chunk
    // runs to the map's sector count instead.
    f.entries = {{0, adcType, 0, 67108864}, {131072, zeroType, 0, 0}};
    NDIFSource source(std::make_shared<DataSource>(Bytes(67108864, 0x80)), blockMap(f));
    // The product is 2^33, too large for a 32-bit int, hence the cast before multiplying.
    EXPECT_EQ(source.size(), std::int64_t{16777216} * 512);
    EXPECT_EQ(source.name(), std::string(63, 'n'));
    ASSERT_EQ(source.chunks().size(), 2u);
    EXPECT_EQ(source.chunks()[0].sectors, 131072);
    EXPECT_EQ(source.chunks()[1].sectors, 16777216 - 131072);
    // Touches only the zero chunk; the ADC filler is never asked for.
    EXPECT_EQ(source.read(source.size() - 3, 3), Bytes(3, 0));
}

TEST(NDIFSource, ShortADCChunkFailsAndIsTriedAgain) {
    Bytes disk = sampleDisk(8);
    NDIFImage image = makeNDIF(disk, {{adcType, 8}});
    image.data.resize(image.data.size() / 2);
    MapFields f;
    f.sectors = 8;
    // The length matches the shortened data, so the constructor's range check passes and the
    // damage shows only when the chunk is unpacked.
    f.entries = {{0, adcType, 0, static_cast<std::uint32_t>(image.data.size())}};
    auto file = std::make_shared<CountingSource>(image.data);
    NDIFSource source(file, blockMap(f));
    for (int attempt = 1; attempt <= 2; ++attempt) {
        try {
            // Even one byte needs the whole chunk unpacked, so the missing tail fails this read.
            source.read(0, 1);
            ADD_FAILURE();
        } catch (const DiskError& e) {
            EXPECT_EQ(e, DiskError::corrupt("compressed Disk Copy 6 chunk"));
        }
        // One read of the file per attempt: construction made none, and the first failure was not
        // remembered.
        EXPECT_EQ(file->reads, attempt);
    }
    EXPECT_EQ(source.cache().count(), 0u);
}

TEST(NDIFSource, CacheDropsTheOldestInsertion) {
    // Nine chunks of 4 sectors, 2048 bytes each once unpacked, are one more than the cache holds.
    Bytes disk = sampleDisk(9 * 4);
    NDIFImage image = makeNDIF(disk, std::vector<Piece>(9, {adcType, 4}));
    auto file = std::make_shared<CountingSource>(image.data);
    NDIFSource source(file, image.map);
    for (int chunk = 0; chunk < 8; ++chunk)
        source.read(chunk * 2048, 10);
    EXPECT_EQ(file->reads, 8);
    source.read(0, 2048); // a hit, which does not renew chunk 0
    EXPECT_EQ(file->reads, 8);
    EXPECT_EQ(source.cache().count(), 8u);
    source.read(8 * 2048, 1); // the ninth evicts chunk 0
    EXPECT_EQ(source.cache().count(), 8u);
    // Counts unpacked bytes, not the packed ones in the file.
    EXPECT_EQ(source.cache().bytes(), 8 * 2048);
    // Chunk 7 is still held, so the count stays at the 9 reached by the ninth chunk.
    source.read(7 * 2048, 1);
    EXPECT_EQ(file->reads, 9);
    // Chunk 0 has to be read from the file again. A cache that dropped the least recently used
    // entry would have kept it after the hit above and lost chunk 1.
    EXPECT_EQ(source.read(0, 2048), Bytes(disk.begin(), disk.begin() + 2048));
    EXPECT_EQ(file->reads, 10);
}

TEST(NDIFSource, ConcurrentReadsMatchTheDisk) {
    Bytes disk = sampleDisk(24 * 16);
    std::vector<Piece> pieces;
    // Sixteen of the 24 pieces are ADC, twice what the cache holds, so the threads keep evicting
    // each other's chunks.
    for (int i = 0; i < 24; ++i)
        pieces.push_back({i % 3 == 0 ? rawType : adcType, 16});
    auto source = open(makeNDIF(disk, pieces));
    // Shared by all the threads, hence atomic; it is checked once they have finished.
    std::atomic<int> mismatches = 0;
    std::vector<std::thread> threads;
    // The thread number is captured by value because the loop changes it while threads start. It
    // seeds a generator of the thread's own, so nothing random is shared.
    for (unsigned t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            std::mt19937 rng(t);
            for (int i = 0; i < 150; ++i) {
                std::int64_t offset = rng() % disk.size();
                std::int64_t count = rng() % std::min<std::int64_t>(20000, disk.size() - offset);
                if (source->read(offset, count) !=
                    Bytes(disk.begin() + offset, disk.begin() + offset + count))
                    ++mismatches;
            }
        });
    // Must come before the check and before the captured locals go out of scope.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(mismatches, 0);
}

TEST(NDIFSource, BlockMapInResourceFork) {
    // Each resource's single byte is its own id, so the returned bytes tell which one was picked.
    auto rsrc = [](std::vector<std::int16_t> ids, std::vector<ResourceFork::Resource> more = {}) {
        std::vector<ResourceFork::Resource> list = std::move(more);
        for (auto id : ids)
            list.push_back(
                {FourCC("bcem"), id, std::nullopt, Bytes{static_cast<std::uint8_t>(id)}});
        return ResourceFork::build(list);
    };
    // Id 128 is preferred even when it is listed second; without it, another id will do.
    EXPECT_EQ(NDIFSource::blockMap(rsrc({129, 128})), Bytes{128});
    EXPECT_EQ(NDIFSource::blockMap(rsrc({129, 130})), Bytes{129});
    EXPECT_EQ(NDIFSource::blockMap(rsrc({130}, {{FourCC("vers"), 1, "v", {1, 2}}})), Bytes{130});
    EXPECT_FALSE(NDIFSource::blockMap(rsrc({}, {{FourCC("vers"), 1, "v", {1, 2}}})));
    EXPECT_FALSE(NDIFSource::blockMap(rsrc({})));
    // A resource fork header alone takes 16 bytes.
    EXPECT_FALSE(NDIFSource::blockMap(Bytes(15, 0)));
    EXPECT_FALSE(NDIFSource::blockMap(Bytes(64, 0xFF)));

    // A reference that cannot be read ends the walk with what it had.
    Bytes damaged = rsrc({129, 128});
    // Resource data starts at 256 with a four-byte length, so this high byte turns a length of 1
    // into 0x7F000001. Id 128 behind it is intact, yet nothing is returned.
    damaged[256] = 0x7F; // data length of the first resource (id 129)
    EXPECT_FALSE(NDIFSource::blockMap(damaged));

    // Too large, whatever it holds.
    Bytes big = rsrc({128});
    Bytes padded = big;
    // Exactly the limit is accepted, and the padding after the resource map does no harm. One more
    // byte is refused although the resource is still there.
    padded.resize(NDIFSource::maxForkBytes);
    EXPECT_EQ(NDIFSource::blockMap(padded), Bytes{128});
    padded.push_back(0);
    EXPECT_FALSE(NDIFSource::blockMap(padded));
}

TEST(NDIFSource, FinderTypes) {
    for (const char* t : {"dimg", "rohd", "hdro"})
        EXPECT_TRUE(NDIFSource::isNDIFType(FinderInfo::make(FourCC(t), FourCC("ddsk")))) << t;
    // The match is exact, including case: "DIMG" is not "dimg". The creator is the same in both
    // loops, so the type alone decides here.
    for (const char* t : {"TEXT", "DIMG", "dimh", "    "})
        EXPECT_FALSE(NDIFSource::isNDIFType(FinderInfo::make(FourCC(t), FourCC("ddsk")))) << t;
}
