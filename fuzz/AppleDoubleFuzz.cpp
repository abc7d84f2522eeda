#include "wrappers/AppleDouble.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tamsel;
    ByteSpan input(data, size);
    auto file = AppleDouble::decode(input, "fallback", {});
    if (file) {
        // Whatever decodes must survive a round trip with its forks and type codes.
        auto again = AppleDouble::decode(AppleDouble::encode(*file, true), "", {});
        if (!again || again->data != file->data || again->resource != file->resource ||
            again->finder.type != file->finder.type || again->created != file->created)
            __builtin_trap();
    }
    return 0;
}
