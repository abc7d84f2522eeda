#pragma once

#include "bytes/ByteSource.h"
#include "bytes/Bytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel {

// The classic floppy image: an 84-byte header, the disk's sectors (the data), then the
// 12-byte sector tags of 400K and 800K disks. Numbers are big-endian.
struct DiskCopy42 {
    static constexpr std::int64_t headerSize = 84;

    std::string diskName;
    std::int64_t dataSize = 0;
    std::int64_t tagSize = 0;
    std::uint32_t dataChecksum = 0;
    std::uint32_t tagChecksum = 0;
    std::uint8_t format = 0;

    bool operator==(const DiskCopy42&) const = default;

    // The header of a usable image: its data is all there. Tags that are cut off still
    // count (files need no tags); verify() notes them. Never throws.
    static std::optional<DiskCopy42> header(const ByteSource& source);
    // Whether the source holds a plausible header whose data runs past its end. Never throws.
    static bool isTruncated(const ByteSource& source);

    // Add each big-endian word, then rotate right by one bit; an odd last byte is left out.
    static std::uint32_t checksum(ByteSpan bytes);
    // The checksum of the tags after the first sector's 12 bytes.
    static std::uint32_t tagChecksumOf(ByteSpan tags);

    // Remarks on the image read from `source`: checksum mismatches and cut-off tags, in that
    // order. Throws the source's error when the data cannot be read.
    std::vector<std::string> verify(const ByteSource& source) const;

    // A complete image. The name keeps at most 63 Mac OS Roman bytes; sizes must fit 32 bits.
    static Bytes wrap(ByteSpan data, std::string_view name, ByteSpan tags);
};

} // namespace tamsel
