#include "bytes/ByteWriter.h"
#include "bytes/DiskError.h"
#include "images/ChunkCodec.h"
#include "images/LZFSE.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace tamsel;
namespace tt = tamsel::testing;

namespace {

Bytes fixture(const std::string& name) {
    return tt::readFile(tt::fixture("lzfse/" + name));
}

std::uint32_t le32(const Bytes& b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

std::uint64_t le64(const Bytes& b, std::size_t at) {
    return std::uint64_t{le32(b, at)} | std::uint64_t{le32(b, at + 4)} << 32;
}

std::uint32_t bitsAt(std::uint64_t v, int offset, int count) {
    return static_cast<std::uint32_t>((v >> offset) & ((std::uint64_t{1} << count) - 1));
}

struct Block {
    std::string magic;
    std::size_t offset;
    std::size_t size;
};

// The blocks of a stream, walked from their headers alone.
std::vector<Block> blocks(const Bytes& s) {
    std::vector<Block> out;
    std::size_t at = 0;
    while (at + 4 <= s.size()) {
        std::string magic(s.begin() + at, s.begin() + at + 4);
        std::size_t size = 4;
        if (magic == "bvx-")
            size = 8 + le32(s, at + 4);
        else if (magic == "bvxn")
            size = 12 + le32(s, at + 8);
        else if (magic == "bvx2")
            size = bitsAt(le64(s, at + 24), 0, 32) + bitsAt(le64(s, at + 8), 20, 20) +
                   bitsAt(le64(s, at + 16), 40, 20);
        out.push_back({magic, at, size});
        if (magic == "bvx$") break;
        at += size;
    }
    return out;
}

Bytes cut(const Bytes& b, std::size_t from, std::size_t to) {
    return Bytes(b.begin() + from, b.begin() + to);
}

Bytes decodeAll(const Bytes& stream, std::size_t capacity) {
    return ChunkCodec::decode(stream, std::int64_t(capacity), ChunkCodec::lzfse);
}

// Decodes or reports the corrupt-chunk error; anything else fails the test.
std::optional<Bytes> tryDecode(const Bytes& stream, std::size_t capacity) {
    try {
        return decodeAll(stream, capacity);
    } catch (const DiskError& e) {
        EXPECT_EQ(e, DiskError::corrupt("compressed disk image chunk"));
        return std::nullopt;
    }
}

const char* const fixtureNames[] = {"tiny",    "text-1k",    "text-3k",  "text-200k",
                                    "text-1m", "random-64k", "disk-800k"};

// The fields of a packed ("bvx2") header, written out as a plain ("bvx1") one: 32-bit
// counts, the final bit counts and states, and every frequency as a 16-bit value.
Bytes plainHeader(const Bytes& s, std::size_t at) {
    std::uint64_t v0 = le64(s, at + 8), v1 = le64(s, at + 16), v2 = le64(s, at + 24);
    std::size_t end = at + bitsAt(v2, 0, 32);
    // Frequencies: variable-length codes, least significant bit first.
    std::vector<std::uint16_t> freq;
    std::uint64_t accum = 0;
    int count = 0;
    std::size_t pos = at + 32;
    while (freq.size() < 360) {
        while (count <= 48 && pos < end) {
            accum |= std::uint64_t{s[pos++]} << count;
            count += 8;
        }
        int used;
        std::uint16_t value;
        if ((accum & 3) == 0 || (accum & 3) == 2) {
            used = 2, value = (accum & 2) ? 1 : 0;
        } else if ((accum & 7) == 1 || (accum & 7) == 5) {
            used = 3, value = (accum & 4) ? 3 : 2;
        } else if ((accum & 15) == 3 || (accum & 15) == 11) {
            used = 5, value = static_cast<std::uint16_t>(4 + ((accum >> 3) & 3));
        } else if ((accum & 15) == 7) {
            used = 8, value = static_cast<std::uint16_t>(8 + ((accum >> 4) & 15));
        } else {
            used = 14, value = static_cast<std::uint16_t>(24 + ((accum >> 4) & 1023));
        }
        freq.push_back(value);
        accum >>= used;
        count -= used;
    }
    ByteWriter w;
    w.append(Bytes{'b', 'v', 'x', '1'});
    std::uint32_t literalPayload = bitsAt(v0, 20, 20), lmdPayload = bitsAt(v1, 40, 20);
    for (std::uint32_t word : {le32(s, at + 4), literalPayload + lmdPayload, bitsAt(v0, 0, 20),
                               bitsAt(v0, 40, 20), literalPayload, lmdPayload})
        w.u32le(word);
    w.u32le(std::uint32_t(int(bitsAt(v0, 60, 3)) - 7));
    for (int i = 0; i < 4; ++i)
        w.u16le(static_cast<std::uint16_t>(bitsAt(v1, 10 * i, 10)));
    w.u32le(std::uint32_t(int(bitsAt(v1, 60, 3)) - 7));
    for (int offset : {32, 42, 52})
        w.u16le(static_cast<std::uint16_t>(bitsAt(v2, offset, 10)));
    for (std::uint16_t f : freq)
        w.u16le(f);
    w.zeros(2); // the header is padded to a multiple of four bytes
    return std::move(w).take();
}

} // namespace

TEST(LZFSE, FixturesDecodeExactly) {
    for (const char* name : fixtureNames) {
        SCOPED_TRACE(name);
        Bytes stream = fixture(std::string(name) + ".lzfse");
        Bytes plain = fixture(std::string(name) + ".bin");
        EXPECT_EQ(decodeAll(stream, plain.size()), plain);
        EXPECT_EQ(decodeAll(stream, plain.size() + 4096), plain);
    }
}

TEST(LZFSE, LongerStreamsKeepTheirFirstBytes) {
    for (const char* name : fixtureNames) {
        SCOPED_TRACE(name);
        Bytes stream = fixture(std::string(name) + ".lzfse");
        Bytes plain = fixture(std::string(name) + ".bin");
        for (std::size_t capacity : {std::size_t(1), plain.size() / 3, plain.size() - 1})
            EXPECT_EQ(decodeAll(stream, capacity), cut(plain, 0, capacity)) << capacity;
    }
}

TEST(LZFSE, FixturesHoldTheBlocksTheyClaim) {
    auto kinds = [](const std::string& name) {
        std::string out;
        for (const Block& b : blocks(fixture(name + ".lzfse")))
            out += b.magic + " ";
        return out;
    };
    EXPECT_EQ(kinds("tiny"), "bvx- bvx$ ");
    EXPECT_EQ(kinds("text-3k"), "bvxn bvx$ ");
    EXPECT_EQ(kinds("random-64k"), "bvx2 bvx2 bvx$ ");
    EXPECT_GT(blocks(fixture("text-1m.lzfse")).size(), 10u);
}

// Blocks of every kind in one stream, each decoding where the one before ended.
TEST(LZFSE, MixedBlocks) {
    Bytes stream, plain;
    for (const char* name : {"tiny", "text-3k", "text-200k", "text-1k"}) {
        Bytes s = fixture(std::string(name) + ".lzfse");
        Bytes p = fixture(std::string(name) + ".bin");
        stream.insert(stream.end(), s.begin(), s.end() - 4); // without the end marker
        plain.insert(plain.end(), p.begin(), p.end());
    }
    stream.insert(stream.end(), {'b', 'v', 'x', '$'});
    EXPECT_EQ(decodeAll(stream, plain.size()), plain);
    // Full exactly at the end of the stored block: the rest is cut.
    EXPECT_EQ(decodeAll(stream, 3), cut(plain, 0, 3));
}

TEST(LZFSE, PlainHeaderBlocksDecodeLikePackedOnes) {
    for (const char* name : {"text-200k", "random-64k", "disk-800k"}) {
        SCOPED_TRACE(name);
        Bytes packed = fixture(std::string(name) + ".lzfse");
        Bytes plain = fixture(std::string(name) + ".bin");
        Bytes stream;
        for (const Block& b : blocks(packed)) {
            if (b.magic != "bvx2") {
                stream.insert(stream.end(), packed.begin() + b.offset,
                              packed.begin() + b.offset + b.size);
                continue;
            }
            std::size_t headerSize = bitsAt(le64(packed, b.offset + 24), 0, 32);
            Bytes header = plainHeader(packed, b.offset);
            ASSERT_EQ(header.size(), 772u);
            stream.insert(stream.end(), header.begin(), header.end());
            stream.insert(stream.end(), packed.begin() + b.offset + headerSize,
                          packed.begin() + b.offset + b.size);
        }
        EXPECT_EQ(decodeAll(stream, plain.size()), plain);
    }
}

TEST(LZFSE, EmptyStream) {
    Bytes stream{'b', 'v', 'x', '$'};
    Bytes out(16);
    EXPECT_EQ(LZFSE::decode(stream, out), std::optional<std::size_t>(0));
    // The platform library reports "nothing decoded" as failure, and so does the codec.
    EXPECT_FALSE(tryDecode(stream, 16));
}

TEST(LZFSE, TruncatedStreamsFail) {
    for (const char* name : {"tiny", "text-1k", "text-3k", "random-64k", "text-200k"}) {
        SCOPED_TRACE(name);
        Bytes stream = fixture(std::string(name) + ".lzfse");
        std::size_t n = fixture(std::string(name) + ".bin").size();
        std::size_t step = std::max<std::size_t>(1, stream.size() / 300);
        for (std::size_t size = 0; size < stream.size(); size += step)
            EXPECT_FALSE(tryDecode(cut(stream, 0, size), n)) << size;
        for (std::size_t missing = 1; missing <= 8; ++missing)
            EXPECT_FALSE(tryDecode(cut(stream, 0, stream.size() - missing), n)) << missing;
    }
}

// A flipped bit either fails cleanly or decodes to something that fits; the sanitizers
// watch every read and write. Flips in a block magic must be caught.
TEST(LZFSE, FlippedBitsFailCleanly) {
    Bytes text200k = fixture("text-200k.lzfse");
    Block first = blocks(text200k).front(); // decodes on its own: nothing before it to refer to
    Bytes firstBlock = cut(text200k, 0, first.size);
    firstBlock.insert(firstBlock.end(), {'b', 'v', 'x', '$'});
    struct Case {
        const char* name;
        Bytes stream;
        std::size_t capacity;
    } cases[] = {
        {"stored", fixture("tiny.lzfse"), 3},
        {"LZVN", fixture("text-3k.lzfse"), 2999},
        {"FSE, literals", fixture("random-64k.lzfse"), 65536},
        {"FSE, matches", firstBlock, le32(text200k, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every byte of the first header, then positions spread over the rest.
        std::vector<std::size_t> positions;
        for (std::size_t at = 0; at < c.stream.size(); at += at < 256 ? 1 : c.stream.size() / 97)
            positions.push_back(at);
        for (std::size_t at : positions) {
            for (int bit = 0; bit < 8; ++bit) {
                Bytes damaged = c.stream;
                damaged[at] ^= static_cast<std::uint8_t>(1 << bit);
                auto out = tryDecode(damaged, c.capacity);
                if (out) {
                    EXPECT_LE(out->size(), c.capacity);
                }
                if (at < 4) {
                    EXPECT_FALSE(out) << "magic, bit " << bit;
                }
            }
        }
    }
}

// Counts that disagree with the payload: every kind of block checks what it is told.
TEST(LZFSE, InconsistentCountsFail) {
    Bytes lzvn = fixture("text-3k.lzfse");
    std::size_t n = fixture("text-3k.bin").size();
    for (std::size_t field : {4u, 8u}) { // raw bytes, payload bytes
        for (int delta : {-1, 1}) {
            Bytes damaged = lzvn;
            damaged[field] = static_cast<std::uint8_t>(damaged[field] + delta);
            EXPECT_FALSE(tryDecode(damaged, n + 10)) << field << " " << delta;
        }
    }
    Bytes stored = fixture("tiny.lzfse");
    stored[4] = 4; // claims a fourth byte: the end magic's first byte
    EXPECT_FALSE(tryDecode(stored, 16));
}

namespace {

// One FSE block with a plain header whose tables hold a single symbol each, so every triple
// costs no bits and decodes to the same L, M and D: `matches` of them, no literals.
Bytes singleTripleStream(int lSymbol, int mSymbol, int dSymbol, std::uint32_t matches,
                         std::uint32_t rawBytes) {
    ByteWriter w;
    w.append(Bytes{'b', 'v', 'x', '1'});
    const std::uint32_t payload = 8;
    for (std::uint32_t word : {rawBytes, 2 * payload, 0u, matches, payload, payload})
        w.u32le(word);
    w.u32le(0); // final literal bits
    for (int i = 0; i < 4; ++i)
        w.u16le(0);
    w.u32le(0); // final L, M, D bits
    for (int i = 0; i < 3; ++i)
        w.u16le(0);
    std::vector<std::uint16_t> freq(360, 0);
    freq[lSymbol] = 64;
    freq[20 + mSymbol] = 64;
    freq[40 + dSymbol] = 256;
    for (std::uint16_t f : freq)
        w.u16le(f);
    w.zeros(2);
    w.zeros(2 * payload); // both bit streams: nothing but their clear top bits
    w.append(Bytes{'b', 'v', 'x', '$'});
    return std::move(w).take();
}

} // namespace

// A first triple with no literals, no match and a distance of 1 names a byte before the
// output: the stream is damaged, and nothing before the buffer is read.
TEST(LZFSE, DistanceBeforeTheOutputFailsEvenWithoutAMatch) {
    Bytes stream = singleTripleStream(0, 0, 1, 1, 0);
    Bytes out(1 << 20);
    EXPECT_FALSE(LZFSE::decode(stream, out));
    // The same triple with no distance at all is an empty block, as encoders may write.
    EXPECT_EQ(LZFSE::decode(singleTripleStream(0, 0, 0, 1, 0), out), std::optional<std::size_t>(0));
    // Near the end of the output the exact copy path judges it the same way.
    Bytes small(8);
    EXPECT_FALSE(LZFSE::decode(stream, small));
}
