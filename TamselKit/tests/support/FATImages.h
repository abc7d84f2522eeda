#pragma once

// FAT volumes and directory entries written byte by byte, for the damaged and extreme cases
// that no formatting tool makes. Tool-made images check the ordinary cases.

#include "bytes/ByteSource.h"
#include "bytes/Bytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel::testing::fat {

// Sets TZ (a POSIX zone rule such as "EST5EDT,M3.2.0,M11.1.0") for its lifetime.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const char* zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  private:
    std::optional<std::string> saved_;
};

// A short directory entry as stored.
struct Entry {
    std::string name = "FILE    TXT"; // the 11 name bytes
    std::uint8_t attributes = 0x20;
    std::uint32_t cluster = 0;
    std::uint32_t size = 0;
    std::uint16_t date = 0; // modification
    std::uint16_t time = 0;
    std::uint16_t createdDate = 0;
    std::uint16_t createdTime = 0;
};
Bytes entryBytes(const Entry& entry);

// One long-name piece holding up to 13 code units, filled out with 0x0000 then 0xFFFF.
Bytes longNamePiece(std::uint8_t sequence, std::uint8_t checksum, std::u16string_view units);
// Every piece of a long name in stored order (the last piece first, marked 0x40).
Bytes longNamePieces(std::u16string_view name, std::uint8_t checksum);

struct Boot {
    int bytesPerSector = 512;
    int sectorsPerCluster = 1;
    int reservedSectors = 1;
    int fatCount = 2;
    int rootEntries = 224;
    std::int64_t totalSectors = 2880;
    int sectorsPerFAT = 9;
    std::uint8_t media = 0xF0;
    bool jump = true;
    bool signature = true;
    bool wideTotal = false; // the count in the 32-bit field, the 16-bit one 0
    std::optional<std::string> label;
};
Bytes bootSector(const Boot& boot);

// A whole volume in memory, `size` bytes long (all its sectors when negative).
class Image {
  public:
    explicit Image(const Boot& boot, std::int64_t size = -1);

    Boot boot;
    Bytes bytes;

    std::int64_t clusterCount() const;
    bool isFAT16() const { return clusterCount() >= 4085; }
    std::uint32_t endMark() const { return isFAT16() ? 0xFFFF : 0xFFF; }
    std::int64_t rootOffset() const;
    std::int64_t clusterSize() const;
    std::int64_t clusterOffset(std::uint32_t cluster) const;

    // Sets a cluster's entry in every table.
    void link(std::uint32_t cluster, std::uint32_t value);
    // Links each cluster to the next and the last to the end mark.
    void chain(const std::vector<std::uint32_t>& clusters);
    void put(std::int64_t offset, ByteSpan data);
    void rootEntry(int index, ByteSpan entry);
    void folderEntry(std::uint32_t cluster, int index, ByteSpan entry);

    ByteSourcePtr source() const;
};

} // namespace tamsel::testing::fat
