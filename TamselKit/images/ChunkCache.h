#pragma once

#include "bytes/Bytes.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace tamsel {

// The decoded chunks of a compressed image, by chunk index: at most `limit` of them and at
// most `byteLimit` bytes in all (the one chunk just inserted is always kept, however large),
// the oldest insertion dropped first (a hit does not renew an entry). The lock is held only
// inside these calls, so callers decode outside it; two readers that miss on one chunk both
// decode it and both insert it. Chunks are shared, so a reader keeps its chunk alive after
// eviction.
class ChunkCache {
  public:
    using Chunk = std::shared_ptr<const Bytes>;
    static constexpr std::size_t limit = 8;
    static constexpr std::int64_t defaultByteLimit = 64 * 1024 * 1024;

    explicit ChunkCache(std::int64_t byteLimit = defaultByteLimit) : byteLimit_(byteLimit) {}

    Chunk find(std::int64_t index) const {
        std::lock_guard guard(lock_);
        auto it = cache_.find(index);
        return it == cache_.end() ? nullptr : it->second;
    }

    void insert(std::int64_t index, Chunk chunk) {
        std::lock_guard guard(lock_);
        // Two readers that both missed insert the same chunk; it keeps its first place.
        auto [it, added] = cache_.try_emplace(index, std::move(chunk));
        if (!added) return;
        order_.push_back(index);
        held_ += size(it->second);
        while (order_.size() > limit || (held_ > byteLimit_ && order_.size() > 1)) {
            auto oldest = cache_.find(order_.front());
            held_ -= size(oldest->second);
            cache_.erase(oldest);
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
        return held_;
    }
    std::int64_t byteLimit() const { return byteLimit_; }

  private:
    static std::int64_t size(const Chunk& chunk) {
        return chunk ? static_cast<std::int64_t>(chunk->size()) : 0;
    }

    const std::int64_t byteLimit_;
    std::int64_t held_ = 0;
    mutable std::mutex lock_;
    std::unordered_map<std::int64_t, Chunk> cache_;
    std::deque<std::int64_t> order_; // oldest insertion first
};

// Gathers `count` bytes from `offset` out of chunks sorted by sector (each with `sector` and
// `sectors`), filling each byte once: `append(chunk, from, to, out)` appends the bytes
// [from, to) of a chunk, measured from the chunk's start, or returns false for a chunk that
// reads as zeros. Gaps between chunks read as zeros too. The caller checks the range.
template <typename ChunkList, typename Append>
Bytes readChunks(const ChunkList& chunks, std::int64_t sectorBytes, std::int64_t offset,
                 std::int64_t count, Append append) {
    Bytes out;
    out.reserve(static_cast<std::size_t>(count));
    std::int64_t pos = offset;
    std::int64_t end = offset + count;
    auto it = std::partition_point(chunks.begin(), chunks.end(), [&](const auto& c) {
        return (c.sector + c.sectors) * sectorBytes <= offset;
    });
    for (; it != chunks.end(); ++it) {
        std::int64_t start = it->sector * sectorBytes;
        std::int64_t chunkEnd = (it->sector + it->sectors) * sectorBytes;
        if (start >= end) break;
        if (chunkEnd <= pos) continue;
        std::int64_t from = std::max(pos, start);
        std::int64_t to = std::min(chunkEnd, end);
        std::size_t before = out.size();
        out.resize(static_cast<std::size_t>(from - offset)); // zeros of any gap
        if (!append(*it, static_cast<std::size_t>(it - chunks.begin()), from - start, to - start,
                    out))
            out.resize(before);
        pos = to;
        if (chunkEnd >= end) break;
    }
    out.resize(static_cast<std::size_t>(count));
    return out;
}

} // namespace tamsel
