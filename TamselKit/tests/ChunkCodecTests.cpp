/*
 * Checks the decoders for compressed image chunks against streams made by the real bzip2, xz and
 * python3 tools, which have to be installed, and by the project's own deflate. The caller gives
 * the stream and the room for output: zlib and xz return what fits when the room is short, while
 * bzip2 fails. Damage of any tested kind gives one and the same corrupt-chunk error. The faster
 * zlib and bzip2 routes are then held to the results of the shim's calls, errors included.
 */
#include "bytes/DiskError.h"
#include "images/ChunkCodec.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tamsel;
namespace tt = tamsel::testing;

namespace {

// The single error expected from decoding, so a caller never has to tell a bad checksum from a
// missing end.
const DiskError corruptChunk = DiskError::corrupt("compressed disk image chunk");

// The error a call throws, or nothing.
std::optional<DiskError> errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const DiskError& e) {
        return e;
    }
    // Finishing without an error is a normal result here, not a test failure, because the
    // comparisons below also need to see that both routes succeeded.
    return std::nullopt;
}

// 2,000 copies of a 45-byte sentence and then 70,000 random bytes, 160,000 in all: one part that
// packs very well and one that hardly packs at all. The fixed seed makes it the same in every
// test.
Bytes sample() {
    Bytes text;
    std::string line = "The quick brown fox jumps over the lazy dog. ";
    for (int i = 0; i < 2000; ++i)
        text.insert(text.end(), line.begin(), line.end());
    Bytes noise = tt::randomBytes(70000, 21);
    text.insert(text.end(), noise.begin(), noise.end());
    return text;
}

// Feeds the input to the tool's standard input and returns its standard output, so no temporary
// files are needed.
Bytes byTool(const std::vector<std::string>& argv, const Bytes& input) {
    tt::RunOptions options;
    options.input = input;
    return tt::runOk(argv, options).out;
}

// The first n bytes; n must not exceed the size, as nothing checks it.
Bytes prefix(const Bytes& b, std::size_t n) {
    return Bytes(b.begin(), b.begin() + n);
}

std::int64_t reportsNothing(const std::uint8_t*, std::int64_t, std::uint8_t*, std::int64_t) {
    return 0;
}

std::int64_t reportsTooMuch(const std::uint8_t*, std::int64_t, std::uint8_t*,
                            std::int64_t capacity) {
    return capacity + 1;
}

} // namespace

TEST(ChunkCodec, DecodesThroughTheShim) {
    Bytes plain = sample();
    auto n = static_cast<std::int64_t>(plain.size());
    Bytes zlib = *ChunkCodec::deflate(plain);
    Bytes bz2 = byTool({"bzip2", "-c"}, plain);

    EXPECT_EQ(ChunkCodec::decode(zlib, n, carchive_inflate), plain);
    EXPECT_EQ(ChunkCodec::decode(bz2, n, carchive_bunzip2), plain);
    // zlib keeps what fits; the caller's size check judges it.
    EXPECT_EQ(ChunkCodec::decode(zlib, 1000, carchive_inflate), prefix(plain, 1000));
    // Spare room is not an error: the result is cut to the bytes really produced.
    EXPECT_EQ(ChunkCodec::decode(zlib, n + 512, carchive_inflate), plain);
    EXPECT_EQ(ChunkCodec::decode(zlib, 0, carchive_inflate), Bytes{});
    EXPECT_EQ(ChunkCodec::decode(zlib, n, reportsNothing), Bytes{});

    // One byte too little room makes bzip2 fail, where zlib above returned the first 1,000 bytes.
    EXPECT_EQ(errorOf([&] { ChunkCodec::decode(bz2, n - 1, carchive_bunzip2); }), corruptChunk);
    EXPECT_EQ(errorOf([&] { ChunkCodec::decode(zlib, n, reportsTooMuch); }), corruptChunk);
    EXPECT_EQ(errorOf([&] { ChunkCodec::decode(bz2, n, carchive_inflate); }), corruptChunk);
    // A room of 2^32 bytes does not fit an unsigned 32-bit count, and it is refused although the
    // stream itself is good.
    EXPECT_EQ(errorOf([&] { ChunkCodec::decode(zlib, std::int64_t{1} << 32, carchive_inflate); }),
              corruptChunk);
}

TEST(ChunkCodec, DecodesXZMadeByTheTool) {
    Bytes plain = sample();
    auto n = static_cast<std::int64_t>(plain.size());
    // The variants differ in preset, in integrity check (the default, SHA-256 and none) and in
    // block layout, all of which a valid xz file may use.
    struct Variant {
        std::vector<std::string> options;
    } variants[] = {
        {{"-6"}},
        {{"-9e", "--check=sha256"}},
        {{"-1", "--check=none"}},
        {{"--block-size=20000"}}, // several blocks
    };
    for (const Variant& v : variants) {
        std::vector<std::string> argv{"xz", "-c", "--format=xz"};
        argv.insert(argv.end(), v.options.begin(), v.options.end());
        Bytes xz = byTool(argv, plain);
        SCOPED_TRACE(v.options.front());
        EXPECT_EQ(ChunkCodec::decode(xz, n, ChunkCodec::lzma), plain);
        EXPECT_EQ(ChunkCodec::decode(xz, n + 4096, ChunkCodec::lzma), plain);
        // Short rooms give exactly the first bytes, from a single one up to all but the last.
        for (std::int64_t capacity : {std::int64_t{1}, std::int64_t{65543}, n - 1})
            EXPECT_EQ(ChunkCodec::decode(xz, capacity, ChunkCodec::lzma),
                      prefix(plain, std::size_t(capacity)));
    }
}

TEST(ChunkCodec, RefusesDamagedXZ) {
    Bytes plain = sample();
    auto n = static_cast<std::int64_t>(plain.size());
    Bytes xz = byTool({"xz", "-c"}, plain);
    Bytes flipped = xz;
    // Flips one bit in the middle, so the length and both ends of the file stay right and only the
    // contents are wrong.
    flipped[xz.size() / 2] ^= 0x10;
    Bytes lzmaAlone = byTool({"xz", "-c", "--format=lzma"}, plain);

    // The room is the full size each time, so a failure comes from the input and not from a short
    // buffer. The file without its last byte must fail although its contents are complete, and a
    // valid xz file that holds nothing is refused as well.
    struct Case {
        const char* name;
        Bytes input;
    } cases[] = {
        {"garbage", tt::randomBytes(4000, 22)},
        {"cut in the middle", prefix(xz, xz.size() / 2)},
        {"last byte missing", prefix(xz, xz.size() - 1)},
        {"bit flipped", flipped},
        {"legacy .lzma container", lzmaAlone},
        {"empty", {}},
        {"nothing inside", byTool({"xz", "-c"}, Bytes{})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf([&] { ChunkCodec::decode(c.input, n, ChunkCodec::lzma); }), corruptChunk)
            << c.name;
}

TEST(ChunkCodec, UnknownAlgorithmIsACorruptChunk) {
    Bytes xz = byTool({"xz", "-c"}, sample());
    // The stream is good and only the algorithm number is unknown, so the error cannot come from
    // the data.
    EXPECT_EQ(errorOf([&] { ChunkCodec::decode(xz, 1000, std::uint32_t{0x505}); }), corruptChunk);
}

TEST(ChunkCodec, DeflateGivesOneZlibStream) {
    Bytes empty = ChunkCodec::deflate({}).value();
    // The smallest zlib stream: two header bytes, an empty final block (03 00) and the Adler-32
    // sum of no bytes, which is 1.
    EXPECT_EQ(empty, (Bytes{0x78, 0xDA, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));
    // Incompressible input still fits the buffer the writer allows.
    Bytes noise = tt::randomBytes(300000, 23);
    // Random bytes grow slightly when packed, so a buffer of only the input's size would be too
    // small.
    Bytes packed = ChunkCodec::deflate(noise).value();
    EXPECT_EQ(ChunkCodec::decode(packed, std::int64_t(noise.size()), carchive_inflate), noise);
}

// A fast road and the shim's call into buffers of `room` stale bytes: the same count of the
// same bytes, or the same error.
void expectSameAsShim(const Bytes& stream, std::size_t room,
                      std::size_t (*fast)(ByteSpan, std::span<std::uint8_t>),
                      ChunkCodec::Codec shim) {
    // Both buffers start with the same filler, so neither route can pass by relying on a zeroed
    // buffer.
    Bytes a(room, 0xAA), b(room, 0xAA);
    std::optional<std::size_t> fastCount, shimCount;
    // If the call throws, its count stays empty, so comparing the counts also compares success
    // with failure.
    auto fastError = errorOf([&] { fastCount = fast(stream, a); });
    auto shimError = errorOf([&] { shimCount = ChunkCodec::decode(stream, std::span(b), shim); });
    EXPECT_EQ(fastError, shimError);
    EXPECT_EQ(fastCount, shimCount);
    if (fastCount && shimCount) {
        // Only the bytes up to the count are compared; what a route leaves in the rest of the
        // buffer is not part of its result.
        EXPECT_EQ(prefix(a, *fastCount), prefix(b, *shimCount));
    }
}

// The fast zlib road gives what zlib gives, for every kind of stream and room.
TEST(ChunkCodec, InflateAgreesWithZlib) {
    Bytes plain = sample();
    auto n = plain.size();
    Bytes zlib = *ChunkCodec::deflate(plain);
    Bytes badSum = zlib;
    // The stream ends with its checksum, so this changes the sum while the packed data stays
    // whole.
    badSum.back() ^= 1;
    Bytes trailing = zlib;
    trailing.insert(trailing.end(), {0x78, 0x9C, 0});
    // A stream that needs a preset dictionary, made by Python's zlib.
    Bytes withDictionary = byTool(
        {"python3", "-c",
         "import sys, zlib; c = zlib.compressobj(zdict=b'quick brown fox'); "
         "sys.stdout.buffer.write(c.compress(sys.stdin.buffer.read()) + c.flush())"},
        plain);
    struct Case {
        const char* name;
        Bytes stream;
    };
    std::vector<Case> cases = {{"whole", zlib},
                               {"damaged checksum", badSum},
                               {"no checksum", Bytes(zlib.begin(), zlib.end() - 4)},
                               {"cut in the middle", prefix(zlib, zlib.size() / 2)},
                               {"header only", prefix(zlib, 2)},
                               {"bytes after the stream", trailing},
                               {"preset dictionary", withDictionary},
                               {"empty", {}},
                               {"not zlib", Bytes(200, 0x55)}};
    for (const Case& c : cases) {
        // The rooms are exact, one byte short, a third, generous and none at all. A short room
        // matters most for damaged streams, where the output may fill up before the damage is
        // reached.
        for (std::size_t room : {n, n - 1, n / 3, n + 4096, std::size_t{0}}) {
            SCOPED_TRACE(std::string(c.name) + ", room " + std::to_string(room));
            expectSameAsShim(c.stream, room, ChunkCodec::inflate, carchive_inflate);
        }
    }
}

// The bzip2 road that keeps its memory gives what the shim's call gives.
TEST(ChunkCodec, Bunzip2AgreesWithTheShim) {
    Bytes plain = sample();
    auto n = plain.size();
    Bytes bz2 = byTool({"bzip2", "-c"}, plain);
    Bytes damaged = bz2;
    damaged[damaged.size() / 2] ^= 0x10;
    Bytes twice = bz2;
    // Two complete streams end to end, which the bzip2 tool would unpack as one file. The test
    // asks only that both routes treat the second one alike.
    twice.insert(twice.end(), bz2.begin(), bz2.end());
    struct Case {
        const char* name;
        Bytes stream;
    };
    // The default block of 900,000 bytes holds the whole sample, while -1 sets blocks of 100,000,
    // so the 160,000 bytes need more than one.
    std::vector<Case> cases = {{"whole", bz2},
                               {"damaged", damaged},
                               {"cut short", prefix(bz2, bz2.size() - 10)},
                               {"two streams", twice},
                               {"small blocks", byTool({"bzip2", "-c", "-1"}, plain)},
                               {"empty", {}},
                               {"not bzip2", Bytes(200, 0x42)}};
    for (const Case& c : cases) {
        for (std::size_t room : {n, n - 1, n + 4096, std::size_t{0}}) {
            SCOPED_TRACE(std::string(c.name) + ", room " + std::to_string(room));
            // The calls follow one another on the same thread, good streams after damaged ones, so
            // state left in the kept memory by a failed call would show up as a difference in a
            // later one.
            expectSameAsShim(c.stream, room, ChunkCodec::bunzip2, carchive_bunzip2);
        }
    }
}
