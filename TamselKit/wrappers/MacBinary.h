#pragma once

#include "bytes/Bytes.h"
#include "bytes/MacDate.h"
#include "volumes/FinderInfo.h"
#include "volumes/MacFile.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tamsel::MacBinary {

// CRC-16/XMODEM (initial 0, polynomial 0x1021, no reflection, no final XOR).
std::uint16_t crc(ByteSpan bytes);
// Continues a checksum over more bytes.
std::uint16_t crc(ByteSpan bytes, std::uint16_t running);

struct Header {
    std::string name;
    FinderInfo finder;
    std::int64_t dataLength = 0;
    std::int64_t resourceLength = 0;
    std::optional<Date> created;
    std::optional<Date> modified;
    bool operator==(const Header&) const = default;
};

// The header of a MacBinary I, II or III file, or nothing. Never throws.
std::optional<Header> header(ByteSpan bytes);
// The file inside, or nothing when the input is not a whole MacBinary file.
std::optional<MacFile> decode(ByteSpan bytes);
// A MacBinary III file. A file without a name is written as "Untitled".
Bytes encode(const MacFile& file);
// The 128-byte header of a MacBinary III file of `file` whose forks are the lengths given
// (each below 4 GiB): for writing large forks in pieces after it, each padded to 128.
Bytes encodeHeader(const MacFile& file, std::int64_t dataLength, std::int64_t resourceLength);

} // namespace tamsel::MacBinary
