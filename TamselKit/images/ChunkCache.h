#pragma once

#include "bytes/Bytes.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace tamsel {

// The decoded chunks of a compressed image, by chunk index: at most `limit`, the oldest
// insertion dropped first (a hit does not renew an entry). The lock is held only inside
// these calls, so callers decode outside it; two readers that miss on one chunk both decode
// it and both insert it. Chunks are shared, so a reader keeps its chunk alive after eviction.
class ChunkCache {
  public:
    using Chunk = std::shared_ptr<const Bytes>;
    static constexpr std::size_t limit = 8;

    Chunk find(std::int64_t index) const {
        std::lock_guard guard(lock_);
        auto it = cache_.find(index);
        return it == cache_.end() ? nullptr : it->second;
    }

    void insert(std::int64_t index, Chunk chunk) {
        std::lock_guard guard(lock_);
        cache_[index] = std::move(chunk);
        order_.push_back(index);
        if (order_.size() > limit) {
            cache_.erase(order_.front());
            order_.pop_front();
        }
    }

    // What the cache holds now: chunk indices and decoded bytes.
    std::size_t count() const {
        std::lock_guard guard(lock_);
        return cache_.size();
    }
    std::int64_t bytes() const {
        std::lock_guard guard(lock_);
        std::int64_t total = 0;
        for (const auto& entry : cache_)
            total += static_cast<std::int64_t>(entry.second->size());
        return total;
    }

  private:
    mutable std::mutex lock_;
    std::unordered_map<std::int64_t, Chunk> cache_;
    std::deque<std::int64_t> order_; // oldest insertion first
};

} // namespace tamsel
