#pragma once

#include "bytes/ByteSource.h"

#include <cstdint>
#include <vector>

namespace tamsel {

// A file laid out in runs of another source (the extents of a fork, the extents of a CD
// file, the clusters of a FAT chain): its bytes are the runs in order, read only when
// asked, so a large file can be copied in pieces. Failures: truncated("file") outside its
// size; the base's own failures pass through unchanged.
class RunSource final : public ByteSource {
  public:
    struct Run {
        std::int64_t offset = 0; // in the base
        std::int64_t length = 0;
    };

    RunSource(ByteSourcePtr base, std::vector<Run> runs);

    std::int64_t size() const override { return size_; }
    Bytes read(std::int64_t offset, std::int64_t count) const override;
    void read(std::int64_t offset, std::span<std::uint8_t> into) const override;
    const std::vector<Run>& runs() const { return runs_; }

  private:
    ByteSourcePtr base_;
    std::vector<Run> runs_;
    std::vector<std::int64_t> starts_; // where each run begins in the file
    std::int64_t size_ = 0;
};

} // namespace tamsel
