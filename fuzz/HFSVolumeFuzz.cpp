// Opens the input as an HFS volume, and each HFS partition of its partition map, then reads
// every fork of every file. Only DiskError may come out; ids must stay unique; the volume (or
// its error) is the same whether its B-trees are streamed in or read whole.
#include "bytes/DiskError.h"
#include "images/PartitionMap.h"
#include "volumes/HFSVolume.h"

#include <cstdint>
#include <string>
#include <unordered_map>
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

// A digest of an extent list's contents. Copies of one catalog record share their lists, so
// each list is hashed once however many nodes hold it (a text of every extent of every copy
// would run to gigabytes).
std::uint64_t digest(const ExtentList& list, std::unordered_map<const Extent*, std::uint64_t>& known) {
    const std::span<const Extent> items = list.items();
    if (items.empty()) return 0;
    auto [it, fresh] = known.try_emplace(items.data(), 0);
    if (!fresh) return it->second;
    std::uint64_t hash = 14695981039346656037ull;
    auto mix = [&](std::uint64_t value) {
        for (int i = 0; i < 8; ++i) {
            hash ^= (value >> (8 * i)) & 0xFF;
            hash *= 1099511628211ull;
        }
    };
    mix(items.size());
    for (const Extent& e : items) {
        mix(e.start);
        mix(e.count);
    }
    return it->second = hash;
}

void describe(const DiskNode& node, std::string& out,
              std::unordered_map<const Extent*, std::uint64_t>& known) {
    out += node.id + '|' + node.name + '|' + std::to_string(node.dataSize) + '|' +
           std::to_string(node.resourceSize) + '|';
    if (const auto* location = std::get_if<HFSLocation>(&node.location))
        for (const ExtentList* list : {&location->data, &location->resource})
            out += std::to_string(list->size()) + '#' + std::to_string(digest(*list, known)) + ';';
    out += '\n';
    if (node.children)
        for (const DiskNode& child : *node.children)
            describe(child, out, known);
}

// The volume as text, or its error; B-trees streamed in or read whole.
std::string opened(const ByteSourcePtr& source, bool treesWhole) {
    HFSVolume::readTreesWholeForTesting(treesWhole);
    std::string out;
    try {
        auto volume = HFSVolume::open(source);
        out = volume->name() + '\n';
        std::unordered_map<const Extent*, std::uint64_t> known;
        describe(volume->root(), out, known);
    } catch (const DiskError& e) {
        out = std::string("error: ") + e.what();
    }
    HFSVolume::readTreesWholeForTesting(false);
    return out;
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
    // Reading the trees as they stream in must give what reading them whole gives.
    if (detected && opened(source, false) != opened(source, true)) __builtin_trap();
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
