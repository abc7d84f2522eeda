#include "media/Bitmap.h"

#include <png.h>

#include <csetjmp>

namespace tamsel {

Bitmap::Bitmap(std::int64_t width, std::int64_t height, std::uint8_t fill)
    : width(width), height(height), pixels(static_cast<std::size_t>(width * height * 4), fill) {}

Bitmap::Bitmap(std::int64_t width, std::int64_t height, Bytes pixels)
    : width(width), height(height), pixels(std::move(pixels)) {}

void Bitmap::set(std::int64_t x, std::int64_t y, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                 std::uint8_t a) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    std::uint8_t* p = pixels.data() + (y * width + x) * 4;
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
}

Bitmap::RGBA Bitmap::pixel(std::int64_t x, std::int64_t y) const {
    const std::uint8_t* p = pixels.data() + (y * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

namespace {

void appendToBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void flushNothing(png_structp) {}
void ignoreWarning(png_structp, png_const_charp) {}

// What the pixels need in the file. Every decoder of classic pictures makes opaque pictures,
// MacPaint and one-bit PICT images black and white ones, so those are stored as the fewer
// channels that hold them exactly.
enum class Layout { blackAndWhite, grey, rgb, rgba };

Layout layoutOf(const Bitmap& bitmap) {
    bool grey = true, twoLevels = true;
    const std::uint8_t* p = bitmap.pixels.data();
    const std::uint8_t* const end = p + bitmap.pixels.size();
    for (; p != end; p += 4) {
        if (p[3] != 255) return Layout::rgba;
        if (grey && (p[0] != p[1] || p[0] != p[2])) grey = twoLevels = false;
        if (twoLevels && p[0] != 0 && p[0] != 255) twoLevels = false;
    }
    return twoLevels ? Layout::blackAndWhite : grey ? Layout::grey : Layout::rgb;
}

// One row of `bitmap` as the layout stores it: a byte a pixel for grey (0 or 1 each for black
// and white, which libpng packs eight to a byte), three for RGB, four for RGBA. Colours are
// held premultiplied by alpha (as platform pictures come); PNG stores them straight, so they
// are divided out where a pixel is not opaque.
void rowOf(const std::uint8_t* in, std::uint8_t* out, std::int64_t count, Layout layout) {
    switch (layout) {
    case Layout::blackAndWhite:
        for (std::int64_t i = 0; i < count; ++i, in += 4)
            *out++ = in[0] >> 7;
        return;
    case Layout::grey:
        for (std::int64_t i = 0; i < count; ++i, in += 4)
            *out++ = in[0];
        return;
    case Layout::rgb:
        for (std::int64_t i = 0; i < count; ++i, in += 4, out += 3) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
        return;
    case Layout::rgba:
        for (std::int64_t i = 0; i < count; ++i, in += 4, out += 4) {
            unsigned a = in[3];
            for (int c = 0; c < 3; ++c) {
                unsigned v = a == 255 ? in[c] : a == 0 ? 0 : (in[c] * 255u + a / 2) / a;
                out[c] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
            }
            out[3] = in[3];
        }
        return;
    }
}

// Kept free of C++ objects with destructors between setjmp and any longjmp out of libpng.
bool writePNG(const Bitmap& bitmap, Layout layout, Bytes& out, Bytes& row) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, ignoreWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_set_write_fn(png, &out, appendToBytes, flushNothing);
    const int colourType = layout == Layout::rgba  ? PNG_COLOR_TYPE_RGB_ALPHA
                           : layout == Layout::rgb ? PNG_COLOR_TYPE_RGB
                                                   : PNG_COLOR_TYPE_GRAY;
    png_set_IHDR(png, info, static_cast<png_uint_32>(bitmap.width),
                 static_cast<png_uint_32>(bitmap.height), layout == Layout::blackAndWhite ? 1 : 8,
                 colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (layout == Layout::blackAndWhite) {
        // Bits are small enough for zlib's default effort; filters don't help them.
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    } else {
        // One filter for every row and zlib's quickest level: libpng's defaults try every
        // filter on every row and search far back for repeats, which took most of a
        // thumbnail's time. This takes a third to a half of theirs; the files are within a
        // fifth of theirs on photographs, noise and drawings, and up to twice theirs on a
        // few flat colours, which pack small anyway (with no filter, flat colour packs
        // better and photographs far worse; with zlib's runs alone, the other way round).
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
        png_set_compression_level(png, 1);
    }
    png_set_sRGB_gAMA_and_cHRM(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    if (layout == Layout::blackAndWhite) png_set_packing(png);
    const std::uint8_t* source = bitmap.pixels.data();
    for (std::int64_t y = 0; y < bitmap.height; ++y, source += bitmap.width * 4) {
        rowOf(source, row.data(), bitmap.width, layout);
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

std::optional<Bytes> Bitmap::png() const {
    constexpr std::int64_t most = 0x7FFFFFFF;
    if (width <= 0 || height <= 0 || width > most || height > most) return std::nullopt;
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4 != pixels.size())
        return std::nullopt;
    const Layout layout = layoutOf(*this);
    Bytes out;
    Bytes row(static_cast<std::size_t>(width * 4));
    if (!writePNG(*this, layout, out, row)) return std::nullopt;
    return out;
}

} // namespace tamsel
