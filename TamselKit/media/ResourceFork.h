#pragma once

#include "bytes/Bytes.h"
#include "bytes/FourCC.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tamsel {

// The resources of a classic Macintosh resource fork, in map order: types in the order of
// the type list, each type's resources in the order of its reference list. Duplicates
// (same type and id) are all kept.
class ResourceFork {
  public:
    struct Resource {
        FourCC type;
        std::int16_t id = 0;
        std::optional<std::string> name; // absent when the resource has no name
        Bytes data;

        // The type's 32-bit value and the id, in decimal: "1346978644-128".
        std::string key() const;
        bool operator==(const Resource&) const = default;
    };

    struct TypeCount {
        FourCC type;
        std::int64_t count = 0;
        bool operator==(const TypeCount&) const = default;
    };

    ResourceFork() = default;
    // Parses a whole fork. Throws DiskError: truncated("resource fork") for a fork under 16
    // bytes, truncated("data") for anything that points outside the fork. A hostile map
    // cannot multiply its resources: parsing stops once the resources found exceed what a
    // fork of this size can hold (one 12-byte reference each, data no larger than the fork).
    explicit ResourceFork(ByteSpan fork);

    std::vector<Resource> resources;

    std::optional<Resource> first(FourCC type) const;
    std::vector<Resource> all(FourCC type) const;
    // One pair per distinct type, in order of first occurrence, with its resource count.
    std::vector<TypeCount> summary() const;

    // A complete fork holding `entries`, grouped by type in order of first appearance.
    // Callers keep within the format's field widths: at most 65,536 resources of a type,
    // a map under 64 KB, names within the first 32 KB of the name list, data entries
    // starting within 16 MiB, every resource under 4 GiB.
    static Bytes build(const std::vector<Resource>& entries);
};

} // namespace tamsel
