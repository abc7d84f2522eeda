#pragma once

#include "bytes/Bytes.h"

#include <CompressionShim.h>

#include <cstdint>
#include <optional>

// Whole-buffer decoders of compressed disk-image chunks, and the compressor of the UDIF
// writer. Each call is independent and may run on any thread.
namespace tamsel::ChunkCodec {

// A decoding function of the compression shim: carchive_inflate or carchive_bunzip2.
using Codec = carchive_codec;

// Algorithm numbers of the platform compression library that chunks name.
inline constexpr std::uint32_t lzfse = 0x801;
inline constexpr std::uint32_t lzma = 0x306; // in the xz container

// Decodes through a shim function into `capacity` bytes and returns the bytes it wrote,
// possibly none (the caller compares the length with what it expects). Throws
// DiskError::corrupt("compressed disk image chunk") when the codec fails, which includes a
// capacity of 2^32 or more.
Bytes decode(ByteSpan packed, std::int64_t capacity, Codec codec);

// Decodes an LZFSE or xz stream into at most `capacity` bytes. A stream that holds more
// yields its first `capacity` bytes. Throws the same corrupt-chunk error for a damaged or
// truncated stream, an unknown algorithm, a capacity of 2^32 or more, and when nothing at
// all was decoded.
Bytes decode(ByteSpan packed, std::int64_t capacity, std::uint32_t algorithm);

// The zlib stream of `bytes` at level 9, or nothing when compression fails.
std::optional<Bytes> deflate(ByteSpan bytes);

} // namespace tamsel::ChunkCodec
