#pragma once

#include "bytes/ByteSource.h"

#include <atomic>
#include <memory>

namespace tamsel::testing {

// A source that counts the reads and bytes passed through it, to see when a reader goes
// back to its input.
class CountingSource final : public ByteSource {
  public:
    explicit CountingSource(ByteSourcePtr base) : base_(std::move(base)) {}
    explicit CountingSource(Bytes data) : base_(std::make_shared<DataSource>(std::move(data))) {}

    std::int64_t size() const override { return base_->size(); }
    Bytes read(std::int64_t offset, std::int64_t count) const override {
        ++reads;
        bytes += count;
        for (std::int64_t seen = largest; count > seen && !largest.compare_exchange_weak(seen, count);) {
        }
        return base_->read(offset, count);
    }

    mutable std::atomic<std::int64_t> reads{0};
    mutable std::atomic<std::int64_t> bytes{0};
    mutable std::atomic<std::int64_t> largest{0}; // the largest single read

  private:
    ByteSourcePtr base_;
};

} // namespace tamsel::testing
