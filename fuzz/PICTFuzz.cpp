#include "bytes/DiskError.h"
#include "media/PICT.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const bool framed = tamsel::PICT::isPicture(tamsel::ByteSpan(data, size));
    try {
        auto result = tamsel::PICT::decode(tamsel::ByteSpan(data, size));
        if (result.bitmap.pixels.size() !=
            static_cast<std::size_t>(result.bitmap.width * result.bitmap.height * 4))
            __builtin_trap();
    } catch (const tamsel::DiskError& error) {
        // A picture whose opening passes is never refused for its frame or its absence.
        if (framed && error.kind() != tamsel::DiskError::Kind::truncated) __builtin_trap();
    }
    return 0;
}
