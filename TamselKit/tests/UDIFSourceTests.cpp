/*
 * Checks UDIFSource, which presents the sectors packed in a .dmg as one flat run of bytes. Each
 * disk image comes either from UDIFSource::build or from handUDIF, which lays out tables, stored
 * data, property list and trailer byte by byte, so that odd and damaged images can be made too.
 * The usual path is a known disk, an image of it, open, then read or all, with the result compared
 * against a slice of that disk. Expected failures are caught as DiskError values and compared by
 * kind and text. Caching is judged from outside, by counting reads of the underlying file and by
 * looking at the source's cache. Several tests run base64, bzip2, xz or dmg2img as child
 * processes, so those tools must be installed.
 */
#include "bytes/ByteReader.h"
#include "bytes/ByteWriter.h"
#include "bytes/DiskError.h"
#include "images/ChunkCodec.h"
#include "images/UDIFSource.h"
#include "support/ADCEncoder.h"
#include "support/CountingSource.h"
#include "support/SampleDisks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <random>
#include <thread>

using namespace tamsel;
namespace tt = tamsel::testing;

using tamsel::testing::CountingSource;

namespace {

using Chunk = UDIFSource::Chunk;
// Typed as 64 bits so that products stay in range: 8 * 256 * MiB is 2^31, one more than a 32-bit
// int holds.
constexpr std::int64_t MiB = 1 << 20;

// --- A UDIF writer of the tests' own, laid out by hand, its base64 from coreutils ---

struct Record {
    // The defaults let a table be written as short brace lists: {Chunk::zero, 64, 64, {}} stores
    // nothing and gets length 0. The parameters share the members' names, so the move empties the
    // by-value parameter, not the member.
    Record(std::uint32_t type, std::int64_t sector, std::int64_t sectors, Bytes stored = {},
           std::optional<std::int64_t> length = std::nullopt)
        : type(type), sector(sector), sectors(sectors), stored(std::move(stored)), length(length) {}

    std::uint32_t type;
    std::int64_t sector; // relative to the table's first sector
    std::int64_t sectors;
    Bytes stored;
    // Setting it makes the table claim a stored length the file doesn't have, without having to
    // build that much data.
    std::optional<std::int64_t> length; // default: stored.size()
};

// One entry of the blkx array, together with the stored data its records point to. Both names are
// optional so that the choice between Name and CFName can be tested. With rawTable set or hasData
// false, the records' stored bytes still go into the data fork; only the table describing them is
// replaced or left out.
struct Table {
    std::optional<std::string> name;
    std::optional<std::string> cfName;
    std::int64_t firstSector = 0;
    std::int64_t dataOffset = 0; // stored data is placed so that record offsets stay right
    std::vector<Record> records;
    bool hasData = true;
    std::optional<Bytes> rawTable; // the Data bytes as given, instead of a table
};

// The values of the 512-byte trailer that tests vary. The sector count is written as given and not
// checked against the tables, so the two can disagree on purpose.
struct Trailer {
    explicit Trailer(std::int64_t sectors = 0) : sectors(sectors) {}
    // Returns the trailer itself so that it can be set inside a call, as in Trailer(10).at(4096).
    Trailer& at(std::int64_t offset) {
        dataForkOffset = offset;
        return *this;
    }

    std::int64_t sectors = 0;
    std::int64_t dataForkOffset = 0;
    std::optional<std::uint64_t> xmlOffset, xmlLength; // default: where the list is
    std::string signature = "koly";
};

// Runs a program with the bytes as its input and returns what it writes out. Data packed this way
// comes from an independent encoder, so a mistake shared by our own encoder and decoder can't
// hide.
Bytes tool(const std::vector<std::string>& argv, ByteSpan input) {
    tt::RunOptions options;
    options.input.assign(input.begin(), input.end());
    return tt::runOk(argv, options).out;
}

std::string base64(ByteSpan bytes) {
    // The text is wrapped at 52 characters, so longer tables reach the reader with line breaks
    // inside the base64, which it has to skip.
    Bytes text = tool({"base64", "-w", "52"}, bytes);
    return std::string(text.begin(), text.end());
}

// Covers the two characters that can't stand as themselves in XML text; quotes would matter only
// inside attributes.
std::string escape(const std::string& s) {
    std::string out;
    for (char c : s)
        out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : std::string(1, c);
    return out;
}

// Data fork: `dataForkOffset` filler bytes, then every record's stored bytes in order.
Bytes handUDIF(const std::vector<Table>& tables, Trailer trailer,
               const std::string& xmlOverride = "") {
    // This filler makes file offsets differ from data fork offsets. A reader that forgot to add
    // the trailer's data fork offset would hit 0x5A bytes rather than stored data.
    Bytes file(static_cast<std::size_t>(trailer.dataForkOffset), 0x5A);
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD "
        "PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist "
        "version=\"1.0\">\n<dict>\n\t<key>resource-fork</key>\n\t<dict>\n\t\t<key>blkx</key>\n"
        "\t\t<array>\n";
    // Each table adds its stored data to the file and its entry to the property list in the same
    // pass, since a record's position is known only once the data before it has been placed.
    for (const auto& t : tables) {
        ByteWriter w;
        w.u32(0x6D697368);
        w.u32(1);
        w.u64(static_cast<std::uint64_t>(t.firstSector));
        // The table's own sector count stays 0. Images made here still open with the right size,
        // so that size has to come from the records and the trailer.
        w.u64(0);
        w.u64(static_cast<std::uint64_t>(t.dataOffset));
        // Pads the 32 bytes written so far to offset 200, where the record count goes. Records
        // then start at 204 and take 40 bytes each.
        w.zeros(200 - 32);
        w.u32(static_cast<std::uint32_t>(t.records.size()));
        // A table's data offset is backed by real filler, so ignoring that field would also make a
        // read land on wrong bytes.
        file.insert(file.end(), static_cast<std::size_t>(t.dataOffset), 0x33);
        for (const auto& r : t.records) {
            // Positions are relative to the data fork plus the table's data offset. With a fork at
            // 4096 and a data offset of 300, the first stored byte lies at 4396 in the file and
            // its record says 0. The position must be taken before the stored bytes are appended.
            std::int64_t position =
                static_cast<std::int64_t>(file.size()) - trailer.dataForkOffset - t.dataOffset;
            file.insert(file.end(), r.stored.begin(), r.stored.end());
            w.u32(r.type);
            w.u32(0);
            w.u64(static_cast<std::uint64_t>(r.sector));
            w.u64(static_cast<std::uint64_t>(r.sectors));
            w.u64(static_cast<std::uint64_t>(position));
            w.u64(static_cast<std::uint64_t>(r.length.value_or(r.stored.size())));
        }
        xml += "\t\t\t<dict>\n";
        if (t.cfName)
            xml +=
                "\t\t\t\t<key>CFName</key>\n\t\t\t\t<string>" + escape(*t.cfName) + "</string>\n";
        if (t.hasData)
            xml += "\t\t\t\t<key>Data</key>\n\t\t\t\t<data>\n" +
                   base64(t.rawTable.value_or(w.bytes())) + "\t\t\t\t</data>\n";
        if (t.name)
            xml += "\t\t\t\t<key>Name</key>\n\t\t\t\t<string>" + escape(*t.name) + "</string>\n";
        xml += "\t\t\t</dict>\n";
    }
    xml += "\t\t</array>\n\t</dict>\n</dict>\n</plist>\n";
    // Replaces the whole list, for property lists that can't be expressed as tables. An empty
    // string means no replacement.
    if (!xmlOverride.empty()) xml = xmlOverride;

    // Counted from the start of the file, unlike the record positions, which count from the data
    // fork.
    std::uint64_t xmlOffset = file.size();
    file.insert(file.end(), xml.begin(), xml.end());
    ByteWriter k;
    // The offsets noted below hold only for a signature of four characters, so a test that spoils
    // it must keep that length.
    k.append(Bytes(trailer.signature.begin(), trailer.signature.end()));
    k.zeros(20);
    k.u64(static_cast<std::uint64_t>(trailer.dataForkOffset)); // at 24
    k.zeros(216 - 32);
    k.u64(trailer.xmlOffset.value_or(xmlOffset));  // at 216
    k.u64(trailer.xmlLength.value_or(xml.size())); // at 224
    k.zeros(492 - 232);
    k.u64(static_cast<std::uint64_t>(trailer.sectors)); // at 492
    // Fills the trailer up to 512 bytes: the sector count ends at 500. A reader looks for the
    // trailer exactly 512 bytes before the end of the file.
    k.zeros(12);
    file.insert(file.end(), k.bytes().begin(), k.bytes().end());
    return file;
}

// Returns shared ownership, so that threads can read one source together and a SliceSource can
// keep it as its base.
std::shared_ptr<UDIFSource> open(Bytes image) {
    return std::make_shared<UDIFSource>(std::make_shared<DataSource>(std::move(image)));
}

// Sectors of zeros, repetitive text and random bytes.
Bytes sampleDisk(std::int64_t sectors, std::uint32_t seed = 3) {
    // Sectors repeat in groups of seven: 0 to 2 hold text, 3 and 4 noise, 5 and 6 stay zero. Eight
    // sectors in a row therefore always include some that aren't zero, so no chunk of eight or
    // more turns into a zero run unless a test clears it.
    Bytes disk(static_cast<std::size_t>(sectors * 512), 0);
    // As long as the disk, so each noise sector is copied from its own offset and no two share
    // bytes. Only these sectors depend on the seed; the text ones are the same for every seed.
    Bytes noise = tt::randomBytes(disk.size(), seed);
    for (std::int64_t s = 0; s < sectors; ++s) {
        std::uint8_t* p = disk.data() + s * 512;
        if (s % 7 < 3)
            for (int i = 0; i < 512; ++i)
                p[i] = static_cast<std::uint8_t>("Sample volume data. "[i % 20] + s % 5);
        else if (s % 7 < 5)
            std::copy_n(noise.data() + s * 512, 512, p);
    }
    return disk;
}

// Doesn't check its range: offset + count must lie within b.
Bytes slice(const Bytes& b, std::int64_t offset, std::int64_t count) {
    return Bytes(b.begin() + offset, b.begin() + offset + count);
}

DiskError errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const DiskError& e) {
        return e;
    }
    ADD_FAILURE() << "no error";
    return DiskError::io("none");
}

} // namespace

// With 64 sectors to a chunk, 700 sectors make 11 chunks, the last holding the 60 from sector 640
// on. The cleared chunk must be recorded as a zero run even when compression is off.
TEST(UDIFSource, BuildReadsBackRawAndZlib) {
    Bytes disk = sampleDisk(700);
    std::fill_n(disk.begin() + 64 * 512, 64 * 512, 0); // one whole chunk of zeros
    for (bool compress : {false, true}) {
        SCOPED_TRACE(compress);
        Bytes image = UDIFSource::build(disk, compress, 64);
        ASSERT_TRUE(UDIFSource::detect(DataSource(image)));
        auto source = open(image);
        EXPECT_EQ(source->size(), 700 * 512);
        EXPECT_EQ(source->partitionNames(), std::vector<std::string>{"disk image (Apple_HFS : 0)"});
        ASSERT_EQ(source->chunks().size(), 11u);
        EXPECT_EQ(source->chunks()[1].type, Chunk::zero);
        EXPECT_EQ(source->chunks()[0].type, compress ? Chunk::zlib : Chunk::raw);
        EXPECT_EQ(source->chunks()[10].sectors, 700 - 640);
        EXPECT_EQ(source->all(), disk);
        // Crosses from data into the zero run: 501 bytes from the end of chunk 0, then 2499 zeros
        // from chunk 1.
        EXPECT_EQ(source->read(63 * 512 + 11, 3000), slice(disk, 63 * 512 + 11, 3000));
        if (compress) {
            // Noise fills only about two sevenths of the sectors, and the rest shrinks to almost
            // nothing, so half is an easy bound.
            EXPECT_LT(image.size(), disk.size() / 2);
        }
    }
}

// An independent reader must unpack our images to the same disk. This catches a layout mistake
// that build and the reader have in common, which a round trip would miss.
TEST(UDIFSource, DmgToImgAgreesWithOurImages) {
    tt::TempDir dir;
    Bytes disk = tt::sampleHFSDisk();
    for (bool compress : {false, true}) {
        SCOPED_TRACE(compress);
        tt::writeFile(dir / "in.dmg", UDIFSource::build(disk, compress, 128));
        // Without this, the second round could pass on the file the first one left behind.
        std::filesystem::remove(dir / "out.img");
        tt::runOk(
            {"dmg2img", "-s", "-i", (dir / "in.dmg").string(), "-o", (dir / "out.img").string()});
        EXPECT_EQ(tt::readFile(dir / "out.img"), disk);
    }
}

// A table written by hand with the chunk types dmg2img knows, read by both.
TEST(UDIFSource, DmgToImgAgreesOnHandMadeTables) {
    tt::TempDir dir;
    Bytes disk = sampleDisk(256, 21);
    // Captures the disk by reference, so the records built below are cut after the two runs have
    // been cleared.
    auto part = [&](std::int64_t sector, std::int64_t sectors) {
        return slice(disk, sector * 512, sectors * 512);
    };
    std::fill_n(disk.begin() + 64 * 512, 64 * 512, 0);
    std::fill_n(disk.begin() + 192 * 512, 16 * 512, 0);
    Table t;
    t.name = "disk image";
    t.records = {{Chunk::adc, 0, 64, tt::adcEncode(part(0, 64))},
                 {Chunk::zero, 64, 64, {}},
                 {Chunk::bzip2, 128, 64, tool({"bzip2", "-c"}, part(128, 64))},
                 {Chunk::ignore, 192, 16, {}},
                 {Chunk::raw, 208, 48, part(208, 48)},
                 {Chunk::end, 256, 0, {}}};
    Bytes image = handUDIF({t}, Trailer(256));
    tt::writeFile(dir / "in.dmg", image);
    tt::runOk({"dmg2img", "-s", "-i", (dir / "in.dmg").string(), "-o", (dir / "out.img").string()});
    EXPECT_EQ(tt::readFile(dir / "out.img"), disk);
    EXPECT_EQ(open(image)->all(), disk);
}

// A disk of nothing but zeros stores no chunk data, so the data fork is empty and the file is just
// property list and trailer. A disk of no bytes at all must still give an image that opens, with
// no chunks.
TEST(UDIFSource, BuildOfAnEmptyDisk) {
    Bytes image = UDIFSource::build(Bytes(1024, 0), true, 8);
    ByteReader r(image);
    ByteReader trailer(r.slice(r.count() - 512, 512));
    EXPECT_EQ(trailer.u64(216), 0u); // the property list starts the file
    EXPECT_EQ(trailer.u64(224), static_cast<std::uint64_t>(r.count() - 512));
    EXPECT_EQ(trailer.u64(492), 2u);
    EXPECT_EQ(std::string(image.begin(), image.begin() + 5), "<?xml");
    auto source = open(image);
    EXPECT_EQ(source->chunks(), (std::vector<Chunk>{{Chunk::zero, 0, 2, 0, 0}}));
    EXPECT_EQ(source->all(), Bytes(1024, 0));
    // Reading a zero run decodes nothing, so nothing is kept.
    EXPECT_EQ(source->cache().count(), 0u);

    auto none = open(UDIFSource::build({}, false, 8));
    EXPECT_EQ(none->size(), 0);
    EXPECT_TRUE(none->chunks().empty());
}

// Puts seven chunks of different types side by side and reads them back, first in one go and then
// over each seam. The nine records give seven chunks, because the comment and end records cover no
// sectors and are dropped.
TEST(UDIFSource, ChunksOfEveryCompression) {
    Bytes disk = sampleDisk(1600 + 5 * 64, 5);
    Bytes lzfseDisk = tt::readFile(tt::fixture("lzfse/disk-800k.bin"));
    ASSERT_EQ(lzfseDisk.size(), 1600u * 512);
    std::copy(lzfseDisk.begin(), lzfseDisk.end(), disk.begin());
    std::fill_n(disk.begin() + 1664 * 512, 64 * 512, 0);
    auto part = [&](std::int64_t sector, std::int64_t sectors) {
        return slice(disk, sector * 512, sectors * 512);
    };
    Table t;
    t.name = "Apple_HFS";
    t.records = {
        {Chunk::lzfse, 0, 1600, tt::readFile(tt::fixture("lzfse/disk-800k.lzfse"))},
        {Chunk::bzip2, 1600, 64, tool({"bzip2", "-c"}, part(1600, 64))},
        {Chunk::zero, 1664, 64, {}},
        {Chunk::lzma, 1728, 64, tool({"xz", "-c", "--format=xz"}, part(1728, 64))},
        {Chunk::adc, 1792, 64, tt::adcEncode(part(1792, 64))},
        {Chunk::comment, 1856, 0, {'h', 'i'}},
        {Chunk::ignore, 1856, 32, {}},
        {Chunk::raw, 1888, 32, part(1888, 32)},
        {Chunk::end, 1920, 0, {}},
    };
    // The ignored sectors must read as zeros, so the expected disk is cleared there. No record is
    // cut from this range, so clearing it after the table is built changes nothing stored.
    std::fill_n(disk.begin() + 1856 * 512, 32 * 512, 0);
    auto source = open(handUDIF({t}, Trailer(1920)));
    ASSERT_EQ(source->chunks().size(), 7u);
    EXPECT_EQ(source->all(), disk);
    // Every boundary between two chunks, read across.
    for (std::int64_t s : {1600, 1664, 1728, 1792, 1856, 1888})
        EXPECT_EQ(source->read(s * 512 - 100, 300), slice(disk, s * 512 - 100, 300)) << s;
}

// The chunks of all tables are merged into one list ordered by disk sector, each placed at its
// table's first sector plus its own. Name wins over CFName, a table with neither gives an empty
// name, and an entry without Data adds neither name nor chunks.
TEST(UDIFSource, TablesSectorsOffsetsAndNames) {
    Bytes disk = sampleDisk(64);
    // Two tables whose chunks interleave, with first sectors and data offsets of their
    // own and a data fork that starts 4096 bytes into the file; sectors 48-55 are a gap.
    Table a, b;
    a.name = "first";
    a.cfName = "ignored";
    // Added to the records' sectors: 0 and 16 become 16 and 32, which fall between the chunks of
    // table b.
    a.firstSector = 16;
    a.dataOffset = 300;
    a.records = {{Chunk::raw, 0, 8, slice(disk, 16 * 512, 8 * 512)},
                 {Chunk::raw, 16, 8, slice(disk, 32 * 512, 8 * 512)}};
    b.cfName = "second";
    b.records = {{Chunk::raw, 0, 16, slice(disk, 0, 16 * 512)},
                 {Chunk::raw, 24, 8, slice(disk, 24 * 512, 8 * 512)},
                 {Chunk::raw, 40, 8, slice(disk, 40 * 512, 8 * 512)},
                 {Chunk::raw, 56, 8, slice(disk, 56 * 512, 8 * 512)}};
    Table noData;
    noData.name = "no data";
    noData.hasData = false;
    Table unnamed;
    // A record of no sectors leaves no chunk behind, though its table's name is still listed.
    unnamed.records = {{Chunk::zero, 60, 0, {}}};
    std::fill_n(disk.begin() + 48 * 512, 8 * 512, 0);
    // The trailer claims 10 sectors while the chunks reach sector 64, so the size must come from
    // the chunks.
    auto source = open(handUDIF({a, noData, b, unnamed}, Trailer(10).at(4096)));
    EXPECT_EQ(source->partitionNames(), (std::vector<std::string>{"first", "second", ""}));
    std::vector<std::int64_t> starts;
    for (const auto& c : source->chunks())
        starts.push_back(c.sector);
    EXPECT_EQ(starts, (std::vector<std::int64_t>{0, 16, 24, 32, 40, 56}));
    EXPECT_EQ(source->size(), 64 * 512);
    EXPECT_EQ(source->all(), disk);
}

// A chunk may run past the trailer's count, which then gives way: 100 against 120 makes 120
// sectors. When the chunks stop at 80 of 100, the remaining 20 sectors exist and read as zeros.
TEST(UDIFSource, SizeIsTheLargerOfTrailerAndChunks) {
    Bytes disk = sampleDisk(120);
    for (auto [trailerSectors, chunkSectors, size] :
         std::vector<std::array<std::int64_t, 3>>{{100, 120, 120}, {100, 80, 100}, {0, 0, 0}}) {
        Table t;
        t.records = {{Chunk::raw, 0, chunkSectors, slice(disk, 0, chunkSectors * 512)}};
        auto source = open(handUDIF({t}, Trailer(trailerSectors)));
        ASSERT_EQ(source->size(), size * 512);
        EXPECT_EQ(source->chunks().size(), chunkSectors ? 1u : 0u);
        if (size == 100) {
            EXPECT_EQ(source->read(0, 80 * 512), slice(disk, 0, 80 * 512));
            EXPECT_EQ(source->read(80 * 512, 20 * 512), Bytes(20 * 512, 0));
        }
    }
}

// Damage to the trailer, the property list or a table must be reported while the source is being
// made. Each case spoils one thing in an otherwise plain image, so that the kind and text of the
// error point at that one check.
TEST(UDIFSource, OpeningFailures) {
    using Kind = DiskError::Kind;
    const std::string noTable = "This .dmg has no block table (an old NDIF or a segmented image). "
                                "Morvane reads single-file UDIF images.";
    Table good;
    good.records = {{Chunk::raw, 0, 1, Bytes(512, 1)}};
    Table notMish = good;
    notMish.rawTable = Bytes{'m', 'i', 's', 'x'};
    Table shortRecords = good;
    shortRecords.rawTable = Bytes{'m', 'i', 's', 'h'};
    // A table with one record takes 204 + 40 bytes. This one has 243, so reading its only record
    // runs out one byte early.
    shortRecords.rawTable->resize(204 + 39);
    // The count is a big-endian 32-bit value at offset 200, so its lowest byte is at 203.
    shortRecords.rawTable->at(203) = 1; // one record, one byte short
    Table highWord = good;
    // This is 2^50 sectors, or 2^59 bytes. It would still fit a signed 64-bit size, and yet it has
    // to be refused.
    highWord.firstSector = std::int64_t{0x40000} << 32;
    // Builds the good image with one change to its trailer. The change is applied to a fresh
    // trailer each time, so cases can't affect one another.
    auto with = [&](const std::function<void(Trailer&)>& change) {
        Trailer t(1);
        change(t);
        return handUDIF({good}, t);
    };
    const std::string plistHead = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    struct Case {
        const char* what;
        std::function<Bytes()> image;
        Kind kind;
        std::string text;
    };
    std::vector<Case> cases = {
        {"not koly", [&] { return with([](Trailer& t) { t.signature = "kolx"; }); }, Kind::corrupt,
         "disk image trailer"},
        {"xml length 0", [&] { return with([](Trailer& t) { t.xmlLength = 0; }); },
         Kind::unsupported, noTable},
        {"xml length 64 MiB", [&] { return with([](Trailer& t) { t.xmlLength = 64 * MiB; }); },
         Kind::unsupported, noTable},
        {"xml past the end", [&] { return with([](Trailer& t) { t.xmlOffset = 1 << 30; }); },
         Kind::unsupported, noTable},
        {"trailer high word",
         [&] { return with([](Trailer& t) { t.sectors = std::int64_t{0x40000} << 32; }); },
         Kind::corrupt, "disk image"},
        {"table high word", [&] { return handUDIF({highWord}, Trailer(1)); }, Kind::corrupt,
         "disk image"},
        {"not XML", [&] { return handUDIF({}, Trailer(), "<plist><dict></plist>"); }, Kind::corrupt,
         "disk image property list"},
        {"bad base64",
         [&] {
             return handUDIF({}, Trailer(),
                             plistHead + "<dict><key>resource-fork</key><dict><key>blkx</key>"
                                         "<array><dict><key>Data</key><data>bWlz!A==</data>"
                                         "</dict></array></dict></dict></plist>");
         },
         Kind::corrupt, "disk image property list"},
        {"root not a dict", [&] { return handUDIF({}, Trailer(), plistHead + "<array/></plist>"); },
         Kind::corrupt, "disk image block table"},
        {"no resource-fork",
         [&] {
             return handUDIF({}, Trailer(), plistHead + "<dict><key>x</key><dict/></dict></plist>");
         },
         Kind::corrupt, "disk image block table"},
        {"blkx not an array",
         [&] {
             return handUDIF({}, Trailer(),
                             plistHead + "<dict><key>resource-fork</key><dict><key>blkx</key>"
                                         "<dict/></dict></dict></plist>");
         },
         Kind::corrupt, "disk image block table"},
        {"blkx holds a string",
         [&] {
             return handUDIF({}, Trailer(),
                             plistHead + "<dict><key>resource-fork</key><dict><key>blkx</key>"
                                         "<array><dict/><string>x</string></array></dict></dict>"
                                         "</plist>");
         },
         Kind::corrupt, "disk image block table"},
        {"table not mish", [&] { return handUDIF({notMish}, Trailer(1)); }, Kind::corrupt,
         "disk image block table"},
        {"record past the table", [&] { return handUDIF({shortRecords}, Trailer(1)); },
         Kind::truncated, "data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Built outside errorOf, so an error from the writer can't pass for the one expected from
        // opening.
        Bytes image = c.image();
        DiskError e = errorOf([&] { open(image); });
        EXPECT_EQ(e.kind(), c.kind);
        EXPECT_EQ(e.text(), c.text);
    }
}

// Detection looks for the signature at the start of the last 512 bytes, in exact case, so 511
// bytes are too few and bytes before the trailer do no harm.
TEST(UDIFSource, Detection) {
    Bytes koly(512, 0);
    std::copy_n("koly", 4, koly.begin());
    EXPECT_TRUE(UDIFSource::detect(DataSource(koly)));
    EXPECT_FALSE(UDIFSource::detect(DataSource(Bytes(koly.begin(), koly.end() - 1))));
    EXPECT_FALSE(UDIFSource::detect(DataSource({})));
    Bytes longer(100, 0);
    longer.insert(longer.end(), koly.begin(), koly.end());
    EXPECT_TRUE(UDIFSource::detect(DataSource(longer)));
    longer[100] = 'K';
    EXPECT_FALSE(UDIFSource::detect(DataSource(longer)));
    // Detection says nothing about whether an image can be read: this trailer has the signature
    // but a property list length of 0, so opening it reports a missing block table.
    EXPECT_EQ(errorOf([&] { open(koly); }).kind(), DiskError::Kind::unsupported);
}

// A bad chunk must not keep the rest of the disk from being read, so opening succeeds and each
// error appears when its own sectors are asked for. The sizes sit right at the limits: 524289
// sectors are 256 MiB plus 512 bytes, and a stored length of 536870912 is refused while one byte
// less passes on to the file, which then reports its own end.
TEST(UDIFSource, ChunkFailuresComeWhenReadReachesThem) {
    Table t;
    t.records = {{Chunk::raw, 0, 2, Bytes(1024, 7)},
                 {0x80000009, 2, 2, Bytes(10, 1)},
                 {Chunk::raw, 4, 2, Bytes(1000, 7)},           // short
                 {Chunk::zlib, 6, 524289, {}},                 // decodes to over 256 MiB
                 {Chunk::raw, 524295, 1, {}, 536870912},       // stores 512 MiB
                 {Chunk::zlib, 524296, 1, {}, 536870911},      // within the limit, not in the file
                 {Chunk::zlib, 524297, 2, Bytes{1, 2, 3, 4}}}; // not zlib
    auto source = open(handUDIF({t}, Trailer(1)));
    EXPECT_EQ(source->read(0, 1024), Bytes(1024, 7));
    auto failure = [&](std::int64_t sector) {
        // One byte is enough, even in the short chunk at sector 4, whose byte 10 is present: a
        // chunk storing 1000 bytes for its 1024 is refused as a whole.
        return errorOf([&] { source->read(sector * 512 + 10, 1); });
    };
    EXPECT_EQ(failure(2),
              DiskError::unsupported("This .dmg uses a compression Morvane doesn\u2019t "
                                     "read yet (type 80000009)."));
    EXPECT_EQ(failure(4), DiskError::corrupt("compressed disk image chunk"));
    EXPECT_EQ(failure(6), DiskError::corrupt("disk image chunk"));
    EXPECT_EQ(failure(524295), DiskError::corrupt("disk image chunk"));
    EXPECT_EQ(failure(524296), DiskError::truncated("image")); // the file's own error
    EXPECT_EQ(failure(524297), DiskError::corrupt("compressed disk image chunk"));
    // Nothing that failed is kept (the good raw chunk came straight from the file).
    EXPECT_EQ(source->cache().count(), 0u);
    // A read outside the disk.
    EXPECT_EQ(errorOf([&] { source->read(source->size(), 1); }),
              DiskError::truncated("disk image"));
}

// A raw chunk that stores more than its sectors: only the sectors asked for are read, straight
// from the file, and none of it is held.
TEST(UDIFSource, RawChunkKeepsOnlyItsSectors) {
    Bytes stored = tt::randomBytes(4 * 512, 8);
    Table t;
    t.records = {{Chunk::raw, 0, 2, stored}};
    auto file = std::make_shared<tt::CountingSource>(handUDIF({t}, Trailer(2)));
    UDIFSource source(file);
    // Taken after the source is made, as opening already reads the trailer and the tables.
    std::int64_t before = file->bytes;
    EXPECT_EQ(source.all(), slice(stored, 0, 1024));
    EXPECT_EQ(source.read(100, 900), slice(stored, 100, 900));
    // Counts bytes, not calls: the second read fetches just its 900 bytes, and the two surplus
    // sectors are never touched.
    EXPECT_EQ(file->bytes - before, 1024 + 900);
    EXPECT_EQ(source.cache().bytes(), 0);
}

// 524288 sectors are exactly 256 MiB, the largest size still accepted; one sector more is refused.
// Reading the last five bytes shows that the chunk decodes to its very end.
TEST(UDIFSource, LargestChunkDecodes) {
    // 256 MiB of zeros, as `bzip2` packs them.
    Bytes packed =
        tt::readFile(std::filesystem::path(MORVANE_TEST_DATA_DIR) / "udif/zeros-256m.bz2");
    Table t;
    t.records = {{Chunk::bzip2, 0, 524288, packed}};
    auto source = open(handUDIF({t}, Trailer(1)));
    EXPECT_EQ(source->read(256 * MiB - 5, 5), Bytes(5, 0));
}

// Zero runs never become buffers: a 2 GiB disk of eight 256 MiB zero chunks reads without
// filling the cache.
TEST(UDIFSource, ZeroChunksHoldNoMemory) {
    Table t;
    // Alternates the two record types that stand for zeros, so that both are covered and the seams
    // between them as well.
    for (int i = 0; i < 8; ++i)
        t.records.push_back({i % 2 ? Chunk::ignore : Chunk::zero, i * 524288LL, 524288, {}});
    auto source = open(handUDIF({t}, Trailer(8 * 524288)));
    ASSERT_EQ(source->size(), 8 * 256 * MiB);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(source->read(i * 256 * MiB + 12345, 100), Bytes(100, 0));
    // Takes half a MiB from either side of the seam between the first two chunks.
    EXPECT_EQ(source->read(256 * MiB - 512 * 1024, MiB), Bytes(MiB, 0));
    EXPECT_EQ(source->cache().count(), 0u);
    EXPECT_EQ(source->cache().bytes(), 0);
}

// The cache evicts by order of insertion, not of use, and holds eight of these 4096-byte chunks.
// Each miss costs one read of the file, so the count of reads shows which chunks are still held.
TEST(UDIFSource, CacheDropsTheOldestInsertion) {
    Bytes disk = sampleDisk(9 * 8);
    auto file = std::make_shared<CountingSource>(UDIFSource::build(disk, true, 8));
    UDIFSource source(file);
    int base = file->reads;
    for (int chunk = 0; chunk < 8; ++chunk)
        source.read(chunk * 4096 + 5, 10);
    EXPECT_EQ(file->reads - base, 8);
    EXPECT_EQ(source.read(0, 4096), slice(disk, 0, 4096)); // a hit: chunk 0 is not renewed
    EXPECT_EQ(file->reads - base, 8);
    source.read(8 * 4096, 1); // the ninth evicts chunk 0
    EXPECT_EQ(source.cache().count(), 8u);
    EXPECT_EQ(source.cache().bytes(), 8 * 4096);
    // Still a hit. Had the earlier use renewed chunk 0, chunk 1 would have been the one evicted
    // and this would cost a tenth read.
    source.read(1 * 4096, 1);
    EXPECT_EQ(file->reads - base, 9);
    EXPECT_EQ(source.read(0, 4096), slice(disk, 0, 4096));
    EXPECT_EQ(file->reads - base, 10);
}

// The disk has 32 chunks, far more than the cache keeps, so eight threads insert and evict all the
// time. A read of up to 29999 bytes can touch four chunks of 12288, mixing whole chunks with
// pieces.
TEST(UDIFSource, ConcurrentReadsMatchTheDisk) {
    Bytes disk = sampleDisk(32 * 24);
    auto source = open(UDIFSource::build(disk, true, 24));
    std::atomic<int> mismatches = 0;
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // A fixed seed for each thread keeps its offsets and counts the same from run to run;
            // only the interleaving varies.
            std::mt19937 rng(100 + t);
            for (int i = 0; i < 150; ++i) {
                std::int64_t offset = rng() % disk.size();
                // The offset is always below the disk's size, so the divisor is at least 1. A
                // count of 0 can come up and must give an empty result.
                std::int64_t count = rng() % std::min<std::int64_t>(30000, disk.size() - offset);
                if (source->read(offset, count) != slice(disk, offset, count)) ++mismatches;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(mismatches, 0);
}

// Reads into the caller's buffer write every byte, zeros included: the buffer starts full of
// stale bytes, as a reused one does.
TEST(UDIFSource, ReadsIntoAStaleBufferWriteEveryByte) {
    Bytes disk = sampleDisk(64 * 5, 9);
    std::fill_n(disk.begin() + 64 * 512, 64 * 512, 0);       // a zero run
    std::fill_n(disk.begin() + 192 * 512, 32 * 512, 0);      // ignored sectors
    std::fill_n(disk.begin() + 288 * 512, 32 * 512, 0);      // a gap no chunk covers
    auto part = [&](std::int64_t sector, std::int64_t sectors) {
        return slice(disk, sector * 512, sectors * 512);
    };
    Table t;
    t.records = {{Chunk::zlib, 0, 64, *ChunkCodec::deflate(part(0, 64))},
                 {Chunk::zero, 64, 64, {}},
                 {Chunk::bzip2, 128, 64, tool({"bzip2", "-c"}, part(128, 64))},
                 {Chunk::ignore, 192, 32, {}},
                 {Chunk::raw, 224, 32, part(224, 32)},
                 {Chunk::adc, 256, 32, tt::adcEncode(part(256, 32))}};
    // The chunks end at sector 288, so it is the trailer's 320 that makes the last 32 sectors part
    // of the disk.
    auto source = open(handUDIF({t}, Trailer(320)));
    ASSERT_EQ(source->size(), 320 * 512);
    struct Range {
        std::int64_t offset, count;
    };
    // The fourth range starts inside the zlib chunk, takes the zero run and the bzip2 chunk whole,
    // and stops in the ignored sectors, so one read uses several ways of filling the buffer.
    for (Range r : std::vector<Range>{{0, 320 * 512},          // everything
                                      {0, 64 * 512},           // one whole chunk
                                      {64 * 512, 64 * 512},    // the zero run alone
                                      {100, 200 * 512},        // parts and wholes
                                      {280 * 512, 40 * 512},   // into the gap
                                      {300 * 512 + 7, 1000}}) { // inside the gap
        // The sample text and the zeros contain no 0xAA, so a zero run or a gap that is merely
        // skipped shows up at once.
        Bytes buffer(static_cast<std::size_t>(r.count), 0xAA);
        source->read(r.offset, buffer);
        EXPECT_EQ(buffer, slice(disk, r.offset, r.count)) << r.offset << "+" << r.count;
    }
}

// Whole chunks decode straight into the reader's buffer and stay out of the cache; pieces of
// chunks go through it, and a later whole read of a cached chunk decodes nothing.
TEST(UDIFSource, WholeChunksBypassTheCache) {
    Bytes disk = sampleDisk(4 * 16);
    auto file = std::make_shared<CountingSource>(UDIFSource::build(disk, true, 16));
    UDIFSource source(file);
    int base = file->reads;
    // Two whole chunks of 8192 bytes: one file read each and nothing kept.
    EXPECT_EQ(source.read(0, 2 * 8192), slice(disk, 0, 2 * 8192));
    EXPECT_EQ(source.cache().count(), 0u);
    EXPECT_EQ(file->reads - base, 2);
    EXPECT_EQ(source.read(2 * 8192 + 10, 100), slice(disk, 2 * 8192 + 10, 100));
    EXPECT_EQ(source.cache().count(), 1u);
    EXPECT_EQ(source.read(2 * 8192, 8192), slice(disk, 2 * 8192, 8192));
    // The third read was for the piece of chunk 2. Reading that chunk whole afterwards is served
    // from the cache.
    EXPECT_EQ(file->reads - base, 3);
}

// Odd zlib streams give the same bytes or the same error whether their chunk is read whole
// (decoded in place) or in part (decoded into the cache).
TEST(UDIFSource, OddZlibStreamsReadAlikeWholeAndInPart) {
    Bytes plain = sampleDisk(8, 4);
    Bytes longer = sampleDisk(9, 4);
    Bytes zlib = *ChunkCodec::deflate(plain);
    Bytes badSum = zlib;
    badSum.back() ^= 1;
    // A zlib stream ends with a four-byte Adler-32 checksum, so this drops exactly that. The copy
    // above spoils one bit of it instead.
    Bytes noSum(zlib.begin(), zlib.end() - 4);
    Bytes cut(zlib.begin(), zlib.begin() + static_cast<std::ptrdiff_t>(zlib.size() / 2));
    Bytes trailing = zlib;
    trailing.insert(trailing.end(), {1, 2, 3});
    struct Case {
        const char* name;
        Bytes stream;
    };
    for (const Case& c : std::vector<Case>{{"exact", zlib},
                                           {"longer than the chunk", *ChunkCodec::deflate(longer)},
                                           {"damaged checksum", badSum},
                                           {"no checksum", noSum},
                                           {"cut short", cut},
                                           {"bytes after the stream", trailing},
                                           {"not zlib", Bytes(100, 0x55)}}) {
        Table t;
        t.records = {{Chunk::zlib, 0, 8, c.stream}};
        // Two separate sources, so that neither read can use something the other has already
        // decoded.
        auto whole = open(handUDIF({t}, Trailer(8)));
        auto parts = open(handUDIF({t}, Trailer(8)));
        std::optional<DiskError> wholeError, partError;
        Bytes wholeBytes, partBytes;
        try {
            wholeBytes = whole->read(0, 8 * 512);
        } catch (const DiskError& e) {
            wholeError = e;
        }
        try {
            // The first piece already has to decode the chunk, so a bad stream must fail here. If
            // the error came only in the second read, partBytes would hold 100 bytes while
            // wholeBytes stayed empty, and the comparison would fail.
            partBytes = parts->read(0, 100);
            Bytes rest = parts->read(100, 8 * 512 - 100);
            partBytes.insert(partBytes.end(), rest.begin(), rest.end());
        } catch (const DiskError& e) {
            partError = e;
        }
        EXPECT_EQ(wholeError, partError) << c.name;
        EXPECT_EQ(wholeBytes, partBytes) << c.name;
        // What zlib itself makes of the stream decides.
        Bytes expected(8 * 512);
        // The output is limited to the chunk's 4096 bytes. If inflating yields exactly that many,
        // the source must return them; any other result must surface as a corrupt chunk.
        std::int64_t n = carchive_inflate(c.stream.data(), static_cast<std::int64_t>(c.stream.size()),
                                          expected.data(), 8 * 512);
        if (n == 8 * 512)
            EXPECT_EQ(wholeBytes, expected) << c.name;
        else
            EXPECT_EQ(wholeError, DiskError::corrupt("compressed disk image chunk")) << c.name;
    }
}

// A damaged table whose chunks overlap: each byte comes from the first chunk in order that
// holds it, so a read starting anywhere gives what a read of the whole disk does.
TEST(UDIFSource, OverlappingChunksReadAlikeFromAnyStart) {
    // The chunks cover sectors 0-7, 0, 2-3 and 4-11. The first one wins wherever it reaches, also
    // over the zero run that starts at the same sector, so the zeros and c must never show.
    Bytes a = sampleDisk(8, 31), b = sampleDisk(8, 32), c = sampleDisk(2, 33);
    Table t;
    t.records = {{Chunk::zlib, 0, 8, *ChunkCodec::deflate(a)},
                 {Chunk::zero, 0, 1, {}},
                 {Chunk::raw, 2, 2, c},
                 {Chunk::zlib, 4, 8, *ChunkCodec::deflate(b)}};
    Bytes expected = a;
    // The last chunk starts at disk sector 4, so disk sector 8 is its own sector 4: its first half
    // is hidden by a.
    expected.insert(expected.end(), b.begin() + 4 * 512, b.end());
    auto disk = open(handUDIF({t}, Trailer(12)));
    ASSERT_EQ(disk->all(), expected);
    // The starts include places inside the hidden chunks, such as 100 and 1500, and both sides of
    // the seam at 4096, where the last chunk takes over.
    for (std::int64_t at : {1, 100, 682, 1023, 1500, 2047, 4095, 4096, 5000}) {
        auto source = open(handUDIF({t}, Trailer(12))); // nothing decoded yet
        std::int64_t count = static_cast<std::int64_t>(expected.size()) - at;
        EXPECT_EQ(source->read(at, count), slice(expected, at, count)) << at;
        EXPECT_EQ(source->read(at, 7), slice(expected, at, 7)) << at;
    }
}

// A thread keeps the last chunk it decoded for a piece of a read, and reads the rest of that
// chunk from it; a source made later in the very place an earlier one lay never gets the
// earlier one's chunk.
TEST(UDIFSource, KeptChunkBelongsToItsSourceAlone) {
    std::optional<UDIFSource> source; // each made where the one before lay
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        Bytes disk = sampleDisk(4 * 64, seed);
        auto file = std::make_shared<CountingSource>(UDIFSource::build(disk, true, 64));
        // Destroys the previous source and builds the new one in the same storage, so both have
        // the same address. A kept chunk recognised by address alone would be mistaken for this
        // source's.
        source.emplace(file);
        EXPECT_EQ(source->read(100, 1000), slice(disk, 100, 1000));
        int reads = file->reads;
        // Lies in the same 32768-byte chunk as the read before. It reaches noise sectors such as
        // 10 and 11, which differ from seed to seed, so bytes from an earlier disk would show
        // here; the first read covers only text, which is alike for all seeds.
        EXPECT_EQ(source->read(5000, 20000), slice(disk, 5000, 20000));
        EXPECT_EQ(file->reads, reads); // the rest of the kept chunk
        EXPECT_EQ(source->cache().count(), 1u);
    }
}

// A .dmg kept inside another: the inner image's reads run inside the outer's on one thread,
// each with a buffer of its own.
TEST(UDIFSource, ImageInsideAnImage) {
    Bytes disk = sampleDisk(40 * 8, 6);
    Bytes inner = UDIFSource::build(disk, true, 40);
    auto size = static_cast<std::int64_t>(inner.size());
    inner.resize((inner.size() + 511) / 512 * 512, 0); // whole sectors; the slice cuts them off
    auto outer = open(UDIFSource::build(inner, true, 16));
    // The slice restores the original length. With the padding left on, the last 512 bytes would
    // no longer be the inner image's trailer.
    UDIFSource nested(std::make_shared<SliceSource>(outer, 0, size));
    EXPECT_EQ(nested.all(), disk);
    // Takes the last five bytes of one chunk, the whole of the next and five bytes of a third, so
    // the outer image is read both while decoding in place and while decoding for the cache.
    EXPECT_EQ(nested.read(40 * 512 - 5, 40 * 512 + 10), slice(disk, 40 * 512 - 5, 40 * 512 + 10));
}


// Threads reading whole chunks and pieces of chunks of every compression at once, each
// decoder keeping its working memory per thread and the cache handing buffers around.
TEST(UDIFSource, ConcurrentReadsOfEveryCompression) {
    Bytes lzfseDisk = tt::readFile(tt::fixture("lzfse/disk-800k.bin"));
    Bytes lzfse = tt::readFile(tt::fixture("lzfse/disk-800k.lzfse"));
    Bytes piece = sampleDisk(64, 12);
    Bytes zlib = *ChunkCodec::deflate(piece);
    Bytes bz2 = tool({"bzip2", "-c"}, piece);
    Table t;
    Bytes disk;
    std::int64_t sector = 0;
    // Each round adds 1792 sectors: one lzfse chunk of 1600 and three of 64 that unpack to the
    // same piece. Four rounds give 16 chunks, more than the cache was seen to hold above.
    for (int round = 0; round < 4; ++round) {
        t.records.push_back({Chunk::lzfse, sector, 1600, lzfse});
        t.records.push_back({Chunk::zlib, sector + 1600, 64, zlib});
        t.records.push_back({Chunk::bzip2, sector + 1664, 64, bz2});
        t.records.push_back({Chunk::raw, sector + 1728, 64, piece});
        sector += 1792;
        disk.insert(disk.end(), lzfseDisk.begin(), lzfseDisk.end());
        for (int i = 0; i < 3; ++i)
            disk.insert(disk.end(), piece.begin(), piece.end());
    }
    auto source = open(handUDIF({t}, Trailer(sector)));
    ASSERT_EQ(source->size(), static_cast<std::int64_t>(disk.size()));
    std::atomic<int> mismatches = 0;
    std::vector<std::thread> threads;
    for (unsigned n = 0; n < 4; ++n)
        threads.emplace_back([&, n] {
            std::mt19937 rng(300 + n);
            // Must hold the largest whole chunk, the 1600 sectors or 800 KiB of lzfse data. Being
            // reused from read to read, it also carries stale bytes into the next one.
            Bytes buffer(900 * 1024);
            for (int i = 0; i < 40; ++i) {
                // Every other read is one whole chunk, the others start anywhere.
                std::int64_t offset, count;
                if (i % 2 == 0) {
                    const auto& c = source->chunks()[rng() % source->chunks().size()];
                    offset = c.sector * 512;
                    count = c.sectors * 512;
                } else {
                    offset = rng() % disk.size();
                    count = rng() % std::min<std::int64_t>(buffer.size(), disk.size() - offset);
                }
                auto out = std::span(buffer).first(static_cast<std::size_t>(count));
                source->read(offset, out);
                // Mismatches are only counted here and checked after all threads have been joined.
                if (!std::equal(out.begin(), out.end(), disk.begin() + offset)) ++mismatches;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, 0);
}
