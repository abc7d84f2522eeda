#pragma once

#include "bytes/ByteSource.h"
#include "volumes/Volume.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tamsel {

// The ISO 9660 side of a CD image, with Joliet names when the disc has them. Only the plain
// directory structures are read: no Rock Ridge, path tables, boot images or interleaving.
// Ids are "iso:/" plus the path of cleaned names; a file recorded in several extents is one
// node that reads all of them. The whole tree is read on construction.
class ISOVolume final : public Volume {
  public:
    // Whether "CD001" follows the first descriptor's type byte at 32768. Never throws.
    static bool detect(const ByteSource& source);

    // Failures: corrupt("CD volume descriptor") without a primary descriptor or with a block
    // size below 512; truncated("data") for a name running past its directory; the
    // source's own error for an unreadable directory.
    explicit ISOVolume(ByteSourcePtr source);

    std::string name() const override { return name_; }
    VolumeFormat format() const override { return VolumeFormat::iso9660; }
    const DiskNode& root() const override { return root_; }
    std::int64_t capacity() const override { return capacity_; }
    std::optional<Date> created() const override { return created_; }
    // The data fork of an ISO node; every resource fork and every other node is empty.
    Bytes read(const DiskNode& node, Fork fork) const override;
    ByteSourcePtr forkSource(const DiskNode& node, Fork fork) const override;

    std::int64_t blockSize() const { return blockSize_; }
    bool partlyListed() const override { return partlyListed_; }

  private:
    ByteSourcePtr source_;
    std::int64_t blockSize_ = 2048;
    std::string name_;
    DiskNode root_;
    std::int64_t capacity_ = 0;
    std::optional<Date> created_;
    bool partlyListed_ = false;
};

namespace ISODate {
// The 17-byte form of volume descriptors: digits for the date and time, then an offset from
// GMT in quarter hours. No date when the year is missing or before 1901.
std::optional<Date> volume(ByteSpan bytes);
// The 7-byte form of directory records: years since 1900, month, day, hour, minute, second,
// offset from GMT in quarter hours. No date when the month or day is out of range.
std::optional<Date> record(ByteSpan bytes);
} // namespace ISODate

} // namespace tamsel
