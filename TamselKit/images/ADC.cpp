#include "images/ADC.h"

#include <algorithm>
#include <cstring>

namespace tamsel::ADC {

namespace {

// The most that one operation can append, and the most output per input byte (a
// three-byte long copy appends 67 bytes).
constexpr std::int64_t maxOperationOutput = 128;
constexpr std::int64_t maxExpansion = 23;

struct Operation {
    std::int64_t size = 0;      // bytes of input it takes, 0 when the input ends inside it
    std::int64_t length = 0;    // bytes it appends
    std::int64_t distance = -1; // -1 for a literal run
};

Operation decodeOperation(ByteSpan in, std::size_t at) {
    std::size_t left = in.size() - at;
    std::uint8_t b = in[at];
    if (b >= 0x80) {
        std::int64_t n = (b & 0x7F) + 1;
        if (left < std::size_t(1 + n)) return {};
        return {1 + n, n, -1};
    }
    if (b >= 0x40) {
        if (left < 3) return {};
        return {3, (b & 0x3F) + 4, (std::int64_t{in[at + 1]} << 8) | in[at + 2]};
    }
    if (left < 2) return {};
    return {2, (b >> 2) + 3, (std::int64_t{b & 3} << 8) | in[at + 1]};
}

} // namespace

Bytes expand(ByteSpan packed, std::int64_t capacity) {
    if (capacity <= 0 || packed.empty()) return {};
    // The output can never exceed either bound, so one allocation holds all of it.
    std::int64_t room =
        std::min(capacity, static_cast<std::int64_t>(packed.size()) * maxExpansion) +
        maxOperationOutput;
    Bytes out(static_cast<std::size_t>(room));
    std::uint8_t* base = out.data();
    std::int64_t produced = 0;
    std::size_t at = 0;
    while (at < packed.size() && produced < capacity) {
        Operation op = decodeOperation(packed, at);
        if (op.size == 0) break;
        if (op.distance < 0) {
            std::memcpy(base + produced, packed.data() + at + 1, std::size_t(op.length));
        } else {
            std::int64_t from = produced - op.distance - 1;
            if (from < 0) break;
            // Byte by byte: a copy may overlap the bytes it is producing.
            for (std::int64_t i = 0; i < op.length; ++i)
                base[produced + i] = base[from + i];
        }
        produced += op.length;
        at += std::size_t(op.size);
    }
    out.resize(static_cast<std::size_t>(produced));
    return out;
}

} // namespace tamsel::ADC
