#include "wrappers/MacBinary.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tamsel::ByteSpan input(data, size);
    auto file = tamsel::MacBinary::decode(input);
    if (file) {
        // What decodes must encode and decode again to the same forks.
        auto again = tamsel::MacBinary::decode(tamsel::MacBinary::encode(*file));
        if (!again || again->data != file->data || again->resource != file->resource)
            __builtin_trap();
    }
    return 0;
}
