#pragma once

#include "images/DiskImage.h"
#include "volumes/Volume.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tamsel::testing {

// Nodes for hand-made trees. Ids are given, so tests can name what they select.
DiskNode file(std::string id, std::string name, std::int64_t dataSize = 0,
              std::optional<FinderInfo> finder = std::nullopt,
              std::optional<Date> modified = std::nullopt);
DiskNode folder(std::string id, std::string name, std::vector<DiskNode> children);

// A volume over a tree given whole. Reads give `dataSize` bytes of the node's first
// letter ('x' for a node without a name), and nothing for the resource fork.
class FakeVolume : public Volume {
  public:
    FakeVolume(std::string name, std::vector<DiskNode> topLevel, VolumeFormat format = VolumeFormat::hfs);

    std::string name() const override { return name_; }
    VolumeFormat format() const override { return format_; }
    const DiskNode& root() const override { return root_; }
    std::int64_t capacity() const override { return 0; }
    Bytes read(const DiskNode& node, Fork fork) const override;

  private:
    std::string name_;
    VolumeFormat format_;
    DiskNode root_;
};

// A volume whose reads wait until the test opens the gate, so work can be caught in
// flight. Reads after open() pass straight through.
class GatedVolume : public FakeVolume {
  public:
    using FakeVolume::FakeVolume;
    Bytes read(const DiskNode& node, Fork fork) const override;
    void open();
    // Blocks until a read is waiting at the gate.
    void waitForReader() const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool open_ = false;
    mutable int waiting_ = 0;
};

// Images for the model: one volume each, or several.
DiskImage imageOf(std::string name, std::vector<VolumePtr> volumes,
                  DiskImage::Container container = DiskImage::Container::raw,
                  std::vector<std::string> notes = {});
DiskImage imageOf(std::string name, std::vector<DiskNode> topLevel);

// A real HFS floppy (built by HFSBuilder) and a real MFS one, opened through DiskImage.
DiskImage hfsFloppy();
DiskImage mfsFloppy();

} // namespace tamsel::testing
