/*
 * Checks the inflate, bunzip2, deflate and bzip2 codecs of the shim against the gzip and bzip2
 * command-line tools, so a codec is judged by an independent implementation and not by its own
 * counterpart. The helpers make compressible text, turn gzip members into zlib streams and back by
 * swapping header and trailer, and run a codec on buffers the test has sized beforehand. A codec
 * returns the number of bytes it wrote, or -1 on failure. Inflate alone reports a partial result
 * when input or room runs out; the others must finish the stream or fail.
 */
#include "support/TestSupport.h"

#include <CompressionShim.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

using namespace tamsel;
namespace tt = tamsel::testing;

namespace {

// The low 32 bits of this count are zero, so a codec that narrowed it to 32 bits would see 0 and
// might wrongly succeed.
constexpr std::int64_t twoToThe32 = std::int64_t{1} << 32;

// Text with some repetition, so that every codec has something to do.
Bytes sampleText(std::size_t n) {
    static const std::string words[] = {"volume ", "folder ", "resource ", "fork ",
                                        "icon ",   "Finder ", "desktop ",  "sector "};
    Bytes random = tt::randomBytes(n, 7);
    Bytes out;
    // The size test comes first, so n = 0 never reaches the remainder by n, and the result is
    // empty.
    for (std::size_t i = 0; out.size() < n; ++i) {
        const std::string& w = words[random[i % n] % 8];
        out.insert(out.end(), w.begin(), w.end());
    }
    // The last word usually overshoots n and is cut here; n = 1 leaves a single letter.
    out.resize(n);
    return out;
}

// Both sums stay below 65521 and so fit 16 bits each. Since a starts at 1, empty input gives 1;
// the single byte 97 gives a = 98 and b = 98, hence 0x00620062.
std::uint32_t adler32(ByteSpan bytes) {
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t c : bytes) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

std::uint32_t crc32(ByteSpan bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::uint8_t c : bytes) {
        // The byte enters at the low end because this CRC works on reflected bits. Subtracting the
        // low bit from zero gives a mask of all ones or all zeros, which applies the polynomial
        // only when a 1 is shifted out.
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// A zlib stream made by gzip: its deflate data between a zlib header and Adler-32 trailer.
Bytes zlibByGzip(const Bytes& plain) {
    tt::RunOptions options;
    options.input = plain;
    Bytes gz = tt::runOk({"gzip", "-9", "-n", "-c"}, options).out;
    // A gzip member without optional fields has a 10-byte header and an 8-byte trailer, so
    // anything under 18 bytes would make the slice below run backwards.
    EXPECT_GE(gz.size(), 18u);
    EXPECT_EQ(gz[3], 0); // no optional header fields with -n
    // The two header bytes must form a multiple of 31: 0x78DA is 30938, or 31 * 998.
    Bytes out{0x78, 0xDA};
    out.insert(out.end(), gz.begin() + 10, gz.end() - 8);
    // The zlib trailer is a checksum of the plain bytes, stored with the high byte first, so
    // gzip's own CRC and length can't be reused.
    std::uint32_t sum = adler32(plain);
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(sum >> shift));
    return out;
}

// Inflates a zlib stream with gzip, after rewrapping its deflate data as a gzip member
// that claims the CRC and length of `expected`. Checks the zlib trailer too.
Bytes inflateByGzip(const Bytes& zlib, const Bytes& expected) {
    Bytes gz{0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3};
    // Drops the 2-byte zlib header and the 4-byte Adler-32, so the stream must have at least 6
    // bytes.
    gz.insert(gz.end(), zlib.begin() + 2, zlib.end() - 4);
    // Gzip stores the CRC and then the length, both low byte first, the reverse of the zlib
    // trailer read below.
    for (std::uint32_t field : {crc32(expected), std::uint32_t(expected.size())})
        for (int shift = 0; shift < 32; shift += 8)
            gz.push_back(static_cast<std::uint8_t>(field >> shift));
    std::uint32_t sum = 0;
    for (std::size_t i = zlib.size() - 4; i < zlib.size(); ++i)
        sum = (sum << 8) | zlib[i];
    EXPECT_EQ(sum, adler32(expected));
    tt::RunOptions options;
    options.input = gz;
    return tt::runOk({"gzip", "-d", "-c"}, options).out;
}

Bytes bzip2ByTool(const Bytes& plain) {
    tt::RunOptions options;
    options.input = plain;
    return tt::runOk({"bzip2", "-9", "-c"}, options).out;
}

Bytes bunzip2ByTool(const Bytes& packed) {
    tt::RunOptions options;
    options.input = packed;
    return tt::runOk({"bzip2", "-d", "-c"}, options).out;
}

// The size of `out` is the capacity the codec is told, so callers must size it first; it isn't
// shrunk to the count returned.
std::int64_t call(carchive_codec codec, const Bytes& in, Bytes& out) {
    return codec(in.data(), static_cast<std::int64_t>(in.size()), out.data(),
                 static_cast<std::int64_t>(out.size()));
}

bool isPrefix(const Bytes& part, const Bytes& whole, std::int64_t count) {
    // The sign is tested before the cast, as -1 would become a huge size. Only `whole` is checked
    // for length, so `part` must hold at least `count` bytes.
    return count >= 0 && std::size_t(count) <= whole.size() &&
           std::equal(part.begin(), part.begin() + count, whole.begin());
}

} // namespace

TEST(CompressionShim, InflateKeepsWhatFitsAndWhatArrived) {
    Bytes plain = sampleText(50000);
    Bytes zlib = zlibByGzip(plain);
    std::int64_t n = static_cast<std::int64_t>(plain.size());

    Bytes roomy(plain.size() + 100);
    EXPECT_EQ(call(carchive_inflate, zlib, roomy), n);
    EXPECT_TRUE(isPrefix(roomy, plain, n));

    // With too little room inflate fills the buffer and returns its capacity, even for a single
    // byte, and what it wrote must be the start of the text.
    for (std::size_t capacity : {std::size_t(1), std::size_t(4096), plain.size() - 1}) {
        Bytes small(capacity);
        EXPECT_EQ(call(carchive_inflate, zlib, small), std::int64_t(capacity));
        EXPECT_TRUE(isPrefix(small, plain, std::int64_t(capacity)));
    }

    // Half a stream with room for the whole text: the missing input, not the capacity, limits the
    // result.
    Bytes cut(zlib.begin(), zlib.begin() + zlib.size() / 2);
    Bytes out(plain.size());
    std::int64_t partial = call(carchive_inflate, cut, out);
    EXPECT_GT(partial, 0);
    EXPECT_LT(partial, n);
    EXPECT_TRUE(isPrefix(out, plain, partial));
    // Everything but the trailer: all bytes arrive, yet the stream is unfinished.
    Bytes noTrailer(zlib.begin(), zlib.end() - 4);
    EXPECT_EQ(call(carchive_inflate, noTrailer, out), n);
}

TEST(CompressionShim, InflateRefusesWhatIsNotZlib) {
    Bytes plain = sampleText(3000);
    Bytes zlib = zlibByGzip(plain);
    tt::RunOptions options;
    options.input = plain;
    Bytes gzip = tt::runOk({"gzip", "-c"}, options).out;
    // Only the last checksum byte changes, so the deflate data still decodes in full and the
    // failure must come from the trailer.
    Bytes badSum = zlib;
    badSum.back() ^= 1;
    Bytes presetDictionary = zlib;
    presetDictionary[1] = 0xF9; // FDICT set, header check still valid (0x78F9 % 31 == 0)

    for (const Bytes& bad : {tt::randomBytes(500, 3), gzip, Bytes(zlib.begin() + 2, zlib.end()),
                             badSum, presetDictionary}) {
        // There is room for the whole text, so -1 can't be blamed on the capacity. A bad stream is
        // an error, unlike one that merely stops early.
        Bytes out(plain.size());
        EXPECT_EQ(call(carchive_inflate, bad, out), -1);
    }
    Bytes out(16);
    EXPECT_EQ(call(carchive_inflate, Bytes{}, out), 0); // no input: nothing produced yet
}

TEST(CompressionShim, Bunzip2NeedsTheWholeStreamAndRoomForIt) {
    Bytes plain = sampleText(20000);
    Bytes packed = bzip2ByTool(plain);
    std::int64_t n = static_cast<std::int64_t>(plain.size());

    // Room for exactly the plain bytes is enough; the first case below takes one byte away.
    Bytes exact(plain.size());
    EXPECT_EQ(call(carchive_bunzip2, packed, exact), n);
    EXPECT_EQ(exact, plain);

    struct Case {
        const char* name;
        Bytes input;
        std::size_t capacity;
    } cases[] = {
        {"destination one byte short", packed, plain.size() - 1},
        {"stream cut short", Bytes(packed.begin(), packed.end() - 10), plain.size()},
        {"not bzip2", tt::randomBytes(300, 4), plain.size()},
        {"zlib stream", zlibByGzip(plain), plain.size()},
        {"empty", Bytes{}, plain.size()},
    };
    for (const Case& c : cases) {
        Bytes out(c.capacity);
        EXPECT_EQ(call(carchive_bunzip2, c.input, out), -1) << c.name;
    }
}

TEST(CompressionShim, DeflateWritesZlibThatGzipReads) {
    for (const Bytes& plain :
         {Bytes{}, sampleText(1), sampleText(70000), tt::randomBytes(9000, 5)}) {
        // Random bytes don't shrink and empty input still yields a header and trailer, so the
        // output can be longer than the input.
        Bytes out(plain.size() + 1024);
        std::int64_t n = call(carchive_deflate, plain, out);
        // Must stop the test here, because resizing to a negative count converted to size_t would
        // ask for an enormous buffer.
        ASSERT_GT(n, 0);
        out.resize(std::size_t(n));
        EXPECT_EQ(out[0], 0x78);
        EXPECT_EQ(out[1], 0xDA); // level 9
        EXPECT_EQ(inflateByGzip(out, plain), plain);
    }
    // The count is 2 header bytes, 2 for the empty block and 4 for the checksum, 8 in all.
    Bytes empty(64);
    EXPECT_EQ(call(carchive_deflate, Bytes{}, empty), 8); // header, empty final block, trailer

    Bytes plain = tt::randomBytes(5000, 6);
    Bytes tooSmall(100);
    EXPECT_EQ(call(carchive_deflate, plain, tooSmall), -1);
}

TEST(CompressionShim, Bzip2WritesWhatTheToolReads) {
    for (const Bytes& plain : {Bytes{}, sampleText(100000), tt::randomBytes(4000, 8)}) {
        // One per cent plus 600 bytes is the margin bzip2 asks for in the worst case: 4000 random
        // bytes get 4640.
        Bytes out(plain.size() + plain.size() / 100 + 600);
        std::int64_t n = call(carchive_bzip2, plain, out);
        ASSERT_GT(n, 0);
        out.resize(std::size_t(n));
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), (Bytes{'B', 'Z', 'h', '9'}));
        EXPECT_EQ(bunzip2ByTool(out), plain);
    }
    Bytes plain = tt::randomBytes(5000, 9);
    Bytes tooSmall(100);
    EXPECT_EQ(call(carchive_bzip2, plain, tooSmall), -1);
}

// Counts the libraries cannot take fail before either buffer is touched: the buffers here
// are far smaller than the counts claim, so any access would show under the sanitizers.
TEST(CompressionShim, CountsBeyondThirtyTwoBitsFailUntouched) {
    struct Codec {
        const char* name;
        carchive_codec codec;
    } codecs[] = {
        {"inflate", carchive_inflate}, {"bunzip2", carchive_bunzip2}, {"bzip2", carchive_bzip2}};
    Bytes source = zlibByGzip(sampleText(100));
    for (const Codec& c : codecs) {
        // The pairs put the oversized count in the source, in the capacity, then in both. Cut to
        // 32 bits, the last pair would look like 5 and 0.
        for (auto [sourceCount, capacity] :
             {std::pair{twoToThe32, std::int64_t{64}}, std::pair{std::int64_t{8}, twoToThe32},
              std::pair{twoToThe32 + 5, twoToThe32 * 2}}) {
            // The 0xA5 fill makes a stray write visible when the buffer is compared afterwards.
            Bytes out(64, 0xA5);
            EXPECT_EQ(c.codec(source.data(), sourceCount, out.data(), capacity), -1) << c.name;
            EXPECT_EQ(out, Bytes(64, 0xA5)) << c.name;
        }
    }
}

TEST(CompressionShim, NegativeCountsAndNullBuffers) {
    Bytes source = sampleText(100);
    Bytes out(200, 0xA5);
    for (carchive_codec codec :
         {carchive_inflate, carchive_bunzip2, carchive_deflate, carchive_bzip2}) {
        // Each of these four calls spoils one argument and keeps the other three valid, so a
        // missing check shows up by itself.
        EXPECT_EQ(codec(source.data(), -1, out.data(), 200), -1);
        EXPECT_EQ(codec(source.data(), 100, out.data(), -1), -1);
        EXPECT_EQ(codec(nullptr, 100, out.data(), 200), -1);
        EXPECT_EQ(codec(source.data(), 100, nullptr, 200), -1);
    }
    // Has to come before the successful calls below, which write into this same buffer.
    EXPECT_EQ(out, Bytes(200, 0xA5));
    // An empty input needs no pointer at all.
    EXPECT_EQ(carchive_deflate(nullptr, 0, out.data(), 200), 8);
    EXPECT_GT(carchive_bzip2(nullptr, 0, out.data(), 200), 0);
    EXPECT_EQ(carchive_inflate(nullptr, 0, out.data(), 200), 0);
    // A complete stream of no bytes needs no room, so a null destination with capacity 0 is a
    // success with count 0, not -1.
    Bytes zlib = zlibByGzip(Bytes{});
    EXPECT_EQ(carchive_inflate(zlib.data(), std::int64_t(zlib.size()), nullptr, 0), 0);
}
