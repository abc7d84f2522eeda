#include "images/LZFSE.h"

#include <gtest/gtest.h>

#include <string>

using namespace tamsel;

namespace {

// A stream of one LZVN block around `payload`, which decodes to `raw` bytes.
Bytes lzvnStream(const Bytes& payload, std::uint32_t raw) {
    Bytes s{'b', 'v', 'x', 'n'};
    for (std::uint32_t word : {raw, std::uint32_t(payload.size())})
        for (int shift = 0; shift < 32; shift += 8)
            s.push_back(static_cast<std::uint8_t>(word >> shift));
    s.insert(s.end(), payload.begin(), payload.end());
    s.insert(s.end(), {'b', 'v', 'x', '$'});
    return s;
}

Bytes withEnd(Bytes ops) {
    ops.insert(ops.end(), {0x06, 0, 0, 0, 0, 0, 0, 0});
    return ops;
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

std::optional<Bytes> decode(const Bytes& payload, std::uint32_t raw, std::size_t capacity) {
    Bytes out(capacity);
    auto n = LZFSE::decode(lzvnStream(payload, raw), out);
    if (!n) return std::nullopt;
    out.resize(*n);
    return out;
}

} // namespace

// Each opcode form once, written out by hand from the LZVN opcode layout.
TEST(LZVN, Opcodes) {
    Bytes ops = {
        0xE4, 'a',  'b',  'c', 'd', // small literal: 4
        0x40, 0x04,                 // small distance: L=1 M=3 D=4 -> literal 'e'
        'e',                        //   then "bcd"
        0xF2,                       // small match: M=2 at D=4 -> "eb"
        0x0E,                       // nop
        0xA1, 0x12, 0x00,           // medium distance: L=0 M=((1<<2)|2)+3=9 D=0x12>>2=4
        0x07, 0x02, 0x00,           // large distance: L=0 M=3 D=2
        0xE0, 0x00,                 // large literal: L=16
    };
    std::string sixteen = "ABCDEFGHIJKLMNOP";
    ops.insert(ops.end(), sixteen.begin(), sixteen.end());
    ops.insert(ops.end(), {0x0E, 0xF0, 0x01}); // nop, large match: M=17 at D=2
    ops.insert(ops.end(), {0x4E, 'Z'});        // previous distance: L=1 M=4 at D=2
    std::string expected = "abcd"
                           "ebcd"
                           "eb"
                           "cdebcdebc"
                           "bcb" +
                           sixteen + "OPOPOPOPOPOPOPOPO" + "ZOZOZ";
    auto out = decode(withEnd(ops), std::uint32_t(expected.size()), 100);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, text(expected));
}

TEST(LZVN, Refusals) {
    struct Case {
        const char* name;
        Bytes payload;
        std::uint32_t raw;
    } cases[] = {
        {"undefined opcode", withEnd({0xE1, 'a', 0x1E}), 1},
        {"distance 0", withEnd({0xE1, 'a', 0x00, 0x00}), 4},
        {"previous distance before any", withEnd({0xE1, 'a', 0xF3}), 4},
        {"distance before the start", withEnd({0xE1, 'a', 0x00, 0x02}), 4},
        {"literal past the payload", {0xE5, 'a', 'b'}, 5},
        {"no end opcode", {0xE1, 'a'}, 1},
        {"end opcode cut short", {0xE1, 'a', 0x06, 0, 0}, 1},
        {"bytes after the end opcode", {0xE1, 'a', 0x06, 0, 0, 0, 0, 0, 0, 0, 0x0E}, 1},
        {"fewer bytes than claimed", withEnd({0xE2, 'a', 'b'}), 3},
        {"more bytes than claimed", withEnd({0xE2, 'a', 'b'}), 1},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(decode(c.payload, c.raw, 64)) << c.name;
    EXPECT_EQ(decode(withEnd({0xE2, 'a', 'b'}), 2, 64), text("ab"));
}

// Output that stops inside an operation keeps exactly what fits.
TEST(LZVN, StopsInsideAnOperation) {
    // 3 literals, 10 bytes at distance 3, then 5 more at the same distance.
    Bytes ops = withEnd({0xE3, 'x', 'y', 'z', 0x38, 0x03, 0xF5});
    for (std::size_t capacity : {1u, 2u, 3u, 4u, 10u, 17u}) {
        auto out = decode(ops, 18, capacity);
        ASSERT_TRUE(out) << capacity;
        EXPECT_EQ(*out, text(std::string("xyzxyzxyzxyzxyzxyz").substr(0, capacity)));
    }
}
