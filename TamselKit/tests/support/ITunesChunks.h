#pragma once

// Hand-made song-list chunks for the reader's tests: each function returns one chunk with
// its lengths filled in, so a test states only what it changes.

#include "bytes/Bytes.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

namespace tamsel::testing::chunks {

inline void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

inline Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) append(out, p);
    return out;
}

// `header` zero bytes starting with the tag and the header length, then the body; the
// total length at 8 covers both.
inline Bytes chunk(const char* tag, std::size_t header, const Bytes& body = {}) {
    Bytes b(header, 0);
    std::memcpy(b.data(), tag, 4);
    if (header >= 8) put32(b, 4, static_cast<std::uint32_t>(header));
    if (header >= 12) put32(b, 8, static_cast<std::uint32_t>(header + body.size()));
    append(b, body);
    return b;
}

inline Bytes database(const Bytes& datasets, std::size_t header = 12) {
    Bytes b(header, 0);
    std::memcpy(b.data(), "mhbd", 4);
    put32(b, 4, static_cast<std::uint32_t>(header));
    append(b, datasets);
    return b;
}

inline Bytes dataset(std::uint32_t type, const Bytes& body) {
    Bytes b = chunk("mhsd", 16, body);
    put32(b, 12, type);
    return b;
}

// A song list or playlist list header ("mhlt", "mhlp") declaring `count` entries.
inline Bytes list(const char* tag, std::uint32_t count, const Bytes& entries) {
    Bytes b(12, 0);
    std::memcpy(b.data(), tag, 4);
    put32(b, 4, 12);
    put32(b, 8, count);
    append(b, entries);
    return b;
}

inline Bytes song(std::uint32_t id, const Bytes& objects = {}, std::size_t header = 156) {
    Bytes b = chunk("mhit", header, objects);
    put32(b, 16, id);
    return b;
}

// A string data object; `declared` overrides the text length field.
inline Bytes text(std::uint32_t type, const Bytes& bytes, std::uint32_t encoding = 2,
                  std::int64_t declared = -1) {
    Bytes b(40, 0);
    std::memcpy(b.data(), "mhod", 4);
    put32(b, 4, 24);
    put32(b, 8, static_cast<std::uint32_t>(40 + bytes.size()));
    put32(b, 12, type);
    put32(b, 24, encoding);
    put32(b, 28, static_cast<std::uint32_t>(declared >= 0 ? declared : std::int64_t(bytes.size())));
    append(b, bytes);
    return b;
}

inline Bytes utf8(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Bytes playlist(bool master, const Bytes& children, std::size_t header = 108) {
    Bytes b = chunk("mhyp", header, children);
    b[20] = master ? 1 : 0;
    return b;
}

inline Bytes item(std::uint32_t id, std::uint32_t group = 0) {
    Bytes b = chunk("mhip", 28);
    put32(b, 8, 28);
    put32(b, 16, group);
    put32(b, 24, id);
    return b;
}

} // namespace tamsel::testing::chunks
