/*
 * Extracts one file with two large forks from a synthetic disk image in each fork format and
 * examines what lands on disk. LargeForkDisk stacks an HFS volume on a read-counting source on a
 * UDIF image, so a single write yields both the output files and the size of the largest read it
 * needed. Beyond the data fork's first block both forks are zeros, which lets holds compare
 * contents piece by piece without loading a whole fork. The counter is shared between formats and
 * has to be cleared before each write.
 */
#include "support/LargeForks.h"

#include "images/UDIFSource.h"
#include "support/CountingSource.h"
#include "support/HostileImages.h"
#include "support/TestSupport.h"
#include "volumes/HFSVolume.h"
#include "wrappers/AppleDouble.h"
#include "wrappers/ForkWriter.h"
#include "wrappers/MacBinary.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace fs = std::filesystem;

namespace tamsel::testing {

namespace {

constexpr std::int64_t MiB = 1024 * 1024;

struct LargeForkDisk {
    static constexpr std::uint32_t blockSize = 64 * 1024;
    static constexpr std::uint32_t blocks = 6000;
    static constexpr std::uint16_t resourceStart = 5000;
    Bytes head;
    std::shared_ptr<CountingSource> counting;
    std::shared_ptr<const HFSVolume> volume;

    LargeForkDisk(std::int64_t dataLength, std::int64_t resourceLength) {
        // Rounds up to whole blocks: 65,536 bytes take one block and 65,537 take two.
        auto blocksFor = [](std::int64_t length) {
            return static_cast<std::uint16_t>((length + blockSize - 1) / blockSize);
        };
        HFSShape shape;
        shape.blockSize = blockSize;
        shape.blocks = blocks;
        HFSFileRecord file;
        file.dataLength = static_cast<std::uint32_t>(dataLength);
        file.resourceLength = static_cast<std::uint32_t>(resourceLength);
        // Block 0 lies right after the header, where the volume's own structures are, so the fork
        // opens with real bytes. The rest runs from block 100 and must end before resourceStart: a
        // fork of 100 MiB is 1,600 blocks, one at 0 and 1,599 at 100. A dataLength of one block or
        // less would leave the second extent empty.
        file.dataExtents = {{0, 1}, {100, static_cast<std::uint16_t>(blocksFor(dataLength) - 1)}};
        file.resourceExtents = {{resourceStart, blocksFor(resourceLength)}};
        shape.files = {file};
        head = hostileHFS(shape);
        // The 2,048 bytes before block 0 and the 6,000 blocks come to 768,004 sectors; those that
        // head doesn't reach become the zero gap.
        std::int64_t sectors = (2048 + std::int64_t{blocks} * blockSize) / 512;
        auto udif = std::make_shared<UDIFSource>(
            std::make_shared<DataSource>(udifWithZeroGap(head, sectors)));
        // Placed between the volume and the image, so it sees the reads asked of the expanded
        // disk, not those UDIFSource makes on its stored bytes.
        counting = std::make_shared<CountingSource>(udif);
        volume = HFSVolume::open(counting);
    }
    const DiskNode& file() const { return volume->root().children->front(); }
    // The first block of the data fork, as the disk holds it.
    Bytes firstBlock() const {
        // head may end before the block does; the remainder stays zero, which is also what the gap
        // reads as.
        Bytes b(blockSize, 0);
        std::copy(head.begin() + 2048,
                  head.begin() + std::min<std::size_t>(head.size(), 2048 + blockSize), b.begin());
        return b;
    }
};

struct FileCheck {
    std::int64_t size = 0;
    std::int64_t allocated = 0;
};

FileCheck inspect(const fs::path& path) {
    // Zeroed so that a failed stat yields sizes of 0 once the expectation has recorded the
    // failure.
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // st_blocks counts units of 512 bytes whatever the file system's block size, and holes don't
    // add to it.
    return {st.st_size, static_cast<std::int64_t>(st.st_blocks) * 512};
}

// The first `count` bytes of the file.
Bytes readHead(const fs::path& path, std::size_t count) {
    Bytes all(count);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    ssize_t n = fd < 0 ? 0 : ::pread(fd, all.data(), count, 0);
    if (fd >= 0) ::close(fd);
    // A file shorter than count gives a shorter result, and a failed open or read an empty one.
    all.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return all;
}

// Bytes before the resource fork in an AppleDouble companion.
std::int64_t companionHead() {
    // Measured on an empty MacFile, so it relies on the head being just as long for the file
    // extracted here.
    return static_cast<std::int64_t>(AppleDouble::encodeDoubleHead(MacFile{}, 0).size());
}

// Whether `count` bytes at `offset` of the file are `expected` followed by zeros, read in
// pieces.
bool holds(const fs::path& path, std::int64_t offset, const Bytes& expected, std::int64_t count) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    Bytes buffer(static_cast<std::size_t>(MiB));
    bool ok = true;
    for (std::int64_t at = 0; at < count && ok; at += MiB) {
        std::int64_t n = std::min<std::int64_t>(MiB, count - at);
        // A short read counts as a mismatch, so a file that ends before offset + count fails too.
        ok = ::pread(fd, buffer.data(), static_cast<std::size_t>(n), offset + at) == n;
        Bytes want(static_cast<std::size_t>(n), 0);
        // Past the end of expected the wanted bytes stay zero, so an empty expected tests the
        // whole range for zeros.
        for (std::int64_t i = 0; i < n && at + i < static_cast<std::int64_t>(expected.size()); ++i)
            want[static_cast<std::size_t>(i)] = expected[static_cast<std::size_t>(at + i)];
        ok = ok && std::memcmp(buffer.data(), want.data(), static_cast<std::size_t>(n)) == 0;
    }
    ::close(fd);
    return ok;
}

} // namespace

void expectLargeForksExtractInPieces(std::int64_t dataLength, std::int64_t resourceLength) {
    LargeForkDisk disk(dataLength, resourceLength);
    ASSERT_EQ(disk.file().dataSize, dataLength);
    // What a fork of this size may allocate on disk: the one block of real bytes and the
    // file system's own rounding; everything else is holes.
    const std::int64_t allocatedLimit = std::min<std::int64_t>(4 * MiB, dataLength / 4);
    for (ForkFormat format : allForkFormats) {
        SCOPED_TRACE(std::string(id(format)));
        TempDir out;
        // Clears what opening the volume or the previous format left behind, so that the limit
        // below judges this write alone.
        disk.counting->largest = 0;
        auto result = ForkWriter::write(*disk.volume, disk.file(), out.path(), format);
        // Never more than one piece of a fork in memory.
        EXPECT_LE(disk.counting->largest, ForkWriter::pieceBytes);
        const std::int64_t rsrc = resourceLength;
        switch (format) {
        case ForkFormat::dataOnly:
        case ForkFormat::native: {
            ASSERT_FALSE(result.written.empty());
            fs::path data = result.written[0];
            FileCheck check = inspect(data);
            EXPECT_EQ(check.size, dataLength);
            // From 16 MiB of data up the limit is 4 MiB; below that it is a quarter of the fork,
            // so 8 MiB may take 2 MiB.
            EXPECT_LT(check.allocated, allocatedLimit); // the zeros are holes
            EXPECT_TRUE(holds(data, 0, disk.firstBlock(), check.size));
            if (format == ForkFormat::native) {
                // No file system keeps an attribute this large: the fork goes beside the file.
                EXPECT_EQ(result.forkFallbacks, 1);
                // The F is the default name of an HFSFileRecord, which LargeForkDisk leaves
                // unchanged.
                fs::path companion = out / "._F";
                EXPECT_EQ(inspect(companion).size, companionHead() + rsrc);
                EXPECT_TRUE(holds(companion, companionHead(), {}, rsrc));
                // The header read as AppleDouble names the fork's place and length.
                Bytes head = readHead(companion, static_cast<std::size_t>(companionHead()));
                // The fork's bytes were just found to be zeros, so padding the head with zeros
                // rebuilds the whole companion for the decoder without reading it again.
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
            EXPECT_EQ(header->dataLength, dataLength);
            EXPECT_EQ(header->resourceLength, rsrc);
            // MacBinary pads each fork to a multiple of 128. With 1,000 bytes of data the fork
            // fills 1,024 after the 128-byte header, and the resource fork starts at 1,152.
            std::int64_t dataEnd = 128 + (dataLength + 127) / 128 * 128;
            EXPECT_EQ(inspect(bin).size, dataEnd + (rsrc + 127) / 128 * 128);
            // This file holds both forks, yet has to stay under a limit drawn from the data fork's
            // length alone.
            EXPECT_LT(inspect(bin).allocated, allocatedLimit);
            EXPECT_TRUE(holds(bin, 128, disk.firstBlock(), dataLength));
            EXPECT_TRUE(holds(bin, dataEnd, {}, rsrc));
            break;
        }
        case ForkFormat::appleDouble: {
            // The data file comes first in the list and its companion second; the checks below
            // depend on that order.
            ASSERT_EQ(result.written.size(), 2u);
            EXPECT_EQ(inspect(result.written[0]).size, dataLength);
            EXPECT_TRUE(holds(result.written[0], 0, disk.firstBlock(), dataLength));
            EXPECT_EQ(inspect(result.written[1]).size, companionHead() + rsrc);
            EXPECT_TRUE(holds(result.written[1], companionHead(), {}, rsrc));
            break;
        }
        }
    }
}

} // namespace tamsel::testing
