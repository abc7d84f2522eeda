/*
 * Builds FAT12 and FAT16 disk images in memory for tests, from single directory entries up to a
 * whole volume. An image starts as zeros with a boot sector and the two reserved FAT entries;
 * callers then link clusters and place folder entries or data at offsets derived from the boot
 * fields. Those offsets are computed afresh from the boot values on each call, so changing the
 * values later moves where things land but does not rewrite the boot sector. Values are stored low
 * byte first. The time zone guard switches the process-wide TZ setting for its lifetime.
 */
#include "support/FATImages.h"

#include "bytes/ByteWriter.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

namespace tamsel::testing::fat {

namespace {

void put16(Bytes& b, std::size_t at, std::uint32_t v) {
    // Access through at() makes an offset past the end throw instead of writing outside the
    // buffer. Bits above the low 16 are dropped.
    b.at(at) = static_cast<std::uint8_t>(v);
    b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}

void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

} // namespace

ScopedTimeZone::ScopedTimeZone(const char* zone) {
    // The old value is copied into a string because the pointer from getenv may go stale once
    // setenv runs.
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", zone, 1);
    tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    // A zone that was not set before is removed again, since an empty TZ means something different
    // from none.
    if (saved_)
        setenv("TZ", saved_->c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

Bytes entryBytes(const Entry& entry) {
    Bytes b(32, 0);
    if (entry.name.size() != 11) throw std::invalid_argument("a short name has 11 bytes");
    std::copy(entry.name.begin(), entry.name.end(), b.begin());
    b[11] = entry.attributes;
    put16(b, 14, entry.createdTime);
    put16(b, 16, entry.createdDate);
    // The cluster number is split: its high half sits at 20 and its low half at 26, on either side
    // of the time and date.
    put16(b, 20, entry.cluster >> 16);
    put16(b, 22, entry.time);
    put16(b, 24, entry.date);
    put16(b, 26, entry.cluster & 0xFFFF);
    put32(b, 28, entry.size);
    return b;
}

Bytes longNamePiece(std::uint8_t sequence, std::uint8_t checksum, std::u16string_view units) {
    Bytes b(32, 0);
    b[0] = sequence;
    b[11] = 0x0F;
    b[13] = checksum;
    // The 13 units are scattered around the attribute, checksum and cluster fields, which keep
    // their places from a short entry.
    static constexpr int offsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (std::size_t i = 0; i < 13; ++i) {
        // A piece with 5 units gets one zero terminator and then seven 0xFFFF fillers. A full
        // piece of 13 gets neither.
        std::uint16_t unit = i < units.size() ? units[i] : (i == units.size() ? 0x0000 : 0xFFFF);
        put16(b, static_cast<std::size_t>(offsets[i]), unit);
    }
    return b;
}

Bytes longNamePieces(std::u16string_view name, std::uint8_t checksum) {
    std::size_t count = (name.size() + 12) / 13;
    Bytes out;
    // Pieces are written last first, and the one holding the end of the name carries 0x40. A name
    // of 20 units gives sequence 0x42 with 7 units, then 0x01 with 13. An empty name gives no
    // pieces, so the unsigned counter never wraps.
    for (std::size_t n = count; n >= 1; --n) {
        auto sequence = static_cast<std::uint8_t>(n | (n == count ? 0x40 : 0));
        Bytes piece = longNamePiece(sequence, checksum, name.substr((n - 1) * 13, 13));
        out.insert(out.end(), piece.begin(), piece.end());
    }
    return out;
}

Bytes bootSector(const Boot& boot) {
    Bytes b(512, 0);
    if (boot.jump) {
        b[0] = 0xEB;
        b[1] = 0x3C;
        b[2] = 0x90;
    }
    std::copy_n("MORVANE ", 8, b.begin() + 3);
    put16(b, 11, static_cast<std::uint32_t>(boot.bytesPerSector));
    b[13] = static_cast<std::uint8_t>(boot.sectorsPerCluster);
    put16(b, 14, static_cast<std::uint32_t>(boot.reservedSectors));
    b[16] = static_cast<std::uint8_t>(boot.fatCount);
    put16(b, 17, static_cast<std::uint32_t>(boot.rootEntries));
    // Only one of the two total fields is filled and the other stays zero. The 16-bit field holds
    // at most 65535 sectors; wideTotal forces the 32-bit one for smaller volumes too.
    if (boot.wideTotal || boot.totalSectors > 0xFFFF)
        put32(b, 32, static_cast<std::uint32_t>(boot.totalSectors));
    else
        put16(b, 19, static_cast<std::uint32_t>(boot.totalSectors));
    b[21] = boot.media;
    put16(b, 22, static_cast<std::uint32_t>(boot.sectorsPerFAT));
    if (boot.label) {
        b[38] = 0x29;
        std::string label = *boot.label;
        // Pads a short label with spaces and cuts a long one to 11 bytes.
        label.resize(11, ' ');
        std::copy(label.begin(), label.end(), b.begin() + 43);
    }
    if (boot.signature) {
        b[510] = 0x55;
        b[511] = 0xAA;
    }
    return b;
}

Image::Image(const Boot& boot, std::int64_t size) : boot(boot) {
    // A negative size asks for the full volume; any other size sets the buffer length while the
    // boot sector still declares its own total.
    std::int64_t whole = boot.totalSectors * boot.bytesPerSector;
    bytes.assign(static_cast<std::size_t>(size < 0 ? whole : size), 0);
    Bytes sector = bootSector(boot);
    std::copy(sector.begin(), sector.end(), bytes.begin());
    // Entry 0 repeats the media byte below set bits: for 0xF8 it is 0xFF8 on FAT12 and 0xFFF8 on
    // FAT16. The buffer must already have its size, because link patches it in place.
    link(0, 0xF00u | boot.media | (isFAT16() ? 0xFF00u : 0));
    link(1, endMark());
}

std::int64_t Image::rootOffset() const {
    return (boot.reservedSectors + std::int64_t{boot.fatCount} * boot.sectorsPerFAT) *
           boot.bytesPerSector;
}

std::int64_t Image::clusterSize() const {
    return std::int64_t{boot.sectorsPerCluster} * boot.bytesPerSector;
}

std::int64_t Image::clusterCount() const {
    // Boot values may be zero in a test image, so this avoids dividing by zero below.
    if (clusterSize() <= 0 || boot.bytesPerSector <= 0) return 0;
    std::int64_t rootBytes = std::int64_t{boot.rootEntries} * 32;
    // The root folder takes whole sectors: with 512-byte sectors, 17 entries are 544 bytes and the
    // data starts 1024 bytes after the root offset.
    std::int64_t dataStart = rootOffset() + (rootBytes + boot.bytesPerSector - 1) /
                                                boot.bytesPerSector * boot.bytesPerSector;
    return std::max<std::int64_t>(0, (boot.totalSectors * boot.bytesPerSector - dataStart) /
                                         clusterSize());
}

std::int64_t Image::clusterOffset(std::uint32_t cluster) const {
    std::int64_t rootBytes = std::int64_t{boot.rootEntries} * 32;
    std::int64_t dataStart = rootOffset() + (rootBytes + boot.bytesPerSector - 1) /
                                                boot.bytesPerSector * boot.bytesPerSector;
    // Cluster numbers start at 2, so cluster 2 sits right at the start of the data.
    return dataStart + (std::int64_t{cluster} - 2) * clusterSize();
}

void Image::link(std::uint32_t cluster, std::uint32_t value) {
    // Every copy of the FAT gets the same value, which keeps them identical.
    for (int t = 0; t < boot.fatCount; ++t) {
        std::size_t table = static_cast<std::size_t>(
            (boot.reservedSectors + std::int64_t{t} * boot.sectorsPerFAT) * boot.bytesPerSector);
        if (isFAT16()) {
            put16(bytes, table + std::size_t{cluster} * 2, value);
            continue;
        }
        // A FAT12 entry takes one and a half bytes, so two entries share the middle byte: cluster
        // 4 starts at byte 6 of the table and cluster 5 at byte 7.
        std::size_t at = table + cluster + cluster / 2;
        std::uint32_t pair = bytes.at(at) | (bytes.at(at + 1) << 8);
        // An even cluster owns the low 12 bits of the pair and an odd one the high 12; the mask
        // keeps the four bits that belong to the neighbour.
        pair = cluster % 2 == 0 ? (pair & 0xF000) | (value & 0xFFF)
                                : (pair & 0x000F) | ((value & 0xFFF) << 4);
        put16(bytes, at, pair);
    }
}

// Given 2, 3, 5 this links 2 to 3 and 3 to 5, then marks 5 as the end. An empty list changes
// nothing.
void Image::chain(const std::vector<std::uint32_t>& clusters) {
    for (std::size_t i = 0; i < clusters.size(); ++i)
        link(clusters[i], i + 1 < clusters.size() ? clusters[i + 1] : endMark());
}

void Image::put(std::int64_t offset, ByteSpan data) {
    if (offset < 0 ||
        offset + static_cast<std::int64_t>(data.size()) > static_cast<std::int64_t>(bytes.size()))
        throw std::out_of_range("past the image");
    std::copy(data.begin(), data.end(), bytes.begin() + offset);
}

void Image::rootEntry(int index, ByteSpan entry) {
    put(rootOffset() + std::int64_t{index} * 32, entry);
}

void Image::folderEntry(std::uint32_t cluster, int index, ByteSpan entry) {
    // The index counts from the start of this cluster and does not follow the chain, so one past
    // the cluster's end lands in the next cluster on disk.
    put(clusterOffset(cluster) + std::int64_t{index} * 32, entry);
}

ByteSourcePtr Image::source() const {
    return std::make_shared<DataSource>(bytes);
}

} // namespace tamsel::testing::fat
