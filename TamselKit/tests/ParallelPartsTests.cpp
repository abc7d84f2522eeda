#include "bytes/ByteSource.h"
#include "bytes/DiskError.h"
#include "bytes/OpeningBudget.h"
#include "bytes/ParallelParts.h"
#include "images/ChunkCodec.h"
#include "images/UDIFSource.h"
#include "support/TestSupport.h"
#include "wrappers/ForkWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <set>
#include <thread>
#include <vector>

using namespace tamsel;
namespace tt = tamsel::testing;

namespace {

constexpr std::int64_t chunkSectors = 2048; // 1 MiB
constexpr std::int64_t chunkBytes = chunkSectors * 512;

// A disk of `chunks` 1 MiB chunks of numbered lines, as a zlib .dmg. The chunks at
// `notZlib` are stored as bytes that are no zlib stream, those at `unknown` under a
// compression nobody reads: the two fail with different errors.
std::shared_ptr<UDIFSource> compressedDisk(int chunks, Bytes& disk, const std::set<int>& notZlib = {},
                                           const std::set<int>& unknown = {}) {
    disk.clear();
    for (int line = 0; disk.size() < static_cast<std::size_t>(chunks * chunkBytes); ++line) {
        std::string text = "line " + std::to_string(static_cast<long long>(line) * 7919 % 100003) + " of the disk\n";
        disk.insert(disk.end(), text.begin(), text.end());
    }
    disk.resize(static_cast<std::size_t>(chunks * chunkBytes));
    int index = 0;
    Bytes image = UDIFSource::build(disk, chunkSectors, [&](ByteSpan chunk) {
        UDIFSource::EncodedChunk encoded{UDIFSource::Chunk::zlib, *ChunkCodec::deflate(chunk)};
        if (notZlib.count(index)) encoded.stored = Bytes(200, 0x55);
        if (unknown.count(index)) encoded.type = 0x80000099;
        ++index;
        return std::optional(encoded);
    });
    return std::make_shared<UDIFSource>(std::make_shared<DataSource>(std::move(image)));
}

} // namespace

// Every part runs exactly once, whoever runs it, while several callers share the helpers.
TEST(ParallelParts, ConcurrentCallersEachGetEveryPartOnce) {
    constexpr int callers = 6;
    constexpr std::size_t parts = 37;
    std::vector<std::vector<std::atomic<int>>> ran(callers);
    for (auto& counts : ran)
        counts = std::vector<std::atomic<int>>(parts);
    std::vector<std::thread> threads;
    for (int c = 0; c < callers; ++c)
        threads.emplace_back([&, c] {
            for (int round = 0; round < 20; ++round)
                ParallelParts::run(parts, [&](std::size_t k) { ran[c][k].fetch_add(1); });
        });
    for (auto& thread : threads)
        thread.join();
    for (const auto& counts : ran)
        for (const auto& count : counts)
            EXPECT_EQ(count.load(), 20);
    ParallelParts::run(0, [](std::size_t) { ADD_FAILURE() << "no part to run"; });
}

// A piece read in parts side by side holds the same bytes as one plain read, and gives the
// error of the first broken part, as reading it in order would.
TEST(ParallelParts, ConcurrentPiecesReadAsOneReadAndFailAtTheFirstBrokenPart) {
    Bytes disk;
    auto source = compressedDisk(9, disk);
    for (std::int64_t at : {std::int64_t{0}, chunkBytes / 2 + 3}) {
        const std::int64_t count = std::min<std::int64_t>(ForkWriter::pieceBytes, source->size() - at);
        Bytes piece(static_cast<std::size_t>(count));
        ForkWriter::readPiece(*source, at, piece);
        EXPECT_TRUE(std::equal(piece.begin(), piece.end(), disk.begin() + at)) << at;
    }

    Bytes unused;
    auto broken = compressedDisk(8, unused, {2}, {5});
    Bytes piece(static_cast<std::size_t>(8 * chunkBytes));
    std::optional<std::string> inParts, inOrder;
    try {
        ForkWriter::readPiece(*broken, 0, piece);
    } catch (const DiskError& error) {
        inParts = error.what();
    }
    try {
        broken->read(0, std::span(piece));
    } catch (const DiskError& error) {
        inOrder = error.what();
    }
    ASSERT_TRUE(inOrder);
    EXPECT_EQ(inParts, inOrder);
}

// While an opening counts what it decodes, a piece is read on the opening's own thread, so
// that every chunk is charged to its budget.
TEST(ParallelParts, PiecesInsideAnOpeningStayOnItsThread) {
    Bytes disk;
    auto source = compressedDisk(8, disk);
    OpeningBudget budget;
    OpeningBudget::Scope scope(budget);
    Bytes piece(static_cast<std::size_t>(8 * chunkBytes));
    ForkWriter::readPiece(*source, 0, piece);
    EXPECT_EQ(budget.decodedBytes(), 8 * chunkBytes);
    EXPECT_EQ(piece, disk);
}
