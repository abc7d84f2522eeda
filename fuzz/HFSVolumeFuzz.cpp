// Opens the input as an HFS volume, and each HFS partition of its partition map, then reads
// every fork of every file. Only DiskError may come out; ids must stay unique.
#include "bytes/DiskError.h"
#include "images/PartitionMap.h"
#include "volumes/HFSVolume.h"

#include <cstdint>
#include <string>
#include <unordered_set>

namespace {

using namespace tamsel;

void readAll(const HFSVolume& volume, const DiskNode& node, std::unordered_set<std::string>& ids) {
    if (!ids.insert(node.id).second) __builtin_trap();
    for (Fork fork : {Fork::data, Fork::resource}) {
        try {
            Bytes bytes = volume.read(node, fork);
            auto expected =
                node.isFolder ? 0 : (fork == Fork::data ? node.dataSize : node.resourceSize);
            if (static_cast<std::int64_t>(bytes.size()) != expected) __builtin_trap();
        } catch (const DiskError&) {
        }
    }
    if (node.children)
        for (const DiskNode& child : *node.children)
            readAll(volume, child, ids);
}

void openAndRead(const ByteSourcePtr& source) {
    bool detected = HFSVolume::detect(*source);
    try {
        auto volume = HFSVolume::open(source);
        if (!detected) __builtin_trap();
        std::unordered_set<std::string> ids;
        readAll(*volume, volume->root(), ids);
    } catch (const DiskError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto source = std::make_shared<DataSource>(Bytes(data, data + size));
    openAndRead(source);
    if (auto map = PartitionMap::read(*source)) {
        int opened = 0;
        for (const auto& partition : map->partitions) {
            if (partition.type != "Apple_HFS" || ++opened > 4) continue;
            openAndRead(std::make_shared<SliceSource>(source, partition.start, partition.length));
        }
    }
    return 0;
}
