#include "images/ADC.h"

#include <algorithm>
#include <cstdint>

// Expands the input twice: towards a large capacity, then towards half of what came out.
// The smaller expansion must be the same bytes, stopping within one operation of its
// capacity.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tamsel::ByteSpan packed(data, size);
    constexpr std::int64_t large = std::int64_t{1} << 22;
    tamsel::Bytes whole = tamsel::ADC::expand(packed, large);
    auto n = static_cast<std::int64_t>(whole.size());
    if (n >= large + 128 || n > 23 * static_cast<std::int64_t>(size)) __builtin_trap();

    std::int64_t capacity = n / 2;
    tamsel::Bytes part = tamsel::ADC::expand(packed, capacity);
    auto m = static_cast<std::int64_t>(part.size());
    if (capacity == 0 && m != 0) __builtin_trap();
    if (capacity > 0 && (m < capacity || m >= capacity + 128 || m > n)) __builtin_trap();
    if (!std::equal(part.begin(), part.end(), whole.begin())) __builtin_trap();
    return 0;
}
