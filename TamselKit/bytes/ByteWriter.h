#pragma once

#include "bytes/Bytes.h"

#include <cstdint>
#include <string_view>

namespace tamsel {

// A growing byte array with big-endian appends and in-place patches. Patches must fall
// inside what is already written; writers reserve the space first.
class ByteWriter {
  public:
    ByteWriter() = default;
    explicit ByteWriter(std::int64_t count) : bytes_(static_cast<std::size_t>(count), 0) {}

    std::int64_t count() const { return static_cast<std::int64_t>(bytes_.size()); }
    const Bytes& bytes() const { return bytes_; }
    Bytes data() const { return bytes_; }
    Bytes take() && { return std::move(bytes_); }

    void u8(std::uint8_t v) { bytes_.push_back(v); }
    void u16(std::uint16_t v);
    void u32(std::uint32_t v);
    void u64(std::uint64_t v);
    void u16le(std::uint16_t v);
    void u32le(std::uint32_t v);
    void append(ByteSpan b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
    void zeros(std::int64_t n);
    // Zero bytes up to the next multiple of `size` (nothing when already there).
    void pad(std::int64_t size);

    void put(ByteSpan b, std::int64_t at);
    void put8(std::uint8_t v, std::int64_t at);
    void put16(std::uint16_t v, std::int64_t at);
    void put32(std::uint32_t v, std::int64_t at);

    // Exactly `field` bytes: a length byte, at most field - 1 Mac OS Roman bytes, zeros.
    void pascal(std::string_view text, std::int64_t field);

  private:
    Bytes bytes_;
};

} // namespace tamsel
