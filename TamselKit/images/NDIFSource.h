#pragma once

#include "bytes/ByteSource.h"
#include "images/ChunkCache.h"
#include "volumes/FinderInfo.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tamsel {

// The whole disk of a Disk Copy 6 (NDIF) image: the sectors kept in the data fork, laid out
// by the 'bcem' block map of its resource fork. The map is parsed and checked once, when
// the source is made; reads then copy stored sectors, fill zero chunks and expand ADC
// chunks through a cache of the last 8 decoded. Safe to read from several threads at once.
class NDIFSource final : public ByteSource {
  public:
    struct Chunk {
        static constexpr std::uint8_t zero = 0, raw = 2, adc = 0x83;

        std::uint8_t type = zero;
        std::int64_t sector = 0;  // first sector of the disk it covers
        std::int64_t sectors = 0; // at least 1
        std::int64_t offset = 0;  // of its bytes in the data fork
        std::int64_t length = 0;  // of its bytes in the data fork (0 for a zero chunk)

        bool operator==(const Chunk&) const = default;
    };

    // The largest resource fork searched for a block map (image opening reads no larger).
    static constexpr std::int64_t maxForkBytes = 16'777'216;
    static constexpr std::int64_t maxSectors = 16'777'216;
    static constexpr std::int64_t maxChunkBytes = 67'108'864;
    // Finder file types of Disk Copy 6 images.
    inline static const std::set<std::string, std::less<>> typeCodes{"dimg", "rohd", "hdro"};

    // Checks the block map against the data fork; throws DiskError with advice for the
    // images that are not read (early block maps, KenCode, segments) and for damaged maps.
    NDIFSource(ByteSourcePtr data, ByteSpan blockMap);

    std::int64_t size() const override { return size_; }
    // Exactly count bytes of the disk. Failures: truncated("disk image") outside the disk,
    // corrupt("compressed Disk Copy 6 chunk"), and the data fork's own errors.
    Bytes read(std::int64_t offset, std::int64_t count) const override;
    void read(std::int64_t offset, std::span<std::uint8_t> into) const override;

    const std::vector<Chunk>& chunks() const { return chunks_; }
    const std::string& name() const { return name_; }
    int version() const { return version_; }

    // The data of the 'bcem' resource with id 128, else of the first readable one; nothing
    // for a fork without one or larger than maxForkBytes. Never throws.
    static std::optional<Bytes> blockMap(ByteSpan resourceFork);
    static bool isNDIFType(const FinderInfo& finder);

    // The expanded bytes of ADC chunk `index`, through the cache.
    ChunkCache::Chunk decodeChunk(std::size_t index) const;
    const ChunkCache& cache() const { return cache_; }

  private:
    ByteSourcePtr file_;
    std::vector<Chunk> chunks_;
    std::vector<std::int64_t> reach_; // chunkReach(chunks_)
    std::int64_t size_ = 0;
    std::string name_;
    int version_ = 0;
    mutable ChunkCache cache_;
};

} // namespace tamsel
