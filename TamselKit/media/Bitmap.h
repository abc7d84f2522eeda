#pragma once

#include "bytes/Bytes.h"

#include <cstdint>
#include <optional>

namespace tamsel {

// The one in-memory picture: 8-bit RGBA (sRGB), rows top to bottom with no padding, so
// pixel (x, y) starts at byte (y * width + x) * 4. `pixels` always holds width * height * 4
// bytes. Colour is premultiplied by alpha; every decoder of classic pictures writes alpha
// 255, so for them the two readings agree.
struct Bitmap {
    std::int64_t width = 0;
    std::int64_t height = 0;
    Bytes pixels;

    struct RGBA {
        std::uint8_t r = 0, g = 0, b = 0, a = 0;
        bool operator==(const RGBA&) const = default;
    };

    Bitmap() = default;
    // Every byte, colour and alpha alike, is `fill`: 255 gives opaque white. The caller
    // keeps width * height * 4 non-negative and within int64.
    Bitmap(std::int64_t width, std::int64_t height, std::uint8_t fill);
    // Taken as they are, unchecked.
    Bitmap(std::int64_t width, std::int64_t height, Bytes pixels);

    // Writes one pixel; coordinates outside the bitmap are ignored.
    void set(std::int64_t x, std::int64_t y, std::uint8_t r, std::uint8_t g, std::uint8_t b,
             std::uint8_t a);
    // The pixel at (x, y), which must lie inside the bitmap.
    RGBA pixel(std::int64_t x, std::int64_t y) const;

    // The bitmap as a PNG file, or nothing for an empty bitmap, one whose pixel count
    // disagrees with its size, or when encoding fails. The file holds what the pixels need:
    // one bit a pixel when every pixel is opaque black or white, 8-bit grey when every pixel
    // is an opaque grey, 8-bit RGB when all are opaque, else 8-bit RGBA with colour
    // unpremultiplied as PNG wants it. Read back, every kind gives the same pixels.
    std::optional<Bytes> png() const;

    bool operator==(const Bitmap&) const = default;
};

} // namespace tamsel
