#include "images/ChunkCodec.h"

#include "bytes/DiskError.h"
#include "images/LZFSE.h"

#include <lzma.h>

#include <span>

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

} // namespace

Bytes decode(ByteSpan packed, std::int64_t capacity, Codec codec) {
    Bytes out = destination(capacity);
    std::int64_t written = codec(packed.data(), static_cast<std::int64_t>(packed.size()),
                                 out.data(), static_cast<std::int64_t>(out.size()));
    // A count beyond the destination would be a broken codec; treat it like a failing one.
    if (written < 0 || std::uint64_t(written) > out.size()) corruptChunk();
    out.resize(static_cast<std::size_t>(written));
    return out;
}

Bytes decode(ByteSpan packed, std::int64_t capacity, std::uint32_t algorithm) {
    Bytes out = destination(capacity);
    std::optional<std::size_t> written;
    if (algorithm == lzfse)
        written = LZFSE::decode(packed, out);
    else if (algorithm == lzma)
        written = decodeXZ(packed, out);
    // Like the platform library, report "nothing decoded" as the failure it signals.
    if (!written || *written == 0) corruptChunk();
    out.resize(*written);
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
