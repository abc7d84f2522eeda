#pragma once

#include "bytes/Bytes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace tamsel {

// The decoded chunks of a compressed image, by chunk index: at most `limit` of them and at
// most `byteLimit` bytes in all (the one chunk just inserted is always kept, however large),
// the oldest insertion dropped first (a hit does not renew an entry). The lock is held only
// inside these calls, so callers decode outside it; two readers that miss on one chunk both
// decode it and both insert it. Chunks are shared, so a reader keeps its chunk alive after
// eviction. Buffers of chunks it made with share() come back to spare() once the last holder
// lets go, so that a long read does not hand memory back and fault it in again.
class ChunkCache {
  public:
    using Chunk = std::shared_ptr<const Bytes>;
    static constexpr std::size_t limit = 8;
    static constexpr std::int64_t defaultByteLimit = 64 * 1024 * 1024;

    explicit ChunkCache(std::int64_t byteLimit = defaultByteLimit) : byteLimit_(byteLimit) {}

    // A buffer for the next chunk to decode, of any size and stale contents: one that a
    // chunk made by share() left behind, or an empty one.
    Bytes spare() { return spares_->take(); }

    // `bytes` as a chunk whose buffer goes back to spare() when its last holder drops it
    // (buffers above `spareLimit` bytes are freed instead).
    Chunk share(Bytes bytes) const {
        return Chunk(new Bytes(std::move(bytes)), [spares = spares_](const Bytes* buffer) {
            // Made non-const above, so taking its storage back is sound.
            spares->give(std::move(*const_cast<Bytes*>(buffer)));
            delete buffer;
        });
    }
    static constexpr std::size_t spareLimit = 8 * 1024 * 1024;
    static constexpr std::size_t sparesLimit = 16 * 1024 * 1024;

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
    // Buffers of at most `sparesLimit` bytes in all, taken by whichever decoder asks next:
    // enough for several threads each decoding its own chunk.
    struct Spares {
        std::mutex lock;
        std::vector<Bytes> buffers;
        std::size_t held = 0;
        Bytes take() {
            std::lock_guard guard(lock);
            if (buffers.empty()) return {};
            Bytes buffer = std::move(buffers.back());
            buffers.pop_back();
            held -= buffer.capacity();
            return buffer;
        }
        void give(Bytes buffer) {
            if (buffer.capacity() > spareLimit) return;
            std::lock_guard guard(lock);
            if (held + buffer.capacity() > sparesLimit) return;
            held += buffer.capacity();
            buffers.push_back(std::move(buffer));
        }
    };

    static std::int64_t size(const Chunk& chunk) {
        return chunk ? static_cast<std::int64_t>(chunk->size()) : 0;
    }

    const std::int64_t byteLimit_;
    std::int64_t held_ = 0;
    mutable std::mutex lock_;
    std::unordered_map<std::int64_t, Chunk> cache_;
    std::deque<std::int64_t> order_; // oldest insertion first
    std::shared_ptr<Spares> spares_ = std::make_shared<Spares>();
};

// For chunks sorted by sector, the furthest sector that any of the first i + 1 of them ends
// at, for each i: where chunks overlap (a damaged table), a chunk's end can lie before an
// earlier one's, and only these reaches tell where a read starting inside the disk begins.
template <typename ChunkList>
std::vector<std::int64_t> chunkReach(const ChunkList& chunks) {
    std::vector<std::int64_t> reach;
    reach.reserve(chunks.size());
    std::int64_t furthest = 0;
    for (const auto& c : chunks) {
        furthest = std::max(furthest, c.sector + c.sectors);
        reach.push_back(furthest);
    }
    return reach;
}

// Fills `into` with the bytes from `offset` out of chunks sorted by sector (each with
// `sector` and `sectors`; `reach` from chunkReach()), each byte once, from the first chunk in
// order that holds it: `fill(chunk, index, from, to, out)` writes the bytes [from, to) of a
// chunk, measured from the chunk's start, into `out`, or returns false for a chunk that reads
// as zeros. Gaps between chunks read as zeros too. A read gives the bytes a read from the
// start of the disk would, wherever it starts. The caller checks the range.
template <typename ChunkList, typename Fill>
void fillChunks(const ChunkList& chunks, const std::vector<std::int64_t>& reach,
                std::int64_t sectorBytes, std::int64_t offset, std::span<std::uint8_t> into,
                Fill fill) {
    std::int64_t pos = offset;
    const std::int64_t end = offset + static_cast<std::int64_t>(into.size());
    auto zeros = [&](std::int64_t from, std::int64_t to) {
        if (to > from)
            std::memset(into.data() + (from - offset), 0, static_cast<std::size_t>(to - from));
    };
    // The first chunk ending past `offset`: every one before it ends at or before it.
    auto it = chunks.begin() + (std::partition_point(reach.begin(), reach.end(),
                                                     [&](std::int64_t furthest) {
                                                         return furthest * sectorBytes <= offset;
                                                     }) -
                                reach.begin());
    for (; it != chunks.end() && pos < end; ++it) {
        std::int64_t start = it->sector * sectorBytes;
        std::int64_t chunkEnd = (it->sector + it->sectors) * sectorBytes;
        if (start >= end) break;
        if (chunkEnd <= pos) continue;
        std::int64_t from = std::max(pos, start);
        std::int64_t to = std::min(chunkEnd, end);
        zeros(pos, from); // a gap before the chunk
        auto out = into.subspan(static_cast<std::size_t>(from - offset),
                                static_cast<std::size_t>(to - from));
        if (!fill(*it, static_cast<std::size_t>(it - chunks.begin()), from - start, to - start,
                  out))
            zeros(from, to);
        pos = to;
    }
    zeros(pos, end);
}

} // namespace tamsel
