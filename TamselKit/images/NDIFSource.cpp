/*
 * Turns a Disk Copy 6 block map into a list of chunks in disk order and serves reads of the disk
 * from them. The constructor parses the map and checks each entry against the data file, so that
 * later reads can rely on the offsets and lengths it stored. Reads go through fillChunks, whose
 * callback copies raw pieces straight from the file and takes ADC pieces from decodeChunk, which
 * keeps expanded chunks in a cache. The block map itself can be found beforehand in a resource
 * fork with blockMap.
 */
#include "images/NDIFSource.h"

#include "bytes/ByteReader.h"
#include "bytes/DiskError.h"
#include "bytes/OpeningBudget.h"
#include "bytes/MacRoman.h"
#include "images/ADC.h"

#include <algorithm>
#include <cstring>

namespace tamsel {

namespace {

constexpr std::int64_t sectorBytes = 512;
constexpr std::int64_t mapHeaderBytes = 128;
constexpr std::int64_t entryBytes = 12;
constexpr std::uint8_t endType = 0xFF;
constexpr std::uint8_t kenCodeType = 0x80;
constexpr std::int64_t maxADCSectors = NDIFSource::maxChunkBytes / sectorBytes;

// One row of the chunk table. It holds no sector count: a chunk runs until the sector where the
// next entry starts.
struct Entry {
    std::int64_t sector;
    std::uint8_t type;
    std::int64_t offset;
    std::int64_t length;
};

// The bytes a chunk occupies in the data file, with the end exclusive.
struct Range {
    std::int64_t start;
    std::int64_t end;
};

std::string hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

DiskError mapError(const std::string& why) {
    return DiskError::corrupt("Disk Copy 6 block map (" + why + ")");
}

// Everything the block map says, before its entries are turned into chunks.
struct BlockMap {
    int version = 0;
    std::string name;
    std::int64_t sectorCount = 0;
    std::int64_t dataOffset = 0;
    bool segment = false;
    std::vector<Entry> entries; // up to and including the end entry

    explicit BlockMap(ByteSpan bytes) {
        ByteReader r(bytes);
        if (r.count() < mapHeaderBytes) throw DiskError::truncated("Disk Copy 6 block map");
        version = r.u16(0);
        // Checked before the other fields are read, so an early map is reported as unsupported and
        // not as damaged.
        if (version < 10 || version > 12)
            throw DiskError::unsupported(
                "This Disk Copy image uses an early block map (version " + std::to_string(version) +
                ") that Morvane doesn\u2019t read yet. On a Mac with Disk Copy 6 or Mac OS X "
                "10.14 or earlier, convert it to a read-only image, then open that.");
        name = r.pascal(4, 63);
        sectorCount = r.u32(68);
        dataOffset = r.u32(76);
        segment = r.u32(84) != 0;
        std::int64_t count = r.u32(124);
        // Whole rows only: 158 bytes leave 30 after the header, which hold 2 entries, so a count
        // of 3 throws.
        if (count == 0 || (r.count() - mapHeaderBytes) / entryBytes < count)
            throw DiskError::truncated("Disk Copy 6 block map\u2019s chunk table");
        if (sectorCount == 0 || sectorCount > NDIFSource::maxSectors)
            throw mapError("it claims " + std::to_string(sectorCount) + " sectors");
        readEntries(r, count);
    }

    void readEntries(const ByteReader& r, std::int64_t count) {
        for (std::int64_t i = 0; i < count; ++i) {
            std::int64_t at = mapHeaderBytes + entryBytes * i;
            // The sector is the upper 24 bits and the type the low byte: 0x00001080 is sector 16,
            // type 0x80.
            std::uint32_t head = r.u32(at);
            entries.push_back(
                {head >> 8, static_cast<std::uint8_t>(head), r.u32(at + 4), r.u32(at + 8)});
            // The end entry is kept because its sector closes the last chunk; rows after it are
            // ignored.
            if (entries.back().type == endType) break;
        }
    }
};

} // namespace

NDIFSource::NDIFSource(ByteSourcePtr data, ByteSpan blockMapBytes) : file_(std::move(data)) {
    BlockMap map(blockMapBytes);
    std::int64_t fileSize = file_->size();
    std::vector<Range> ranges;
    const auto& entries = map.entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        if (e.type == endType) continue;
        if (i == 0 && e.sector != 0) throw mapError("its first chunk doesn\u2019t start the disk");
        if (e.sector >= map.sectorCount) throw mapError("a chunk starts past the end of the disk");
        // Entries at sectors 0 and 40 with the end entry at 100 give chunks of 40 and 60 sectors.
        // Without a following entry the chunk runs to the end of the disk.
        std::int64_t end = i + 1 < entries.size() ? entries[i + 1].sector : map.sectorCount;
        std::int64_t sectors = std::min(end, map.sectorCount) - e.sector;
        // A next entry at the same or a lower sector ends up here, so the chunks are in strictly
        // ascending order.
        if (sectors <= 0) throw mapError("its chunks overlap or are out of order");

        Chunk chunk{e.type, e.sector, sectors, e.offset + map.dataOffset, 0};
        switch (e.type) {
        case Chunk::zero:
            // A zero chunk has no data in the file, so it skips the bounds check and the overlap
            // check below.
            chunks_.push_back(chunk);
            continue;
        case Chunk::raw:
            // The length follows from the sector count; the entry's own length is not used.
            chunk.length = sectors * sectorBytes;
            break;
        case Chunk::adc:
            // Limits both the expanded and the compressed size before decodeChunk ever works on
            // the chunk.
            if (sectors > maxADCSectors || e.length > maxChunkBytes)
                throw mapError("a compressed chunk is far too big");
            if (e.length == 0) throw mapError("a compressed chunk is empty");
            chunk.length = e.length;
            break;
        case kenCodeType:
            throw DiskError::unsupported(
                "This Disk Copy 6 image is compressed with KenCode, an early Disk Copy "
                "compression Morvane doesn\u2019t read yet. On a Mac with Disk Copy 6, save it "
                "again as a read-only or compressed (ADC) image, then open that.");
        default:
            throw DiskError::unsupported("This Disk Copy 6 image uses a chunk type Morvane "
                                         "doesn\u2019t read (type " +
                                         hex(e.type) + ").");
        }
        if (chunk.offset + chunk.length > fileSize) {
            // In a segmented image the missing data is expected in another part, so the user is
            // told to join the parts.
            if (map.segment)
                throw DiskError::unsupported(
                    "This is one part of a segmented Disk Copy image (.imgpart). Put all the "
                    "parts in one folder and open them with Disk Copy on an older Mac to join "
                    "them.");
            throw DiskError::truncated("Disk Copy 6 image\u2019s data");
        }
        ranges.push_back({chunk.offset, chunk.offset + chunk.length});
        chunks_.push_back(chunk);
    }

    // Data may lie in the file in another order than on the disk, so the ranges are sorted apart
    // from chunks_, which keeps disk order.
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const Range& a, const Range& b) { return a.start < b.start; });
    // Once sorted by start, comparing neighbours is enough. Ranges that only touch are fine: 0 to
    // 512 may be followed by one starting at 512, but not at 511.
    for (std::size_t i = 1; i < ranges.size(); ++i)
        if (ranges[i].start < ranges[i - 1].end) throw mapError("two chunks share the same data");

    reach_ = chunkReach(chunks_);
    size_ = map.sectorCount * sectorBytes;
    name_ = std::move(map.name);
    version_ = map.version;
}

Bytes NDIFSource::read(std::int64_t offset, std::int64_t count) const {
    return readThroughBuffer(offset, count, "disk image");
}

void NDIFSource::read(std::int64_t offset, std::span<std::uint8_t> into) const {
    checkRange(offset, static_cast<std::int64_t>(into.size()), "disk image");
    fillChunks(chunks_, reach_, sectorBytes, offset, into,
               [&](const Chunk& c, std::size_t index, std::int64_t from, std::int64_t,
                   std::span<std::uint8_t> out) {
                   if (c.type == Chunk::adc) {
                       auto chunk = decodeChunk(index);
                       std::memcpy(out.data(), chunk->data() + from, out.size());
                       return true;
                   }
                   if (c.type == Chunk::raw) {
                       file_->read(c.offset + from, out);
                       return true;
                   }
                   // Zero chunks end here with nothing written to the piece.
                   return false;
               });
}

ChunkCache::Chunk NDIFSource::decodeChunk(std::size_t index) const {
    if (auto hit = cache_.find(static_cast<std::int64_t>(index))) return hit;
    const Chunk& c = chunks_.at(index);
    std::int64_t expected = c.sectors * sectorBytes;
    // Charged only on a cache miss, and before the expansion.
    OpeningBudget::chargeDecoded(expected);
    Bytes expanded = ADC::expand(file_->read(c.offset, c.length), expected);
    // A short result throws before it is cached, so read can count on a full chunk when it copies
    // from an offset within it.
    if (static_cast<std::int64_t>(expanded.size()) < expected)
        throw DiskError::corrupt("compressed Disk Copy 6 chunk");
    auto chunk = cache_.share(std::move(expanded));
    cache_.insert(static_cast<std::int64_t>(index), chunk);
    return chunk;
}

namespace {

// The resource-map walk of blockMap(): only as much of the map as leads to 'bcem'.
std::optional<Bytes> findBlockMap(const ByteReader& r) {
    std::int64_t dataStart = r.u32(0);
    std::int64_t map = r.u32(4);
    // The type list's offset is relative to the map, not to the fork.
    std::int64_t typeList = map + r.u16(map + 24);
    std::uint16_t typeWord = r.u16(typeList);
    if (typeWord == 0xFFFF) return std::nullopt;
    // The count is stored less one, hence the inclusive bound: a word of 2 means 3 types, and
    // 0xFFFF above means none.
    for (std::int64_t i = 0; i <= typeWord; ++i) {
        std::int64_t entry = typeList + 2 + 8 * i;
        if (r.u32(entry) != 0x6263656D) continue; // 'bcem'
        std::int64_t count = std::int64_t{r.u16(entry + 4)} + 1;
        // This offset is relative to the type list.
        std::int64_t list = typeList + r.u16(entry + 6);
        std::optional<Bytes> first;
        for (std::int64_t j = 0; j < count; ++j) {
            try {
                std::int64_t ref = list + 12 * j;
                std::int16_t id = r.i16(ref);
                // The low 24 bits are the data offset; the top byte holds the resource's
                // attributes.
                std::int64_t data = dataStart + (r.u32(ref + 4) & 0xFFFFFF);
                Bytes bytes = r.slice(data + 4, r.u32(data));
                // ID 128 wins at once; otherwise the first readable resource is returned after the
                // loop.
                if (id == 128) return bytes;
                if (!first) first = std::move(bytes);
            } catch (const DiskError&) {
                // A damaged reference ends the walk but keeps a resource already found.
                break;
            }
        }
        return first;
    }
    return std::nullopt;
}

} // namespace

std::optional<Bytes> NDIFSource::blockMap(ByteSpan resourceFork) {
    auto size = static_cast<std::int64_t>(resourceFork.size());
    if (size < 16 || size > maxForkBytes) return std::nullopt;
    try {
        return findBlockMap(ByteReader(resourceFork));
    } catch (const DiskError&) {
        // A damaged fork gives the same answer as one without a block map.
        return std::nullopt;
    }
}

bool NDIFSource::isNDIFType(const FinderInfo& finder) {
    auto code = finder.type.bytes();
    return typeCodes.contains(MacRoman::string(code));
}

} // namespace tamsel
