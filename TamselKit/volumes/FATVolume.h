#pragma once

#include "bytes/ByteSource.h"
#include "bytes/RunSource.h"
#include "volumes/FATEntry.h"
#include "volumes/Volume.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tamsel {

// A FAT12 or FAT16 volume: PC floppies and small hard-disk images, including DOS 1.x floppies
// whose first sector holds no parameters. The whole tree is read when the volume is opened;
// files have a data fork only. Hidden and system entries show as invisible.
//
// Use: `if (FATVolume::detect(*source)) volume = std::make_shared<FATVolume>(source, name);`
// and refuse a source for which `FATVolume::isFAT32` is true. Node ids are "root" and "f"
// plus a counter in on-disk order, depth first; each folder lists its folders first.
// Opening is bounded on damaged input (entryBudget, maxDepth, maxFolderBytes below); read()
// keeps no state and may run on several threads at once.
class FATVolume final : public Volume {
  public:
    enum class Kind { fat12, fat16 };

    // What the boot sector (or a DOS 1.x image's size) says about the layout.
    struct Geometry {
        int bytesPerSector = 512;
        int sectorsPerCluster = 1;
        int reservedSectors = 1;
        int fatCount = 2;
        int rootEntries = 0;
        std::int64_t totalSectors = 0;
        int sectorsPerFAT = 1;
        std::uint8_t media = 0;
        std::optional<std::string> label; // absent when missing, blank or "NO NAME"

        std::int64_t rootDirectorySectors() const;
        std::int64_t firstRootSector() const;
        std::int64_t firstDataSector() const;
        // Data clusters, numbered from 2; 0 when the data area would start past the end.
        std::int64_t clusterCount() const;

        // The boot sector's geometry, else the DOS 1.x one; nothing when neither fits or
        // the first 512 bytes cannot be read. Never throws.
        static std::optional<Geometry> probe(const ByteSource& source) noexcept;
        // DOS 1.x floppies (160K, 180K, 320K, 360K), known by the exact image size and the
        // media byte at the start of the first table. Never throws.
        static std::optional<Geometry> dos1(const ByteSource& source) noexcept;

        bool operator==(const Geometry&) const = default;
    };

    // Where the clusters lie, and the first allocation table.
    struct Layout {
        ByteSourcePtr source;
        Kind kind = Kind::fat12;
        std::int64_t clusterSize = 512;
        std::int64_t dataStart = 0; // byte offset of cluster 2
        std::int64_t clusterCount = 0;
        Bytes fat;

        // The table entry of a cluster; nothing when it lies past the table's end.
        std::optional<std::uint32_t> entry(std::uint32_t cluster) const;
        // A chain's bytes from its first cluster: every cluster when `whole` (folders), else
        // exactly `length` bytes (files). Fails with corrupt("file's cluster chain") when the
        // chain leaves the data area, carries a bad-cluster mark or comes back to a cluster it
        // passed, truncated("file") when a file's chain ends early, corrupt("folder") when a
        // whole chain exceeds maxFolderBytes; source errors pass through.
        Bytes readChain(std::uint32_t first, std::int64_t length, bool whole) const;
        // Where the first `length` bytes of a file's chain lie, clusters that follow each
        // other joined into one run; the same checks and failures as readChain, made on the
        // table alone without reading the clusters.
        std::vector<RunSource::Run> chainRuns(std::uint32_t first, std::int64_t length) const;
    };

    // Folders are read whole, up to this size.
    static constexpr std::int64_t maxFolderBytes = 64 * 1024 * 1024;
    // Entries examined while opening, counting labels and "." and ".."; the tree stops there.
    static constexpr int entryBudget = 100'000;
    // Folders this far below the root are listed without their contents.
    static constexpr int maxDepth = 64;

    // Whether the source holds a FAT12 or FAT16 volume. Never throws.
    static bool detect(const ByteSource& source) noexcept;
    // Whether the source holds a FAT32 volume, which this reader does not open. Never throws.
    static bool isFAT32(const ByteSource& source) noexcept;
    // Free clusters among 2 ... clusterCount + 1; nothing when there are no clusters.
    static std::optional<std::int64_t> freeClusters(const Bytes& fat, Kind kind,
                                                    std::int64_t clusterCount);

    // Opens the volume on a non-null source; `fallbackName` names it when it carries no
    // label. Fails with corrupt("DOS disk's boot sector") when no geometry is found, with the
    // chain error of a damaged folder, or with the source's own error.
    FATVolume(ByteSourcePtr source, std::string fallbackName);

    std::string name() const override { return name_; }
    VolumeFormat format() const override;
    const DiskNode& root() const override { return root_; }
    std::int64_t capacity() const override { return capacity_; }
    std::optional<std::int64_t> free() const override { return free_; }
    std::optional<Date> modified() const override { return modified_; }
    bool partlyListed() const override { return partlyListed_; }
    // A file's data fork; empty for the resource fork, folders and other readers' nodes.
    Bytes read(const DiskNode& node, Fork fork) const override;
    // The data fork as runs of the volume, read only when asked; the chain is checked first.
    ByteSourcePtr forkSource(const DiskNode& node, Fork fork) const override;

    Kind kind() const { return layout_.kind; }
    const Layout& layout() const { return layout_; }

  private:
    struct WalkState {
        int budget = entryBudget;
        std::optional<std::string> label;
        int counter = 0;
        std::optional<Date> modified;
        std::set<std::uint32_t> visited; // first clusters of the folders walked
        bool partlyListed = false;
    };

    // One folder's nodes, and through folderContents everything below them; `depth` is the
    // folder's own (the root's is 0).
    std::vector<DiskNode> walk(const std::vector<FATEntry>& entries, bool isRoot, int depth,
                               WalkState& state) const;
    std::vector<DiskNode> folderContents(const FATEntry& folder, int depth, WalkState& state) const;

    Layout layout_;
    std::string name_;
    DiskNode root_;
    std::int64_t capacity_ = 0;
    std::optional<std::int64_t> free_;
    std::optional<Date> modified_;
    bool partlyListed_ = false;
};

} // namespace tamsel
