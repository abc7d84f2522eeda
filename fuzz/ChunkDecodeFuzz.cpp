// The fast zlib and bzip2 roads against the shim's calls: the first two bytes pick the room
// (up to 64 KiB), the rest is the stream. Both roads must write the same count of the same
// bytes, or fail alike.
#include "bytes/DiskError.h"
#include "images/ChunkCodec.h"

#include <cstdint>
#include <cstring>
#include <optional>

namespace {

using namespace tamsel;

template <typename Call>
std::optional<std::size_t> attempt(Call call) {
    try {
        return call();
    } catch (const DiskError&) {
        return std::nullopt;
    }
}

template <typename Fast, typename Slow>
void compare(tamsel::ByteSpan stream, std::size_t room, Fast fast, Slow slow) {
    Bytes a(room, 0xAA), b(room, 0xAA);
    auto n = attempt([&] { return fast(stream, std::span(a)); });
    auto m = attempt([&] { return slow(stream, std::span(b)); });
    if (n != m) __builtin_trap();
    if (n && *n > 0 && std::memcmp(a.data(), b.data(), *n) != 0) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    std::size_t room = std::size_t{data[0]} << 8 | data[1];
    ByteSpan stream(data + 2, size - 2);
    compare(stream, room, ChunkCodec::inflate, [](ByteSpan s, std::span<std::uint8_t> out) {
        return ChunkCodec::decode(s, out, carchive_inflate);
    });
    compare(stream, room, ChunkCodec::bunzip2, [](ByteSpan s, std::span<std::uint8_t> out) {
        return ChunkCodec::decode(s, out, carchive_bunzip2);
    });
    return 0;
}
