#pragma once

#include "bytes/ByteSource.h"
#include "volumes/Volume.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel {

// What an opened image file held: its volumes, how the disk was stored, and remarks that
// did not stop reading. A value; the volumes inside are shared.
class DiskImage {
  public:
    enum class Container { diskCopy42, udif, ndif, raw, macBinary, binHex, files };

    DiskImage(std::string name, Container container, std::vector<VolumePtr> volumes,
              std::vector<std::string> notes)
        : name_(std::move(name)), container_(container), volumes_(std::move(volumes)),
          notes_(std::move(notes)) {}

    // The file name the image was opened under.
    const std::string& name() const { return name_; }
    Container container() const { return container_; }
    // In the order probing found them; never empty for an opened image.
    const std::vector<VolumePtr>& volumes() const { return volumes_; }
    const std::vector<std::string>& notes() const { return notes_; }

    // The largest file that opening tries as BinHex text.
    static constexpr std::int64_t maxBinHexSize = 268'435'456;

    // Opens a file of the host as a disk image, with the resource fork and Finder
    // information kept beside it (extended attributes, or its "._" companion). Never writes.
    // Throws DiskError, with advice where it can tell why nothing opened.
    static DiskImage open(const std::filesystem::path& path);
    // The container chain over bytes already open, with the resource fork that came with
    // them: Disk Copy 6, encrypted, DiskCopy 4.2, UDIF, then up to three nested MacBinary,
    // AppleSingle or BinHex wrappers, then raw.
    static DiskImage open(const ByteSourcePtr& source, const std::string& name,
                          const std::optional<Bytes>& resourceFork);

    // The volumes on a disk: the HFS and MFS partitions of an Apple partition map, or an
    // HFS, MFS, FAT12 or FAT16 volume filling the disk, then an ISO 9660 volume on any disk.
    // `name` names a FAT volume without a label. Never empty; throws DiskError (a reader's
    // failure, or a refusal with advice) when no volume opens.
    static std::vector<VolumePtr> volumes(const ByteSourcePtr& disk, const std::string& name);

  private:
    std::string name_;
    Container container_;
    std::vector<VolumePtr> volumes_;
    std::vector<std::string> notes_;
};

// The container's display title; containerFromText accepts exactly those titles.
std::string_view title(DiskImage::Container container);
std::optional<DiskImage::Container> containerFromText(std::string_view text);

} // namespace tamsel
