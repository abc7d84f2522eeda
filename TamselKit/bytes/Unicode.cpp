/*
 * Converts between UTF-8, UTF-16 and scalar values, putting U+FFFD in place of ill-formed input,
 * and composes text to NFC through ICU. UTF-8 repair decodes to scalars and encodes them again;
 * the two byte-order functions build code units and share the UTF-16 path. Both routes write
 * through appendUtf8, which also catches the surrogates that the UTF-16 path leaves unpaired. The
 * functions keep no state between calls.
 */
#include "bytes/Unicode.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <vector>

namespace tamsel::unicode {

void appendUtf8(std::string& out, char32_t c) {
    // Replaced before the length is chosen, so a bad value comes out as the three bytes of U+FFFD,
    // EF BF BD.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::u32string decodeUtf8(std::string_view text) {
    std::u32string out;
    // Each scalar takes at least one input byte, so this reservation is enough.
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        unsigned char b = p[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        int len = 0;
        char32_t c = 0;
        char32_t min = 0;
        // C0 and C1 could only begin overlong forms and F5 upwards only values past U+10FFFF, so
        // they fall to the last branch with stray continuation bytes.
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2, c = b & 0x1F, min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3, c = b & 0x0F, min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4, c = b & 0x07, min = 0x10000;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        int k = 1;
        for (; k < len; ++k) {
            // Stops without consuming the offending byte, which the outer loop then reads as a
            // possible new start.
            if (i + k >= n || (p[i + k] & 0xC0) != 0x80) break;
            c = (c << 6) | (p[i + k] & 0x3F);
        }
        // E2 82 41 stops at k = 2, giving one U+FFFD and then "A". ED A0 80 is complete but
        // decodes to the surrogate D800, so all three bytes become one U+FFFD. `min` rejects
        // overlong forms such as E0 80 80.
        if (k < len || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            // Replace the maximal ill-formed prefix and continue after it.
            out.push_back(0xFFFD);
            i += (k < len) ? static_cast<std::size_t>(k) : static_cast<std::size_t>(len);
            continue;
        }
        out.push_back(c);
        i += static_cast<std::size_t>(len);
    }
    return out;
}

std::string repairUtf8(std::span<const std::uint8_t> bytes) {
    std::u32string scalars =
        decodeUtf8({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    std::string out;
    // Only a first estimate: a single bad byte grows to three.
    out.reserve(bytes.size());
    for (char32_t c : scalars)
        appendUtf8(out, c);
    return out;
}

std::string fromUtf16(std::span<const char16_t> units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            char32_t c = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            appendUtf8(out, c);
            ++i;
        } else {
            appendUtf8(out, u); // lone surrogates become U+FFFD there
        }
    }
    return out;
}

namespace {
std::string fromUtf16Bytes(std::span<const std::uint8_t> bytes, bool bigEndian) {
    std::vector<char16_t> units(bytes.size() / 2);
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::uint8_t a = bytes[2 * i], b = bytes[2 * i + 1];
        // Built by shifts, so the result does not depend on the host's byte order.
        units[i] =
            bigEndian ? static_cast<char16_t>((a << 8) | b) : static_cast<char16_t>((b << 8) | a);
    }
    return fromUtf16(units);
}
} // namespace

std::string fromUtf16LE(std::span<const std::uint8_t> bytes) {
    return fromUtf16Bytes(bytes, false);
}
std::string fromUtf16BE(std::span<const std::uint8_t> bytes) {
    return fromUtf16Bytes(bytes, true);
}

std::string composed(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // When ICU reports a failure, the text comes back unchanged, neither composed nor repaired.
    if (U_FAILURE(status) || nfc == nullptr) return std::string(text);
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    icu::UnicodeString result = nfc->normalize(source, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    result.toUTF8String(out);
    return out;
}

} // namespace tamsel::unicode
