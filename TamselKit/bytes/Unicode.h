#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tamsel::unicode {

// Appends one scalar value as UTF-8; surrogates and values past U+10FFFF become U+FFFD.
void appendUtf8(std::string& out, char32_t scalar);

// Decodes UTF-8, replacing every ill-formed sequence by U+FFFD. Never fails.
std::u32string decodeUtf8(std::string_view text);

// Well-formed UTF-8 from any bytes, ill-formed sequences replaced by U+FFFD.
std::string repairUtf8(std::span<const std::uint8_t> bytes);

// UTF-16 code units to UTF-8; unpaired surrogates become U+FFFD.
std::string fromUtf16(std::span<const char16_t> units);
// UTF-16 from bytes in the given byte order (an odd last byte is dropped).
std::string fromUtf16LE(std::span<const std::uint8_t> bytes);
std::string fromUtf16BE(std::span<const std::uint8_t> bytes);

// Canonical composition (NFC) of UTF-8 text, through ICU.
std::string composed(std::string_view text);

} // namespace tamsel::unicode
