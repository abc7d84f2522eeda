#pragma once

#include "bytes/Bytes.h"
#include "bytes/MacDate.h"
#include "volumes/FinderInfo.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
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

// The extents of one fork. A single extent (most forks) is held in place; longer lists are
// held once and shared by every copy of the node (a damaged catalog can repeat one file
// thousands of times; its long overflow chains are held once). Copies may live on several
// threads: the count of holders is atomic.
class ExtentList {
  public:
    ExtentList() noexcept : one_{} {}
    ExtentList(const std::vector<Extent>& extents) : one_{} { assign(extents.data(), extents.size()); }
    ExtentList(std::initializer_list<Extent> extents) : one_{} {
        assign(extents.begin(), extents.size());
    }
    static ExtentList of(std::span<const Extent> extents) {
        ExtentList list;
        list.assign(extents.data(), extents.size());
        return list;
    }
    ExtentList(const ExtentList& other) noexcept : count_(other.count_) {
        if (count_ > 1) {
            shared_ = other.shared_;
            shared_->holders.fetch_add(1, std::memory_order_relaxed);
        } else {
            one_ = other.one_;
        }
    }
    ExtentList(ExtentList&& other) noexcept : count_(other.count_) {
        if (count_ > 1) shared_ = other.shared_;
        else one_ = other.one_;
        other.count_ = 0;
    }
    ExtentList& operator=(ExtentList other) noexcept {
        this->~ExtentList();
        new (this) ExtentList(std::move(other));
        return *this;
    }
    ~ExtentList() {
        if (count_ > 1 && shared_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            shared_->~Shared();
            ::operator delete(shared_);
        }
    }

    std::span<const Extent> items() const {
        if (count_ > 1) return {shared_->items(), count_};
        return {&one_, count_};
    }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const Extent& operator[](std::size_t i) const { return items()[i]; }
    auto begin() const { return items().begin(); }
    auto end() const { return items().end(); }
    // Whether two lists share their storage.
    bool shares(const ExtentList& other) const {
        return count_ > 1 && other.count_ > 1 && shared_ == other.shared_;
    }
    bool operator==(const ExtentList& other) const {
        return std::ranges::equal(items(), other.items());
    }

  private:
    void assign(const Extent* extents, std::size_t count) {
        count_ = static_cast<std::uint32_t>(count);
        if (count_ == 1) {
            one_ = extents[0];
        } else if (count_ > 1) {
            void* raw = ::operator new(sizeof(Shared) + count * sizeof(Extent));
            shared_ = new (raw) Shared;
            std::uninitialized_copy(extents, extents + count, shared_->items());
        }
    }

    struct Shared {
        std::atomic<std::uint32_t> holders{1};
        Extent* items() { return reinterpret_cast<Extent*>(this + 1); }
    };
    static_assert(sizeof(Shared) % alignof(Extent) == 0);

    union {
        Extent one_; // when count_ is 1
        Shared* shared_; // when count_ is above 1
    };
    std::uint32_t count_ = 0;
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
// The pieces of one ISO 9660 file, in order: nearly always one, held in place.
class ISOExtents {
  public:
    ISOExtents() = default;
    ISOExtents(std::initializer_list<ISOExtent> extents) {
        for (const ISOExtent& extent : extents) push_back(extent);
    }
    void push_back(ISOExtent extent) {
        if (count_ == 0) {
            one_ = extent;
        } else {
            if (count_ == 1) more_.push_back(one_);
            more_.push_back(extent);
        }
        ++count_;
    }
    std::span<const ISOExtent> items() const {
        if (count_ > 1) return more_;
        return {&one_, count_};
    }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const ISOExtent& front() const { return items().front(); }
    auto begin() const { return items().begin(); }
    auto end() const { return items().end(); }

  private:
    ISOExtent one_;
    std::size_t count_ = 0;
    std::vector<ISOExtent> more_; // all of them, once there are several
};
// A file recorded in several extents lists each of them, in order.
struct ISOLocation {
    ISOExtents extents;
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
// (isFolder follows finder only to fill what would be padding: a volume holds tens of
// thousands of nodes.)
struct DiskNode {
    std::string id;
    std::string name;
    std::optional<std::vector<DiskNode>> children; // folders only
    std::int64_t dataSize = 0;
    std::int64_t resourceSize = 0;
    std::optional<FinderInfo> finder;
    bool isFolder = false;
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
