/*
 * Checks the PackBits coder against hand-worked streams and then against itself. Table tests fix
 * what expanding yields for whole, cut-off and limited input, byte by byte and in two-byte words,
 * and which exact bytes packing emits. The last test feeds packed output back through the
 * expander, so it relies on both directions agreeing.
 */
#include "media/PackBits.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tamsel;
namespace tt = tamsel::testing;

namespace {

struct ExpandCase {
    Bytes input;
    // Expanding starts at index `from` and puts out at most `count` bytes.
    std::int64_t from, count;
    Bytes bytes;
    // Input bytes consumed, counted from `from` rather than from the start of the input.
    std::int64_t used;
};

Bytes repeated(std::size_t n, std::uint8_t b) {
    return Bytes(n, b);
}

} // namespace

TEST(PackBits, Expand) {
    // A header above 0x80 repeats the next byte 257 - header times: 0xFE gives 3. 0x80 yields
    // nothing yet counts as used, and a literal cut short yields the bytes present.
    const ExpandCase cases[] = {
        {{0x02, 0x41, 0x42, 0x43}, 0, 100, {0x41, 0x42, 0x43}, 4},
        {{0xFE, 0x41}, 0, 100, {0x41, 0x41, 0x41}, 2},
        {{0x80, 0x00, 0x41}, 0, 100, {0x41}, 3},
        {{0x05, 0x41, 0x42}, 0, 100, {0x41, 0x42}, 3},
        {{0xFD}, 0, 100, {}, 1},
        {{0xFC, 0x41}, 0, 2, {0x41, 0x41}, 2},
        {{0x81, 0x07}, 0, 1000, repeated(128, 0x07), 2},
        // Stops as soon as enough bytes are out, leaving later input unread.
        {{0x00, 0x01, 0x00, 0x02}, 0, 1, {0x01}, 2},
        {{0xAA, 0x00, 0x09}, 1, 10, {0x09}, 2},
        {{0x00, 0x09}, 2, 10, {}, 0},
        {{0x00, 0x09}, 7, 10, {}, 0},
        {{0x00, 0x09}, 0, 0, {}, 0},
    };
    for (const auto& c : cases) {
        auto r = PackBits::expand(c.input, c.from, c.count);
        EXPECT_EQ(r.bytes, c.bytes);
        EXPECT_EQ(r.used, c.used);
    }
}

TEST(PackBits, ExpandWords) {
    const std::pair<Bytes, Bytes> cases[] = {
        {{0x00, 0x12, 0x34}, {0x12, 0x34}},
        {{0xFF, 0x12, 0x34}, {0x12, 0x34, 0x12, 0x34}},
        {{0xFF, 0x12}, {}},
        {{0x80, 0x01, 0x56, 0x78, 0x9A, 0xBC}, {0x56, 0x78, 0x9A, 0xBC}},
        {{0x01, 0x01, 0x02, 0x03}, {0x01, 0x02, 0x03}},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(PackBits::expandWords(input, 100), expected);
    // The limit counts bytes, not words: four copies of the pair are cut to 3 bytes.
    EXPECT_EQ(PackBits::expandWords(Bytes{0xFD, 0x12, 0x34}, 3), (Bytes{0x12, 0x34, 0x12}));
}

TEST(PackBits, Pack) {
    Bytes distinct(130);
    for (std::size_t i = 0; i < distinct.size(); ++i)
        distinct[i] = static_cast<std::uint8_t>(i);
    // A literal holds at most 128 bytes, so 130 become 128 under 0x7F and 2 under 0x01.
    Bytes literals;
    literals.push_back(0x7F);
    literals.insert(literals.end(), distinct.begin(), distinct.begin() + 128);
    literals.push_back(0x01);
    literals.insert(literals.end(), distinct.begin() + 128, distinct.end());

    // Two equal bytes stay literal, three form a run; 200 splits into 128 (0x81) and 72 (0xB9).
    const std::pair<Bytes, Bytes> cases[] = {
        {{0x41, 0x41, 0x41}, {0xFE, 0x41}},
        {{0x41, 0x41, 0x42}, {0x02, 0x41, 0x41, 0x42}},
        {repeated(200, 0x33), {0x81, 0x33, 0xB9, 0x33}},
        {distinct, literals},
        {{}, {}},
        {{0x01, 0x02, 0x02, 0x02, 0x03}, {0x00, 0x01, 0xFE, 0x02, 0x00, 0x03}},
        {repeated(72, 0x00), {0xB9, 0x00}},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(PackBits::pack(input), expected);
}

TEST(PackBits, PackThenExpandGivesTheInputBack) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        // Random bytes from a small alphabet, so runs of every length occur.
        Bytes input = tt::randomBytes(seed * 97, seed);
        for (auto& b : input)
            b = seed % 2 ? b % 3 : b;
        Bytes packed = PackBits::pack(input);
        auto back = PackBits::expand(packed, 0, static_cast<std::int64_t>(input.size()));
        EXPECT_EQ(back.bytes, input);
        // Expanding stops once the output is full, so this fails if packing leaves surplus bytes
        // at the end.
        EXPECT_EQ(back.used, static_cast<std::int64_t>(packed.size()));
    }
}
