#include "images/ChunkCodec.h"

#include "bytes/DiskError.h"
#include "images/LZFSE.h"

#include <bzlib.h>
#include <libdeflate.h>
#include <lzma.h>

#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

namespace tamsel::ChunkCodec {

namespace {

// The shim counts in 32 bits; no image asks for a chunk anywhere near this.
constexpr std::int64_t capacityLimit = std::int64_t{1} << 32;
// Enough for any xz preset (-9e needs 65 MiB) while refusing absurd dictionary sizes.
constexpr std::uint64_t xzMemoryLimit = std::uint64_t{512} << 20;

[[noreturn]] void corruptChunk() {
    throw DiskError::corrupt("compressed disk image chunk");
}

Bytes destination(std::int64_t capacity) {
    if (capacity >= capacityLimit) corruptChunk();
    return Bytes(capacity > 0 ? static_cast<std::size_t>(capacity) : 0);
}

void checkCapacity(std::span<std::uint8_t> out) {
    if (static_cast<std::uint64_t>(out.size()) >= static_cast<std::uint64_t>(capacityLimit))
        corruptChunk();
}

struct FreeDecompressor {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// One decompressor per thread, made on first use: making one costs an allocation of some
// tens of KB, more than decoding a small chunk.
libdeflate_decompressor* threadDecompressor() {
    thread_local std::unique_ptr<libdeflate_decompressor, FreeDecompressor> decompressor(
        libdeflate_alloc_decompressor());
    return decompressor.get();
}

// Runs the decoder until the stream ends, fails, or fills `out`.
lzma_ret runXZ(lzma_stream& stream) {
    lzma_ret result = LZMA_OK;
    while (result == LZMA_OK && stream.avail_out > 0)
        result = lzma_code(&stream, LZMA_FINISH);
    return result;
}

// The bytes written into `out`, or nothing for a damaged or truncated stream.
std::optional<std::size_t> decodeXZ(ByteSpan in, std::span<std::uint8_t> out) {
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_stream_decoder(&stream, xzMemoryLimit, 0) != LZMA_OK) return std::nullopt;
    stream.next_in = in.data();
    stream.avail_in = in.size();
    stream.next_out = out.data();
    stream.avail_out = out.size();
    lzma_ret result = runXZ(stream);
    std::size_t written = out.size() - stream.avail_out;
    if (result == LZMA_OK) {
        // The destination is full. One more byte tells a longer stream, whose first bytes we
        // keep, from one that ends here but whose trailer is missing or damaged.
        std::uint8_t probe = 0;
        stream.next_out = &probe;
        stream.avail_out = 1;
        result = runXZ(stream);
        if (stream.avail_out == 0) result = LZMA_STREAM_END;
    }
    lzma_end(&stream);
    if (result != LZMA_STREAM_END) return std::nullopt;
    return written;
}

// Memory for libbz2, kept by each thread from stream to stream: a stream of 900 kB blocks
// wants a 3.6 MB table, and fresh memory for every chunk costs page faults on every chunk.
// At most `keptBytes` stay with the thread between streams.
class BzipMemory {
  public:
    static constexpr std::size_t keptBytes = 8 * 1024 * 1024;

    ~BzipMemory() {
        for (Block& b : blocks_)
            std::free(b.data);
    }

    void* take(std::size_t size) {
        for (Block& b : blocks_)
            if (!b.used && b.size >= size) {
                b.used = true;
                return b.data;
            }
        void* data = std::malloc(size);
        if (data) blocks_.push_back({data, size, true});
        return data;
    }

    void give(void* data) {
        std::size_t kept = 0;
        for (Block& b : blocks_)
            if (b.data != data) kept += b.size;
        for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
            if (it->data != data) continue;
            if (kept + it->size > keptBytes) {
                std::free(it->data);
                blocks_.erase(it);
            } else {
                it->used = false;
            }
            return;
        }
    }

  private:
    struct Block {
        void* data;
        std::size_t size;
        bool used;
    };
    std::vector<Block> blocks_;
};

thread_local BzipMemory bzipMemory;

void* bzipTake(void*, int count, int size) {
    if (count < 0 || size < 0) return nullptr;
    return bzipMemory.take(static_cast<std::size_t>(count) * static_cast<std::size_t>(size));
}

void bzipGive(void*, void* data) {
    bzipMemory.give(data);
}

// BZ2_bzBuffToBuffDecompress with the memory above: the written count, or -1 for a damaged
// stream, one cut short and one that does not fit.
std::int64_t bunzip2Stream(ByteSpan packed, std::span<std::uint8_t> out) {
    static std::uint8_t empty[1];
    bz_stream stream{};
    stream.bzalloc = bzipTake;
    stream.bzfree = bzipGive;
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return -1;
    stream.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(packed.empty() ? empty : packed.data()));
    stream.avail_in = static_cast<unsigned>(packed.size());
    stream.next_out = reinterpret_cast<char*>(out.empty() ? empty : out.data());
    stream.avail_out = static_cast<unsigned>(out.size());
    int result = BZ2_bzDecompress(&stream);
    std::int64_t written = static_cast<std::int64_t>(out.size() - stream.avail_out);
    BZ2_bzDecompressEnd(&stream);
    return result == BZ_STREAM_END ? written : -1;
}

} // namespace

std::size_t bunzip2(ByteSpan packed, std::span<std::uint8_t> out) {
    checkCapacity(out);
    if (static_cast<std::uint64_t>(packed.size()) >= static_cast<std::uint64_t>(capacityLimit))
        corruptChunk();
    std::int64_t written = bunzip2Stream(packed, out);
    if (written < 0) corruptChunk();
    return static_cast<std::size_t>(written);
}

std::size_t decode(ByteSpan packed, std::span<std::uint8_t> out, Codec codec) {
    checkCapacity(out);
    std::int64_t written = codec(packed.data(), static_cast<std::int64_t>(packed.size()),
                                 out.data(), static_cast<std::int64_t>(out.size()));
    // A count beyond the destination would be a broken codec; treat it like a failing one.
    if (written < 0 || std::uint64_t(written) > out.size()) corruptChunk();
    return static_cast<std::size_t>(written);
}

std::size_t decode(ByteSpan packed, std::span<std::uint8_t> out, std::uint32_t algorithm) {
    checkCapacity(out);
    std::optional<std::size_t> written;
    if (algorithm == lzfse)
        written = LZFSE::decode(packed, out);
    else if (algorithm == lzma)
        written = decodeXZ(packed, out);
    // Like the platform library, report "nothing decoded" as the failure it signals.
    if (!written || *written == 0) corruptChunk();
    return *written;
}

std::size_t inflate(ByteSpan packed, std::span<std::uint8_t> out) {
    checkCapacity(out);
    libdeflate_decompressor* decompressor = threadDecompressor();
    if (decompressor && static_cast<std::uint64_t>(packed.size()) <
                            static_cast<std::uint64_t>(capacityLimit)) {
        // Bytes after the stream are left alone, as zlib leaves them.
        std::size_t used = 0, written = 0;
        if (libdeflate_zlib_decompress_ex(decompressor, packed.data(), packed.size(), out.data(),
                                          out.size(), &used, &written) == LIBDEFLATE_SUCCESS)
            return written;
    }
    return decode(packed, out, carchive_inflate);
}

Bytes decode(ByteSpan packed, std::int64_t capacity, Codec codec) {
    Bytes out = destination(capacity);
    out.resize(decode(packed, std::span<std::uint8_t>(out), codec));
    return out;
}

Bytes decode(ByteSpan packed, std::int64_t capacity, std::uint32_t algorithm) {
    Bytes out = destination(capacity);
    out.resize(decode(packed, std::span<std::uint8_t>(out), algorithm));
    return out;
}

std::optional<Bytes> deflate(ByteSpan bytes) {
    std::int64_t n = static_cast<std::int64_t>(bytes.size());
    Bytes out(static_cast<std::size_t>(n + n / 100 + 64));
    std::int64_t written =
        carchive_deflate(bytes.data(), n, out.data(), static_cast<std::int64_t>(out.size()));
    if (written <= 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(written));
    return out;
}

} // namespace tamsel::ChunkCodec
