#include "bytes/ByteSource.h"
#include "bytes/DiskError.h"
#include "bytes/OpeningBudget.h"
#include "bytes/ParallelParts.h"
#include "images/ChunkCodec.h"
#include "images/UDIFSource.h"
#include "support/TestSupport.h"
#include "wrappers/ForkWriter.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

using namespace tamsel;
namespace tt = tamsel::testing;
namespace fs = std::filesystem;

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

namespace {

// A source that notes which threads read it.
class ThreadNotingSource final : public ByteSource {
  public:
    explicit ThreadNotingSource(ByteSourcePtr base) : base_(std::move(base)) {}
    std::int64_t size() const override { return base_->size(); }
    Bytes read(std::int64_t offset, std::int64_t count) const override {
        {
            std::lock_guard lock(lock_);
            threads.insert(std::this_thread::get_id());
        }
        return base_->read(offset, count);
    }

    mutable std::mutex lock_;
    mutable std::set<std::thread::id> threads;

  private:
    ByteSourcePtr base_;
};

// Puts the calling thread's affinity back as it was.
class AffinityKept {
  public:
    AffinityKept() { kept_ = ::sched_getaffinity(0, sizeof original, &original) == 0; }
    ~AffinityKept() {
        if (kept_) ::sched_setaffinity(0, sizeof original, &original);
    }
    bool kept() const { return kept_; }
    cpu_set_t original;

  private:
    bool kept_ = false;
};

} // namespace

// Held to fewer processors, a caller counts on fewer helpers, and on one processor a piece
// is read in one part on the caller's own thread; given its processors back, it has its
// helpers again.
TEST(ParallelParts, HelpersFollowTheAffinity) {
    AffinityKept affinity;
    ASSERT_TRUE(affinity.kept());
    std::vector<int> processors;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &affinity.original)) processors.push_back(cpu);
    const std::size_t before = ParallelParts::helpers();
    EXPECT_EQ(before, std::min<std::size_t>(3, ParallelParts::usableProcessors() - 1));
    EXPECT_LE(ParallelParts::usableProcessors(), processors.size());

    Bytes disk;
    auto source = std::make_shared<ThreadNotingSource>(compressedDisk(8, disk));
    for (std::size_t allowed : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
        if (allowed > processors.size()) break;
        SCOPED_TRACE(allowed);
        cpu_set_t set;
        CPU_ZERO(&set);
        for (std::size_t i = 0; i < allowed; ++i)
            CPU_SET(processors[i], &set);
        ASSERT_EQ(::sched_setaffinity(0, sizeof set, &set), 0);
        const std::size_t usable = ParallelParts::usableProcessors();
        EXPECT_LE(usable, allowed);
        EXPECT_EQ(ParallelParts::helpers(), std::min<std::size_t>(3, usable - 1));
        // Alone, a copy reads and writes one part at a time.
        EXPECT_EQ(ForkWriter::copyPieceBytes(), usable == 1 ? ForkWriter::partBytes : ForkWriter::pieceBytes);
        if (usable == 1) {
            source->threads.clear();
            Bytes piece(static_cast<std::size_t>(8 * chunkBytes));
            ForkWriter::readPiece(*source, 0, piece);
            EXPECT_EQ(piece, disk);
            EXPECT_EQ(source->threads, std::set<std::thread::id>{std::this_thread::get_id()});
        }
    }
    ASSERT_EQ(::sched_setaffinity(0, sizeof affinity.original, &affinity.original), 0);
    EXPECT_EQ(ParallelParts::helpers(), before);
}

// The quota lines of cgroup v2 and the files of v1, down a group's folders: the least quota
// on the way up counts, rounded up to whole processors.
TEST(ParallelParts, HelpersCountTheCgroupQuota) {
    struct Line {
        const char* text;
        std::optional<std::size_t> processors;
    };
    const Line lines[] = {
        {"max 100000", std::nullopt}, {"max 100000\n", std::nullopt}, {"100000 100000\n", 1},
        {"150000 100000", 2},         {"50000 100000", 1},            {"400000 100000", 4},
        {"0 100000", std::nullopt},   {"abc 100000", std::nullopt},   {"100000", std::nullopt},
        {"", std::nullopt},           {"-1 100000", std::nullopt},    {"100000 0", std::nullopt},
    };
    for (const Line& line : lines)
        EXPECT_EQ(ParallelParts::quotaProcessors(line.text), line.processors) << line.text;

    tt::TempDir v2;
    fs::create_directories(v2 / "user.slice/app.scope");
    tt::writeFile(v2 / "cgroup.controllers", std::string("cpu io memory\n"));
    tt::writeFile(v2 / "user.slice/cpu.max", std::string("300000 100000\n"));
    tt::writeFile(v2 / "user.slice/app.scope/cpu.max", std::string("max 100000\n"));
    EXPECT_EQ(ParallelParts::cgroupProcessors("0::/user.slice/app.scope\n", v2.path()), 3u);
    tt::writeFile(v2 / "user.slice/app.scope/cpu.max", std::string("100000 100000\n"));
    EXPECT_EQ(ParallelParts::cgroupProcessors("0::/user.slice/app.scope\n", v2.path()), 1u);
    // A container sees its own group as the root of the mount.
    EXPECT_EQ(ParallelParts::cgroupProcessors("0::/\n", v2.path()), std::nullopt);
    tt::writeFile(v2 / "cpu.max", std::string("200000 100000\n"));
    EXPECT_EQ(ParallelParts::cgroupProcessors("0::/\n", v2.path()), 2u);
    EXPECT_EQ(ParallelParts::cgroupProcessors("0::/elsewhere/gone\n", v2.path()), 2u);

    tt::TempDir v1;
    fs::create_directories(v1 / "cpu/docker/abc");
    fs::create_directories(v1 / "unified");
    tt::writeFile(v1 / "cpu/cpu.cfs_quota_us", std::string("-1\n"));
    tt::writeFile(v1 / "cpu/cpu.cfs_period_us", std::string("100000\n"));
    tt::writeFile(v1 / "cpu/docker/abc/cpu.cfs_quota_us", std::string("250000\n"));
    tt::writeFile(v1 / "cpu/docker/abc/cpu.cfs_period_us", std::string("100000\n"));
    const char* procV1 = "12:memory:/docker/abc\n3:cpu,cpuacct:/docker/abc\n0::/docker/abc\n";
    EXPECT_EQ(ParallelParts::cgroupProcessors(procV1, v1.path()), 3u);
    EXPECT_EQ(ParallelParts::cgroupProcessors("3:cpuacct:/docker/abc\n", v1.path()), std::nullopt);
    EXPECT_EQ(ParallelParts::cgroupProcessors("", v1.path()), std::nullopt);
}
