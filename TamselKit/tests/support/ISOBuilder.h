#pragma once

// Small hand-made ISO 9660 images for the cases the mastering tools never write (files in
// several extents, directories that loop, damaged records). Blocks are 2048 bytes; the
// primary descriptor sits in sector 16 and the terminator follows the last descriptor.

#include "bytes/Bytes.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tamsel::testing {

using ISORecordDate = std::array<std::uint8_t, 7>;
// 1999-12-31 23:59:58 at GMT.
inline constexpr ISORecordDate isoDefaultDate{99, 12, 31, 23, 59, 58, 0};

struct ISORecord {
    Bytes identifier;
    std::uint32_t lba = 0;
    std::uint32_t length = 0;
    std::uint8_t flags = 0;
    ISORecordDate date = isoDefaultDate;

    static ISORecord file(const std::string& id, std::uint32_t lba, std::uint32_t length,
                          std::uint8_t flags = 0);
    static ISORecord folder(const std::string& id, std::uint32_t lba, std::uint32_t length);
    Bytes bytes() const;
};

class ISOBuilder {
  public:
    explicit ISOBuilder(std::uint32_t sectors = 64);

    // A primary (type 1) or supplementary (type 2) descriptor in `sector`, its root
    // directory at `rootLba` spanning `rootLength` bytes.
    void descriptor(std::uint32_t sector, std::uint8_t type, const Bytes& volumeId,
                    std::uint32_t rootLba, std::uint32_t rootLength,
                    std::array<std::uint8_t, 3> escapes = {0, 0, 0});
    void terminator(std::uint32_t sector);
    // The directory itself: "." and ".." first, then `records`, each kept inside one block.
    // Returns its length in bytes (whole blocks).
    std::uint32_t directory(std::uint32_t lba, std::uint32_t parentLba,
                            const std::vector<ISORecord>& records, std::uint32_t blocks = 1);
    void put(std::int64_t offset, const Bytes& bytes);
    void put16le(std::int64_t offset, std::uint16_t value);
    Bytes& image() { return image_; }

  private:
    Bytes image_;
};

// Joliet text: UTF-16 big-endian code units of an ASCII or UTF-8 string.
Bytes ucs2(const std::string& utf8);
Bytes ascii(const std::string& text);

} // namespace tamsel::testing
