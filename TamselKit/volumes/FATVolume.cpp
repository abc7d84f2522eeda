/*
 * Opens FAT12 and FAT16 images: it works out the layout from the boot sector or from a known
 * floppy size, loads the first allocation table, turns the directories into a tree of nodes, and
 * later fetches file contents by following cluster chains. The constructor runs these steps in
 * that order, because the tree walk reads folders through the layout and table filled in before
 * it. Walking and folder reading call each other and share one state that carries the entry
 * budget, the label, the id counter and the folders already seen. Afterwards file reads need only
 * the finished layout and the start cluster and length kept in each node.
 */
#include "volumes/FATVolume.h"

#include "bytes/ByteReader.h"
#include "bytes/DiskError.h"
#include "bytes/OpeningBudget.h"
#include "volumes/NameOrder.h"

#include <algorithm>
#include <array>

namespace tamsel {

namespace {

constexpr std::int64_t bootSectorSize = 512;
// From this many clusters on, a volume needs FAT32.
constexpr std::int64_t fat32Clusters = 65525;
// Below this count the table has 12-bit entries: 4084 clusters make a FAT12 volume, 4085 a FAT16
// one.
constexpr std::int64_t fat16Clusters = 4085;

// One floppy layout, found by exact image size and confirmed by the media byte. The 163'840-byte
// row gives 320 sectors of 512 bytes; data starts at sector 1 + 2 * 1 + 4 = 7, which leaves 313
// clusters.
struct DOS1Format {
    std::int64_t imageSize;
    std::uint8_t media;
    int sectorsPerCluster;
    int rootEntries;
    int sectorsPerFAT;
};

// The first floppies carry no parameters in their boot sector; their size says everything.
constexpr std::array<DOS1Format, 4> dos1Formats = {{
    {163'840, 0xFE, 1, 64, 1},
    {184'320, 0xFC, 1, 64, 2},
    {327'680, 0xFF, 2, 112, 1},
    {368'640, 0xFD, 2, 112, 2},
}};

// Clearing the lowest set bit leaves 0 only for a power of two: 8 & 7 is 0, 6 & 5 is 4. Zero is
// refused, so a geometry that passes never divides by a zero cluster size.
bool isPowerOfTwo(int value) {
    return value > 0 && (value & (value - 1)) == 0;
}

// Reads the fields first and checks them before calling the derived getters, since
// rootDirectorySectors() divides by the sector size.
std::optional<FATVolume::Geometry> bootSectorGeometry(const ByteSource& source,
                                                      const ByteReader& boot) {
    FATVolume::Geometry g;
    g.bytesPerSector = boot.u16le(11);
    g.sectorsPerCluster = boot.u8(13);
    g.reservedSectors = boot.u16le(14);
    g.fatCount = boot.u8(16);
    g.rootEntries = boot.u16le(17);
    g.totalSectors = boot.u16le(19);
    // The 16-bit count is 0 when the total is held in the 32-bit field instead.
    if (g.totalSectors == 0) g.totalSectors = boot.u32le(32);
    g.media = boot.u8(21);
    g.sectorsPerFAT = boot.u16le(22);

    bool sectorSizeOK = g.bytesPerSector == 512 || g.bytesPerSector == 1024 ||
                        g.bytesPerSector == 2048 || g.bytesPerSector == 4096;
    // FAT32 boot sectors hold 0 in the root entry count and the 16-bit table size, so they drop
    // out here.
    if (!sectorSizeOK || !isPowerOfTwo(g.sectorsPerCluster) || g.reservedSectors == 0 ||
        (g.fatCount != 1 && g.fatCount != 2) || g.rootEntries == 0 || g.sectorsPerFAT == 0 ||
        (g.media != 0x00 && g.media < 0xF0))
        return std::nullopt;

    // 0x29 marks the extended boot record, the sign that the 11 label bytes at 43 are present.
    if (boot.u8(38) == 0x29) {
        std::string label = FATEntry::trimmedText(boot.view(43, 11));
        if (!label.empty() && label != "NO NAME") g.label = label;
    }

    // The image must reach the start of the data area but may be shorter than its stated total, so
    // an image cut off in its data can still be recognised.
    if (g.firstDataSector() >= g.totalSectors ||
        source.size() < g.firstDataSector() * g.bytesPerSector)
        return std::nullopt;
    if (g.clusterCount() >= fat32Clusters) return std::nullopt;
    return g;
}

// Shared by readChain and chainRuns so that both report a broken chain with the same error.
DiskError damagedChain() {
    return DiskError::corrupt("file's cluster chain");
}

// Entry n of a FAT16 table is the 16-bit value at 2n; FAT12 packs two 12-bit entries into
// three bytes, entry n in the 16 bits at n + n/2 (the low 12 for even n, the high 12 for odd).
std::optional<std::uint32_t> tableEntry(const Bytes& fat, FATVolume::Kind kind,
                                        std::uint32_t cluster) {
    bool fat16 = kind == FATVolume::Kind::fat16;
    std::size_t offset = fat16 ? std::size_t{cluster} * 2 : std::size_t{cluster} + cluster / 2;
    // Both bytes of the pair must lie inside the table, even where a 12-bit entry uses only part
    // of the second.
    if (offset + 1 >= fat.size()) return std::nullopt;
    std::uint32_t pair = fat[offset] | (fat[offset + 1] << 8);
    if (fat16) return pair;
    // Bytes 34 12 (hex) make the pair 0x1234: an even cluster gets 0x234, an odd one 0x123.
    return cluster % 2 == 0 ? pair & 0xFFF : pair >> 4;
}

} // namespace

// MARK: Geometry

std::int64_t FATVolume::Geometry::rootDirectorySectors() const {
    // Rounds up to whole sectors: 112 entries take 3584 bytes, which is 7 sectors of 512 but 4 of
    // 1024.
    return (std::int64_t{rootEntries} * 32 + bytesPerSector - 1) / bytesPerSector;
}

std::int64_t FATVolume::Geometry::firstRootSector() const {
    return reservedSectors + std::int64_t{fatCount} * sectorsPerFAT;
}

std::int64_t FATVolume::Geometry::firstDataSector() const {
    return firstRootSector() + rootDirectorySectors();
}

std::int64_t FATVolume::Geometry::clusterCount() const {
    if (sectorsPerCluster <= 0) return 0;
    // Sectors left over at the end that do not fill a cluster are not counted. On the 368'640-byte
    // floppy, (720 - 12) / 2 gives 354.
    std::int64_t count = (totalSectors - firstDataSector()) / sectorsPerCluster;
    return std::max<std::int64_t>(count, 0);
}

std::optional<FATVolume::Geometry> FATVolume::Geometry::probe(const ByteSource& source) noexcept {
    try {
        Bytes first = source.readUpTo(0, bootSectorSize);
        if (static_cast<std::int64_t>(first.size()) < bootSectorSize) return std::nullopt;
        // A boot sector that starts with a jump needs no signature.
        bool jump = first[0] == 0xE9 || first[0] == 0xEB;
        bool signature = first[510] == 0x55 && first[511] == 0xAA;
        // Either sign only earns the sector a closer look. When its fields do not hold up, the DOS
        // 1.x test still gets its turn, and it reads the source afresh because the buffer has been
        // moved away.
        if (jump || signature) {
            if (auto g = bootSectorGeometry(source, ByteReader(std::move(first)))) return g;
        }
        return dos1(source);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<FATVolume::Geometry> FATVolume::Geometry::dos1(const ByteSource& source) noexcept {
    try {
        std::int64_t size = source.size();
        auto format = std::find_if(dos1Formats.begin(), dos1Formats.end(),
                                   [&](const DOS1Format& f) { return f.imageSize == size; });
        if (format == dos1Formats.end()) return std::nullopt;
        // The first table starts right after the single boot sector, and its first two 12-bit
        // entries read as the media byte followed by FF FF. Size alone would also match unrelated
        // data of the same length.
        Bytes table = source.readUpTo(bootSectorSize, 3);
        if (table.size() != 3 || table[0] != format->media || table[1] != 0xFF || table[2] != 0xFF)
            return std::nullopt;
        Geometry g;
        g.bytesPerSector = 512;
        g.sectorsPerCluster = format->sectorsPerCluster;
        g.reservedSectors = 1;
        g.fatCount = 2;
        g.rootEntries = format->rootEntries;
        g.totalSectors = size / 512;
        g.sectorsPerFAT = format->sectorsPerFAT;
        g.media = format->media;
        return g;
    } catch (...) {
        return std::nullopt;
    }
}

// MARK: Layout

std::optional<std::uint32_t> FATVolume::Layout::entry(std::uint32_t cluster) const {
    return tableEntry(fat, kind, cluster);
}

// Follows the table from cluster to cluster, appending each one's bytes. A folder has no stored
// length, so its chain ends where the table says; a file stops at its length and fails if the
// chain ends sooner.
Bytes FATVolume::Layout::readChain(std::uint32_t first, std::int64_t length, bool whole) const {
    const std::uint32_t endMark = kind == Kind::fat12 ? 0xFF8 : 0xFFF8;
    // Clusters are numbered from 2, so 0 or 1 means that nothing is allocated. That gives an empty
    // folder, but an error for a file that claims bytes.
    if (first < 2 || first >= endMark) {
        if (!whole && length > 0) throw DiskError::truncated("file");
        return {};
    }
    Bytes out;
    // The length comes from the directory entry and may be far larger than the image, so the
    // reservation is capped at the source's size.
    if (!whole) out.reserve(static_cast<std::size_t>(std::min(length, source->size())));
    // A chain that comes back to a cluster it passed would go round for ever; stopping at
    // once also keeps a tiny image from claiming gigabytes through a short loop.
    std::vector<bool> passed(static_cast<std::size_t>(clusterCount) + 2);
    std::int64_t links = 0;
    std::uint32_t cluster = first;
    for (;;) {
        // The range test must come first, as it keeps passed[cluster] in bounds. It also catches
        // the bad-cluster marks 0xFF7 and 0xFFF7, which lie above the highest cluster number
        // either kind can have.
        if (cluster >= clusterCount + 2 || links > clusterCount || passed[cluster])
            throw damagedChain();
        passed[cluster] = true;
        std::int64_t collected = static_cast<std::int64_t>(out.size());
        // The last cluster of a file is read only in part: 1300 bytes in 512-byte clusters are
        // taken as 512, 512 and 276.
        std::int64_t take = whole ? clusterSize : std::min(clusterSize, length - collected);
        if (take <= 0) break;
        if (whole && collected + take > maxFolderBytes) throw DiskError::corrupt("folder");
        // Charged before the read, so a spent budget stops the folder before more bytes are
        // loaded; folderContents catches the exception.
        if (whole) OpeningBudget::chargeFolder(take);
        Bytes piece = source->read((cluster - 2) * clusterSize + dataStart, take);
        out.insert(out.end(), piece.begin(), piece.end());
        if (!whole && static_cast<std::int64_t>(out.size()) >= length) break;
        auto next = entry(cluster);
        // A free entry, a reserved 1 or an entry past the table's end finishes the chain like an
        // end mark. For files the length check after the loop decides whether that was too early.
        if (!next || *next < 2) break;
        ++links;
        if (*next >= endMark) break;
        cluster = *next;
    }
    if (!whole && static_cast<std::int64_t>(out.size()) < length)
        throw DiskError::truncated("file");
    return out;
}

// Walks the chain as readChain does for a file, but records offsets instead of reading. Keep the
// checks of the two in step, since callers expect the same failures from both.
std::vector<RunSource::Run> FATVolume::Layout::chainRuns(std::uint32_t first,
                                                        std::int64_t length) const {
    std::vector<RunSource::Run> runs;
    if (length <= 0) return runs;
    const std::uint32_t endMark = kind == Kind::fat12 ? 0xFF8 : 0xFFF8;
    if (first < 2 || first >= endMark) throw DiskError::truncated("file");
    std::vector<bool> passed(static_cast<std::size_t>(clusterCount) + 2);
    std::int64_t links = 0;
    std::int64_t collected = 0;
    std::uint32_t cluster = first;
    for (;;) {
        if (cluster >= clusterCount + 2 || links > clusterCount || passed[cluster])
            throw damagedChain();
        passed[cluster] = true;
        std::int64_t take = std::min(clusterSize, length - collected);
        std::int64_t offset = (std::int64_t{cluster} - 2) * clusterSize + dataStart;
        // With 512-byte clusters, the chain 5, 6, 7, 9 gives a run of 1536 bytes at dataStart +
        // 1536 and one of 512 bytes at dataStart + 3584.
        if (!runs.empty() && runs.back().offset + runs.back().length == offset)
            runs.back().length += take;
        else
            runs.push_back({offset, take});
        collected += take;
        if (collected >= length) break;
        auto next = entry(cluster);
        if (!next || *next < 2) break;
        ++links;
        if (*next >= endMark) break;
        cluster = *next;
    }
    if (collected < length) throw DiskError::truncated("file");
    return runs;
}

// MARK: Recognisers

bool FATVolume::detect(const ByteSource& source) noexcept {
    return Geometry::probe(source).has_value();
}

bool FATVolume::isFAT32(const ByteSource& source) noexcept {
    try {
        Bytes first = source.readUpTo(0, bootSectorSize);
        if (static_cast<std::int64_t>(first.size()) < bootSectorSize) return false;
        static constexpr std::array<std::uint8_t, 5> mark = {'F', 'A', 'T', '3', '2'};
        // FAT32 keeps its table size elsewhere and leaves the 16-bit field at 22 zero; its type
        // text stands at 82. Both must agree.
        return first[22] == 0 && first[23] == 0 &&
               std::equal(mark.begin(), mark.end(), first.begin() + 82);
    } catch (...) {
        return false;
    }
}

std::optional<std::int64_t> FATVolume::freeClusters(const Bytes& fat, Kind kind,
                                                    std::int64_t clusterCount) {
    if (clusterCount <= 0) return std::nullopt;
    std::int64_t count = 0;
    for (std::int64_t c = 2; c < clusterCount + 2; ++c) {
        auto value = tableEntry(fat, kind, static_cast<std::uint32_t>(c));
        // Entries past the table's end have no value and are not counted as free.
        if (value && *value == 0) ++count;
    }
    return count;
}

// MARK: Opening

FATVolume::FATVolume(ByteSourcePtr source, std::string fallbackName) {
    auto geometry = Geometry::probe(*source);
    if (!geometry) throw DiskError::corrupt("DOS disk's boot sector");
    const Geometry& g = *geometry;

    layout_.source = source;
    // The cluster count alone decides the entry width, whatever type text the boot sector carries.
    layout_.kind = g.clusterCount() < fat16Clusters ? Kind::fat12 : Kind::fat16;
    layout_.clusterSize = std::int64_t{g.sectorsPerCluster} * g.bytesPerSector;
    layout_.dataStart = g.firstDataSector() * g.bytesPerSector;
    layout_.clusterCount = g.clusterCount();
    layout_.fat = source->read(std::int64_t{g.reservedSectors} * g.bytesPerSector,
                               std::int64_t{g.sectorsPerFAT} * g.bytesPerSector);

    capacity_ = g.totalSectors * g.bytesPerSector;
    if (auto count = freeClusters(layout_.fat, layout_.kind, layout_.clusterCount))
        free_ = *count * layout_.clusterSize;

    // The root directory lies in a fixed area before the data clusters, so it is read directly and
    // not through a chain.
    Bytes rootDirectory =
        source->read(g.firstRootSector() * g.bytesPerSector, std::int64_t{g.rootEntries} * 32);
    WalkState state;
    auto entries = FATEntry::parse(rootDirectory, static_cast<std::size_t>(state.budget));
    rootDirectory = {};
    // Fills in the state as it goes, so the label, latest date and partlyListed flag may be read
    // only after this returns.
    std::vector<DiskNode> children = walk(entries, true, 0, state);

    // The root directory's label entry wins over the one in the boot sector; an empty one falls
    // through to the next choice.
    if (state.label && !state.label->empty())
        name_ = *state.label;
    else if (g.label)
        name_ = *g.label;
    else
        name_ = std::move(fallbackName);
    modified_ = state.modified;
    partlyListed_ = state.partlyListed;

    root_.id = "root";
    root_.name = name_;
    root_.isFolder = true;
    root_.children = std::move(children);
    root_.modified = modified_;
}

std::vector<DiskNode> FATVolume::walk(const std::vector<FATEntry>& entries, bool isRoot, int depth,
                                      WalkState& state) const {
    std::vector<DiskNode> nodes;
    for (const FATEntry& entry : entries) {
        // The budget is shared: once spent, every folder met afterwards stops at once.
        if (--state.budget <= 0) break;
        // Only the first label in the root names the volume; label entries in other folders are
        // skipped.
        if (entry.isVolumeLabel()) {
            if (isRoot && !state.label) state.label = entry.shortName;
            continue;
        }
        if (entry.shortName == "." || entry.shortName == "..") continue;

        DiskNode node;
        // Numbered before the folder's contents are walked and before sorting, so a folder's id
        // comes ahead of those below it and ids do not depend on the sort order.
        node.id = "f" + std::to_string(++state.counter);
        node.name = entry.name();
        node.finder = entry.finderInfo();
        node.created = entry.created;
        node.modified = entry.modified;
        // Keeps the latest date among listed files and folders, which becomes the volume's own.
        if (entry.modified && (!state.modified || *entry.modified > *state.modified))
            state.modified = entry.modified;
        if (entry.isDirectory()) {
            node.isFolder = true;
            node.children = folderContents(entry, depth + 1, state);
        } else {
            node.dataSize = entry.size;
            node.location = FATLocation{entry.cluster, entry.size};
        }
        nodes.push_back(std::move(node));
    }
    NameOrder::sortFoldersFirst(nodes);
    return nodes;
}

std::vector<DiskNode> FATVolume::folderContents(const FATEntry& folder, int depth,
                                                WalkState& state) const {
    // Deep folders show empty rather than exhausting the stack on a crafted image.
    if (depth >= maxDepth) return {};
    // A folder that points back at one already walked would repeat it, or go round for ever.
    if (folder.cluster < 2 || !state.visited.insert(folder.cluster).second) return {};
    std::vector<FATEntry> entries;
    // Only a spent budget is absorbed here. A broken chain or a failed read passes on and makes
    // the whole opening fail.
    try {
        Bytes bytes = layout_.readChain(folder.cluster, 0, true);
        // The budget can fall below 0, and a negative value cast to size_t would become a huge
        // limit.
        entries = FATEntry::parse(bytes, static_cast<std::size_t>(std::max(state.budget, 0)));
    } catch (const OpeningBudget::Spent&) {
        // Past the opening's budget the folder shows empty and the volume says so.
        state.partlyListed = true;
        return {};
    }
    return walk(entries, false, depth, state);
}

// MARK: Volume

VolumeFormat FATVolume::format() const {
    return layout_.kind == Kind::fat16 ? VolumeFormat::fat16 : VolumeFormat::fat12;
}

Bytes FATVolume::read(const DiskNode& node, Fork fork) const {
    if (fork != Fork::data) return {};
    const auto* location = std::get_if<FATLocation>(&node.location);
    if (!location || location->length <= 0) return {};
    return layout_.readChain(location->cluster, location->length, false);
}

ByteSourcePtr FATVolume::forkSource(const DiskNode& node, Fork fork) const {
    const auto* location = std::get_if<FATLocation>(&node.location);
    if (fork != Fork::data || !location || location->length <= 0)
        return std::make_shared<DataSource>(Bytes{});
    // The chain is followed now, so a damaged one throws here and not at the first read of the
    // returned source.
    return std::make_shared<RunSource>(layout_.source,
                                       layout_.chainRuns(location->cluster, location->length));
}

} // namespace tamsel
