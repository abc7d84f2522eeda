// The input is a whole CD image in memory.
#include "bytes/DiskError.h"
#include "volumes/ISOVolume.h"

#include <cstdint>
#include <unordered_set>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tamsel;
    auto source = std::make_shared<DataSource>(Bytes(data, data + size));
    // The answer is dropped because the constructor runs either way. This call is outside the try,
    // so even a DiskError from it would end the fuzzer.
    ISOVolume::detect(*source);
    try {
        ISOVolume volume(source);
        std::unordered_set<std::string> ids;
        for (const DiskNode& node : volume.root().flattened()) {
            // Ids must stay unique whatever the directories hold.
            if (!ids.insert(node.id).second) __builtin_trap();
            if (node.isFolder) continue;
            try {
                Bytes bytes = volume.read(node, Fork::data);
                if (static_cast<std::int64_t>(bytes.size()) != node.dataSize) __builtin_trap();
            } catch (const DiskError&) {
            }
            // Resource forks must read as empty. This sits outside the inner try, so a DiskError
            // here ends the walk instead of moving on to the next file.
            if (!volume.read(node, Fork::resource).empty()) __builtin_trap();
        }
    } catch (const DiskError&) {
    }
    return 0;
}
