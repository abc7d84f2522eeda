// The trailer, property list and block tables of a UDIF image, then reads of the chunks
// they list (chunks over 16 MiB decoded are left alone to keep runs fast).
#include "bytes/DiskError.h"
#include "images/UDIFSource.h"

#include <algorithm>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tamsel;
    auto file = std::make_shared<DataSource>(Bytes(data, data + size));
    if (!UDIFSource::detect(*file)) return 0;
    try {
        UDIFSource source(file);
        const auto& chunks = source.chunks();
        for (std::size_t i = 0; i < std::min<std::size_t>(chunks.size(), 32); ++i) {
            if (chunks[i].sectors > 32768) continue;
            std::int64_t at = chunks[i].sector * 512;
            std::int64_t count = std::min<std::int64_t>(source.size() - at, 4096);
            try {
                if (source.read(at, count).size() != static_cast<std::size_t>(count))
                    __builtin_trap();
            } catch (const DiskError&) {
            }
        }
    } catch (const DiskError&) {
    }
    return 0;
}
