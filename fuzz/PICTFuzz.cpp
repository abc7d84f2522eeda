// Decodes each input as the programs do: within the preview's budget (frames up to it drawn
// whole) and within a few thousand pixels (every larger frame drawn scaled down).
// Links: TamselPreviewPicture
#include "PreviewProvider.h"
#include "bytes/DiskError.h"
#include "media/PICT.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const bool framed = tamsel::PICT::isPicture(tamsel::ByteSpan(data, size));
    for (const std::int64_t budget : {tamsel::PreviewProvider::pictureBudget, std::int64_t{4096}}) {
        try {
            auto result = tamsel::PICT::decode(tamsel::ByteSpan(data, size), budget);
            const tamsel::Bitmap& bitmap = result.bitmap;
            if (bitmap.pixels.size() != static_cast<std::size_t>(bitmap.width * bitmap.height * 4))
                __builtin_trap();
            if (bitmap.width * bitmap.height > budget && (bitmap.width > 1 || bitmap.height > 1))
                __builtin_trap();
            if (bitmap.width > result.fullWidth || bitmap.height > result.fullHeight)
                __builtin_trap();
        } catch (const tamsel::DiskError& error) {
            // A picture whose opening passes is never refused for its frame or its absence.
            if (framed && error.kind() != tamsel::DiskError::Kind::truncated) __builtin_trap();
        }
    }
    return 0;
}
