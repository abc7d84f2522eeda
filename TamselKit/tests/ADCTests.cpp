/*
 * Checks ADC::expand against hand-packed streams, with the expected bytes written beside each.
 * Together the cases fix how damaged or oversized input ends: whatever was expanded before a
 * cut-off or impossible operation is kept, and the capacity is looked at between operations, so
 * one that crosses it still finishes.
 */
#include "images/ADC.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tamsel;
namespace tt = tamsel::testing;

namespace {

Bytes repeat(std::uint8_t b, std::size_t n) {
    return Bytes(n, b);
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// 300 distinct-ish literal bytes, as three runs of 100.
Bytes literalRuns(const Bytes& bytes) {
    Bytes out;
    for (std::size_t at = 0; at < bytes.size(); at += 100) {
        std::size_t n = std::min<std::size_t>(100, bytes.size() - at);
        // A literal run stores its length less one in the low seven bits, so 100 bytes start with
        // 0xE3; one run could hold 128.
        out.push_back(static_cast<std::uint8_t>(0x80 | (n - 1)));
        out.insert(out.end(), bytes.begin() + at, bytes.begin() + at + n);
    }
    return out;
}

} // namespace

TEST(ADC, Operations) {
    Bytes head = tt::randomBytes(300, 11);
    // Without the top bit, 0x40 marks a long copy: the low six bits plus 4 give the length and two
    // bytes the distance. Otherwise bits 2 to 5 plus 3 give the length, and the low two bits with
    // the next byte the distance. Distance 0 means the last byte written. In "longest runs", 0x7F
    // copies 67 and 0x3C copies 18, so 1 + 67 + 18 = 86.
    struct Case {
        const char* name;
        Bytes packed;
        std::int64_t capacity;
        Bytes expected;
    } cases[] = {
        {"literal run", {0x82, 'a', 'b', 'c'}, 3, {'a', 'b', 'c'}},
        {"short copy, distance 0", {0x80, 'a', 0x00, 0x00}, 4, repeat('a', 4)},
        {"long copy, distance 0", {0x80, 'a', 0x40, 0x00, 0x00}, 5, repeat('a', 5)},
        {"longest runs", {0x80, 'z', 0x7F, 0x00, 0x00, 0x3C, 0x00}, 86, repeat('z', 86)},
        {"overlapping copy", {0x81, 'a', 'b', 0x04, 0x01}, 6, {'a', 'b', 'a', 'b', 'a', 'b'}},
        // Distance 299 back from 300 bytes is the first byte: the high distance bits count.
        {"short copy, ten-bit distance", concat({literalRuns(head), {0x01, 0x2B}}), 303,
         concat({head, Bytes(head.begin(), head.begin() + 3)})},
        {"long copy, sixteen-bit distance", concat({literalRuns(head), {0x40, 0x01, 0x2B}}), 304,
         concat({head, Bytes(head.begin(), head.begin() + 4)})},
        {"copy before anything", {0x00, 0x00, 0x82, 'a', 'b', 'c'}, 10, {}},
        {"copy reaching before the start", {0x81, 'a', 'b', 0x00, 0x02}, 10, {'a', 'b'}},
        {"long copy reaching before the start", {0x80, 'a', 0x40, 0x00, 0x01}, 10, {'a'}},
        {"literal run cut off", {0x80, 'a', 0x83, 'b', 'c'}, 10, {'a'}},
        {"short copy cut off", {0x80, 'a', 0x00}, 10, {'a'}},
        {"long copy cut off", {0x80, 'a', 0x40, 0x00}, 10, {'a'}},
        {"run passes the capacity whole",
         {0x87, '1', '2', '3', '4', '5', '6', '7', '8', 0x80, '9'},
         4,
         {'1', '2', '3', '4', '5', '6', '7', '8'}},
        {"copy passes the capacity whole", {0x80, 'a', 0x40, 0x00, 0x00}, 2, repeat('a', 5)},
        {"stops at the capacity", {0x81, 'a', 'b', 0x81, 'c', 'd'}, 2, {'a', 'b'}},
        {"longer than promised", {0x81, 'a', 'b', 0x81, 'c', 'd'}, 100, {'a', 'b', 'c', 'd'}},
        {"empty input", {}, 100, {}},
        {"capacity 0", {0x82, 'a', 'b', 'c'}, 0, {}},
        {"negative capacity", {0x82, 'a', 'b', 'c'}, -5, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ADC::expand(c.packed, c.capacity), c.expected) << c.name;
}

// Only the input bounds the work when the caller promises far more than it holds.
TEST(ADC, HugeCapacityOnSmallInput) {
    // Reserving 2^60 bytes up front would fail, so the output has to grow with the input: one
    // literal and a copy of 67 make 68.
    Bytes out = ADC::expand(Bytes{0x80, 'a', 0x7F, 0x00, 0x00}, std::int64_t{1} << 60);
    EXPECT_EQ(out, repeat('a', 68));
}
