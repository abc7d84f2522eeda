#pragma once

#include "bytes/ByteSource.h"
#include "volumes/Volume.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamsel {

// A flat Macintosh File System volume (400K floppies): every file is a child of the root.
// Ids are "root" and "m" plus the file number; a later entry (in directory order) that
// repeats a file number gets ".2", ".3", … after it, so ids stay unique, as on HFS.
// Children are sorted with NameOrder::sortByName.
class MFSVolume final : public Volume {
  public:
    // Whether the source holds the MFS signature at byte 1024. Never throws.
    static bool detect(const ByteSource& source);

    // Reads the volume information, block map and directory; the source is kept for read().
    // Throws DiskError::corrupt("MFS volume header") for a bad signature, block count or
    // block size; the source's own errors pass through.
    static std::shared_ptr<const MFSVolume> open(ByteSourcePtr source);

    std::string name() const override { return name_; }
    VolumeFormat format() const override { return VolumeFormat::mfs; }
    const DiskNode& root() const override { return root_; }
    std::int64_t capacity() const override { return capacity_; }
    std::optional<std::int64_t> free() const override { return free_; }
    std::optional<Date> created() const override { return created_; }
    std::optional<Date> modified() const override { return modified_; }

    // Follows the fork's block chain. A chain that leaves the map, links to 0, or comes back
    // to a block it has read throws corrupt("file's block chain"); one that ends before the
    // fork's length throws truncated("file").
    Bytes read(const DiskNode& node, Fork fork) const override;
    // The fork as runs of the volume, read only when asked; the chain is checked first and
    // fails as read() does, except for the source's own errors, which come on reading.
    ByteSourcePtr forkSource(const DiskNode& node, Fork fork) const override;

  private:
    explicit MFSVolume(ByteSourcePtr source);
    void readMap(std::uint16_t count);
    void readDirectory(const ByteReader& header);

    ByteSourcePtr source_;
    std::int64_t blockSize_ = 0;
    std::int64_t firstBlockOffset_ = 0;
    std::vector<std::uint16_t> map_; // entry i: the block after block i + 2; 1 ends a chain
    std::string name_;
    DiskNode root_;
    std::int64_t capacity_ = 0;
    std::optional<std::int64_t> free_;
    std::optional<Date> created_;
    std::optional<Date> modified_;
};

} // namespace tamsel
