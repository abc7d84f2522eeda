/*
 * Reads a flat Macintosh volume whose files all sit directly under one root folder. Construction
 * checks the header, unpacks the block map and then builds the sorted file list, so a finished
 * volume needs no further parsing. Each file node carries the first block and length of both its
 * forks. Reading a fork starts at that block and follows the map from block to block, either
 * gathering the bytes at once or describing them as runs over the shared source.
 */
#include "volumes/MFSVolume.h"

#include "bytes/DiskError.h"
#include "bytes/MacRoman.h"
#include "bytes/RunSource.h"
#include "volumes/NameOrder.h"

#include <algorithm>
#include <unordered_map>

namespace tamsel {

namespace {

constexpr std::uint16_t signature = 0xD2D7;
constexpr std::int64_t headerOffset = 1024;
constexpr std::int64_t headerSize = 64;
constexpr std::int64_t mapOffset = headerOffset + headerSize;
constexpr std::int64_t sectorSize = 512;
// Bytes of a directory entry before its name; the last of them, at 50, holds the name's length.
constexpr std::int64_t entryHead = 51;
// A directory lists at most this many entries beyond the file count it claims.
constexpr std::size_t spareEntries = 64;

DiskError headerError() {
    return DiskError::corrupt("MFS volume header");
}

DiskError chainError() {
    return DiskError::corrupt("file's block chain");
}

// The caller must have checked that the 51 fixed bytes and the name lie inside the sector, since
// nothing is checked here.
DiskNode fileNode(const ByteReader& dir, std::int64_t at) {
    DiskNode node;
    node.id = "m" + std::to_string(dir.u32(at + 18));
    node.name = MacRoman::string(dir.view(at + entryHead, dir.u8(at + 50)));
    node.finder = FinderInfo::fromBytes(dir.view(at + 2, 16));
    MFSLocation location;
    location.dataStart = dir.u16(at + 22);
    location.dataLength = dir.u32(at + 24);
    location.resourceStart = dir.u16(at + 32);
    location.resourceLength = dir.u32(at + 34);
    node.dataSize = location.dataLength;
    node.resourceSize = location.resourceLength;
    node.created = MacDate::date(dir.u32(at + 42));
    node.modified = MacDate::date(dir.u32(at + 46));
    node.location = location;
    return node;
}

// A damaged directory may repeat a file number. The first entry keeps its id; later ones
// get ".2", ".3", … in directory order, which no plain "m" + number id can equal.
void makeIdsUnique(std::vector<DiskNode>& nodes) {
    std::unordered_map<std::string, int> seen;
    for (DiskNode& node : nodes) {
        // The lookup uses the id before any suffix is added, so three entries numbered 7 become
        // "m7", "m7.2" and "m7.3".
        auto [it, fresh] = seen.try_emplace(node.id, 1);
        if (!fresh) node.id += "." + std::to_string(++it->second);
    }
}

} // namespace

bool MFSVolume::detect(const ByteSource& source) {
    try {
        return source.reader(headerOffset, 2).u16(0) == signature;
    } catch (const std::exception&) {
        return false;
    }
}

std::shared_ptr<const MFSVolume> MFSVolume::open(ByteSourcePtr source) {
    return std::shared_ptr<const MFSVolume>(new MFSVolume(std::move(source)));
}

MFSVolume::MFSVolume(ByteSourcePtr source) : source_(std::move(source)) {
    ByteReader header = source_->reader(headerOffset, headerSize);
    if (header.u16(0) != signature) throw headerError();
    created_ = MacDate::date(header.u32(2));
    modified_ = MacDate::date(header.u32(6));
    std::uint16_t count = header.u16(18);
    std::uint32_t blockSize = header.u32(20);
    if (count == 0 || count > 4095 || blockSize < 512 || blockSize % 512 != 0) throw headerError();
    blockSize_ = blockSize;
    firstBlockOffset_ = std::int64_t(header.u16(28)) * sectorSize;
    capacity_ = std::int64_t(count) * blockSize_;
    free_ = std::int64_t(header.u16(34)) * blockSize_;
    name_ = header.pascal(36, 27);
    // The name and dates must be set before the directory is read, because the root node copies
    // them.
    readMap(count);
    readDirectory(header);
}

void MFSVolume::readMap(std::uint16_t count) {
    // Entries are 12 bits, two to every three bytes, rounded up: 3 entries take 5 bytes.
    ByteReader packed = source_->reader(mapOffset, (3 * std::int64_t(count) + 1) / 2);
    map_.resize(count);
    for (std::int64_t i = 0; i < count; ++i) {
        // Bytes AB CD EF hold entry 0 as ABC and entry 1 as DEF. An even entry starts on a whole
        // byte, an odd one in the low half of the byte it shares.
        std::int64_t p = i + i / 2;
        map_[i] = i % 2 == 0 ? std::uint16_t(packed.u8(p) << 4 | packed.u8(p + 1) >> 4)
                             : std::uint16_t((packed.u8(p) & 0x0F) << 8 | packed.u8(p + 1));
    }
}

void MFSVolume::readDirectory(const ByteReader& header) {
    std::size_t limit = header.u16(12) + spareEntries;
    std::int64_t sectors = header.u16(16);
    std::vector<DiskNode> files;
    if (sectors > 0) {
        ByteReader dir(source_->read(header.u16(14) * sectorSize, sectors * sectorSize));
        for (std::int64_t s = 0; s < sectors && files.size() < limit; ++s) {
            // Entries never cross a sector: the first one not in use, or one whose name
            // would run past the sector, ends the sector's list.
            std::int64_t at = 0;
            while (at + entryHead <= sectorSize && files.size() < limit) {
                std::int64_t entry = s * sectorSize + at;
                if (!(dir.u8(entry) & 0x80)) break;
                std::int64_t length = entryHead + dir.u8(entry + 50);
                if (at + length > sectorSize) break;
                files.push_back(fileNode(dir, entry));
                // Entries start at even offsets: a 4-letter name makes 55 bytes, so the next entry
                // is 56 further on.
                at += length + length % 2;
            }
        }
    }
    // Ids are settled before sorting, so the suffixes follow directory order and not name order.
    makeIdsUnique(files);
    NameOrder::sortByName(files);

    root_.id = "root";
    root_.name = name_;
    root_.isFolder = true;
    root_.children = std::move(files);
    root_.created = created_;
    root_.modified = modified_;
}

Bytes MFSVolume::read(const DiskNode& node, Fork fork) const {
    const auto* location = std::get_if<MFSLocation>(&node.location);
    if (!location) return {};
    bool data = fork == Fork::data;
    std::int64_t length = data ? location->dataLength : location->resourceLength;
    std::uint32_t block = data ? location->dataStart : location->resourceStart;
    if (length <= 0) return {};

    // A chain that comes back to a block would repeat bytes already read: a damaged map,
    // never a file. Refusing it bounds the walk by the map's length and the bytes gathered
    // by the source's size.
    std::vector<bool> visited(map_.size(), false);
    Bytes out;
    // The length comes from the directory and may be damaged, so the reservation is also capped by
    // the volume's and the source's sizes.
    out.reserve(static_cast<std::size_t>(std::min({length, capacity_, source_->size()})));
    while (std::int64_t(out.size()) < length) {
        // Block numbers start at 2, so block 2 is map entry 0. Testing for less than 2 first keeps
        // the unsigned subtraction from wrapping.
        if (block < 2 || block - 2 >= map_.size() || visited[block - 2]) throw chainError();
        visited[block - 2] = true;
        // The last block gives only what is left: 2500 bytes in blocks of 1024 are read as 1024,
        // 1024 and 452.
        std::int64_t want = std::min(length - std::int64_t(out.size()), blockSize_);
        Bytes piece = source_->read(firstBlockOffset_ + (block - 2) * blockSize_, want);
        out.insert(out.end(), piece.begin(), piece.end());
        block = map_[block - 2];
        // A map value of 1 ends the chain. If the length is not reached by then, the fork is
        // reported as truncated instead of being returned short.
        if (block == 1) break;
    }
    if (std::int64_t(out.size()) != length) throw DiskError::truncated("file");
    return out;
}

// The walk of read(), made on the map alone: blocks that follow each other on the disk
// become one run.
ByteSourcePtr MFSVolume::forkSource(const DiskNode& node, Fork fork) const {
    const auto* location = std::get_if<MFSLocation>(&node.location);
    if (!location) return std::make_shared<DataSource>(Bytes{});
    bool data = fork == Fork::data;
    std::int64_t length = data ? location->dataLength : location->resourceLength;
    std::uint32_t block = data ? location->dataStart : location->resourceStart;
    if (length <= 0) return std::make_shared<DataSource>(Bytes{});

    std::vector<bool> visited(map_.size(), false);
    std::vector<RunSource::Run> runs;
    std::int64_t have = 0;
    while (have < length) {
        if (block < 2 || block - 2 >= map_.size() || visited[block - 2]) throw chainError();
        visited[block - 2] = true;
        std::int64_t want = std::min(length - have, blockSize_);
        std::int64_t offset = firstBlockOffset_ + (std::int64_t{block} - 2) * blockSize_;
        // With blocks of 1024 starting at 8192, a 2500-byte fork in blocks 2, 3 and 7 becomes two
        // runs: 2048 bytes at 8192 and 452 at 13312. Only the final piece can be shorter than a
        // block, so merging never joins across a gap.
        if (!runs.empty() && runs.back().offset + runs.back().length == offset)
            runs.back().length += want;
        else
            runs.push_back({offset, want});
        have += want;
        block = map_[block - 2];
        if (block == 1) break;
    }
    if (have != length) throw DiskError::truncated("file");
    return std::make_shared<RunSource>(source_, std::move(runs));
}

} // namespace tamsel
