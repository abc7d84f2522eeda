#include "bytes/DiskError.h"
#include "media/MacPaint.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tamsel::ByteSpan input(data, size);
    bool recognised = tamsel::MacPaint::looksLike(input);
    try {
        tamsel::Bytes bits = tamsel::MacPaint::decodeBits(input);
        if (bits.size() != 51840) __builtin_trap();
        // What decodes must survive a round trip through the writer.
        if (tamsel::MacPaint::decodeBits(tamsel::MacPaint::encode(bits)) != bits) __builtin_trap();
    } catch (const tamsel::DiskError&) {
        // A recognised document always holds a whole picture.
        if (recognised) __builtin_trap();
    }
    return 0;
}
