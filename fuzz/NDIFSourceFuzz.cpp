// The block map of a Disk Copy 6 image. The input serves as both the block map and the
// data fork (its data offset can point past the map into the same bytes), and again as a
// resource fork for the block-map search.
#include "bytes/DiskError.h"
#include "images/NDIFSource.h"

#include <algorithm>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tamsel;
    ByteSpan input(data, size);
    NDIFSource::blockMap(input);
    try {
        NDIFSource source(std::make_shared<DataSource>(Bytes(input.begin(), input.end())), input);
        const auto& chunks = source.chunks();
        for (std::size_t i = 1; i < chunks.size(); ++i)
            if (chunks[i].sector != chunks[i - 1].sector + chunks[i - 1].sectors) __builtin_trap();
        // The start of the disk and a stretch across each of the first chunks.
        std::int64_t head = std::min<std::int64_t>(source.size(), 1 << 16);
        if (source.read(0, head).size() != static_cast<std::size_t>(head)) __builtin_trap();
        for (std::size_t i = 0; i < std::min<std::size_t>(chunks.size(), 32); ++i) {
            std::int64_t at = chunks[i].sector * 512;
            std::int64_t count = std::min<std::int64_t>(source.size() - at, 1024);
            if (at > 0) source.read(at - 1, count + 1);
        }
    } catch (const DiskError&) {
    }
    return 0;
}
