/*
 * Turns forks and volume formats into text and back, and walks a volume tree without changing it.
 * Most walks hand a small visitor to preorder, which decides the order and lets the visitor stop
 * early; path keeps its own chain because it needs the ancestors. Results are copies, except that
 * find returns a pointer into the tree, which is good only while the tree stays as it is.
 * prepareRoom stands apart and readies the unused capacity of a node vector.
 */
#include "volumes/DiskNode.h"
#include "volumes/NodeRoom.h"

#include <sys/mman.h>

#include <cstdint>
#include <utility>

namespace tamsel {

std::string_view title(Fork fork) {
    return fork == Fork::data ? "data" : "resource";
}

// The match is exact, case included, and must stay in step with the texts of title.
std::optional<Fork> forkFromText(std::string_view text) {
    if (text == "data") return Fork::data;
    if (text == "resource") return Fork::resource;
    return std::nullopt;
}

std::string_view title(VolumeFormat format) {
    switch (format) {
    case VolumeFormat::hfs:
        return "HFS";
    case VolumeFormat::mfs:
        return "MFS";
    case VolumeFormat::iso9660:
        return "ISO 9660";
    case VolumeFormat::fat12:
        return "FAT12";
    case VolumeFormat::fat16:
        return "FAT16";
    case VolumeFormat::files:
        return "Files";
    }
    return "";
}

// Compares against title, so each text is written once. A new format must be added to this list
// too, or its text will not be recognised.
std::optional<VolumeFormat> volumeFormatFromText(std::string_view text) {
    for (auto f : {VolumeFormat::hfs, VolumeFormat::mfs, VolumeFormat::iso9660, VolumeFormat::fat12,
                   VolumeFormat::fat16, VolumeFormat::files}) {
        if (title(f) == text) return f;
    }
    return std::nullopt;
}

std::optional<FourCC> DiskNode::type() const {
    if (!finder) return std::nullopt;
    return finder->type;
}

std::optional<FourCC> DiskNode::creator() const {
    if (!finder) return std::nullopt;
    return finder->creator;
}

// The walks below use an explicit stack, so a deep tree cannot exhaust the call stack.
namespace {

// A false from visit ends the whole walk, not just the branch. The stack points into the tree, so
// the visitor must not change it.
template <typename Visit> void preorder(const DiskNode& start, Visit visit) {
    std::vector<const DiskNode*> stack{&start};
    while (!stack.empty()) {
        const DiskNode* node = stack.back();
        stack.pop_back();
        if (!visit(*node)) return;
        if (node->children) {
            // Pushed in reverse so that the first child is popped first: with children A and B, A
            // and all below it come before B.
            for (auto it = node->children->rbegin(); it != node->children->rend(); ++it)
                stack.push_back(&*it);
        }
    }
}

} // namespace

std::vector<DiskNode> DiskNode::allFiles() const {
    std::vector<DiskNode> out;
    preorder(*this, [&](const DiskNode& n) {
        if (!n.isFolder) out.push_back(n);
        return true;
    });
    return out;
}

// A copied folder brings its children along, so a deep node is copied again with each folder above
// it.
std::vector<DiskNode> DiskNode::flattened() const {
    std::vector<DiskNode> out;
    preorder(*this, [&](const DiskNode& n) {
        out.push_back(n);
        return true;
    });
    return out;
}

DiskNode::Totals DiskNode::totals() const {
    // A file counts itself, giving 1 file and 0 folders.
    if (!isFolder) return {1, 0, dataSize + resourceSize};
    Totals t;
    preorder(*this, [&](const DiskNode& n) {
        // Compared by address, because == on nodes looks only at the ids.
        if (&n == this) return true;
        if (n.isFolder) {
            ++t.folders;
        } else {
            ++t.files;
            t.bytes += n.dataSize + n.resourceSize;
        }
        return true;
    });
    return t;
}

// Starts with this node and returns the first match in pre-order, or null.
const DiskNode* DiskNode::find(std::string_view target) const {
    const DiskNode* found = nullptr;
    preorder(*this, [&](const DiskNode& n) {
        if (n.id == target) {
            found = &n;
            return false;
        }
        return true;
    });
    return found;
}

std::optional<std::vector<std::string>> DiskNode::path(std::string_view target) const {
    // Depth-first with the chain of ancestors kept alongside, in tree order.
    struct Frame {
        const DiskNode* node;
        std::size_t next;
    };
    std::vector<Frame> chain{{this, 0}};
    // The start itself gives an empty list, which differs from the nullopt for an id that is not
    // found.
    if (id == target) return std::vector<std::string>{};
    while (!chain.empty()) {
        Frame& top = chain.back();
        if (!top.node->children || top.next >= top.node->children->size()) {
            chain.pop_back();
            continue;
        }
        // next must advance before the push, which may move the frames and leave top dangling.
        // child refers to the tree and stays valid.
        const DiskNode& child = (*top.node->children)[top.next++];
        chain.push_back({&child, 0});
        if (child.id == target) {
            std::vector<std::string> names;
            // Skips entry 0, this node: a chain of root, "Folder", "Noise" gives "Folder" and
            // "Noise".
            for (std::size_t i = 1; i < chain.size(); ++i)
                names.push_back(chain[i].node->name);
            return names;
        }
    }
    return std::nullopt;
}

void prepareRoom(std::vector<DiskNode>& nodes) {
#ifdef MADV_POPULATE_WRITE
    constexpr std::uintptr_t page = 4096;
    // The room starts just past the last node and runs to the end of the capacity.
    const auto begin = reinterpret_cast<std::uintptr_t>(nodes.data() + nodes.size());
    const auto end = reinterpret_cast<std::uintptr_t>(nodes.data() + nodes.capacity());
    // Every page the room touches, the ones it shares with its neighbours too: making a page
    // ready changes none of its bytes, and a page holding any of the room is mapped. A kernel
    // without the request just says no.
    const std::uintptr_t first = begin & ~(page - 1);
    const std::uintptr_t last = (end + page - 1) & ~(page - 1);
    // Asks only when the rounded range is over four pages. From 0x5010 to 0xB001 it becomes 0x5000
    // to 0xC000, seven pages, and the call is made; a full vector spans at most one page and is
    // left alone.
    if (last > first + 4 * page)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
    (void)nodes;
#endif
}

} // namespace tamsel
