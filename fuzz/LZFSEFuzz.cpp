#include "images/LZFSE.h"

#include <algorithm>
#include <cstdint>
#include <vector>

// Decodes the input into a large buffer, then into one half the size of what came out:
// the smaller decode must succeed with the same first bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::vector<std::uint8_t> whole(std::size_t{1} << 20);
    static std::vector<std::uint8_t> part(std::size_t{1} << 20);
    tamsel::ByteSpan stream(data, size);
    auto n = tamsel::LZFSE::decode(stream, whole);
    if (!n) return 0;
    if (*n > whole.size()) __builtin_trap();

    std::size_t capacity = *n / 2;
    auto m = tamsel::LZFSE::decode(stream, std::span(part).first(capacity));
    if (!m || *m != capacity) __builtin_trap();
    if (!std::equal(part.begin(), part.begin() + capacity, whole.begin())) __builtin_trap();
    return 0;
}
