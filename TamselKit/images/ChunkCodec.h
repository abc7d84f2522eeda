#pragma once

#include "bytes/Bytes.h"

#include <CompressionShim.h>

#include <cstdint>
#include <optional>
#include <span>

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

// The same decoders writing into the caller's buffer, whose size is the capacity; they
// return the count written and fail as the forms above do.
std::size_t decode(ByteSpan packed, std::span<std::uint8_t> out, Codec codec);
std::size_t decode(ByteSpan packed, std::span<std::uint8_t> out, std::uint32_t algorithm);

// Exactly what decode(packed, out, carchive_inflate) gives, faster: a stream that fills
// `out` exactly or ends inside it, with its Adler-32 checked, goes through libdeflate; any
// other stream (longer than `out`, cut short, damaged) is decoded again by zlib, so that
// cut and damaged streams give what they always gave.
std::size_t inflate(ByteSpan packed, std::span<std::uint8_t> out);

// Exactly what decode(packed, out, carchive_bunzip2) gives, with libbz2's working memory
// kept by the thread from stream to stream instead of allocated for each.
std::size_t bunzip2(ByteSpan packed, std::span<std::uint8_t> out);

// The zlib stream of `bytes` at level 9, or nothing when compression fails.
std::optional<Bytes> deflate(ByteSpan bytes);

} // namespace tamsel::ChunkCodec
