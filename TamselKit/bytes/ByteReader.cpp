/*
 * Decodes integers, byte ranges and length-prefixed strings from a buffer the reader owns. The
 * methods keep no position, so calls can come in any order, and each range is checked before its
 * bytes are touched.
 */
#include "bytes/ByteReader.h"

#include "bytes/DiskError.h"
#include "bytes/MacRoman.h"

#include <algorithm>

namespace tamsel {

void ByteReader::check(std::int64_t offset, std::int64_t count) const {
    // The range test compares the count with what remains after the offset, so a huge count can't
    // overflow a sum and slip through.
    if (!contains(offset, count)) throw DiskError::truncated("data");
}

std::uint8_t ByteReader::u8(std::int64_t o) const {
    check(o, 1);
    return bytes_[static_cast<std::size_t>(o)];
}

std::uint16_t ByteReader::u16(std::int64_t o) const {
    check(o, 2);
    const auto* p = bytes_.data() + o;
    // Combining single bytes makes the result independent of the host's byte order and alignment:
    // 0x12, 0x34 gives 0x1234.
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

std::int16_t ByteReader::i16(std::int64_t o) const {
    // Reinterprets the same 16 bits as signed, so 0xFFFE becomes -2.
    return static_cast<std::int16_t>(u16(o));
}

std::uint32_t ByteReader::u32(std::int64_t o) const {
    check(o, 4);
    const auto* p = bytes_.data() + o;
    // Each byte is widened to unsigned before shifting, because a promoted int shifted by 24 could
    // reach the sign bit.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

std::uint64_t ByteReader::u64(std::int64_t o) const {
    check(o, 8);
    return (std::uint64_t{u32(o)} << 32) | u32(o + 4);
}

std::uint16_t ByteReader::u16le(std::int64_t o) const {
    check(o, 2);
    const auto* p = bytes_.data() + o;
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t ByteReader::u32le(std::int64_t o) const {
    check(o, 4);
    const auto* p = bytes_.data() + o;
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

std::int64_t ByteReader::size64(std::int64_t o) const {
    std::uint32_t high = u32(o);
    std::uint32_t low = u32(o + 4);
    // The limit keeps sizes below 2^50, so the sum stays positive in 64 bits. A high word of 1 and
    // a low word of 2 give 4294967298.
    if (high > 0x3FFFF) throw DiskError::corrupt("disk image");
    return (static_cast<std::int64_t>(high) << 32) + low;
}

Bytes ByteReader::slice(std::int64_t offset, std::int64_t count) const {
    check(offset, count);
    if (offset == 0 && count == this->count()) return bytes_;
    return Bytes(bytes_.begin() + offset, bytes_.begin() + offset + count);
}

ByteSpan ByteReader::view(std::int64_t offset, std::int64_t count) const {
    check(offset, count);
    return ByteSpan(bytes_).subspan(static_cast<std::size_t>(offset),
                                    static_cast<std::size_t>(count));
}

std::string ByteReader::pascal(std::int64_t offset, std::int64_t max) const {
    std::int64_t length = u8(offset);
    // A length of 40 with a max of 31 reads 31 characters. Only the characters taken must lie
    // inside the buffer, not the full stated length.
    std::int64_t n = std::min(max, length);
    return MacRoman::string(view(offset + 1, n));
}

} // namespace tamsel
