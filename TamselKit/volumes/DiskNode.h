#pragma once

#include "bytes/Bytes.h"
#include "bytes/MacDate.h"
#include "volumes/FinderInfo.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tamsel {

enum class Fork { data, resource };
std::string_view title(Fork fork);
std::optional<Fork> forkFromText(std::string_view text);

enum class VolumeFormat { hfs, mfs, iso9660, fat12, fat16, files };
std::string_view title(VolumeFormat format);
std::optional<VolumeFormat> volumeFormatFromText(std::string_view text);

// A run of allocation blocks.
struct Extent {
    std::uint32_t start = 0;
    std::uint32_t count = 0;
    bool operator==(const Extent&) const = default;
};

// The extents of one fork, shared by every copy of the node (a damaged catalog can repeat
// one file thousands of times; its long overflow chains are held once). An empty list holds
// nothing, and a list is one allocation whose first slot keeps the count: a volume of tens of
// thousands of files builds two of these per file.
class ExtentList {
  public:
    ExtentList() = default;
    ExtentList(std::span<const Extent> extents) {
        if (extents.empty()) return;
        auto slots = std::make_shared<Extent[]>(extents.size() + 1);
        slots[0].start = static_cast<std::uint32_t>(extents.size());
        std::copy(extents.begin(), extents.end(), slots.get() + 1);
        slots_ = std::move(slots);
    }
    ExtentList(const std::vector<Extent>& extents) : ExtentList(std::span<const Extent>(extents)) {}
    ExtentList(std::initializer_list<Extent> extents)
        : ExtentList(std::span<const Extent>(extents.begin(), extents.size())) {}

    std::span<const Extent> items() const {
        return slots_ ? std::span<const Extent>(slots_.get() + 1, slots_[0].start)
                      : std::span<const Extent>();
    }
    std::size_t size() const { return slots_ ? slots_[0].start : 0; }
    bool empty() const { return !slots_; }
    const Extent& operator[](std::size_t i) const { return slots_[i + 1]; }
    auto begin() const { return items().begin(); }
    auto end() const { return items().end(); }
    // Whether two lists share their storage.
    bool shares(const ExtentList& other) const { return slots_ && slots_ == other.slots_; }
    bool operator==(const ExtentList& other) const {
        return std::ranges::equal(items(), other.items());
    }

  private:
    std::shared_ptr<const Extent[]> slots_;
};

// Where a node's bytes lie; each reader fills its own case.
struct HFSLocation {
    ExtentList data;
    std::int64_t dataLength = 0;
    ExtentList resource;
    std::int64_t resourceLength = 0;
};
struct MFSLocation {
    std::uint16_t dataStart = 0;
    std::int64_t dataLength = 0;
    std::uint16_t resourceStart = 0;
    std::int64_t resourceLength = 0;
};
// One piece of an ISO 9660 file.
struct ISOExtent {
    std::uint32_t lba = 0;
    std::int64_t length = 0;
};
// A file recorded in several extents lists each of them, in order.
struct ISOLocation {
    std::vector<ISOExtent> extents;
};
struct FATLocation {
    std::uint32_t cluster = 0;
    std::int64_t length = 0;
};
// Both forks held in memory, shared between copies of the node.
struct MemoryLocation {
    std::shared_ptr<const Bytes> data;
    std::shared_ptr<const Bytes> resource;
};
// Folders, roots and anything without bytes of its own.
struct NoLocation {};

using NodeLocation =
    std::variant<NoLocation, HFSLocation, MFSLocation, ISOLocation, FATLocation, MemoryLocation>;

// One entry of a volume tree. Nodes are equal when their ids are.
struct DiskNode {
    std::string id;
    std::string name;
    bool isFolder = false;
    std::optional<std::vector<DiskNode>> children; // folders only
    std::int64_t dataSize = 0;
    std::int64_t resourceSize = 0;
    std::optional<FinderInfo> finder;
    std::optional<Date> created;
    std::optional<Date> modified;
    NodeLocation location;

    std::int64_t size() const { return dataSize + resourceSize; }
    std::optional<FourCC> type() const;
    std::optional<FourCC> creator() const;

    struct Totals {
        std::int64_t files = 0;
        std::int64_t folders = 0;
        std::int64_t bytes = 0;
        bool operator==(const Totals&) const = default;
    };

    // The files below, depth first; folders are left out.
    std::vector<DiskNode> allFiles() const;
    // This node and everything below, depth first, pre-order.
    std::vector<DiskNode> flattened() const;
    // Files and folders below this node (not the node itself) and both forks' bytes.
    Totals totals() const;
    const DiskNode* find(std::string_view id) const;
    // Names from just below this node down to the node with `id`, or nothing.
    std::optional<std::vector<std::string>> path(std::string_view id) const;

    bool operator==(const DiskNode& other) const { return id == other.id; }
};

} // namespace tamsel

template <> struct std::hash<tamsel::DiskNode> {
    std::size_t operator()(const tamsel::DiskNode& node) const noexcept {
        return std::hash<std::string>{}(node.id);
    }
};
