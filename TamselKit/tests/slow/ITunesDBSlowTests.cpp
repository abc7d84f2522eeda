// The song-list reader at its full caps: a million songs, playlists, playlist children and
// Play Counts records (at the cap and one past), a compressed stream of exactly 128 MiB, and
// the peak memory of a stream that inflates past the largest buffer. Labelled `slow`.
#include "bytes/DiskError.h"
#include "music/ITunesDB.h"
#include "support/ITunesChunks.h"
#include "support/ParseMemory.h"
#include "support/TestSupport.h"

#include <CompressionShim.h>
#include <gtest/gtest.h>
#include <zlib.h>

using namespace tamsel;
using namespace tamsel::testing::chunks;

namespace {

constexpr std::uint32_t cap = 1'000'000;
constexpr std::int64_t MiB = 1 << 20;

Bytes repeated(const Bytes& one, std::size_t count) {
    Bytes out;
    out.reserve(one.size() * count);
    for (std::size_t i = 0; i < count; ++i) append(out, one);
    return out;
}

// A zlib stream of `megabytes` MiB of zeros.
Bytes zeroStream(int megabytes) {
    z_stream z{};
    deflateInit(&z, 9);
    Bytes zeros(1 << 20, 0), stream, out(1 << 16);
    for (int i = 0; i < megabytes; ++i) {
        z.next_in = zeros.data();
        z.avail_in = static_cast<uInt>(zeros.size());
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, i == megabytes - 1 ? Z_FINISH : Z_NO_FLUSH);
            stream.insert(stream.end(), out.data(), out.data() + (out.size() - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return stream;
}

} // namespace

TEST(ITunesDBMemory, DISABLED_Child) { tamsel::testing::parseMemoryChild(); }

TEST(ITunesDBSlow, MillionSongs) {
    // A million songs hold more than the memory limit allows; the count cap is shown with
    // that limit raised, and in use the list is too big.
    ITunesDB::ParseOptions roomy;
    roomy.limits.memory = 1LL << 30;
    for (std::uint32_t count : {cap, cap + 1}) {
        Bytes file = database(dataset(1, list("mhlt", count, repeated(song(1, {}, 44), count))));
        EXPECT_EQ(ITunesDB::parse(file, roomy).tracks.size(), cap) << count;
        EXPECT_THROW(ITunesDB::parse(file), DiskError) << count;
    }
    // Over two song lists the cap holds for the file.
    Bytes half = dataset(1, list("mhlt", cap, repeated(song(1, {}, 44), cap / 2 + 1)));
    EXPECT_EQ(ITunesDB::parse(database(join({half, half})), roomy).tracks.size(), cap);
}

TEST(ITunesDBSlow, MillionPlaylists) {
    for (std::uint32_t count : {cap, cap + 1}) {
        Bytes file = database(dataset(2, list("mhlp", count, repeated(playlist(false, {}, 24), count))));
        EXPECT_EQ(ITunesDB::parse(file).playlists.size(), cap) << count;
    }
}

TEST(ITunesDBSlow, MillionPlaylistChildren) {
    for (std::uint32_t count : {cap, cap + 1}) {
        Bytes file = database(dataset(2, list("mhlp", 1, playlist(true, repeated(item(9), count)))));
        EXPECT_EQ(ITunesDB::parse(file).playlists.at(0).trackIDs.size(), cap) << count;
    }
}

TEST(ITunesDBSlow, MillionPlayCounts) {
    for (std::uint32_t count : {cap, cap + 1}) {
        Bytes file(16, 0);
        std::memcpy(file.data(), "mhdp", 4);
        put32(file, 4, 16);
        put32(file, 8, 28);
        put32(file, 12, count);
        file.resize(16 + std::size_t{28} * count, 0);
        EXPECT_EQ(ITunesDB::playCounts(file).size(), cap) << count;
    }
}

TEST(ITunesDBSlow, BufferSequenceAtFullSize) {
    // An inflater that always fills the buffer: 1, 4, 16, 64, 256 MiB, 1 GiB, then too big.
    // With the memory limit raised past them; in use a buffer stops at that limit.
    std::vector<std::int64_t> capacities;
    ITunesDB::ParseOptions options;
    options.limits.memory = 2048 * MiB;
    options.inflate = [&](const std::uint8_t*, std::int64_t, std::uint8_t*, std::int64_t c) {
        capacities.push_back(c);
        return c;
    };
    try {
        ITunesDB::parse(join({database({}), Bytes{0x78, 0xDA, 0, 0}}), options);
        ADD_FAILURE() << "no error";
    } catch (const DiskError& error) {
        EXPECT_EQ(error, DiskError::unsupported("This iPod song list is too big to read."));
    }
    EXPECT_EQ(capacities, (std::vector<std::int64_t>{MiB, 4 * MiB, 16 * MiB, 64 * MiB, 256 * MiB,
                                                     1024 * MiB}));
}

TEST(ITunesDBSlow, StreamOfExactly128MiB) {
    Bytes body = dataset(1, list("mhlt", 1, song(5)));
    Bytes stream(compressBound(body.size()));
    stream.resize(static_cast<std::size_t>(carchive_deflate(body.data(), static_cast<std::int64_t>(body.size()),
                                                            stream.data(), static_cast<std::int64_t>(stream.size()))));
    stream.resize(static_cast<std::size_t>(128 * MiB), 0);
    int calls = 0;
    ITunesDB::ParseOptions options;
    options.inflate = [&calls](const std::uint8_t* s, std::int64_t n, std::uint8_t* d, std::int64_t c) {
        ++calls;
        return carchive_inflate(s, n, d, c);
    };
    Bytes file = join({database({}, 188), stream});
    EXPECT_EQ(ITunesDB::parse(file, options).tracks.size(), 1u);
    EXPECT_EQ(calls, 1);
    file.push_back(0);
    try {
        ITunesDB::parse(file, options);
        ADD_FAILURE() << "read a stream past 128 MiB";
    } catch (const DiskError& error) {
        EXPECT_EQ(error, DiskError::unsupported("This iPod song list is too big to read."));
    }
    EXPECT_EQ(calls, 1);
}

TEST(ITunesDBSlow, TooBigStreamPeaksAtTheLargestBuffer) {
    // 600 MiB of zeros in a stream of about 600 KiB: buffers growing fourfold up to one of
    // the memory limit (128 MiB and a byte), which fills, so too big. Only that buffer may be
    // resident at the peak.
    Bytes stream = zeroStream(600);
    tamsel::testing::TempDir dir;
    tamsel::testing::writeFile(dir / "iTunesCDB", join({database({}, 188), stream}));
    auto memory = tamsel::testing::measureParseMemory(dir / "iTunesCDB", 268'435'456);
    EXPECT_EQ(memory.outcome, "This iPod song list is too big to read.");
    std::printf("peak growth during the parse: %lld KiB\n", memory.growthKiB);
    const long long bufferKiB = 128 * 1024, inputKiB = static_cast<long long>(stream.size() / 1024);
    EXPECT_LE(memory.growthKiB, bufferKiB + inputKiB + 80 * 1024);
    EXPECT_GE(memory.growthKiB, bufferKiB / 2);
}
