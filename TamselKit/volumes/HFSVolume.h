#pragma once

#include "bytes/ByteSource.h"
#include "volumes/Volume.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <tuple>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace tamsel {

// A classic HFS volume (master directory block at byte 1024, extents-overflow and catalog
// B-trees), read whole when opened. All offsets are relative to the start of the source.
//
// Node ids: the root is "d2", folders "d" and files "f" followed by their number in decimal.
// A damaged catalog that repeats a number gives the later node (in tree order) a suffix
// ".2", ".3", … so ids stay unique. Children are sorted with NameOrder::sortByName.
//
// Opening throws DiskError (or the source's own error):
// - corrupt("HFS volume header"): no "BD" signature, or a bad allocation block size;
// - unsupported(advice): an HFS+ volume inside an HFS wrapper;
// - corrupt("catalog") / corrupt("extents file"): a B-tree file larger than the volume or
//   than maxTreeBytes; corrupt("B-tree header"): a catalog without a usable header node;
// - truncated("file"): a B-tree file whose extents cover less than its size;
// - truncated("catalog") / corrupt("catalog"): a leaf chain leaving the tree or reaching a
//   node that is not a leaf (either tree); truncated("data"): records out of range.
// A damaged extents-overflow header, orphaned records, folder loops, nesting below depth 64
// and leaf chains that loop are not errors: what cannot be reached is left out.
class HFSVolume final : public Volume {
  public:
    // Keys of the extents-overflow map: which fork, and how many of its blocks come before.
    struct OverflowKey {
        std::uint32_t fileID = 0;
        bool resource = false;
        std::uint32_t start = 0;
        bool operator==(const OverflowKey&) const = default;
    };
    struct OverflowKeyHash {
        std::size_t operator()(const OverflowKey& key) const noexcept;
    };
    using OverflowMap = std::unordered_map<OverflowKey, std::vector<Extent>, OverflowKeyHash>;

    // Limits that keep damaged volumes from costing unbounded memory or time.
    static constexpr std::int64_t maxTreeBytes = 256 * 1024 * 1024;
    static constexpr int maxDepth = 64;
    static constexpr int maxOverflowLookups = 10'000;
    // Over the whole volume: on a sound one the extents of all forks together number at
    // most its allocation blocks (65,535), so these only stop damaged extents trees.
    static constexpr std::int64_t maxVolumeOverflowLookups = 1'000'000;
    static constexpr std::int64_t maxVolumeOverflowExtents = 1'000'000;

    static constexpr const char* wrapperAdvice =
        "This is an HFS+ volume inside an HFS wrapper. Linux reads HFS+ itself: mount the "
        "image with udisksctl loop-setup -r -f (turn a .dmg into a raw image with dmg2img "
        "first).";

    // Whether the source holds the HFS signature "BD" at byte 1024. Never throws.
    static bool detect(const ByteSource& source);

    // Reads the whole volume tree; the source is kept for read().
    static std::shared_ptr<const HFSVolume> open(ByteSourcePtr source);

    std::string name() const override { return name_; }
    VolumeFormat format() const override { return VolumeFormat::hfs; }
    const DiskNode& root() const override { return root_; }
    std::int64_t capacity() const override { return capacity_; }
    std::optional<std::int64_t> free() const override { return free_; }
    std::optional<Date> created() const override { return created_; }
    std::optional<Date> modified() const override { return modified_; }

    // The whole fork. Nodes without an HFS location and empty forks read as empty bytes
    // without touching the source; extents that cover too little throw truncated("file"),
    // extents that gather more bytes than the source holds (they overlap) corrupt("file").
    Bytes read(const DiskNode& node, Fork fork) const override;
    ByteSourcePtr forkSource(const DiskNode& node, Fork fork) const override;

    std::int64_t blockSize() const { return blockSize_; }

    // B-tree files are read as they stream in, extent by extent, unless a tree needs to be
    // held whole; tests read every tree whole to check that both ways give the same volume.
    static void readTreesWholeForTesting(bool whole);
    // The ids looked up while opening volumes on the calling thread keeps them unique, since
    // the thread started: tests check that they grow with the nodes, whatever repeats.
    static std::int64_t idLookupsOnThisThread();
    std::int64_t firstBlockOffset() const { return firstBlockOffset_; }

  private:
    explicit HFSVolume(ByteSourcePtr source);

    Bytes gather(std::span<const Extent> extents, std::int64_t length) const;
    Bytes gatherTree(std::span<const Extent> extents, std::int64_t length,
                     const char* what) const;
    std::vector<Extent> extend(std::vector<Extent> extents, std::uint32_t fileID, bool resource,
                               std::int64_t length);
    ExtentList forkExtents(std::span<const Extent> own, std::uint32_t fileID, bool resource,
                           std::int64_t length);
    struct StreamedTree {
        std::vector<std::uint32_t> rank; // each node's place in the leaf chain
    };
    struct Catalog;
    std::optional<StreamedTree> streamTree(std::span<const Extent> extents, std::int64_t length,
                                           const char* what,
                                           const std::function<bool(std::uint32_t, ByteSpan)>& leaf) const;
    void readOverflow(const ByteReader& mdb);
    void readOverflowWhole(std::span<const Extent> extents, std::int64_t length);
    void readCatalog(const ByteReader& mdb);
    bool streamCatalog(std::span<const Extent> extents, std::int64_t length, Catalog& catalog);
    void readCatalogWhole(std::span<const Extent> extents, std::int64_t length, Catalog& catalog);

    ByteSourcePtr source_;
    std::int64_t blockSize_ = 0;
    std::int64_t firstBlockOffset_ = 0;
    OverflowMap overflow_;
    std::string name_;
    DiskNode root_;
    std::int64_t capacity_ = 0;
    std::optional<std::int64_t> free_;
    std::optional<Date> created_;
    std::optional<Date> modified_;

    // While opening: the forks already extended, and the work spent on overflow chains.
    struct ChainKey {
        std::uint32_t fileID = 0;
        bool resource = false;
        std::int64_t length = 0;
        std::vector<Extent> own;
        bool operator<(const ChainKey& o) const {
            auto tie = [](const ChainKey& k) {
                return std::tie(k.fileID, k.resource, k.length);
            };
            if (tie(*this) != tie(o)) return tie(*this) < tie(o);
            return std::lexicographical_compare(
                own.begin(), own.end(), o.own.begin(), o.own.end(),
                [](const Extent& a, const Extent& b) {
                    return std::tie(a.start, a.count) < std::tie(b.start, b.count);
                });
        }
    };
    std::map<ChainKey, ExtentList> chains_;

    // Every fork extended through the overflow map shares one list per chain; the walk that
    // checks a fork's extents against the image (walkExtents) is made once for each of them
    // when the volume opens, so copies of a damaged record fail their reads at once. The
    // lists are held here, so their storage cannot be freed and reused while the volume lives.
    struct ChainCheck {
        std::size_t count = 0;
        std::int64_t length = 0;
        bool overlaps = false;  // the walk found extents that gather more than the image
        std::int64_t have = 0;  // else the bytes the extents cover, up to the length
    };
    void checkChains();
    const ChainCheck* chainCheck(const ExtentList& extents, std::int64_t length) const;
    std::vector<ExtentList> chainLists_;
    std::unordered_map<const Extent*, ChainCheck> chainChecks_;
    std::int64_t overflowLookups_ = 0;
    std::int64_t overflowExtents_ = 0;
};

} // namespace tamsel
