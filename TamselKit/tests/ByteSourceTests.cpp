/*
 * Checks reading by offset from memory, from a file and from a slice of another source. A range
 * outside the source is a truncation error whose text names the kind of source, while a failure of
 * the file underneath is an I/O error that passes through slices unchanged. Most tests use bytes
 * whose value follows from their offset, so a wrong offset shows up as a wrong value. The file
 * tests change or count real files and descriptors, and need Linux's /proc.
 */
#include "bytes/ByteSource.h"
#include "bytes/DiskError.h"
#include "bytes/FileSource.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace tamsel;
using tamsel::testing::TempDir;

namespace {

// Returns the DiskError the call throws, and records a failure if it throws none.
template <typename F> DiskError errorOf(F&& f) {
    try {
        f();
    } catch (const DiskError& e) {
        return e;
    }
    ADD_FAILURE() << "no DiskError thrown";
    return DiskError::io("none");
}

// The byte at offset i is i modulo 256, so the pattern starts again every 256 bytes.
Bytes counting(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(i);
    return b;
}

// Lists this process's open descriptors. The listing holds one itself while it runs, so the number
// is one too high each time and only the difference between two calls means anything.
int openDescriptors() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

} // namespace

// The bounds rules every source shares, with the text each one reports.
TEST(ByteSource, BoundsOnEverySource) {
    TempDir dir;
    tamsel::testing::writeFile(dir / "f", counting(100));
    struct Case {
        const char* name;
        ByteSourcePtr source;
        const char* text;
    };
    auto data = std::make_shared<DataSource>(counting(100));
    // The three sources hold the same 100 bytes, so one set of checks serves them all, and only
    // the name in the error text differs.
    const Case cases[] = {
        {"data", data, "image"},
        {"slice", std::make_shared<SliceSource>(data, 0, 100), "partition"},
        {"file", FileSource::open(dir / "f"), "image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ByteSource& s = *c.source;
        EXPECT_EQ(s.size(), 100);
        // Reading nothing at the very end is allowed, but an offset of 101 fails even with a count
        // of zero.
        EXPECT_TRUE(s.read(100, 0).empty());
        EXPECT_EQ(errorOf([&] { s.read(101, 0); }), DiskError::truncated(c.text));
        EXPECT_EQ(errorOf([&] { s.read(-1, 1); }), DiskError::truncated(c.text));
        EXPECT_EQ(errorOf([&] { s.read(0, -1); }), DiskError::truncated(c.text));
        EXPECT_EQ(errorOf([&] { s.read(99, 2); }), DiskError::truncated(c.text));
        // readUpTo shortens the count to what is left, here 3 of 10, where read would throw.
        EXPECT_EQ(s.readUpTo(97, 10), (Bytes{97, 98, 99}));
        EXPECT_TRUE(s.readUpTo(100, 10).empty());
        EXPECT_TRUE(s.readUpTo(0, 0).empty());
        EXPECT_EQ(s.all(), counting(100));
        // The reader covers bytes 10 to 13 and counts its offsets from its own start.
        EXPECT_EQ(s.reader(10, 4).u32(0), 0x0A0B0C0Du);
    }
}

TEST(SliceSource, ClampsToBase) {
    auto base = std::make_shared<DataSource>(counting(600));
    SliceSource slice(base, 100, 1000);
    // The slice asks for 1,000 bytes from offset 100 of a base of 600, so it keeps 500.
    EXPECT_EQ(slice.size(), 500);
    EXPECT_EQ(slice.read(499, 1), Bytes{static_cast<std::uint8_t>(599 % 256)});
    // The text says "partition", which shows that the slice checks its own bounds before it asks
    // the base.
    EXPECT_EQ(errorOf([&] { slice.read(500, 1); }), DiskError::truncated("partition"));

    // A start beyond the base gives an empty slice, not an error on construction.
    SliceSource past(base, 700, 10);
    EXPECT_EQ(past.size(), 0);
    EXPECT_TRUE(past.all().empty());
}

TEST(SliceSource, NestedOffsetsAdd) {
    auto data = std::make_shared<DataSource>(counting(100));
    auto outer = std::make_shared<SliceSource>(data, 20, 80);
    SliceSource inner(outer, 10, 50);
    // The offsets add up to 20 + 10 + 5 = 35, which is also the value of the byte there.
    EXPECT_EQ(inner.read(5, 1), Bytes{35});
}

TEST(SliceSource, BaseFailurePassesThrough) {
    TempDir dir;
    tamsel::testing::writeFile(dir / "f", counting(100));
    auto file = FileSource::open(dir / "f");
    auto slice = std::make_shared<SliceSource>(file, 50, 50);
    // The file is cut to 60 bytes behind the open source. Offset 20 of the slice is 70 in the
    // file: inside the slice's recorded 50 bytes, so its bounds check passes and the read itself
    // fails.
    ASSERT_EQ(truncate((dir / "f").c_str(), 60), 0);
    auto error = errorOf([&] { slice->read(20, 10); });
    EXPECT_EQ(error.kind(), DiskError::Kind::io);
}

TEST(FileSource, EmptyFile) {
    TempDir dir;
    tamsel::testing::writeFile(dir / "empty", Bytes{});
    auto file = FileSource::open(dir / "empty");
    EXPECT_EQ(file->size(), 0);
    EXPECT_TRUE(file->all().empty());
}

TEST(FileSource, MissingFileMessage) {
    TempDir dir;
    auto error = errorOf([&] { FileSource::open(dir / "nowhere.dsk"); });
    EXPECT_EQ(error.kind(), DiskError::Kind::io);
    EXPECT_EQ(error.text(), "\u201Cnowhere.dsk\u201D couldn\u2019t be opened (" +
                                std::string(std::strerror(ENOENT)) + ").");
}

TEST(FileSource, PipesAndFoldersAreRefusedAtOnce) {
    TempDir dir;
    // Opening a pipe for reading normally waits until something opens it for writing. Nothing does
    // so here, so a source that opened it that way would hang the test.
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder");
    for (const char* name : {"pipe", "folder"}) {
        auto error = errorOf([&] { FileSource::open(dir / name); });
        EXPECT_EQ(error, DiskError::io("\u201C" + std::string(name) +
                                       "\u201D isn\u2019t a file Morvane can read."));
    }
}

TEST(FileSource, FileThatShrankIsAnIoError) {
    TempDir dir;
    tamsel::testing::writeFile(dir / "f", counting(4096));
    auto file = FileSource::open(dir / "f");
    ASSERT_EQ(truncate((dir / "f").c_str(), 1000), 0);
    // The size is the one found at opening and does not follow the file, so bounds are still
    // checked against 4,096.
    EXPECT_EQ(file->size(), 4096);
    auto error = errorOf([&] { file->read(2000, 100); });
    EXPECT_EQ(error.kind(), DiskError::Kind::io);
    EXPECT_TRUE(error.text().starts_with("The image couldn\u2019t be read (")) << error.text();
    EXPECT_TRUE(error.text().ends_with(").")) << error.text();
    // One failed read does not spoil the source: the bytes that remain can still be read.
    EXPECT_EQ(file->read(0, 10), Bytes(counting(10)));
}

// Reads large enough to ask for huge pages give the file's bytes like any other, from any
// offset and to its very end.
TEST(FileSource, LargeReadsGiveTheFilesBytes) {
    TempDir dir;
    const Bytes data = tamsel::testing::randomBytes(9 * 1024 * 1024 + 12345, 7);
    tamsel::testing::writeFile(dir / "f", data);
    auto file = FileSource::open(dir / "f");
    const std::int64_t size = static_cast<std::int64_t>(data.size());
    EXPECT_EQ(file->all(), data);
    // Two offsets off a page boundary and one that leaves exactly 8 MiB to the end, so neither the
    // start nor the length is always a round number.
    for (std::int64_t offset : {std::int64_t{1}, std::int64_t{4095}, size - 8 * 1024 * 1024}) {
        Bytes piece = file->read(offset, size - offset);
        EXPECT_TRUE(std::equal(piece.begin(), piece.end(), data.begin() + offset)) << offset;
        EXPECT_EQ(static_cast<std::int64_t>(piece.size()), size - offset);
    }
    // The count is the whole size but the offset is 1, so the range ends one byte too far.
    EXPECT_EQ(errorOf([&] { file->read(1, size); }), DiskError::truncated("image"));
}

TEST(FileSource, ConcurrentReadsAndOneClose) {
    TempDir dir;
    Bytes content = tamsel::testing::randomBytes(1 << 20, 7);
    tamsel::testing::writeFile(dir / "f", content);
    // Taken before the file is opened, as the baseline for the descriptor counts below.
    int before = openDescriptors();
    {
        auto file = FileSource::open(dir / "f");
        EXPECT_EQ(openDescriptors(), before + 1);
        std::vector<ByteSourcePtr> holders;
        for (int i = 0; i < 8; ++i)
            holders.push_back(std::make_shared<SliceSource>(file, 0, file->size()));
        file.reset(); // the slices keep the file open
        EXPECT_EQ(openDescriptors(), before + 1);

        // The threads only count wrong reads, atomically, and the result is judged once they have
        // all been joined.
        std::atomic<int> mismatches{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                // Each thread has its own generator with a fixed seed, so the offsets are the same
                // on every run although their interleaving is not.
                std::mt19937 rng(static_cast<unsigned>(t));
                for (int i = 0; i < 500; ++i) {
                    std::int64_t offset = rng() % content.size();
                    // The count is cut to what remains after the offset, so no read here is out of
                    // bounds and an exception would mean a real failure.
                    std::int64_t count =
                        std::min<std::int64_t>(rng() % 5000, content.size() - offset);
                    Bytes got = holders[t]->read(offset, count);
                    if (!std::equal(got.begin(), got.end(), content.begin() + offset)) ++mismatches;
                }
            });
        }
        for (auto& th : threads)
            th.join();
        EXPECT_EQ(mismatches.load(), 0);
    }
    // The last slices went away with the block, and the one shared descriptor with them.
    EXPECT_EQ(openDescriptors(), before);
}
