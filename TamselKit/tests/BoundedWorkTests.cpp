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
#include "support/LargeForks.h"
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

// Read whole, a fork whose extents overlap (a repeated chain naming one block again and
// again) fails before a byte of it is read, for every copy.
TEST(BoundedWork, ForksOfOverlappingExtentsFailBeforeAnyRead) {
    tt::HFSShape shape;
    shape.chainRecords = 2000;
    tt::HFSFileRecord file;
    file.dataLength = file.resourceLength = 0xFFFFFFFF;
    file.dataExtents = file.resourceExtents = {{0, 1}};
    file.copies = 50;
    shape.files = {file};
    auto counting = std::make_shared<tt::CountingSource>(tt::hostileHFS(shape));
    auto volume = HFSVolume::open(counting);
    const auto& files = *volume->root().children;
    ASSERT_EQ(files.size(), 50u);
    const std::int64_t opened = counting->bytes;
    for (const DiskNode& node : files)
        for (Fork fork : {Fork::data, Fork::resource}) {
            try {
                volume->read(node, fork);
                ADD_FAILURE() << node.id << " read";
            } catch (const DiskError& error) {
                EXPECT_STREQ(error.what(), DiskError::corrupt("file").what());
            }
        }
    EXPECT_EQ(counting->bytes - opened, 0);
}

// Copies of one record all carry the same id: each later one gets the next suffix at once,
// so keeping 8,000 ids apart takes one lookup each, not one per earlier copy.
TEST(BoundedWork, RepeatedCatalogRecordsGetTheirSuffixesInOneLookupEach) {
    for (int copies : {2, 3, 8000}) {
        tt::HFSShape shape;
        shape.chainRecords = 20;
        tt::HFSFileRecord file;
        file.dataLength = file.resourceLength = 0xFFFFFFFF;
        file.dataExtents = file.resourceExtents = {{0, 1}};
        file.copies = copies;
        shape.files = {file};
        const std::int64_t before = HFSVolume::idLookupsOnThisThread();
        auto volume = HFSVolume::open(memory(tt::hostileHFS(shape)));
        const std::int64_t lookups = HFSVolume::idLookupsOnThisThread() - before;
        const auto& files = *volume->root().children;
        ASSERT_EQ(files.size(), static_cast<std::size_t>(copies));
        std::set<std::string> ids;
        for (const DiskNode& node : files)
            ids.insert(node.id);
        std::set<std::string> expected = {"f100"};
        for (int n = 2; n <= copies; ++n)
            expected.insert("f100." + std::to_string(n));
        EXPECT_EQ(ids, expected);
        EXPECT_LE(lookups, 2 * (copies + 1)) << copies;
    }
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
    OpeningBudget budget(1024 * MiB); // room for all nine chunks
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

// With the ceilings as they are, the two folder bombs of the fuzz corpus (a 1.4 KB .dmg of
// ten 64 MiB folders in its zero gap; an 8 KB one of nine folders, each in a bzip2 chunk of
// 256 MiB of zeros) open with their folders shown empty: neither a chunk of 256 MiB nor a
// folder of 64 MiB fits under its ceiling, so nothing of them is decoded or read.
TEST(BoundedWork, FolderBombsStayUnderTheCeilings) {
    const fs::path corpus = tt::fixture("../../../fuzz/corpus/ImageOpening");
    for (const char* name : {"iso-folders-64mib-in-gap.dmg", "iso-folders-in-bzip2-chunks.dmg"}) {
        SCOPED_TRACE(name);
        OpeningBudget budget;
        OpeningBudget::Scope scope(budget);
        auto udif = std::make_shared<UDIFSource>(memory(tt::readFile(corpus / name)));
        auto counting = std::make_shared<tt::CountingSource>(udif);
        auto volumes = DiskImage::volumes(counting, name);
        ASSERT_EQ(volumes.size(), 1u);
        const VolumePtr& volume = volumes[0];
        ASSERT_TRUE(volume->root().children);
        EXPECT_GE(volume->root().children->size(), 9u);
        EXPECT_TRUE(volume->partlyListed());
        EXPECT_LE(budget.decodedBytes(), 64 * 1024); // the volume's head
        EXPECT_LE(budget.folderBytes(), 64 * 1024); // the root, and the small folders' charges
        EXPECT_LE(counting->bytes, 1024 * 1024);
    }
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

// A 24 MB data fork and a 3 MB resource fork, mostly in a zero gap: enough for many pieces
// and holes. The same check at 300 MB runs among the slow tests.
TEST(BoundedWork, LargeForksExtractInPiecesInEveryForm) {
    tt::expectLargeForksExtractInPieces(24'000'000, 3'000'000);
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
