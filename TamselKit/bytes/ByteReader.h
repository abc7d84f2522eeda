#pragma once

#include "bytes/Bytes.h"

#include <cstdint>
#include <string>

namespace tamsel {

// Bounds-checked reads at absolute offsets. Every read that would leave the bytes throws
// DiskError::truncated("data"); a failed read changes nothing.
class ByteReader {
  public:
    ByteReader() = default;
    explicit ByteReader(Bytes bytes) : bytes_(std::move(bytes)) {}
    explicit ByteReader(ByteSpan bytes) : bytes_(bytes.begin(), bytes.end()) {}

    std::int64_t count() const { return static_cast<std::int64_t>(bytes_.size()); }
    const Bytes& bytes() const { return bytes_; }
    ByteSpan span() const { return bytes_; }

    std::uint8_t u8(std::int64_t offset) const;
    std::uint16_t u16(std::int64_t offset) const;
    std::int16_t i16(std::int64_t offset) const;
    std::uint32_t u32(std::int64_t offset) const;
    std::uint64_t u64(std::int64_t offset) const;
    std::uint16_t u16le(std::int64_t offset) const;
    std::uint32_t u32le(std::int64_t offset) const;
    // A big-endian byte count; a high word above 0x3FFFF is corrupt("disk image").
    std::int64_t size64(std::int64_t offset) const;

    Bytes slice(std::int64_t offset, std::int64_t count) const;
    // A view of the same range, checked the same way; valid while the reader lives.
    ByteSpan view(std::int64_t offset, std::int64_t count) const;
    // A length byte, then at most `max` Mac OS Roman characters.
    std::string pascal(std::int64_t offset, std::int64_t max) const;

    // Whether [offset, offset + count) lies inside the bytes.
    bool contains(std::int64_t offset, std::int64_t count) const {
        return offset >= 0 && count >= 0 && offset <= this->count() &&
               count <= this->count() - offset;
    }

  private:
    void check(std::int64_t offset, std::int64_t count) const;
    Bytes bytes_;
};

} // namespace tamsel
