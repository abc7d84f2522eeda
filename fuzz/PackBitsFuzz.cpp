#include "media/PackBits.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tamsel::ByteSpan input(data, size);
    // The first byte picks how much output to ask for, so short and long counts both run.
    std::int64_t count = size ? std::int64_t(data[0]) * 97 : 0;
    auto expanded = tamsel::PackBits::expand(input, 1, count);
    if (static_cast<std::int64_t>(expanded.bytes.size()) > count || expanded.used < 0 ||
        expanded.used > static_cast<std::int64_t>(size))
        __builtin_trap();
    if (tamsel::PackBits::expandWords(input, count).size() > static_cast<std::size_t>(count))
        __builtin_trap();
    // Whatever is packed must expand to itself.
    tamsel::Bytes packed = tamsel::PackBits::pack(input);
    auto back = tamsel::PackBits::expand(packed, 0, static_cast<std::int64_t>(size));
    if (back.bytes != tamsel::Bytes(input.begin(), input.end()) ||
        back.used != static_cast<std::int64_t>(packed.size()))
        __builtin_trap();
    return 0;
}
