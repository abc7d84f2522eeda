/*
 * Reads the input as a resource fork, writes its resources back and reads them again, expecting
 * the same resources in the writer's order. Forks that cannot be read, or that buildable finds too
 * large to write, end the run early without failing.
 */
#include "bytes/DiskError.h"
#include "bytes/MacRoman.h"
#include "media/ResourceFork.h"

#include <algorithm>
#include <cstdint>

namespace {

// Whether the writer's field widths can hold these resources.
bool buildable(const std::vector<tamsel::ResourceFork::Resource>& resources) {
    std::int64_t names = 0;
    std::int64_t data = 0;
    for (const auto& r : resources) {
        if (r.name) {
            // Tested before this name is added, so the limit applies to where a name starts, not
            // where it ends.
            if (names >= 0x8000) return false;
            names += 1 + std::min<std::int64_t>(255, tamsel::MacRoman::bytes(*r.name).size());
        }
        if (data >= (1 << 24)) return false;
        // Each resource's data takes four bytes beyond its own length.
        data += 4 + static_cast<std::int64_t>(r.data.size());
    }
    // Worst case: one type entry per resource.
    return 28 + 2 + 20 * static_cast<std::int64_t>(resources.size()) <= 0xFFFF;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tamsel::ResourceFork;
    ResourceFork fork;
    try {
        fork = ResourceFork(tamsel::ByteSpan(data, size));
    } catch (const tamsel::DiskError&) {
        return 0;
    }
    if (static_cast<std::int64_t>(fork.resources.size()) > static_cast<std::int64_t>(size) / 12)
        __builtin_trap();
    fork.summary();
    if (!buildable(fork.resources)) return 0;
    // Written back, the resources come out grouped by type in order of first appearance.
    auto expected = fork.resources;
    std::vector<tamsel::FourCC> order;
    for (const auto& s : fork.summary())
        order.push_back(s.type);
    // Stability keeps the order within a type: types A, B, A become A, A, B, with the first A
    // still ahead.
    std::stable_sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) {
        return std::find(order.begin(), order.end(), a.type) <
               std::find(order.begin(), order.end(), b.type);
    });
    ResourceFork again(ResourceFork::build(fork.resources));
    if (again.resources != expected) __builtin_trap();
    return 0;
}
