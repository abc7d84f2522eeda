#pragma once

#include "bytes/Bytes.h"
#include "bytes/MacDate.h"
#include "volumes/FinderInfo.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace tamsel {

// DOS dates and times as FAT directories store them: local time without a zone.
namespace DOSDate {

// The moment that the fields name in the process's current time zone (TZ, through mktime).
// No date when the date field is 0 or its month, day, hour or minute is out of range; fields
// that pass but name no real moment (30 February, 62 seconds) roll over as mktime rolls them.
std::optional<Date> date(std::uint16_t date, std::uint16_t time);

} // namespace DOSDate

// One 32-byte entry of a FAT directory: a file, a folder, the volume label, "." or "..".
struct FATEntry {
    static constexpr std::uint8_t hiddenAttribute = 0x02;
    static constexpr std::uint8_t systemAttribute = 0x04;
    static constexpr std::uint8_t labelAttribute = 0x08;
    static constexpr std::uint8_t directoryAttribute = 0x10;

    // The 8.3 name, or for a label entry the whole label, trimmed.
    std::string shortName;
    // The VFAT long name; absent when there is none, it is damaged or it is empty.
    std::optional<std::string> longName;
    std::uint8_t attributes = 0;
    std::uint32_t cluster = 0; // both 16-bit halves, on FAT12 and FAT16 alike
    std::uint32_t size = 0;
    std::optional<Date> created;
    std::optional<Date> modified;

    bool isVolumeLabel() const { return (attributes & 0x18) == labelAttribute; }
    bool isDirectory() const { return attributes & directoryAttribute; }
    // The name to show: the long name when there is one.
    const std::string& name() const { return longName ? *longName : shortName; }
    // Hidden and system entries carry invisible Finder information (flags 0x4000, all else 0).
    std::optional<FinderInfo> finderInfo() const;

    bool operator==(const FATEntry&) const = default;

    // The entries of a directory in on-disk order, without deleted entries and long-name
    // pieces. Stops at the first entry whose first byte is 0, at a tail shorter than an entry,
    // or once `limit` entries are found. Dates are read in the current time zone. Never fails.
    static std::vector<FATEntry> parse(ByteSpan directory,
                                       std::size_t limit = std::numeric_limits<std::size_t>::max());

    // The 8.3 name of the 11 stored name bytes ("README.TXT", "NOEXT"); a first byte 0x05
    // stands for 0xE5. Code page 437, letter case as stored.
    static std::string shortNameOf(ByteSpan nameBytes);
    // Code page 437 text with leading and trailing tabs and space separators removed.
    static std::string trimmedText(ByteSpan bytes);
    // The checksum of the 11 stored name bytes that long-name pieces carry.
    static std::uint8_t checksum(ByteSpan nameBytes);
};

} // namespace tamsel
