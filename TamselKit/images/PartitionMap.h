#pragma once

#include "bytes/ByteSource.h"
#include "bytes/Bytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel {

// The Apple partition map of a hard disk, cartridge or CD: a driver descriptor ("ER") in
// block 0 and one "PM" entry per block after it.
struct PartitionMap {
    struct Partition {
        std::string name;
        std::string type;        // "Apple_HFS", "Apple_partition_map", …
        std::int64_t start = 0;  // first byte on the disk
        std::int64_t length = 0; // in bytes
        bool operator==(const Partition&) const = default;
    };

    std::vector<Partition> partitions; // in map order

    // The map of a disk, or nothing when it has no usable one. Never throws. The block size
    // is 512 when an entry follows at byte 512, else the driver descriptor's (above 512).
    // A map of 1 to 255 entries is read up to its first unreadable or unsigned entry.
    static std::optional<PartitionMap> read(const ByteSource& disk);

    // A minimal partitioned disk around an HFS volume: the map's own partition (blocks 1 to
    // 63) and an "Apple_HFS" partition from byte 32,768 holding the volume. The volume must
    // stay below 2 TiB.
    static Bytes wrapHFS(ByteSpan volume, std::string_view name);
};

} // namespace tamsel
