/*
 * Parses the input as bare directory bytes, then as a whole FAT volume whose files are all read.
 * DiskError is an accepted outcome of opening or of any single read; other results must keep the
 * size, count and id rules checked here.
 */
#include "bytes/DiskError.h"
#include "volumes/FATEntry.h"
#include "volumes/FATVolume.h"

#include <cstdint>
#include <set>

using namespace tamsel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteSpan input(data, size);
    // The input as one directory's bytes.
    auto entries = FATEntry::parse(input);
    // A directory entry takes 32 bytes, so 100 bytes yield at most 3.
    if (entries.size() > size / 32) __builtin_trap();

    auto source = std::make_shared<DataSource>(Bytes(input.begin(), input.end()));
    bool fat32 = FATVolume::isFAT32(*source);
    if (!FATVolume::detect(*source)) return 0;
    if (fat32) __builtin_trap(); // a FAT32 boot sector has no table size, so never probes
    try {
        FATVolume volume(source, "Fuzz");
        std::set<std::string> ids;
        auto all = volume.root().flattened();
        if (all.size() > FATVolume::entryBudget) __builtin_trap();
        for (const auto& node : all) {
            if (!ids.insert(node.id).second) __builtin_trap();
            if (node.isFolder) continue;
            try {
                Bytes bytes = volume.read(node, Fork::data);
                // A read may fail, but one that returns must give the full listed size, never a
                // short fork.
                if (static_cast<std::int64_t>(bytes.size()) != node.dataSize) __builtin_trap();
            } catch (const DiskError&) {
            }
        }
    } catch (const DiskError&) {
    }
    return 0;
}
