#pragma once

#include "volumes/Volume.h"

#include <vector>

namespace tamsel {

// Loose classic files held in memory, shown as one flat folder in the order given.
// Ids: "root" and "file-" plus the position from 0.
class FilesVolume final : public Volume {
  public:
    FilesVolume(std::string name, const std::vector<MacFile>& files);

    std::string name() const override { return name_; }
    VolumeFormat format() const override { return VolumeFormat::files; }
    const DiskNode& root() const override { return root_; }
    std::int64_t capacity() const override { return capacity_; }
    Bytes read(const DiskNode& node, Fork fork) const override;

  private:
    std::string name_;
    DiskNode root_;
    std::int64_t capacity_ = 0;
};

} // namespace tamsel
