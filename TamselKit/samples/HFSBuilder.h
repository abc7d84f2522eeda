#pragma once

#include "bytes/Bytes.h"
#include "bytes/MacDate.h"
#include "volumes/MacFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tamsel {

struct SampleItem;

// A file of a sample volume. A fragmented data fork is laid out one block at a time with
// an allocated empty block after each piece, so that more than three pieces spill into the
// extents-overflow tree. The resource fork is always contiguous.
struct SampleFile {
    MacFile file;
    bool fragmented = false;
};

struct SampleFolder {
    std::string name;
    std::vector<SampleItem> children;
    std::optional<Date> created; // none: the volume's date
};

// The input tree of a sample volume.
struct SampleItem {
    std::variant<SampleFile, SampleFolder> value;

    static SampleItem file(MacFile file, bool fragmented = false);
    static SampleItem folder(std::string name, std::vector<SampleItem> children,
                             std::optional<Date> created = std::nullopt);
};

// Writes whole HFS volume images (sample disks and test media). Nothing in the
// application calls it.
namespace HFSBuilder {

// One catalog leaf record before encoding: its key (parent folder, Mac OS Roman name,
// empty for threads) and its body.
struct Record {
    std::uint32_t parent = 0;
    Bytes name;
    Bytes data;
};

// A raw HFS volume of `size` bytes (rounded down to a multiple of 512) whose root holds
// `items` in order; no date means 1996-01-01 00:00 UTC. The allocation block grows by 512
// bytes for every 65,000 sectors. Names longer than 31 bytes (27 for the volume) are cut.
// The caller keeps within the format's limits: everything fits in the allocation blocks,
// at most 2,048 catalog nodes, at most 22 extents-overflow records, at most 65,535 children
// per folder. Input beyond them throws DiskError::unsupported rather than writing a broken
// volume.
Bytes build(std::string_view name, const std::vector<SampleItem>& items, std::int64_t size,
            std::optional<Date> created = std::nullopt);

} // namespace HFSBuilder
} // namespace tamsel
