/*
 * Opens the input as an MFS volume and reads both forks of each child of the root. Detection runs
 * first, outside the try, and its answer is held against the constructor: a volume that opens must
 * also have been detected, while a detected one may still fail to open.
 */
#include "bytes/DiskError.h"
#include "volumes/MFSVolume.h"

#include <cstdint>
#include <memory>
#include <set>

using namespace tamsel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto source = std::make_shared<DataSource>(Bytes(data, data + size));
    bool detected = MFSVolume::detect(*source);
    std::unique_ptr<MFSVolume> volume;
    try {
        volume = std::make_unique<MFSVolume>(source);
    } catch (const DiskError&) {
        return 0;
    }
    // Whatever opens carries the signature, and its ids are unique.
    if (!detected) __builtin_trap();
    // Starts with the root's id, so a child that repeats it traps too.
    std::set<std::string> ids = {volume->root().id};
    for (const DiskNode& node : *volume->root().children) {
        if (!ids.insert(node.id).second) __builtin_trap();
        for (Fork fork : {Fork::data, Fork::resource}) {
            try {
                Bytes bytes = volume->read(node, fork);
                std::int64_t expected = fork == Fork::data ? node.dataSize : node.resourceSize;
                if (std::int64_t(bytes.size()) != expected) __builtin_trap();
            } catch (const DiskError&) {
            }
        }
    }
    return 0;
}
