#pragma once

#include "model/NodeSort.h"
#include "volumes/Volume.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tamsel {

// A node of an open volume. It shares ownership of its volume, so a held node keeps the
// volume (and its tree) alive; nodes are never copied out of the tree.
using NodeRef = std::shared_ptr<const DiskNode>;

// One volume's tree, walked once: node ids to nodes (the first node of an id wins, in
// depth-first order, parents before children), and per node what sorting and filtering
// need, so that rebuilding the file table never touches ICU or the kind tables again.
// Immutable once built; safe to build on a worker and to share between threads.
class VolumeIndex {
  public:
    struct Entry {
        const DiskNode* node = nullptr;
        std::string nameKey;   // collation key of the name in the browser's name order
        std::string folded;    // case-folded name, for the search
        std::uint32_t kindRank = 0;        // position of the kind text among the volume's
        std::uint32_t typeCreatorRank = 0; // position of the type / creator text
        std::uint32_t firstChild = 0;      // into children(); the node's children in order
        std::uint32_t childCount = 0;
    };

    static std::shared_ptr<const VolumeIndex> build(VolumePtr volume);

    const VolumePtr& volume() const { return volume_; }
    // The root is entry 0.
    std::size_t size() const { return entries_.size(); }
    const Entry& entry(std::uint32_t index) const { return entries_[index]; }
    std::span<const std::uint32_t> children(std::uint32_t index) const;
    NodeRef handle(std::uint32_t index) const { return NodeRef(volume_, entries_[index].node); }
    NodeRef root() const { return handle(0); }

    // The node with this id, or null.
    NodeRef find(std::string_view id) const;
    bool contains(std::string_view id) const { return byId_.count(id) != 0; }

    // Negative, zero or positive as the comparator orders the two entries.
    int compare(const NodeComparator& comparator, std::uint32_t a, std::uint32_t b) const;

    // The same folding the index applied to names.
    static std::string fold(std::string_view text);

  private:
    explicit VolumeIndex(VolumePtr volume) : volume_(std::move(volume)) {}

    VolumePtr volume_;
    std::vector<Entry> entries_;
    std::vector<std::uint32_t> childList_;
    std::unordered_map<std::string_view, std::uint32_t> byId_; // views into the nodes' ids
};

using VolumeIndexPtr = std::shared_ptr<const VolumeIndex>;

} // namespace tamsel
