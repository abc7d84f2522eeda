// Hostile images of a few kilobytes that claim gigabytes: opening and reading them costs
// what fixed ceilings allow, counted here (bytes decoded, folder bytes, the largest read,
// extents held, rows drawn), never timed.
#include "bytes/DiskError.h"
#include "bytes/OpeningBudget.h"
#include "images/ChunkCache.h"
#include "images/DiskImage.h"
#include "images/UDIFSource.h"
#include "media/PICT.h"
#include "support/CountingSource.h"
#include "support/HostileImages.h"
#include "support/TestSupport.h"
#include "volumes/HFSVolume.h"
#include "volumes/ISOVolume.h"
#include "wrappers/AppleDouble.h"
#include "wrappers/ForkWriter.h"
#include "wrappers/MacBinary.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <set>

using namespace tamsel;
namespace tt = tamsel::testing;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t MiB = 1024 * 1024;

ByteSourcePtr memory(Bytes bytes) {
    return std::make_shared<DataSource>(std::move(bytes));
}

const std::string partlyListedNote =
    "Some folders couldn\u2019t be listed: the image claims far more data than a real disk "
    "holds, so it may be damaged. They are shown empty.";

bool hasNote(const DiskImage& image) {
    const auto& notes = image.notes();
    return std::find(notes.begin(), notes.end(), partlyListedNote) != notes.end();
}

} // namespace

// --- HFS: an overflow chain named by thousands of copies of one catalog record -------------

TEST(BoundedWork, RepeatedCatalogRecordsShareOneOverflowChain) {
    tt::HFSShape shape;
    shape.chainRecords = 300;
    tt::HFSFileRecord file;
    file.dataLength = file.resourceLength = 0xFFFFFFFF;
    file.dataExtents = file.resourceExtents = {{0, 1}};
    file.copies = 2000;
    shape.files = {file};
    auto volume = HFSVolume::open(memory(tt::hostileHFS(shape)));
    const auto& files = *volume->root().children;
    ASSERT_EQ(files.size(), 2000u);
    std::set<std::string> ids;
    for (const DiskNode& node : files) {
        ids.insert(node.id);
        const auto& location = std::get<HFSLocation>(node.location);
        EXPECT_EQ(location.data.size(), 1u + 3 * 300);
        EXPECT_EQ(location.resource.size(), 1u + 3 * 300);
        // One list for every copy: 2,000 copies of 901 extents are held once per fork.
        EXPECT_TRUE(location.data.shares(std::get<HFSLocation>(files[0].location).data));
        EXPECT_TRUE(location.resource.shares(std::get<HFSLocation>(files[0].location).resource));
    }
    EXPECT_EQ(ids.size(), 2000u);
    // Such a fork reads as cut short, at once, without gathering anything.
    EXPECT_THROW(volume->forkSource(files[0], Fork::data), DiskError);
}

TEST(BoundedWork, OverflowChainStopsAtWhatTheVolumeCanHold) {
    tt::HFSShape shape;
    shape.blocks = 100; // a chain of 900 blocks cannot belong to one fork of this volume
    shape.chainRecords = 300;
    tt::HFSFileRecord file;
    file.dataLength = 0x7FFFFFFF;
    file.dataExtents = {{0, 1}};
    shape.files = {file};
    auto volume = HFSVolume::open(memory(tt::hostileHFS(shape)));
    const DiskNode& node = volume->root().children->front();
    std::size_t extents = std::get<HFSLocation>(node.location).data.size();
    EXPECT_GT(extents, 90u);
    EXPECT_LE(extents, 104u); // stops once more blocks are covered than the volume has
}

// --- PICT: rows of no bytes that land nowhere ----------------------------------------------

TEST(BoundedWork, EmptyPICTRowsSpendTheWorkBudget) {
    PICT::Result result = PICT::decode(tt::pictEmptyRows(2000, true));
    // The budget of a 100 x 100 canvas (4 x its pixels + 16,000,000) pays for about 245
    // opcodes of 65,535 rows each; the walk then ends with the canvas as drawn.
    EXPECT_GE(result.bitmapsDrawn, 200);
    EXPECT_LE(result.bitmapsDrawn, (4 * 100 * 100 + 16'000'000) / 65'535 + 1);
    EXPECT_EQ(result.bitmap.width, 100);
    // With destinations that are empty the walk ends the same way.
    EXPECT_EQ(PICT::decode(tt::pictEmptyRows(2000)).bitmap.width, 100);
}

// --- The chunk cache: bounded in bytes as well as in chunks -------------------------------

TEST(BoundedWork, ChunkCacheKeepsToItsByteLimitButAlwaysTheNewestChunk) {
    ChunkCache cache(100);
    auto chunk = [](std::size_t n) { return std::make_shared<const Bytes>(n, 0); };
    cache.insert(0, chunk(40));
    cache.insert(1, chunk(40));
    EXPECT_EQ(cache.bytes(), 80);
    cache.insert(2, chunk(40)); // the oldest goes
    EXPECT_EQ(cache.count(), 2u);
    EXPECT_EQ(cache.bytes(), 80);
    EXPECT_FALSE(cache.find(0));
    cache.insert(3, chunk(500)); // larger than the limit: kept alone
    EXPECT_EQ(cache.count(), 1u);
    EXPECT_TRUE(cache.find(3));
    EXPECT_EQ(cache.bytes(), 500);
    cache.insert(3, chunk(10)); // a second insertion of one index changes nothing
    EXPECT_EQ(cache.bytes(), 500);
}

// Nine folders, each in its own compressed chunk of 16 MiB of zeros: eight such chunks no
// longer stay decoded at once.
TEST(BoundedWork, ChunksOfFoldersDoNotPinTheirBytes) {
    constexpr std::int64_t chunkSectors = 16 * MiB / 512;
    auto udif = std::make_shared<UDIFSource>(memory(tt::udifISOFoldersInChunks(9, chunkSectors)));
    OpeningBudget budget;
    OpeningBudget::Scope scope(budget);
    auto volumes = DiskImage::volumes(udif, "Untitled");
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0]->root().children->size(), 9u);
    EXPECT_FALSE(volumes[0]->partlyListed());
    EXPECT_LE(udif->cache().bytes(), ChunkCache::defaultByteLimit + 16 * MiB);
    EXPECT_LE(udif->cache().count(), 5u);
    EXPECT_EQ(budget.decodedBytes(), 9 * 16 * MiB);
}

// Past the bytes that opening may decode, the walk stops, the folders left show empty and
// the image says so.
TEST(BoundedWork, DecodingStopsAtTheOpeningBudget) {
    constexpr std::int64_t chunkSectors = 4 * MiB / 512;
    OpeningBudget budget(10 * MiB);
    OpeningBudget::Scope scope(budget);
    auto image =
        DiskImage::open(memory(tt::udifISOFoldersInChunks(9, chunkSectors)), "Bomb.dmg", {});
    ASSERT_EQ(image.volumes().size(), 1u);
    const VolumePtr& volume = image.volumes()[0];
    EXPECT_TRUE(volume->partlyListed());
    EXPECT_TRUE(hasNote(image));
    EXPECT_EQ(volume->root().children->size(), 9u);
    EXPECT_EQ(budget.decodedBytes(), 2 * 4 * MiB); // two chunks of 4 MiB fit in 10 MiB
    EXPECT_TRUE(budget.spent());
}

// Folders of 4 MiB each at distinct places of a zero gap: the folder bytes read in all stop
// at the ceiling, whatever the number of folders.
TEST(BoundedWork, FolderBytesStopAtTheOpeningBudget) {
    OpeningBudget budget(OpeningBudget::maxDecodedBytes, 10 * MiB);
    OpeningBudget::Scope scope(budget);
    auto image = DiskImage::open(memory(tt::udifISOFoldersInGap(40, 4 * MiB)), "Gap.dmg", {});
    ASSERT_EQ(image.volumes().size(), 1u);
    const VolumePtr& volume = image.volumes()[0];
    EXPECT_EQ(volume->root().children->size(), 40u);
    // The root (two blocks) and two folders of 4 MiB; the third would pass 10 MiB.
    EXPECT_EQ(budget.folderBytes(), 2 * 2048 + 2 * 4 * MiB);
    EXPECT_TRUE(volume->partlyListed());
    EXPECT_TRUE(hasNote(image));
}

// Without a lowered budget, the same image with a few folders opens in full and without
// the note: the ceilings are far above what real folders need.
TEST(BoundedWork, OrdinaryFoldersOpenInFullWithoutANote) {
    auto image = DiskImage::open(memory(tt::udifISOFoldersInGap(3, 2048)), "Gap.dmg", {});
    EXPECT_FALSE(image.volumes()[0]->partlyListed());
    EXPECT_TRUE(image.notes().empty());
    EXPECT_EQ(image.volumes()[0]->root().children->size(), 3u);
}

// --- Large forks copied in pieces ---------------------------------------------------------

namespace {

// An HFS volume of 64 KiB blocks inside a .dmg whose zero gap it mostly lies in: one file
// whose data fork starts with one block of the volume's own bytes and goes on for 300 MB
// in the gap, and a 6 MB resource fork in the gap.
struct LargeForkDisk {
    static constexpr std::uint32_t blockSize = 64 * 1024;
    static constexpr std::int64_t dataLength = 300'000'000;
    static constexpr std::int64_t resourceLength = 6'000'000;
    Bytes head;
    std::shared_ptr<tt::CountingSource> counting;
    std::shared_ptr<const HFSVolume> volume;

    LargeForkDisk() {
        tt::HFSShape shape;
        shape.blockSize = blockSize;
        shape.blocks = 6000;
        tt::HFSFileRecord file;
        file.dataLength = static_cast<std::uint32_t>(dataLength);
        file.resourceLength = static_cast<std::uint32_t>(resourceLength);
        file.dataExtents = {{0, 1}, {100, 4600}};
        file.resourceExtents = {{5000, 92}};
        shape.files = {file};
        head = tt::hostileHFS(shape);
        std::int64_t sectors = (2048 + 6000LL * blockSize) / 512;
        auto udif = std::make_shared<UDIFSource>(memory(tt::udifWithZeroGap(head, sectors)));
        counting = std::make_shared<tt::CountingSource>(udif);
        volume = HFSVolume::open(counting);
    }
    const DiskNode& file() const { return volume->root().children->front(); }
    // The first block of the data fork, as the disk holds it.
    Bytes firstBlock() const {
        Bytes b(blockSize, 0);
        std::copy(head.begin() + 2048, head.begin() + std::min<std::size_t>(head.size(), 2048 + blockSize),
                  b.begin());
        return b;
    }
};

struct FileCheck {
    std::int64_t size = 0;
    std::int64_t allocated = 0;
};

FileCheck inspect(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return {st.st_size, static_cast<std::int64_t>(st.st_blocks) * 512};
}

// Whether `count` bytes at `offset` of the file are `expected` followed by zeros, read in
// pieces.
Bytes readHead(const fs::path& path, std::size_t count) {
    Bytes all(count);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    ssize_t n = fd < 0 ? 0 : ::pread(fd, all.data(), count, 0);
    if (fd >= 0) ::close(fd);
    all.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return all;
}

// Bytes before the resource fork in an AppleDouble companion.
std::int64_t companionHead() {
    return static_cast<std::int64_t>(AppleDouble::encodeDoubleHead(MacFile{}, 0).size());
}

bool holds(const fs::path& path, std::int64_t offset, const Bytes& expected, std::int64_t count) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    Bytes buffer(static_cast<std::size_t>(MiB));
    bool ok = true;
    for (std::int64_t at = 0; at < count && ok; at += MiB) {
        std::int64_t n = std::min<std::int64_t>(MiB, count - at);
        ok = ::pread(fd, buffer.data(), static_cast<std::size_t>(n), offset + at) == n;
        Bytes want(static_cast<std::size_t>(n), 0);
        for (std::int64_t i = 0; i < n && at + i < static_cast<std::int64_t>(expected.size()); ++i)
            want[static_cast<std::size_t>(i)] = expected[static_cast<std::size_t>(at + i)];
        ok = ok && std::memcmp(buffer.data(), want.data(), static_cast<std::size_t>(n)) == 0;
    }
    ::close(fd);
    return ok;
}

} // namespace

TEST(BoundedWork, LargeForksExtractInPiecesInEveryForm) {
    LargeForkDisk disk;
    ASSERT_EQ(disk.file().dataSize, LargeForkDisk::dataLength);
    for (ForkFormat format : allForkFormats) {
        SCOPED_TRACE(std::string(id(format)));
        tt::TempDir out;
        disk.counting->largest = 0;
        auto result = ForkWriter::write(*disk.volume, disk.file(), out.path(), format);
        // Never more than one piece of a fork in memory.
        EXPECT_LE(disk.counting->largest, ForkWriter::pieceBytes);
        const std::int64_t rsrc = LargeForkDisk::resourceLength;
        switch (format) {
        case ForkFormat::dataOnly:
        case ForkFormat::native: {
            ASSERT_FALSE(result.written.empty());
            fs::path data = result.written[0];
            FileCheck check = inspect(data);
            EXPECT_EQ(check.size, LargeForkDisk::dataLength);
            EXPECT_LT(check.allocated, 4 * MiB); // the zeros are holes
            EXPECT_TRUE(holds(data, 0, disk.firstBlock(), check.size));
            if (format == ForkFormat::native) {
                // No file system keeps a 6 MB attribute: the fork goes beside the file.
                EXPECT_EQ(result.forkFallbacks, 1);
                fs::path companion = out / "._F";
                EXPECT_EQ(inspect(companion).size, companionHead() + rsrc);
                EXPECT_TRUE(holds(companion, companionHead(), {}, rsrc));
                // The header read as AppleDouble names the fork's place and length.
                Bytes head = readHead(companion, static_cast<std::size_t>(companionHead()));
                head.resize(head.size() + static_cast<std::size_t>(rsrc), 0);
                auto decoded = AppleDouble::decode(head, "F", {});
                ASSERT_TRUE(decoded);
                EXPECT_EQ(static_cast<std::int64_t>(decoded->resource.size()), rsrc);
            }
            break;
        }
        case ForkFormat::macBinary: {
            ASSERT_EQ(result.written.size(), 1u);
            fs::path bin = result.written[0];
            Bytes head = readHead(bin, 128);
            auto header = MacBinary::header(head);
            ASSERT_TRUE(header);
            EXPECT_EQ(header->dataLength, LargeForkDisk::dataLength);
            EXPECT_EQ(header->resourceLength, rsrc);
            std::int64_t dataEnd = 128 + (LargeForkDisk::dataLength + 127) / 128 * 128;
            EXPECT_EQ(inspect(bin).size, dataEnd + (rsrc + 127) / 128 * 128);
            EXPECT_LT(inspect(bin).allocated, 4 * MiB);
            EXPECT_TRUE(holds(bin, 128, disk.firstBlock(), LargeForkDisk::dataLength));
            EXPECT_TRUE(holds(bin, dataEnd, {}, rsrc));
            break;
        }
        case ForkFormat::appleDouble: {
            ASSERT_EQ(result.written.size(), 2u);
            EXPECT_EQ(inspect(result.written[0]).size, LargeForkDisk::dataLength);
            EXPECT_TRUE(holds(result.written[0], 0, disk.firstBlock(), LargeForkDisk::dataLength));
            EXPECT_EQ(inspect(result.written[1]).size, companionHead() + rsrc);
            EXPECT_TRUE(holds(result.written[1], companionHead(), {}, rsrc));
            break;
        }
        }
    }
}

// A fork whose extents cover too little fails before anything is written.
TEST(BoundedWork, ForkTooShortForItsLengthWritesNothing) {
    tt::HFSShape shape;
    tt::HFSFileRecord file;
    file.dataLength = 100'000;
    file.dataExtents = {{0, 2}};
    shape.files = {file};
    auto volume = HFSVolume::open(memory(tt::hostileHFS(shape)));
    tt::TempDir out;
    try {
        ForkWriter::write(*volume, volume->root().children->front(), out.path(),
                          ForkFormat::dataOnly);
        ADD_FAILURE() << "wrote a fork its extents do not cover";
    } catch (const DiskError& e) {
        EXPECT_EQ(e, DiskError::truncated("file"));
    }
    EXPECT_TRUE(fs::is_empty(out.path()));
}
