/*
 * Lays out a complete classic HFS volume image in memory from a tree of sample files and folders.
 * The size fixes the geometry first. A depth-first walk then copies file forks into allocation
 * blocks and collects catalog records and overflow extents. The catalog takes the blocks after the
 * forks, while the extents tree fills blocks reserved at the start. The bitmap and the master
 * directory block come last, because they report the final allocation and counts. Whatever does
 * not fit the layout ends the build with a DiskError.
 */
#include "samples/HFSBuilder.h"

#include "bytes/ByteWriter.h"
#include "bytes/DiskError.h"
#include "bytes/MacRoman.h"
#include "volumes/HFSNameOrder.h"

#include <algorithm>
#include <cstring>

namespace tamsel {

SampleItem SampleItem::file(MacFile file, bool fragmented) {
    return SampleItem{SampleFile{std::move(file), fragmented}};
}

SampleItem SampleItem::folder(std::string name, std::vector<SampleItem> children,
                              std::optional<Date> created) {
    return SampleItem{SampleFolder{std::move(name), std::move(children), created}};
}

namespace HFSBuilder {

namespace {

constexpr std::int64_t nodeSize = 512;
constexpr std::uint32_t rootID = 2;
// HFS keeps the lower numbers for its own files, so items are numbered from 16.
constexpr std::uint32_t firstFreeID = 16;
constexpr std::int64_t maxCatalogNodes = 2048;              // one map record of 256 bytes
// A record takes 8 bytes of key and 12 of extents, plus a 2-byte offset. With 16 fixed bytes, 22
// records need 500 of the 512 bytes, and a 23rd would need 522.
constexpr std::size_t maxOverflowEntries = 22;              // one leaf of 20-byte records
constexpr std::uint32_t defaultVolumeSeconds = 2903299200u; // 1996-01-01 00:00 UTC

// The reason lands in the middle of a sentence, so callers pass it without a capital or a full
// stop.
[[noreturn]] void refuse(const std::string& why) {
    throw DiskError::unsupported("The sample volume can’t be built: " + why + ".");
}

// Sectors are 512 bytes and counted from the start of the image. Allocation blocks are counted
// from firstSector, so the two numberings must not be mixed.
struct Geometry {
    std::int64_t bytes = 0;
    std::int64_t sectors = 0;
    std::int64_t blockSize = 0;
    std::int64_t bitmapSectors = 0;
    std::int64_t firstSector = 0;
    std::int64_t blocks = 0;
    std::int64_t extentsBlocks = 0;

    std::int64_t blockOffset(std::int64_t block) const {
        return firstSector * 512 + block * blockSize;
    }
};

// An 819,200-byte image has 1,600 sectors, 512-byte blocks, one bitmap sector, its first block at
// sector 4, and 1,594 blocks, four of them for the extents tree. A size that is not a multiple of
// 512 is rounded down.
Geometry geometry(std::int64_t size) {
    Geometry g;
    g.sectors = std::max<std::int64_t>(size, 0) / 512;
    g.bytes = g.sectors * 512;
    // The block size grows by 512 for each 65,000 sectors, which keeps the block count below
    // 65,000 and so within the 16-bit fields. At exactly 65,000 sectors, blocks become 1,024
    // bytes.
    g.blockSize = 512 * (1 + g.sectors / 65000);
    g.bitmapSectors = std::max<std::int64_t>(1, (g.bytes / g.blockSize + 4095) / 4096);
    // Three sectors come before the bitmap: two boot sectors and the master directory block.
    g.firstSector = g.bitmapSectors + 3;
    // The 1,024 bytes taken off are the last two sectors, where the second copy of the master
    // directory block goes.
    g.blocks = ((g.sectors - g.firstSector) * 512 - 1024) / g.blockSize;
    g.extentsBlocks = std::max<std::int64_t>(1, (2048 + g.blockSize - 1) / g.blockSize);
    // Very small images make the block count negative, which this comparison also catches.
    if (g.blocks < g.extentsBlocks) refuse("the image is too small");
    return g;
}

struct Ext {
    std::uint16_t start = 0;
    std::uint16_t count = 0;
};

// Three extents; missing ones are zero, extra ones are not written.
void extentRecord(ByteWriter& w, const std::vector<Ext>& extents) {
    for (std::size_t i = 0; i < 3; ++i) {
        w.u16(i < extents.size() ? extents[i].start : 0);
        w.u16(i < extents.size() ? extents[i].count : 0);
    }
}

// firstBlock is a position within the fork, not on the volume: the number of fork blocks covered
// by earlier extents.
struct OverflowEntry {
    std::uint32_t fileID = 0;
    std::uint16_t firstBlock = 0;
    std::vector<Ext> extents;
};

// The limit counts bytes after conversion. Text for which the conversion gives nothing is used
// byte for byte. Two long names can become equal once cut.
Bytes macName(std::string_view text, std::size_t max) {
    Bytes bytes = MacRoman::bytes(text);
    if (bytes.empty()) bytes.assign(text.begin(), text.end());
    if (bytes.size() > max) bytes.resize(max);
    return bytes;
}

// Key length, reserved byte, parent, name; padded so that the body starts at an even offset.
Bytes leafKey(std::uint32_t parent, const Bytes& name) {
    ByteWriter w;
    // The length leaves out its own byte and the padding. A 4-byte name gives 10, and the 11 bytes
    // written are padded to 12; a 5-byte name gives 11 and needs no padding.
    w.u8(static_cast<std::uint8_t>(6 + name.size()));
    w.u8(0);
    w.u32(parent);
    w.u8(static_cast<std::uint8_t>(name.size()));
    w.append(name);
    w.pad(2);
    return std::move(w).take();
}

// Records follow a 14-byte descriptor, and their offsets grow backwards from the node's end: the
// first at byte 510, the second at 508. The caller must ensure that both fit, since the offsets
// are written over whatever is there.
Bytes node(std::uint32_t forward, std::uint32_t backward, std::uint8_t kind, std::uint8_t height,
           const std::vector<Bytes>& records) {
    ByteWriter w;
    w.u32(forward);
    w.u32(backward);
    w.u8(kind);
    w.u8(height);
    w.u16(static_cast<std::uint16_t>(records.size()));
    w.u16(0);
    std::vector<std::uint16_t> offsets;
    for (const Bytes& record : records) {
        offsets.push_back(static_cast<std::uint16_t>(w.count()));
        w.append(record);
    }
    // One offset more than there are records marks where the free space begins.
    offsets.push_back(static_cast<std::uint16_t>(w.count()));
    w.zeros(nodeSize - w.count());
    for (std::size_t i = 0; i < offsets.size(); ++i)
        w.put16(offsets[i], nodeSize - 2 - 2 * static_cast<std::int64_t>(i));
    return std::move(w).take();
}

// The zero defaults for depth, root and leaves describe a tree without records, which the extents
// tree uses when no file spills over.
struct TreeHeader {
    std::uint16_t depth = 0;
    std::uint32_t root = 0;
    std::uint32_t leafRecords = 0;
    std::uint32_t firstLeaf = 0;
    std::uint32_t lastLeaf = 0;
    std::uint16_t maxKeyLength = 0;
    std::uint32_t totalNodes = 0;
    std::uint32_t nodesInUse = 0;
};

Bytes headerNode(const TreeHeader& h) {
    ByteWriter header;
    header.u16(h.depth);
    header.u32(h.root);
    header.u32(h.leafRecords);
    header.u32(h.firstLeaf);
    header.u32(h.lastLeaf);
    header.u16(static_cast<std::uint16_t>(nodeSize));
    header.u16(h.maxKeyLength);
    header.u32(h.totalNodes);
    header.u32(h.totalNodes - h.nodesInUse);
    header.zeros(76);
    // The map's 256 bytes fill the node exactly: 14 for the descriptor, 106 + 128 + 256 for the
    // records and 8 for four offsets make 512. One bit stands for one node, highest bit first.
    Bytes map(256, 0);
    for (std::uint32_t i = 0; i < h.nodesInUse; ++i)
        map[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
    return node(0, 0, 1, 0, {std::move(header).take(), Bytes(128, 0), std::move(map)});
}

// Packs records into nodes: a record joins the current node while the descriptor, the
// records, their offsets and the free-space offset still fit.
std::vector<std::vector<Bytes>> pack(const std::vector<Bytes>& records) {
    std::vector<std::vector<Bytes>> nodes;
    std::int64_t used = 0;
    for (const Bytes& record : records) {
        std::int64_t cost = static_cast<std::int64_t>(record.size()) + 2;
        if (nodes.empty() || used + cost > nodeSize) {
            nodes.emplace_back();
            // 14 bytes of descriptor plus 2 for the free-space offset. Each record then costs its
            // length and 2 more.
            used = 16;
        }
        nodes.back().push_back(record);
        used += cost;
    }
    return nodes;
}

class Build {
  public:
    // The image and the block list are sized from g_, so g_ must stay declared ahead of them.
    // Reserving blocks here, before anything else is allocated, puts the extents tree at block 0,
    // where writeExtentsTree and the master directory block expect it.
    Build(std::string_view name, std::int64_t size, std::optional<Date> created)
        : g_(geometry(size)), image_(static_cast<std::size_t>(g_.bytes), 0),
          used_(static_cast<std::size_t>(g_.blocks), false), volumeName_(macName(name, 27)),
          date_(created ? MacDate::seconds(created) : defaultVolumeSeconds) {
        for (std::int64_t i = 0; i < g_.extentsBlocks; ++i)
            allocate();
    }

    // The order matters: the catalog needs the records from the walk, the bitmap needs the
    // catalog's blocks, and the master directory block needs both. The image is moved out at the
    // end, so an instance serves one run.
    Bytes run(const std::vector<SampleItem>& items) {
        addRoot(items);
        for (const SampleItem& item : items)
            visit(item, rootID);
        writeCatalog();
        writeExtentsTree();
        writeBitmap();
        Bytes mdb = masterDirectoryBlock();
        place(mdb, 1024);
        place(mdb, g_.bytes - 1024);
        return std::move(image_);
    }

  private:
    void place(ByteSpan bytes, std::int64_t at) {
        if (!bytes.empty()) std::memcpy(image_.data() + at, bytes.data(), bytes.size());
    }

    // Blocks are handed out in rising order and never given back, so consecutive calls return
    // neighbouring blocks.
    std::uint16_t allocate() {
        if (nextFree_ >= g_.blocks) refuse("the items need more allocation blocks");
        used_[nextFree_] = true;
        return static_cast<std::uint16_t>(nextFree_++);
    }

    std::uint32_t nextID() {
        if (nextID_ == 0xFFFFFFFFu) refuse("too many items");
        return nextID_++;
    }

    std::int64_t blocksFor(std::int64_t bytes) const {
        return (bytes + g_.blockSize - 1) / g_.blockSize;
    }

    // Space is checked before any block is taken. An empty fork takes no block and has no extent.
    std::vector<Ext> writeContiguous(const Bytes& fork) {
        std::int64_t n = blocksFor(static_cast<std::int64_t>(fork.size()));
        if (n == 0) return {};
        if (n > 0xFFFF || nextFree_ + n > g_.blocks)
            refuse("the items need more allocation blocks");
        std::uint16_t first = static_cast<std::uint16_t>(nextFree_);
        for (std::int64_t i = 0; i < n; ++i)
            allocate();
        place(fork, g_.blockOffset(first));
        return {{first, static_cast<std::uint16_t>(n)}};
    }

    // Every piece is followed by an allocated empty block, so no two pieces touch.
    std::vector<Ext> writeFragmented(const Bytes& fork) {
        std::vector<Ext> extents;
        std::int64_t total = static_cast<std::int64_t>(fork.size());
        // With 512-byte blocks, a 1,300-byte fork is cut into 512, 512 and 276 bytes. They go to
        // every second block, so the fork uses six blocks and gets three extents.
        for (std::int64_t at = 0; at < total; at += g_.blockSize) {
            std::uint16_t block = allocate();
            allocate();
            std::int64_t length = std::min(g_.blockSize, total - at);
            place(ByteSpan(fork).subspan(static_cast<std::size_t>(at), std::size_t(length)),
                  g_.blockOffset(block));
            extents.push_back({block, 1});
        }
        return extents;
    }

    // The first three extents stay in the file's catalog record; later ones are grouped by three.
    // Eight extents of one block each give two entries, starting at fork blocks 3 and 6, the
    // second holding two extents. File numbers rise during the walk, so the entries are already in
    // key order and need no sorting.
    void spill(std::uint32_t fileID, const std::vector<Ext>& extents) {
        std::uint32_t covered = 0;
        for (std::size_t i = 0; i < extents.size(); ++i) {
            if (i >= 3 && i % 3 == 0) {
                // The limit is for the whole volume, not per file, because there is just one leaf
                // to hold the entries.
                if (overflow_.size() == maxOverflowEntries)
                    refuse("the fragmented files need too many overflow records");
                overflow_.push_back({fileID, static_cast<std::uint16_t>(covered), {}});
            }
            if (i >= 3) overflow_.back().extents.push_back(extents[i]);
            covered += extents[i].count;
        }
    }

    void addRecord(std::uint32_t parent, Bytes name, Bytes data) {
        records_.push_back({parent, std::move(name), std::move(data)});
    }

    static void countChild(std::uint16_t& counter) {
        if (counter == 0xFFFF) refuse("a folder has more than 65,535 items");
        ++counter;
    }

    // Counts direct children only; what lies deeper is counted in its own folder's record.
    static std::uint16_t valence(const std::vector<SampleItem>& items) {
        if (items.size() > 0xFFFF) refuse("a folder has more than 65,535 items");
        return static_cast<std::uint16_t>(items.size());
    }

    Bytes folderRecord(std::uint32_t id, std::uint16_t count, std::uint32_t date) const {
        ByteWriter w;
        w.u8(1);
        w.u8(0);
        w.u16(0);
        w.u16(count);
        w.u32(id);
        w.u32(date);
        w.u32(date);
        w.u32(0);
        w.zeros(48);
        return std::move(w).take();
    }

    // Filed under the folder's own number with an empty name, this record leads from the number
    // back to the parent and name. The name area is filled to 31 bytes, so the record is 46 bytes
    // long for any name; a longer name would make the fill negative, which macName prevents.
    static Bytes threadRecord(std::uint32_t parent, const Bytes& name) {
        ByteWriter w;
        w.u8(3);
        w.u8(0);
        w.zeros(8);
        w.u32(parent);
        w.u8(static_cast<std::uint8_t>(name.size()));
        w.append(name);
        w.zeros(31 - static_cast<std::int64_t>(name.size()));
        return std::move(w).take();
    }

    // The root folder carries the volume's name and is filed under parent 1, a number no item
    // gets.
    void addRoot(const std::vector<SampleItem>& items) {
        addRecord(1, volumeName_, folderRecord(rootID, valence(items), date_));
        addRecord(rootID, {}, threadRecord(1, volumeName_));
    }

    void visit(const SampleItem& item, std::uint32_t parent) {
        if (const auto* folder = std::get_if<SampleFolder>(&item.value))
            addFolder(*folder, parent);
        else
            addFile(std::get<SampleFile>(item.value), parent);
    }

    void addFolder(const SampleFolder& folder, std::uint32_t parent) {
        // The number is taken before the children are visited, since they are filed under it.
        std::uint32_t id = nextID();
        ++folders_;
        if (parent == rootID) countChild(rootFolders_);
        // The shortened name is made once and used in both records, so the folder's key and its
        // thread agree.
        Bytes name = macName(folder.name, 31);
        // A folder without a date takes the volume's date, not its parent's.
        std::uint32_t date = folder.created ? MacDate::seconds(folder.created) : date_;
        addRecord(parent, name, folderRecord(id, valence(folder.children), date));
        addRecord(id, {}, threadRecord(parent, name));
        for (const SampleItem& child : folder.children)
            visit(child, id);
    }

    void addFile(const SampleFile& sample, std::uint32_t parent) {
        std::uint32_t id = nextID();
        ++files_;
        if (parent == rootID) countChild(rootFiles_);
        const MacFile& file = sample.file;
        // Only the data fork can be fragmented. The resource fork stays in one piece, so it has no
        // overflow entries.
        std::vector<Ext> data =
            sample.fragmented ? writeFragmented(file.data) : writeContiguous(file.data);
        std::vector<Ext> resource = writeContiguous(file.resource);
        spill(id, data);
        addRecord(parent, macName(file.name, 31), fileRecord(file, id, data, resource));
    }

    // Counts whole blocks, spilled extents included: 1,300 bytes in three 512-byte blocks give
    // 1,536.
    std::uint32_t physicalLength(const std::vector<Ext>& extents) const {
        std::int64_t blocks = 0;
        for (const Ext& e : extents)
            blocks += e.count;
        return static_cast<std::uint32_t>(blocks * g_.blockSize);
    }

    // Stores the exact length of each fork beside its allocated length. All extents are passed in,
    // but only the first three of each fork are written here; spill keeps the rest.
    Bytes fileRecord(const MacFile& file, std::uint32_t id, const std::vector<Ext>& data,
                     const std::vector<Ext>& resource) const {
        ByteWriter w;
        w.u8(2);
        w.u8(0);
        w.u8(0);
        w.u8(0);
        w.append(ByteSpan(file.finder.bytes()).first(16));
        w.u32(id);
        w.u16(0);
        w.u32(static_cast<std::uint32_t>(file.data.size()));
        w.u32(physicalLength(data));
        w.u16(0);
        w.u32(static_cast<std::uint32_t>(file.resource.size()));
        w.u32(physicalLength(resource));
        w.u32(MacDate::seconds(file.created));
        w.u32(MacDate::seconds(file.modified));
        w.u32(0);
        w.zeros(16);
        w.u16(0);
        extentRecord(w, data);
        extentRecord(w, resource);
        w.u32(0);
        return std::move(w).take();
    }

    // Catalog keys in the order every HFS reader searches them: parent, then name in the
    // classic name order; records with the same key keep the order the walk made them.
    void sortRecords() {
        std::stable_sort(records_.begin(), records_.end(), [](const Record& a, const Record& b) {
            if (a.parent != b.parent) return a.parent < b.parent;
            return HFSNameOrder::less(a.name, b.name);
        });
    }

    // Leaves from node 1 on, then index levels until one node is left. Returns the header.
    TreeHeader catalogNodes(std::vector<Bytes>& nodes) {
        sortRecords();
        std::vector<Bytes> encoded;
        for (const Record& r : records_) {
            Bytes record = leafKey(r.parent, r.name);
            record.insert(record.end(), r.data.begin(), r.data.end());
            encoded.push_back(std::move(record));
        }
        auto leaves = pack(encoded);
        nodes.assign(1, Bytes{}); // the header node, made last
        std::vector<std::uint32_t> level;
        std::vector<Bytes> firstKeys; // each node's first key from its second byte on
        std::uint32_t count = static_cast<std::uint32_t>(leaves.size());
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t number = i + 1;
            // Node 0 is the header, so leaf i becomes node i + 1. Leaves are linked in both
            // directions, and 0 marks either end of the chain.
            nodes.push_back(
                node(i + 1 < count ? number + 1 : 0, i > 0 ? number - 1 : 0, 0xFF, 1, leaves[i]));
            level.push_back(number);
            const Bytes& first = leaves[i].front();
            // The first byte holds the key's length, so this copies the key without that byte and
            // without any padding.
            firstKeys.emplace_back(first.begin() + 1, first.begin() + 1 + first[0]);
        }
        std::uint8_t height = 1;
        // Each pass builds one index level over the level below. Twelve leaves need two index
        // nodes, of eleven and one entries, and then a root above them, which makes the depth 3.
        while (level.size() > 1) {
            ++height;
            std::vector<Bytes> entries;
            for (std::size_t i = 0; i < level.size(); ++i) {
                ByteWriter w;
                // Index keys have a fixed length of 37, the longest a catalog key can be. Filled
                // up to 38 bytes and followed by the child's node number, each entry takes 42
                // bytes.
                w.u8(37);
                w.append(firstKeys[i]);
                w.zeros(38 - w.count());
                w.u32(level[i]);
                entries.push_back(std::move(w).take());
            }
            std::vector<std::uint32_t> upper;
            std::vector<Bytes> upperKeys;
            std::size_t child = 0;
            for (const auto& group : pack(entries)) {
                upper.push_back(static_cast<std::uint32_t>(nodes.size()));
                // The index node is known by the first key of its first child; child moves on by
                // the group's size to find the next one.
                upperKeys.push_back(firstKeys[child]);
                child += group.size();
                nodes.push_back(node(0, 0, 0, height, group));
            }
            level = std::move(upper);
            firstKeys = std::move(upperKeys);
        }
        TreeHeader h;
        h.depth = height;
        h.root = level.front();
        h.leafRecords = static_cast<std::uint32_t>(records_.size());
        h.firstLeaf = 1;
        h.lastLeaf = count;
        h.maxKeyLength = 37;
        h.nodesInUse = static_cast<std::uint32_t>(nodes.size());
        if (h.nodesInUse > maxCatalogNodes) refuse("the catalog needs more than 2,048 nodes");
        // At least two nodes stay free, and the tree never has fewer than eight.
        h.totalNodes = std::max<std::uint32_t>(8, h.nodesInUse + 2);
        return h;
    }

    void writeCatalog() {
        std::vector<Bytes> nodes;
        TreeHeader h = catalogNodes(nodes);
        // The header goes in last because it reports the root, depth and node counts of the
        // finished tree.
        nodes[0] = headerNode(h);
        std::int64_t blocks = blocksFor(std::int64_t(h.totalNodes) * nodeSize);
        if (nextFree_ + blocks > g_.blocks) refuse("the items need more allocation blocks");
        catalogStart_ = static_cast<std::uint16_t>(nextFree_);
        catalogBlocks_ = static_cast<std::uint16_t>(blocks);
        for (std::int64_t i = 0; i < blocks; ++i)
            allocate();
        // The tree's free nodes need no writing, as the image starts out filled with zeros.
        for (std::size_t i = 0; i < nodes.size(); ++i)
            place(nodes[i], g_.blockOffset(catalogStart_) + std::int64_t(i) * nodeSize);
    }

    void writeExtentsTree() {
        TreeHeader h;
        h.maxKeyLength = 7;
        // Four nodes are the 2,048 bytes that geometry set aside for this tree.
        h.totalNodes = 4;
        h.nodesInUse = 1;
        std::int64_t at = g_.blockOffset(0);
        if (!overflow_.empty()) {
            h.depth = 1;
            h.root = h.firstLeaf = h.lastLeaf = 1;
            h.leafRecords = static_cast<std::uint32_t>(overflow_.size());
            h.nodesInUse = 2;
            std::vector<Bytes> entries;
            for (const OverflowEntry& e : overflow_) {
                ByteWriter w;
                // The key is 7 bytes: a zero for the data fork, the file number and the first fork
                // block.
                w.u8(7);
                w.u8(0);
                w.u32(e.fileID);
                w.u16(e.firstBlock);
                extentRecord(w, e.extents);
                entries.push_back(std::move(w).take());
            }
            place(node(0, 0, 0xFF, 1, entries), at + nodeSize);
        }
        place(headerNode(h), at);
    }

    void writeBitmap() {
        // The bitmap starts at sector 3, byte 1,536, with the highest bit first: block 9 sets 0x40
        // in byte 1,537. A block allocated after this step would be missing from it.
        for (std::size_t i = 0; i < used_.size(); ++i)
            if (used_[i]) image_[1536 + i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
    }

    Bytes masterDirectoryBlock() const {
        std::int64_t free = std::count(used_.begin(), used_.end(), false);
        std::uint32_t clump = static_cast<std::uint32_t>(4 * g_.blockSize);
        ByteWriter w;
        w.u16(0x4244);
        w.u32(date_);
        w.u32(date_);
        w.u16(0x0100);
        w.u16(rootFiles_);
        w.u16(3);
        w.u16(0);
        w.u16(static_cast<std::uint16_t>(g_.blocks));
        w.u32(static_cast<std::uint32_t>(g_.blockSize));
        w.u32(clump);
        w.u16(static_cast<std::uint16_t>(g_.firstSector));
        // Equals the next number nextID would give, as each file or folder took one.
        w.u32(firstFreeID + files_ + folders_);
        w.u16(static_cast<std::uint16_t>(free));
        w.u8(static_cast<std::uint8_t>(volumeName_.size()));
        w.append(volumeName_);
        w.zeros(27 - static_cast<std::int64_t>(volumeName_.size()));
        w.u32(0);
        w.u16(0);
        w.u32(1);
        w.u32(clump);
        w.u32(clump);
        w.u16(rootFolders_);
        w.u32(files_);
        w.u32(folders_);
        w.zeros(32 + 6);
        w.u32(static_cast<std::uint32_t>(g_.extentsBlocks * g_.blockSize));
        // The extents tree starts at block 0 because the constructor allocated it first.
        extentRecord(w, {{0, static_cast<std::uint16_t>(g_.extentsBlocks)}});
        w.u32(static_cast<std::uint32_t>(catalogBlocks_ * g_.blockSize));
        extentRecord(w, {{catalogStart_, catalogBlocks_}});
        return std::move(w).take();
    }

    Geometry g_;
    Bytes image_;
    // One entry per allocation block; it feeds the bitmap and the free count.
    std::vector<bool> used_;
    std::int64_t nextFree_ = 0;
    Bytes volumeName_;
    std::uint32_t date_;
    std::uint32_t nextID_ = firstFreeID;
    std::uint32_t files_ = 0;
    std::uint32_t folders_ = 0;
    std::uint16_t rootFiles_ = 0;
    std::uint16_t rootFolders_ = 0;
    // Gathered in walk order and put into key order just before the catalog is built.
    std::vector<Record> records_;
    std::vector<OverflowEntry> overflow_;
    std::uint16_t catalogStart_ = 0;
    std::uint16_t catalogBlocks_ = 0;
};

} // namespace

Bytes build(std::string_view name, const std::vector<SampleItem>& items, std::int64_t size,
            std::optional<Date> created) {
    return Build(name, size, created).run(items);
}

} // namespace HFSBuilder
} // namespace tamsel
