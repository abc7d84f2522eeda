/*
 * Finds the partitions of a disk through its Apple partition map, and builds a small partitioned
 * disk around one volume. Reading goes in steps: block 0 must carry the driver descriptor, the
 * place of the first entry settles the block size, that entry tells how many there are, and block
 * numbers then become byte positions. readAt turns a failed read into an empty result, so damage
 * ends the search without an exception. Writing uses 512-byte blocks throughout.
 */
#include "images/PartitionMap.h"

#include "bytes/ByteWriter.h"
#include "bytes/MacRoman.h"

#include <algorithm>

namespace tamsel {

namespace {

constexpr std::uint16_t descriptorSignature = 0x4552; // "ER"
constexpr std::uint16_t entrySignature = 0x504D;      // "PM"
constexpr std::int64_t entrySize = 512;
constexpr std::uint32_t maxEntries = 255;

std::optional<ByteReader> readAt(const ByteSource& disk, std::int64_t offset, std::int64_t count) {
    try {
        return disk.reader(offset, count);
    } catch (...) {
        return std::nullopt;
    }
}

bool entryAt(const ByteSource& disk, std::int64_t offset) {
    auto r = readAt(disk, offset, 2);
    return r && r->u16(0) == entrySignature;
}

// A disk whose descriptor says 2,048 still gets 512 when an entry stands at byte 512; the
// descriptor's own size counts only if an entry is found at byte 2,048.
std::optional<std::int64_t> blockSize(const ByteSource& disk, const ByteReader& descriptor) {
    if (entryAt(disk, 512)) return 512;
    std::int64_t size = descriptor.u16(2);
    if (size > 512 && entryAt(disk, size)) return size;
    return std::nullopt;
}

// A name field: cut at its first zero byte, Mac OS Roman.
std::string field(const ByteReader& entry, std::int64_t offset) {
    ByteSpan bytes = entry.view(offset, 32);
    auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    return MacRoman::string(ByteSpan(bytes.begin(), end));
}

// The resize both pads a short name with zeros and cuts a long one at 32 bytes. A name of exactly
// 32 has no zero byte, which field() accepts.
void writeField(ByteWriter& w, std::string_view text) {
    Bytes bytes = MacRoman::bytes(text);
    bytes.resize(32, 0);
    w.append(bytes);
}

void writeEntry(ByteWriter& w, std::uint32_t first, std::uint32_t count, std::string_view name,
                std::string_view type) {
    std::int64_t begin = w.count();
    w.u16(entrySignature);
    w.u16(0);
    // The number of entries in the map, which read() takes from the first one; it must match the
    // writeEntry calls in wrapHFS.
    w.u32(2);
    w.u32(first);
    w.u32(count);
    writeField(w, name);
    writeField(w, type);
    w.u32(0);
    w.u32(count);
    w.u32(0x37); // valid, allocated, in use, readable, writable
    w.zeros(begin + entrySize - w.count());
}

} // namespace

std::optional<PartitionMap> PartitionMap::read(const ByteSource& disk) {
    auto descriptor = readAt(disk, 0, 512);
    if (!descriptor || descriptor->u16(0) != descriptorSignature) return std::nullopt;
    auto size = blockSize(disk, *descriptor);
    if (!size) return std::nullopt;
    auto first = readAt(disk, *size, entrySize);
    if (!first) return std::nullopt;
    std::uint32_t count = first->u32(4);
    if (count < 1 || count > maxEntries) return std::nullopt;

    PartitionMap map;
    for (std::uint32_t k = 1; k <= count; ++k) {
        auto entry = readAt(disk, k * *size, entrySize);
        if (!entry || entry->u16(0) != entrySignature) break;
        map.partitions.push_back({field(*entry, 16), field(*entry, 48),
                                  std::int64_t{entry->u32(8)} * *size,
                                  std::int64_t{entry->u32(12)} * *size});
    }
    return map;
}

Bytes PartitionMap::wrapHFS(ByteSpan volume, std::string_view name) {
    auto blocks = static_cast<std::uint32_t>(volume.size() / 512);
    ByteWriter w;
    w.u16(descriptorSignature);
    w.u16(512);
    w.u32(blocks + 64);
    w.zeros(512 - w.count());
    writeEntry(w, 1, 63, "Apple", "Apple_partition_map");
    writeEntry(w, 64, blocks, name, "Apple_HFS");
    w.zeros(64 * 512 - w.count());
    w.append(volume);
    return std::move(w).take();
}

} // namespace tamsel
