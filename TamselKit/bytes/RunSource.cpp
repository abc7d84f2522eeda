#include "bytes/RunSource.h"

#include "bytes/DiskError.h"

#include <algorithm>

namespace tamsel {

RunSource::RunSource(ByteSourcePtr base, std::vector<Run> runs) : base_(std::move(base)) {
    for (const Run& run : runs) {
        if (run.length <= 0) continue;
        starts_.push_back(size_);
        runs_.push_back(run);
        size_ += run.length;
    }
}

Bytes RunSource::read(std::int64_t offset, std::int64_t count) const {
    checkRange(offset, count, "file");
    auto at = std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin() - 1;
    // A read within one run is the base's read as it comes: a second buffer of the same
    // size for every piece of a long copy would double what the allocator hands out and
    // back, and page in fresh memory each time.
    if (count > 0 && at >= 0) {
        auto i = static_cast<std::size_t>(at);
        std::int64_t within = offset - starts_[i];
        if (count <= runs_[i].length - within) return base_->read(runs_[i].offset + within, count);
    }
    return readThroughBuffer(offset, count, "file");
}

void RunSource::read(std::int64_t offset, std::span<std::uint8_t> into) const {
    auto count = static_cast<std::int64_t>(into.size());
    checkRange(offset, count, "file");
    auto at = std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin() - 1;
    std::int64_t pos = offset;
    const std::int64_t end = offset + count;
    for (auto i = static_cast<std::size_t>(std::max<std::ptrdiff_t>(at, 0));
         pos < end && i < runs_.size(); ++i) {
        std::int64_t within = pos - starts_[i];
        std::int64_t take = std::min(runs_[i].length - within, end - pos);
        base_->read(runs_[i].offset + within,
                    into.subspan(static_cast<std::size_t>(pos - offset), static_cast<std::size_t>(take)));
        pos += take;
    }
}

} // namespace tamsel
