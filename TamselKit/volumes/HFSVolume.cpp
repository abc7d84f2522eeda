#include "volumes/HFSVolume.h"

#include "bytes/DiskError.h"
#include "bytes/MacRoman.h"
#include "bytes/RunSource.h"
#include "volumes/NameOrder.h"
#include "volumes/NodeRoom.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <functional>
#include <unordered_set>

namespace tamsel {

namespace {

constexpr std::uint16_t hfsSignature = 0x4244;          // "BD"
constexpr std::uint16_t embeddedPlusSignature = 0x482B; // "H+"
constexpr std::int64_t mdbOffset = 1024;
constexpr std::int64_t mdbSize = 162;
constexpr std::uint32_t rootFolderID = 2;
constexpr std::uint32_t catalogFileID = 4;
constexpr std::uint8_t leafKind = 0xFF;
constexpr std::uint8_t headerKind = 1;
constexpr std::int64_t nodeDescriptorSize = 14;

// A B-tree file read whole, with what its header node says.
struct Tree {
    ByteReader bytes;
    std::int64_t nodeSize = 0;
    std::uint32_t firstLeaf = 0;
    std::uint32_t nodeCount = 0;
};

// One leaf record, viewed inside the tree's bytes.
struct LeafRecord {
    ByteSpan key;
    ByteSpan data;
};

std::vector<Extent> extentRecord(const ByteReader& r, std::int64_t at) {
    std::vector<Extent> extents;
    for (int i = 0; i < 3; ++i)
        extents.push_back({r.u16(at + 4 * i), r.u16(at + 4 * i + 2)});
    return extents;
}

std::vector<Extent> withoutEmpty(std::vector<Extent> extents) {
    std::erase_if(extents, [](const Extent& e) { return e.count == 0; });
    return extents;
}

std::uint64_t blockCount(std::span<const Extent> extents) {
    std::uint64_t sum = 0;
    for (const Extent& e : extents)
        sum += e.count;
    return sum;
}

// Whether `blocks` blocks hold `length` bytes, without multiplying into overflow.
bool covers(std::uint64_t blocks, std::int64_t blockSize, std::int64_t length) {
    if (length <= 0) return true;
    auto needed = static_cast<std::uint64_t>((length + blockSize - 1) / blockSize);
    return blocks >= needed;
}

Tree treeHeader(Bytes bytes) {
    ByteReader r(std::move(bytes));
    if (r.count() < 512 || r.u8(8) != headerKind) throw DiskError::corrupt("B-tree header");
    std::uint16_t nodeSize = r.u16(32);
    if ((nodeSize >> 8) < 2 || nodeSize % 512 != 0) throw DiskError::corrupt("B-tree header");
    Tree tree;
    tree.nodeSize = nodeSize;
    tree.firstLeaf = r.u32(24);
    tree.nodeCount = r.u32(36);
    tree.bytes = std::move(r);
    return tree;
}

// The leaf nodes of the chain, in chain order. The chain is followed without the index nodes;
// a node met a second time ends it, so a looping link cannot repeat records, and the
// header's node count bounds it as well. Every fault of the chain is found here, before any
// record is looked at: a damaged chain fails the same way whatever its records hold.
std::vector<std::uint32_t> leafChain(const Tree& tree) {
    const ByteReader& r = tree.bytes;
    const std::int64_t nodesHeld = r.count() / tree.nodeSize;
    std::vector<std::uint32_t> chain;
    std::vector<bool> visited(static_cast<std::size_t>(nodesHeld), false);
    std::uint32_t node = tree.firstLeaf;
    for (std::uint64_t read = 0; node != 0 && read <= tree.nodeCount; ++read) {
        if (node >= nodesHeld) throw DiskError::truncated("catalog");
        if (visited[node]) break;
        visited[node] = true;
        std::int64_t base = static_cast<std::int64_t>(node) * tree.nodeSize;
        if (r.u8(base + 8) != leafKind) throw DiskError::corrupt("catalog");
        // A record count too large for its node walks the offsets back out of the tree.
        std::int64_t count = r.u16(base + 10);
        if (count > 0 && base + tree.nodeSize - 2 - 2 * (count - 1) - 2 < 0)
            throw DiskError::truncated("data");
        chain.push_back(node);
        node = r.u32(base);
    }
    return chain;
}

// Calls `visit` with each record of the leaves of `chain`, in order, viewed inside the tree.
// Offset entries that fall into earlier nodes are read as they stand.
template <typename Visit>
void forEachRecord(const Tree& tree, const std::vector<std::uint32_t>& chain, Visit visit) {
    const ByteReader& r = tree.bytes;
    const ByteSpan bytes = r.span();
    for (std::uint32_t node : chain) {
        std::int64_t base = static_cast<std::int64_t>(node) * tree.nodeSize;
        std::uint16_t count = r.u16(base + 10);
        for (std::int64_t i = 0; i < count; ++i) {
            std::int64_t entry = base + tree.nodeSize - 2 - 2 * i;
            std::int64_t start = r.u16(entry);
            std::int64_t next = r.u16(entry - 2);
            if (start < nodeDescriptorSize || start >= next || next > tree.nodeSize) continue;
            std::int64_t keyLength = 1 + r.u8(base + start);
            std::int64_t dataStart = start + keyLength;
            if (dataStart % 2 != 0) ++dataStart;
            if (dataStart > next) continue;
            visit(LeafRecord{bytes.subspan(static_cast<std::size_t>(base + start),
                                           static_cast<std::size_t>(keyLength)),
                             bytes.subspan(static_cast<std::size_t>(base + dataStart),
                                           static_cast<std::size_t>(next - dataStart))});
        }
    }
}

// Big-endian fields of a record viewed in place; a field past the record's end is
// truncated("data"), as with ByteReader.
std::uint8_t u8At(ByteSpan b, std::size_t at) {
    if (at >= b.size()) throw DiskError::truncated("data");
    return b[at];
}
std::uint16_t u16At(ByteSpan b, std::size_t at) {
    if (at + 2 > b.size()) throw DiskError::truncated("data");
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}
std::uint32_t u32At(ByteSpan b, std::size_t at) {
    if (at + 4 > b.size()) throw DiskError::truncated("data");
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
           std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// The extents of an extent record with the zero-count ones dropped, held in place.
struct OwnExtents {
    std::array<Extent, 3> items{};
    std::size_t count = 0;
    std::span<const Extent> span() const { return {items.data(), count}; }
};

OwnExtents ownExtents(ByteSpan b, std::size_t at) {
    OwnExtents own;
    for (std::size_t i = 0; i < 3; ++i) {
        Extent e{u16At(b, at + 4 * i), u16At(b, at + 4 * i + 2)};
        if (e.count != 0) own.items[own.count++] = e;
    }
    return own;
}

// "d" or "f" and a catalog number.
std::string nodeID(char kind, std::uint32_t number) {
    std::string id(1, kind);
    id += std::to_string(number);
    return id;
}

struct FolderEntry {
    std::uint32_t number = 0;
    std::uint32_t parent = 0;
    std::string name;
    std::optional<Date> created;
    std::optional<Date> modified;
    FinderInfo finder;
};

DiskNode folderNode(const FolderEntry& entry) {
    DiskNode node;
    node.id = nodeID('d', entry.number);
    node.name = entry.name;
    node.isFolder = true;
    node.finder = entry.finder;
    node.created = entry.created;
    node.modified = entry.modified;
    return node;
}

std::uint32_t folderNumber(const DiskNode& folder) {
    std::uint32_t number = 0;
    const std::string& id = folder.id;
    std::from_chars(id.data() + 1, id.data() + id.size(), number);
    return number;
}

using ChildrenMap = std::unordered_map<std::uint32_t, std::vector<DiskNode>>;

// Each folder number is expanded once (the visited set is shared by the whole walk), and
// only down to maxDepth, so folder loops and absurd nesting end as empty folders.
void expand(DiskNode& node, std::uint32_t folder, int depth,
            std::unordered_set<std::uint32_t>& visited, ChildrenMap& children) {
    node.children.emplace();
    if (depth >= HFSVolume::maxDepth || !visited.insert(folder).second) return;
    auto it = children.find(folder);
    if (it == children.end()) return;
    std::vector<DiskNode> list = std::move(it->second);
    children.erase(it);
    for (DiskNode& child : list)
        if (child.isFolder) expand(child, folderNumber(child), depth + 1, visited, children);
    NameOrder::sortByName(list);
    node.children = std::move(list);
}

// A damaged catalog can repeat a file or folder number; later nodes in tree order get a
// suffix so that ids stay unique within the volume: the n-th node with an id gets ".n". No
// plain "d" or "f" + number id holds a ".", so a suffixed id can only meet its own kind, and
// each id's count says at once which suffix comes next.
thread_local std::int64_t idLookups = 0;

void makeIDsUnique(DiskNode& node, std::unordered_map<std::string, std::uint32_t>& seen) {
    ++idLookups;
    auto [it, fresh] = seen.try_emplace(node.id, 1);
    if (!fresh) {
        node.id += '.';
        node.id += std::to_string(++it->second);
    }
    if (node.children)
        for (DiskNode& child : *node.children)
            makeIDsUnique(child, seen);
}

// Whether any kind and number repeats in the tree: low numbers (catalog numbers count up from
// 16) are marked in a table that grows only as far as the highest of them; the rest are
// sorted at the end.
class NumberSet {
  public:
    // False when the kind and number were there already.
    bool insert(bool file, std::uint32_t number) {
        if (number >= tableLimit) {
            rest_.push_back(std::uint64_t{file} << 32 | number);
            return true;
        }
        std::vector<std::uint64_t>& words = file ? files_ : folders_;
        const std::size_t word = number / 64;
        if (word >= words.size()) words.resize(std::max<std::size_t>(64, std::bit_ceil(word + 1)));
        const std::uint64_t bit = std::uint64_t{1} << (number % 64);
        if (words[word] & bit) return false;
        words[word] |= bit;
        return true;
    }
    bool restRepeats() {
        std::sort(rest_.begin(), rest_.end());
        return std::adjacent_find(rest_.begin(), rest_.end()) != rest_.end();
    }

  private:
    static constexpr std::uint32_t tableLimit = 1u << 20;
    std::vector<std::uint64_t> files_, folders_, rest_;
};

bool noteNumbers(const DiskNode& node, NumberSet& seen) {
    if (!seen.insert(node.id[0] == 'f', folderNumber(node))) return false;
    if (node.children)
        for (const DiskNode& child : *node.children)
            if (!noteNumbers(child, seen)) return false;
    return true;
}

// Every id is still "d" or "f" and a number, so they are unique exactly when no kind and
// number repeats; only then is a set of every id needed.
void makeIDsUnique(DiskNode& root) {
    NumberSet seen;
    if (noteNumbers(root, seen) && !seen.restRepeats()) return;
    std::unordered_map<std::string, std::uint32_t> ids;
    makeIDsUnique(root, ids);
}

} // namespace

std::size_t HFSVolume::OverflowKeyHash::operator()(const OverflowKey& key) const noexcept {
    std::uint64_t packed = (std::uint64_t{key.fileID} << 33) | (std::uint64_t{key.resource} << 32) |
                           std::uint64_t{key.start};
    return std::hash<std::uint64_t>{}(packed);
}

bool HFSVolume::detect(const ByteSource& source) {
    try {
        return source.reader(mdbOffset, 2).u16(0) == hfsSignature;
    } catch (...) {
        return false;
    }
}

std::shared_ptr<const HFSVolume> HFSVolume::open(ByteSourcePtr source) {
    return std::shared_ptr<const HFSVolume>(new HFSVolume(std::move(source)));
}

HFSVolume::HFSVolume(ByteSourcePtr source) : source_(std::move(source)) {
    ByteReader mdb = source_->reader(mdbOffset, mdbSize);
    if (mdb.u16(0) != hfsSignature) throw DiskError::corrupt("HFS volume header");
    if (mdb.u16(124) == embeddedPlusSignature) throw DiskError::unsupported(wrapperAdvice);
    created_ = MacDate::date(mdb.u32(2));
    modified_ = MacDate::date(mdb.u32(6));
    std::uint32_t size = mdb.u32(20);
    if (size < 512 || size % 512 != 0) throw DiskError::corrupt("HFS volume header");
    blockSize_ = size;
    firstBlockOffset_ = std::int64_t{mdb.u16(28)} * 512;
    capacity_ = std::int64_t{mdb.u16(18)} * blockSize_;
    free_ = std::int64_t{mdb.u16(34)} * blockSize_;
    name_ = mdb.pascal(36, 27);
    readOverflow(mdb);
    readCatalog(mdb);
}

namespace {

// Walks the first `length` bytes of a fork through its extents, calling `part(offset, have,
// count)` for each extent's share, `have` bytes being covered before it; returns the bytes
// covered. Extents of one fork never share blocks, so a fork cannot hold more bytes than the
// source: extents that overlap could otherwise repeat a small image's bytes into gigabytes.
// An extent past the end is left to the source, which says the image is cut short.
template <typename Part>
std::int64_t walkExtents(std::span<const Extent> extents, std::int64_t length,
                         std::int64_t firstBlockOffset, std::int64_t blockSize,
                         std::int64_t size, Part part) {
    std::int64_t have = 0;
    for (const Extent& extent : extents) {
        if (have >= length) break;
        std::int64_t count = std::min(length - have, std::int64_t{extent.count} * blockSize);
        if (count == 0) continue;
        std::int64_t offset = firstBlockOffset + std::int64_t{extent.start} * blockSize;
        if (offset <= size - count && have > size - count) throw DiskError::corrupt("file");
        part(offset, have, count);
        have += count;
    }
    return have;
}

} // namespace

Bytes HFSVolume::gather(std::span<const Extent> extents, std::int64_t length) const {
    Bytes bytes;
    // Room for the whole fork up front when the image can hold it, each extent read straight
    // into its place; a damaged length is left to the checks. The room is only reserved: its
    // pages are touched extent by extent, as the reads arrive.
    const std::int64_t size = source_->size();
    if (length > 0 && length <= size) bytes.reserve(static_cast<std::size_t>(length));
    std::int64_t have = walkExtents(
        extents, length, firstBlockOffset_, blockSize_, size,
        [&](std::int64_t offset, std::int64_t at, std::int64_t count) {
            if (bytes.capacity() >= static_cast<std::size_t>(at + count)) {
                bytes.resize(static_cast<std::size_t>(at + count));
                source_->read(offset, std::span(bytes).subspan(static_cast<std::size_t>(at)));
                return;
            }
            Bytes piece = source_->read(offset, count);
            if (bytes.empty())
                bytes = std::move(piece);
            else
                bytes.insert(bytes.end(), piece.begin(), piece.end());
        });
    if (have != length) throw DiskError::truncated("file");
    return bytes;
}

// B-tree files are held whole in memory; a size beyond the volume or the fixed cap can only
// come from damage, and through a compressed image it could cost gigabytes.
Bytes HFSVolume::gatherTree(std::span<const Extent> extents, std::int64_t length,
                            const char* what) const {
    if (length > capacity_ || length > maxTreeBytes) throw DiskError::corrupt(what);
    return gather(extents, length);
}

std::vector<Extent> HFSVolume::extend(std::vector<Extent> extents, std::uint32_t fileID,
                                      bool resource, std::int64_t length) {
    std::uint64_t covered = blockCount(extents);
    // Extents of one fork never share blocks, so a chain that covers more blocks than the
    // volume has is damaged: it stops there, as it does past the lookup limits.
    const auto volumeBlocks = static_cast<std::uint64_t>(capacity_ / blockSize_);
    for (int lookups = 0; lookups < maxOverflowLookups && !overflow_.empty() &&
                          !covers(covered, blockSize_, length) && covered <= volumeBlocks &&
                          overflowLookups_ < maxVolumeOverflowLookups &&
                          overflowExtents_ < maxVolumeOverflowExtents;
         ++lookups) {
        ++overflowLookups_;
        auto it = overflow_.find({fileID, resource, static_cast<std::uint32_t>(covered)});
        if (it == overflow_.end()) break;
        std::vector<Extent> more = withoutEmpty(it->second);
        if (more.empty()) break;
        covered += blockCount(more);
        overflowExtents_ += static_cast<std::int64_t>(more.size());
        extents.insert(extents.end(), more.begin(), more.end());
    }
    return extents;
}

ExtentList HFSVolume::forkExtents(std::span<const Extent> own, std::uint32_t fileID,
                                  bool resource, std::int64_t length) {
    if (covers(blockCount(own), blockSize_, length) || overflow_.empty()) return ExtentList::of(own);
    // A repeated catalog record names the same fork again: its chain is followed once and
    // every copy shares the result.
    ChainKey key{fileID, resource, length, {own.begin(), own.end()}};
    auto it = chains_.find(key);
    if (it != chains_.end()) return it->second;
    ExtentList list(extend(key.own, fileID, resource, length));
    chains_.emplace(std::move(key), list);
    return list;
}

// ---- B-trees read as they stream in ----
//
// A tree file is read extent by extent, with the same reads and checks as gather(), and each
// whole node is looked at as it arrives; only what the node descriptors say (kind, record
// count, forward link) is kept for every node, so the leaf chain can be followed afterwards
// exactly as leafChain() follows it over the whole bytes. Leaves hand their records over as
// they come, tagged with their place (node number, record index) so that the caller can put
// them in chain order once the chain is known. A tree whose nodes straddle extents, whose
// header node is not sound, or whose chain holds a leaf whose records cannot be read inside
// the leaf alone (offsets reaching into other nodes, fields past a record's end) is read
// whole instead, by the plain path, which then fails or succeeds exactly as it always has.

namespace {

struct NodeTable {
    std::int64_t nodeSize = 0;
    std::uint32_t firstLeaf = 0;
    std::uint32_t nodeCount = 0;
    std::int64_t nodesHeld = 0;
    std::vector<std::uint8_t> kind;
    std::vector<std::uint16_t> count;
    std::vector<std::uint32_t> link;
    std::vector<bool> odd; // leaves whose records need the plain path
};

// The place of record `index` of leaf `node`, before the chain gives it an order.
std::uint64_t placeOf(std::uint32_t node, std::int64_t index) {
    return std::uint64_t{node} << 16 | static_cast<std::uint64_t>(index);
}

// The records of one leaf node whose offset entries all lie inside it, as takeRecords reads
// them; false when they do not.
template <typename Visit> bool recordsInNode(ByteSpan node, Visit visit) {
    const auto nodeSize = static_cast<std::int64_t>(node.size());
    const std::int64_t count = u16At(node, 10);
    if (count > 0 && nodeSize - 4 - 2 * (count - 1) < 0) return false;
    for (std::int64_t i = 0; i < count; ++i) {
        std::int64_t entry = nodeSize - 2 - 2 * i;
        std::int64_t start = u16At(node, static_cast<std::size_t>(entry));
        std::int64_t next = u16At(node, static_cast<std::size_t>(entry - 2));
        if (start < nodeDescriptorSize || start >= next || next > nodeSize) continue;
        std::int64_t keyLength = 1 + node[static_cast<std::size_t>(start)];
        std::int64_t dataStart = start + keyLength;
        if (dataStart % 2 != 0) ++dataStart;
        if (dataStart > next) continue;
        visit(i, LeafRecord{node.subspan(static_cast<std::size_t>(start),
                                         static_cast<std::size_t>(keyLength)),
                            node.subspan(static_cast<std::size_t>(dataStart),
                                         static_cast<std::size_t>(next - dataStart))});
    }
    return true;
}

// Cuts the bytes of a tree, as they arrive in pieces of any size, into whole nodes: checks
// the header node as treeHeader() does, keeps every node's descriptor in the table and hands
// each leaf to `leaf`. A node cut by the end of a piece is completed from the next one.
class NodeStream {
  public:
    NodeStream(NodeTable& table, std::int64_t length,
               const std::function<bool(std::uint32_t, ByteSpan)>& leaf)
        : table_(table), length_(length), leaf_(leaf) {}

    // False once the tree turns out not to be one this can read.
    bool feed(ByteSpan piece) {
        while (sound_ && !piece.empty()) {
            const std::int64_t nodeSize = table_.nodeSize != 0 ? table_.nodeSize : 512;
            if (carry_.empty() && table_.nodeSize != 0 &&
                static_cast<std::int64_t>(piece.size()) >= nodeSize) {
                take(piece.first(static_cast<std::size_t>(nodeSize)));
                piece = piece.subspan(static_cast<std::size_t>(nodeSize));
                continue;
            }
            const auto want = static_cast<std::size_t>(nodeSize) - carry_.size();
            const auto part = std::min(want, piece.size());
            carry_.insert(carry_.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(part));
            piece = piece.subspan(part);
            if (carry_.size() < static_cast<std::size_t>(nodeSize)) break;
            if (table_.nodeSize == 0) {
                sound_ = header(carry_);
                if (table_.nodeSize > 512) continue; // the rest of the header node follows
            }
            if (sound_) take(carry_);
            carry_.clear();
        }
        return sound_;
    }

    // Whether a header was found and every node taken.
    bool done() const { return sound_ && table_.nodeSize != 0; }

  private:
    bool header(ByteSpan bytes) {
        if (length_ < 512 || bytes[8] != headerKind) return false;
        std::uint16_t nodeSize = u16At(bytes, 32);
        if ((nodeSize >> 8) < 2 || nodeSize % 512 != 0) return false;
        table_.nodeSize = nodeSize;
        table_.firstLeaf = u32At(bytes, 24);
        table_.nodeCount = u32At(bytes, 36);
        table_.nodesHeld = length_ / nodeSize;
        const auto nodes = static_cast<std::size_t>(table_.nodesHeld);
        table_.kind.assign(nodes, 0);
        table_.count.assign(nodes, 0);
        table_.link.assign(nodes, 0);
        table_.odd.assign(nodes, false);
        return true;
    }

    void take(ByteSpan node) {
        const std::uint32_t n = next_++;
        if (n >= table_.nodesHeld) return; // the tail of the file past its last whole node
        table_.kind[n] = node[8];
        table_.count[n] = u16At(node, 10);
        table_.link[n] = u32At(node, 0);
        if (table_.kind[n] == leafKind && !leaf_(n, node)) table_.odd[n] = true;
    }

    NodeTable& table_;
    std::int64_t length_;
    const std::function<bool(std::uint32_t, ByteSpan)>& leaf_;
    Bytes carry_;
    std::uint32_t next_ = 0;
    bool sound_ = true;
};

constexpr std::uint32_t offChain = 0xFFFFFFFF;
constexpr std::int64_t streamPieceBytes = 64 * 1024;

// The leaf chain as leafChain() follows it, with the same errors; nothing when a leaf on it
// needs the plain path. Each node's rank on the chain, offChain for the others.
std::optional<std::vector<std::uint32_t>> chainRanks(const NodeTable& t) {
    std::vector<std::uint32_t> rank(static_cast<std::size_t>(t.nodesHeld), offChain);
    std::uint32_t ranked = 0;
    bool odd = false;
    std::uint32_t node = t.firstLeaf;
    for (std::uint64_t read = 0; node != 0 && read <= t.nodeCount; ++read) {
        if (node >= t.nodesHeld) throw DiskError::truncated("catalog");
        if (rank[node] != offChain) break;
        std::int64_t base = static_cast<std::int64_t>(node) * t.nodeSize;
        if (t.kind[node] != leafKind) throw DiskError::corrupt("catalog");
        std::int64_t count = t.count[node];
        if (count > 0 && base + t.nodeSize - 2 - 2 * (count - 1) - 2 < 0)
            throw DiskError::truncated("data");
        odd = odd || t.odd[node];
        rank[node] = ranked++;
        node = t.link[node];
    }
    if (odd) return std::nullopt;
    return rank;
}

// Record places turned into chain order: (rank << 16 | index), or nothing for a leaf that is
// not on the chain.
std::optional<std::uint64_t> chainOrder(const std::vector<std::uint32_t>& rank,
                                        std::uint64_t place) {
    std::uint32_t r = rank[static_cast<std::size_t>(place >> 16)];
    if (r == offChain) return std::nullopt;
    return std::uint64_t{r} << 16 | (place & 0xFFFF);
}

} // namespace

namespace {
std::atomic<bool> treesWhole{false};
} // namespace

void HFSVolume::readTreesWholeForTesting(bool whole) {
    treesWhole = whole;
}

std::int64_t HFSVolume::idLookupsOnThisThread() {
    return idLookups;
}

// The tree streamed through `leaf`; nothing when it has to be read whole. Source errors and
// extents that cover too little fail here as they do in gatherTree().
std::optional<HFSVolume::StreamedTree>
HFSVolume::streamTree(std::span<const Extent> extents, std::int64_t length, const char* what,
                      const std::function<bool(std::uint32_t, ByteSpan)>& leaf) const {
    if (treesWhole) return std::nullopt;
    if (length > capacity_ || length > maxTreeBytes) throw DiskError::corrupt(what);
    auto table = std::make_unique<NodeTable>();
    NodeStream nodes(*table, length, leaf);
    Bytes buffer;
    bool streamable = true;
    // Each extent in pieces read into one buffer, so that a catalog of megabytes costs no
    // fresh memory.
    std::int64_t have = walkExtents(
        extents, length, firstBlockOffset_, blockSize_, source_->size(),
        [&](std::int64_t offset, std::int64_t, std::int64_t count) {
            for (std::int64_t done = 0; done < count;) {
                if (buffer.empty()) buffer.resize(static_cast<std::size_t>(streamPieceBytes));
                auto piece = std::span(buffer).first(
                    static_cast<std::size_t>(std::min(streamPieceBytes, count - done)));
                source_->read(offset + done, piece);
                if (streamable) streamable = nodes.feed(piece);
                done += static_cast<std::int64_t>(piece.size());
            }
        });
    if (have != length) throw DiskError::truncated("file");
    // An empty tree has no header node to check: the plain path says so.
    if (!streamable || !nodes.done()) return std::nullopt;
    auto ranks = chainRanks(*table);
    if (!ranks) return std::nullopt;
    return StreamedTree{std::move(*ranks)};
}

void HFSVolume::readOverflow(const ByteReader& mdb) {
    const std::vector<Extent> extents = extentRecord(mdb, 134);
    const std::int64_t length = mdb.u32(130);
    struct Pending {
        std::uint64_t place;
        OverflowKey key;
        std::vector<Extent> extents;
    };
    std::vector<Pending> pending;
    auto tree = streamTree(extents, length, "extents file", [&](std::uint32_t node, ByteSpan bytes) {
        try {
            return recordsInNode(bytes, [&](std::int64_t i, const LeafRecord& record) {
                if (record.key.size() < 8) return;
                OverflowKey k{u32At(record.key, 2), record.key[1] == 0xFF, u16At(record.key, 6)};
                std::vector<Extent> extents;
                for (std::size_t e = 0; e < 3; ++e)
                    extents.push_back({u16At(record.data, 4 * e), u16At(record.data, 4 * e + 2)});
                pending.push_back({placeOf(node, i), k, std::move(extents)});
            });
        } catch (const DiskError&) {
            return false;
        }
    });
    if (!tree) {
        readOverflowWhole(extents, length);
        return;
    }
    std::vector<std::pair<std::uint64_t, std::size_t>> order;
    for (std::size_t n = 0; n < pending.size(); ++n)
        if (auto at = chainOrder(tree->rank, pending[n].place)) order.emplace_back(*at, n);
    std::sort(order.begin(), order.end());
    for (const auto& [at, n] : order)
        overflow_[pending[n].key] = std::move(pending[n].extents);
}

void HFSVolume::readOverflowWhole(std::span<const Extent> extents, std::int64_t length) {
    Bytes bytes = gatherTree(extents, length, "extents file");
    Tree tree;
    try {
        tree = treeHeader(std::move(bytes));
    } catch (const DiskError&) {
        return; // a volume without a usable extents tree still opens
    }
    forEachRecord(tree, leafChain(tree), [&](const LeafRecord& record) {
        if (record.key.size() < 8) return;
        OverflowKey k{u32At(record.key, 2), record.key[1] == 0xFF, u16At(record.key, 6)};
        std::vector<Extent> extents;
        for (std::size_t i = 0; i < 3; ++i)
            extents.push_back({u16At(record.data, 4 * i), u16At(record.data, 4 * i + 2)});
        overflow_[k] = std::move(extents);
    });
}

namespace {

constexpr std::size_t fileRecordBytes = 98;
constexpr std::size_t folderRecordBytes = 38;

// The node of a file record, its forks' extents as `extents(own, length, resource)` makes
// them from the record's own three (the overflow map may extend them). A record too short to
// be a file record is truncated data.
template <typename Extents>
DiskNode fileNode(ByteSpan data, std::string name, Extents extents) {
    if (data.size() < fileRecordBytes) throw DiskError::truncated("data");
    std::array<std::uint8_t, 32> finder;
    std::copy_n(data.begin() + 4, 16, finder.begin());
    std::copy_n(data.begin() + 56, 16, finder.begin() + 16);

    DiskNode node;
    node.id = nodeID('f', u32At(data, 20));
    node.name = std::move(name);
    node.dataSize = u32At(data, 26);
    node.resourceSize = u32At(data, 36);
    node.finder = FinderInfo::fromBytes(finder);
    node.created = MacDate::date(u32At(data, 44));
    node.modified = MacDate::date(u32At(data, 48));
    HFSLocation location;
    location.dataLength = node.dataSize;
    location.resourceLength = node.resourceSize;
    location.data = extents(ownExtents(data, 74), location.dataLength, false);
    location.resource = extents(ownExtents(data, 86), location.resourceLength, true);
    node.location = std::move(location);
    return node;
}

// `data` holds a whole folder record.
FolderEntry folderRecord(ByteSpan data, std::uint32_t parent, std::string name) {
    FolderEntry entry;
    entry.number = u32At(data, 6);
    entry.parent = parent;
    entry.name = std::move(name);
    entry.created = MacDate::date(u32At(data, 10));
    entry.modified = MacDate::date(u32At(data, 14));
    entry.finder = FinderInfo::fromBytes(data.subspan(22, 16));
    return entry;
}

// The key's name: a Pascal string at 6, at most 31 bytes taken.
std::string keyName(ByteSpan key) {
    std::size_t length = std::min<std::size_t>(31, u8At(key, 6));
    if (7 + length > key.size()) throw DiskError::truncated("data");
    ByteSpan name = key.subspan(7, length);
    // Mac OS Roman is ASCII below 0x80.
    if (std::ranges::all_of(name, [](std::uint8_t b) { return b < 0x80; }))
        return std::string(name.begin(), name.end());
    return MacRoman::string(name);
}

// Puts every entry of `list` at its place in `order` (whose k-th pair names the entry that
// goes to position k), moving each along the cycles of the order, in the list itself.
void moveIntoOrder(std::vector<DiskNode>& list,
                   const std::vector<std::pair<std::uint64_t, std::size_t>>& order) {
    std::vector<bool> placed(list.size(), false);
    for (std::size_t start = 0; start < list.size(); ++start) {
        if (placed[start] || order[start].second == start) continue;
        DiskNode held = std::move(list[start]);
        for (std::size_t at = start;;) {
            placed[at] = true;
            const std::size_t from = order[at].second;
            if (from == start) {
                list[at] = std::move(held);
                break;
            }
            list[at] = std::move(list[from]);
            at = from;
        }
    }
}

// Which forks of a streamed file still wait for the overflow map, beside its place.
constexpr std::uint64_t dataWaits = std::uint64_t{1} << 62;
constexpr std::uint64_t resourceWaits = std::uint64_t{1} << 63;
constexpr std::uint64_t placeBits = (std::uint64_t{1} << 62) - 1;

} // namespace

// What the catalog's records say, before the tree is assembled.
struct HFSVolume::Catalog {
    std::unordered_map<std::uint32_t, std::vector<DiskNode>> children;
    std::vector<FolderEntry> folders; // in the order each number first appeared
    std::unordered_map<std::uint32_t, std::size_t> folderIndex;

    void addFolder(FolderEntry entry) {
        auto [it, inserted] = folderIndex.try_emplace(entry.number, folders.size());
        if (inserted)
            folders.push_back(std::move(entry));
        else
            folders[it->second] = std::move(entry);
    }
};

// The catalog read as it streams in: file nodes go straight to their parent's list, in the
// order their leaves arrive, and are put in chain order once the chain is known; forks that
// need the overflow map are extended only then, in chain order, since the map's budget is
// spent in that order.
bool HFSVolume::streamCatalog(std::span<const Extent> extents, std::int64_t length,
                              Catalog& catalog) {
    std::unordered_map<std::uint32_t, std::vector<std::uint64_t>> places; // beside children
    std::vector<std::pair<std::uint64_t, FolderEntry>> folders;
    // Room set aside for folders' entries: in all at most one entry for every file record
    // the catalog could hold, and no more than a large volume's files.
    std::size_t roomLeft =
        std::min<std::size_t>(static_cast<std::size_t>(length) / fileRecordBytes, 200'000);
    auto fork = [&](const OwnExtents& own, std::int64_t forkLength, bool& waits) {
        waits = !covers(blockCount(own.span()), blockSize_, forkLength) && !overflow_.empty();
        return ExtentList::of(own.span());
    };
    auto tree = streamTree(extents, length, "catalog", [&](std::uint32_t node, ByteSpan bytes) {
        try {
            return recordsInNode(bytes, [&](std::int64_t i, const LeafRecord& record) {
                if (record.key.size() < 6 || record.data.size() < 2) return;
                std::uint32_t parent = u32At(record.key, 2);
                std::string name = keyName(record.key);
                switch (record.data[0]) {
                case 2: {
                    bool dataWait = false, resourceWait = false;
                    DiskNode file = fileNode(
                        record.data, std::move(name),
                        [&](const OwnExtents& own, std::int64_t forkLength, bool resource) {
                            return fork(own, forkLength, resource ? resourceWait : dataWait);
                        });
                    catalog.children[parent].push_back(std::move(file));
                    places[parent].push_back(placeOf(node, i) | (dataWait ? dataWaits : 0) |
                                             (resourceWait ? resourceWaits : 0));
                    break;
                }
                case 1: {
                    if (record.data.size() < folderRecordBytes) throw DiskError::truncated("data");
                    folders.emplace_back(placeOf(node, i),
                                         folderRecord(record.data, parent, std::move(name)));
                    // The folder's count of entries gives their list its room at once (leaves
                    // arrive in the order they lie in the file, so some entries may be there
                    // already); what the catalog's size cannot hold is not believed.
                    std::size_t valence = u16At(record.data, 4);
                    auto& list = catalog.children[folders.back().second.number];
                    if (valence > list.size() && valence - list.size() <= roomLeft) {
                        roomLeft -= valence - list.size();
                        list.reserve(valence);
                        prepareRoom(list);
                        places[folders.back().second.number].reserve(valence);
                    }
                    break;
                }
                default:
                    break;
                }
            });
        } catch (const DiskError&) {
            return false;
        }
    });
    if (!tree) return false;

    struct Waiting {
        std::uint64_t at;
        std::uint32_t parent;
        std::size_t index;
        std::uint64_t forks;
    };
    std::vector<Waiting> waiting;
    for (auto& [parent, list] : catalog.children) {
        const std::vector<std::uint64_t>& tags = places[parent];
        std::vector<std::pair<std::uint64_t, std::size_t>> order;
        order.reserve(list.size());
        for (std::size_t n = 0; n < list.size(); ++n)
            if (auto at = chainOrder(tree->rank, tags[n] & placeBits)) order.emplace_back(*at, n);
        std::sort(order.begin(), order.end());
        for (std::size_t k = 0; k < order.size(); ++k)
            if (std::uint64_t forks = tags[order[k].second] & ~placeBits)
                waiting.push_back({order[k].first, parent, k, forks});
        if (order.size() == list.size()) {
            moveIntoOrder(list, order);
            continue;
        }
        // Some leaves are off the chain: their files are left out.
        std::vector<DiskNode> inOrder;
        inOrder.reserve(order.size());
        for (const auto& [at, n] : order)
            inOrder.push_back(std::move(list[n]));
        list = std::move(inOrder);
    }
    std::sort(waiting.begin(), waiting.end(),
              [](const Waiting& a, const Waiting& b) { return a.at < b.at; });
    for (const Waiting& w : waiting) {
        DiskNode& file = catalog.children[w.parent][w.index];
        auto& location = std::get<HFSLocation>(file.location);
        const std::uint32_t number = folderNumber(file);
        if (w.forks & dataWaits)
            location.data = forkExtents(location.data.items(), number, false, location.dataLength);
        if (w.forks & resourceWaits)
            location.resource =
                forkExtents(location.resource.items(), number, true, location.resourceLength);
    }

    std::vector<std::pair<std::uint64_t, std::size_t>> folderOrder;
    for (std::size_t n = 0; n < folders.size(); ++n)
        if (auto at = chainOrder(tree->rank, folders[n].first)) folderOrder.emplace_back(*at, n);
    std::sort(folderOrder.begin(), folderOrder.end());
    for (const auto& [at, n] : folderOrder)
        catalog.addFolder(std::move(folders[n].second));
    return true;
}

// The catalog read whole and walked in chain order.
void HFSVolume::readCatalogWhole(std::span<const Extent> extents, std::int64_t length,
                                 Catalog& catalog) {
    Tree tree = treeHeader(gatherTree(extents, length, "catalog"));
    forEachRecord(tree, leafChain(tree), [&](const LeafRecord& record) {
        if (record.key.size() < 6 || record.data.size() < 2) return;
        std::uint32_t parent = u32At(record.key, 2);
        std::string name = keyName(record.key);
        switch (record.data[0]) {
        case 2: {
            DiskNode file = fileNode(
                record.data, std::move(name),
                [&](const OwnExtents& own, std::int64_t forkLength, bool resource) {
                    return forkExtents(own.span(), u32At(record.data, 20), resource, forkLength);
                });
            catalog.children[parent].push_back(std::move(file));
            break;
        }
        case 1:
            if (record.data.size() < folderRecordBytes) throw DiskError::truncated("data");
            catalog.addFolder(folderRecord(record.data, parent, std::move(name)));
            break;
        default:
            break; // threads and anything else: parentage comes from the keys
        }
    });
}

void HFSVolume::readCatalog(const ByteReader& mdb) {
    std::int64_t length = mdb.u32(146);
    std::vector<Extent> extents =
        extend(withoutEmpty(extentRecord(mdb, 150)), catalogFileID, false, length);
    Catalog catalog;
    if (!streamCatalog(extents, length, catalog)) {
        catalog = Catalog{};
        readCatalogWhole(extents, length, catalog);
    }
    for (const FolderEntry& folder : catalog.folders)
        catalog.children[folder.parent].push_back(folderNode(folder));

    if (auto it = catalog.folderIndex.find(rootFolderID); it != catalog.folderIndex.end())
        if (!catalog.folders[it->second].name.empty()) name_ = catalog.folders[it->second].name;

    root_.id = nodeID('d', rootFolderID);
    root_.name = name_;
    root_.isFolder = true;
    root_.created = created_;
    root_.modified = modified_;
    std::unordered_set<std::uint32_t> visited;
    expand(root_, rootFolderID, 0, visited, catalog.children);
    makeIDsUnique(root_);
    checkChains();
    chains_.clear();
}

void HFSVolume::checkChains() {
    const std::int64_t size = source_->size();
    for (const auto& [key, list] : chains_) {
        if (list.size() < 2) continue; // only shared lists have storage of their own
        ChainCheck check{list.size(), key.length};
        try {
            check.have = walkExtents(list.items(), key.length, firstBlockOffset_, blockSize_, size,
                                     [](std::int64_t, std::int64_t, std::int64_t) {});
        } catch (const DiskError&) {
            check.overlaps = true;
        }
        if (chainChecks_.try_emplace(list.items().data(), check).second) chainLists_.push_back(list);
    }
}

const HFSVolume::ChainCheck* HFSVolume::chainCheck(const ExtentList& extents,
                                                   std::int64_t length) const {
    if (extents.size() < 2) return nullptr;
    auto it = chainChecks_.find(extents.items().data());
    if (it == chainChecks_.end() || it->second.count != extents.size() || it->second.length != length)
        return nullptr;
    return &it->second;
}

Bytes HFSVolume::read(const DiskNode& node, Fork fork) const {
    const auto* location = std::get_if<HFSLocation>(&node.location);
    if (!location) return {};
    bool data = fork == Fork::data;
    std::int64_t length = data ? location->dataLength : location->resourceLength;
    if (length == 0) return {};
    const ExtentList& list = data ? location->data : location->resource;
    const std::span<const Extent> extents = list.items();
    // The extents are checked as forkSource() checks them before a byte is read: extents
    // that overlap are otherwise found only after gathering as much as the image holds, for
    // every copy of a repeated record.
    if (const ChainCheck* check = chainCheck(list, length)) {
        if (check->overlaps) throw DiskError::corrupt("file");
        if (check->have != length) throw DiskError::truncated("file");
    } else {
        std::int64_t have = walkExtents(extents, length, firstBlockOffset_, blockSize_,
                                        source_->size(), [](std::int64_t, std::int64_t, std::int64_t) {});
        if (have != length) throw DiskError::truncated("file");
    }
    return gather(extents, length);
}

// The same checks as gather(), made on the extents alone: the fork is laid out as runs of
// the source and read piece by piece by whoever copies it.
ByteSourcePtr HFSVolume::forkSource(const DiskNode& node, Fork fork) const {
    const auto* location = std::get_if<HFSLocation>(&node.location);
    std::int64_t length = 0;
    if (location) length = fork == Fork::data ? location->dataLength : location->resourceLength;
    if (length == 0) return std::make_shared<DataSource>(Bytes{});
    const ExtentList& extents = fork == Fork::data ? location->data : location->resource;
    if (const ChainCheck* check = chainCheck(extents, length)) {
        if (check->overlaps) throw DiskError::corrupt("file");
        if (check->have != length) throw DiskError::truncated("file");
    }
    std::vector<RunSource::Run> runs;
    std::int64_t have = walkExtents(extents.items(), length, firstBlockOffset_, blockSize_,
                                    source_->size(),
                                    [&](std::int64_t offset, std::int64_t, std::int64_t count) {
                                        runs.push_back({offset, count});
                                    });
    if (have != length) throw DiskError::truncated("file");
    return std::make_shared<RunSource>(source_, std::move(runs));
}

} // namespace tamsel
