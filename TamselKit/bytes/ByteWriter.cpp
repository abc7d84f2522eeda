/*
 * Builds binary records in one growing byte vector. Wider appends are made of two narrower ones,
 * so their byte order is settled in u16 and u16le. Patches overwrite bytes in place and leave the
 * length alone.
 */
#include "bytes/ByteWriter.h"

#include "bytes/MacRoman.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace tamsel {

void ByteWriter::u16(std::uint16_t v) {
    bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
    bytes_.push_back(static_cast<std::uint8_t>(v));
}

void ByteWriter::u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v >> 16));
    u16(static_cast<std::uint16_t>(v));
}

void ByteWriter::u64(std::uint64_t v) {
    u32(static_cast<std::uint32_t>(v >> 32));
    u32(static_cast<std::uint32_t>(v));
}

void ByteWriter::u16le(std::uint16_t v) {
    bytes_.push_back(static_cast<std::uint8_t>(v));
    bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
}

void ByteWriter::u32le(std::uint32_t v) {
    u16le(static_cast<std::uint16_t>(v));
    u16le(static_cast<std::uint16_t>(v >> 16));
}

// A negative count must stop here: cast to size_t it would become a huge length.
void ByteWriter::zeros(std::int64_t n) {
    if (n > 0) bytes_.insert(bytes_.end(), static_cast<std::size_t>(n), 0);
}

void ByteWriter::pad(std::int64_t size) {
    assert(size > 0);
    // With 10 bytes and size 4 this adds (4 - 2) % 4 = 2. With 8 bytes the inner result is 4, and
    // the outer remainder turns it into 0.
    zeros((size - count() % size) % size);
}

void ByteWriter::put(ByteSpan b, std::int64_t at) {
    assert(at >= 0 && at + static_cast<std::int64_t>(b.size()) <= count());
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!b.empty()) std::memcpy(bytes_.data() + at, b.data(), b.size());
}

void ByteWriter::put8(std::uint8_t v, std::int64_t at) {
    assert(at >= 0 && at < count());
    bytes_[static_cast<std::size_t>(at)] = v;
}

void ByteWriter::put16(std::uint16_t v, std::int64_t at) {
    const std::uint8_t b[2] = {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    put(b, at);
}

void ByteWriter::put32(std::uint32_t v, std::int64_t at) {
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(v >> 24),
                               static_cast<std::uint8_t>(v >> 16),
                               static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    put(b, at);
}

void ByteWriter::pascal(std::string_view text, std::int64_t field) {
    assert(field >= 1 && field <= 256);
    Bytes encoded = MacRoman::bytes(text);
    // field - 1 is at most 255, so the count fits the length byte. A field of 32 keeps 31 of 40
    // bytes and adds no zeros.
    std::size_t kept = std::min<std::size_t>(encoded.size(), static_cast<std::size_t>(field - 1));
    u8(static_cast<std::uint8_t>(kept));
    append(ByteSpan(encoded).first(kept));
    zeros(field - 1 - static_cast<std::int64_t>(kept));
}

} // namespace tamsel
