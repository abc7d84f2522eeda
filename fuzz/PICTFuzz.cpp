#include "bytes/DiskError.h"
#include "media/PICT.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        auto result = tamsel::PICT::decode(tamsel::ByteSpan(data, size));
        if (result.bitmap.pixels.size() !=
            static_cast<std::size_t>(result.bitmap.width * result.bitmap.height * 4))
            __builtin_trap();
    } catch (const tamsel::DiskError&) {
    }
    return 0;
}
