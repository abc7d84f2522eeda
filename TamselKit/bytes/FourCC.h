#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tamsel {

// A four-character code (file type, creator, resource type), held big-endian.
struct FourCC {
    std::uint32_t value = 0;

    constexpr FourCC() = default;
    constexpr explicit FourCC(std::uint32_t v) : value(v) {}
    // From text: encoded as Mac OS Roman, padded with spaces, cut after four bytes.
    explicit FourCC(std::string_view text);

    std::array<std::uint8_t, 4> bytes() const {
        return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    }
    // The four characters as text; nothing is trimmed, zero bytes stay U+0000.
    std::string description() const;
    bool isZero() const { return value == 0; }

    friend constexpr bool operator==(FourCC a, FourCC b) { return a.value == b.value; }
    friend constexpr auto operator<=>(FourCC a, FourCC b) { return a.value <=> b.value; }
};

} // namespace tamsel

template <> struct std::hash<tamsel::FourCC> {
    std::size_t operator()(tamsel::FourCC code) const noexcept {
        return std::hash<std::uint32_t>{}(code.value);
    }
};
