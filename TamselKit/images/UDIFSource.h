#pragma once

#include "bytes/ByteSource.h"
#include "images/ChunkCache.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tamsel {

// The whole disk of a UDIF image (.dmg): the 'koly' trailer at the end of the file points
// to an XML property list whose 'mish' block tables list the chunks of the disk. The tables
// are read once, when the source is made; reads then decode the chunks they cover whole
// straight into the caller's buffer, the chunks they cover in part through a cache of the
// last 8 decoded (each thread also keeps the last chunk it decoded there, in a buffer it
// reuses, and reads it from that first), copy raw chunks from the file, and fill zero runs
// without decoding. Chunk size
// limits and unknown chunk types are only judged when a read reaches the chunk. Safe to
// read from several threads at once.
class UDIFSource final : public ByteSource {
  public:
    struct Chunk {
        static constexpr std::uint32_t zero = 0, raw = 1, ignore = 2, adc = 0x80000004,
                                       zlib = 0x80000005, bzip2 = 0x80000006, lzfse = 0x80000007,
                                       lzma = 0x80000008, comment = 0x7FFFFFFE, end = 0xFFFFFFFF;

        std::uint32_t type = zero;
        std::int64_t sector = 0;  // first sector of the disk it covers
        std::int64_t sectors = 0; // at least 1
        std::int64_t offset = 0;  // of its stored bytes in the file
        std::int64_t length = 0;  // of its stored bytes

        bool operator==(const Chunk&) const = default;
    };

    static constexpr std::int64_t maxPropertyListBytes = 0x3FFFFFF;
    static constexpr std::int64_t maxChunkBytes = 268'435'456;      // decoded
    static constexpr std::int64_t maxStoredChunkBytes = 0x1FFFFFFF; // as stored

    // Whether the file ends with a 'koly' trailer. Never throws.
    static bool detect(const ByteSource& file);

    // Reads the trailer and block tables. Throws DiskError: corrupt("disk image trailer"),
    // advice for images without a usable block table, corrupt("disk image property list")
    // for XML or base64 that does not parse, corrupt("disk image block table"),
    // corrupt("disk image") for 64-bit fields out of range; the file's own errors.
    explicit UDIFSource(ByteSourcePtr file);

    std::int64_t size() const override { return size_; }
    // Exactly count bytes of the disk. Failures: truncated("disk image") outside the disk,
    // corrupt("disk image chunk") for a chunk over the size limits, corrupt("compressed disk
    // image chunk"), unsupported advice for an unknown chunk type, the file's own errors.
    Bytes read(std::int64_t offset, std::int64_t count) const override;
    void read(std::int64_t offset, std::span<std::uint8_t> into) const override;

    const std::vector<Chunk>& chunks() const { return chunks_; }
    const std::vector<std::string>& partitionNames() const { return partitionNames_; }

    // The decoded bytes of chunk `index` (not a zero or ignored chunk), through the cache.
    ChunkCache::Chunk decodeChunk(std::size_t index) const;
    const ChunkCache& cache() const { return cache_; }

    // A UDIF image of `disk` (a multiple of 512 bytes) in chunks of `chunkSectors` sectors:
    // all-zero chunks stored as zero runs, the others zlib-compressed when `compress` (raw
    // when compression fails) or stored raw.
    static Bytes build(ByteSpan disk, bool compress, std::int64_t chunkSectors);

    // The same layout with each chunk that is not all zeros stored as `encode` gives it (a
    // chunk type and its stored bytes), or raw when it gives nothing.
    struct EncodedChunk {
        std::uint32_t type;
        Bytes stored;
    };
    using ChunkEncoder = std::function<std::optional<EncodedChunk>(ByteSpan)>;
    static Bytes build(ByteSpan disk, std::int64_t chunkSectors, const ChunkEncoder& encode);

  private:
    void readTables(ByteSpan xml, std::int64_t dataForkOffset);
    void readTable(ByteSpan table, std::int64_t dataForkOffset);
    bool storedInFile(const Chunk& c, std::int64_t length) const;
    // Bytes [from, from + out.size()) of a raw chunk straight from the file; false when its
    // stored bytes lie outside the file (the cache's road reports that).
    bool readStored(const Chunk& c, std::int64_t from, std::span<std::uint8_t> out) const;
    // A whole zlib, bzip2, LZFSE or xz chunk decoded into `out`, bypassing the cache; false
    // for the other types, which the cache's road decodes.
    bool decodeInto(const Chunk& c, std::span<std::uint8_t> out) const;
    std::size_t decodeStored(const Chunk& c, std::span<std::uint8_t> out) const;
    // Bytes [from, from + out.size()) of chunk `index` (zlib, bzip2, LZFSE or xz, at most
    // keptChunkBytes) from the last chunk this thread decoded for the cache, decoding it there
    // first when it is another and handing the cache a copy; false for any other chunk.
    bool readThroughKeptChunk(const Chunk& c, std::size_t index, std::int64_t from,
                              std::span<std::uint8_t> out) const;
    static constexpr std::int64_t keptChunkBytes = 4 * 1024 * 1024;

    const std::uint64_t serial_; // tells this source's chunks from those of any other, ever

    ByteSourcePtr file_;
    std::vector<Chunk> chunks_;
    std::vector<std::int64_t> reach_; // chunkReach(chunks_)
    std::int64_t size_ = 0;
    std::vector<std::string> partitionNames_;
    mutable ChunkCache cache_;
};

} // namespace tamsel
