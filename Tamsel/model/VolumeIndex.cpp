/*
 * Flattens a volume's tree into one array of entries, so that rows can be sorted and filtered by
 * entry number. build() counts the nodes, sizes the arrays once, fills them depth first and hands
 * out text ranks at the end, when all texts are known. compare() works from these prepared keys
 * and the nodes themselves. Node pointers and id views refer into the tree, which volume_ keeps
 * alive.
 */
#include "model/VolumeIndex.h"

#include "volumes/FileKinds.h"
#include "volumes/NameOrder.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <map>

namespace tamsel {

std::string_view title(NodeKey key) {
    switch (key) {
    case NodeKey::name: return "Name";
    case NodeKey::kind: return "Kind";
    case NodeKey::size: return "Size";
    case NodeKey::typeCreator: return "Type / Creator";
    case NodeKey::modified: return "Modified";
    }
    return "";
}

namespace {

std::string typeCreatorText(const DiskNode& node) {
    // Nodes without Finder info and nodes whose two codes are both zero get the same text, so they
    // tie when sorted.
    if (!node.finder) return {};
    const FinderInfo& f = *node.finder;
    if (f.type.value == 0 && f.creator.value == 0) return {};
    return f.type.description() + " / " + f.creator.description();
}

// Gives each distinct text its rank in plain text order, so entries compare by integer.
class Ranking {
  public:
    // Only remembers where the rank must go. The slot is written by assign(), so its address has
    // to stay valid until then.
    std::uint32_t* slotFor(std::string text, std::uint32_t* slot) {
        pending_[std::move(text)].push_back(slot);
        return slot;
    }
    void assign() {
        std::uint32_t rank = 0;
        // The map runs in ascending text order: texts B, A, B get the ranks 1, 0, 1.
        for (auto& [text, slots] : pending_) {
            for (std::uint32_t* slot : slots)
                *slot = rank;
            ++rank;
        }
    }

  private:
    std::map<std::string, std::vector<std::uint32_t*>> pending_;
};

template <typename T> int threeWay(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

std::string VolumeIndex::fold(std::string_view text) {
    // ICU folds UTF-16, hence the way there and back. Full folding can change the length: "ß"
    // becomes "ss".
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    u.foldCase();
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::shared_ptr<const VolumeIndex> VolumeIndex::build(VolumePtr volume) {
    // The constructor is private, so make_shared could not reach it.
    auto index = std::shared_ptr<VolumeIndex>(new VolumeIndex(std::move(volume)));
    const DiskNode& root = index->volume_->root();

    // First pass: count, so that no vector grows while entries point into each other.
    std::size_t count = 0, links = 0;
    {
        // A stack on the heap, so that deeply nested folders do not use up the call stack.
        std::vector<const DiskNode*> stack{&root};
        while (!stack.empty()) {
            const DiskNode* node = stack.back();
            stack.pop_back();
            ++count;
            if (node->children) {
                links += node->children->size();
                for (const DiskNode& child : *node->children)
                    stack.push_back(&child);
            }
        }
    }
    // The rankings keep addresses of fields in these entries, which a later reallocation would
    // leave dangling.
    index->entries_.resize(count);
    index->childList_.resize(links);
    index->byId_.reserve(count);

    // Depth first, parents before children, children in stored order. Each frame carries
    // the slot of its parent's child list that its own entry number goes into.
    struct Frame {
        const DiskNode* node;
        std::uint32_t parentSlot;
    };
    constexpr std::uint32_t noSlot = UINT32_MAX;
    std::vector<Frame> stack{{&root, noSlot}};
    std::uint32_t next = 0, nextLink = 0;
    Ranking kinds, typeCreators;
    while (!stack.empty()) {
        Frame frame = stack.back();
        stack.pop_back();
        const DiskNode& node = *frame.node;
        std::uint32_t at = next++;
        // The parent reserved this slot when it was visited; the child's own number is known only
        // now that it is popped.
        if (frame.parentSlot != noSlot) index->childList_[frame.parentSlot] = at;
        Entry& e = index->entries_[at];
        e.node = &node;
        e.nameKey = NameOrder::sortKey(node.name);
        e.folded = fold(node.name);
        e.folded.shrink_to_fit();
        kinds.slotFor(FileKinds::describe(node), &e.kindRank);
        typeCreators.slotFor(typeCreatorText(node), &e.typeCreatorRank);
        // emplace leaves an existing id alone, which is what makes the first node win.
        index->byId_.emplace(std::string_view(node.id), at);
        if (node.children) {
            // Reserves one unbroken run for the children. With A (holding A1) and B under the
            // root, the entries are root 0, A 1, A1 2, B 3; slots 0 and 1 hold 1 and 3 for the
            // root, and slot 2 holds 2 for A.
            e.firstChild = nextLink;
            e.childCount = static_cast<std::uint32_t>(node.children->size());
            nextLink += e.childCount;
            // Pushed last to first, so that the first child is popped, and numbered, first.
            for (std::size_t i = node.children->size(); i-- > 0;)
                stack.push_back({&(*node.children)[i], e.firstChild + static_cast<std::uint32_t>(i)});
        }
    }
    kinds.assign();
    typeCreators.assign();
    return index;
}

std::span<const std::uint32_t> VolumeIndex::children(std::uint32_t index) const {
    const Entry& e = entries_[index];
    // A file keeps start 0 and count 0, which gives an empty span.
    return std::span<const std::uint32_t>(childList_).subspan(e.firstChild, e.childCount);
}

NodeRef VolumeIndex::find(std::string_view id) const {
    auto it = byId_.find(id);
    if (it == byId_.end()) return nullptr;
    return handle(it->second);
}

int VolumeIndex::compare(const NodeComparator& comparator, std::uint32_t a, std::uint32_t b) const {
    const Entry& x = entries_[a];
    const Entry& y = entries_[b];
    int result = 0;
    switch (comparator.key) {
    case NodeKey::name:
        result = x.nameKey.compare(y.nameKey);
        // The string comparison may return any magnitude; cut down to -1, 0 or 1 it can be negated
        // without overflow.
        result = result < 0 ? -1 : (result > 0 ? 1 : 0);
        break;
    case NodeKey::kind:
        result = threeWay(x.kindRank, y.kindRank);
        break;
    case NodeKey::size:
        result = threeWay(x.node->size(), y.node->size());
        break;
    case NodeKey::typeCreator:
        result = threeWay(x.typeCreatorRank, y.typeCreatorRank);
        break;
    case NodeKey::modified:
        // Undated nodes sort as the distant past.
        result = threeWay(x.node->modified.value_or(Date::min()), y.node->modified.value_or(Date::min()));
        break;
    }
    return comparator.order == SortOrder::forward ? result : -result;
}

} // namespace tamsel
