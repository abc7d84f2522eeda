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

// Colours are held premultiplied by alpha (as platform pictures come); PNG stores them
// straight. Opaque pixels, all that the classic decoders make, pass unchanged.
void unpremultiply(const std::uint8_t* in, std::uint8_t* out, std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i, in += 4, out += 4) {
        unsigned a = in[3];
        for (int c = 0; c < 3; ++c) {
            unsigned v = a == 255 ? in[c] : a == 0 ? 0 : (in[c] * 255u + a / 2) / a;
            out[c] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
        }
        out[3] = in[3];
    }
}

// Kept free of C++ objects with destructors between setjmp and any longjmp out of libpng.
bool writePNG(const Bitmap& bitmap, Bytes& out, Bytes& row) {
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
    png_set_IHDR(png, info, static_cast<png_uint_32>(bitmap.width),
                 static_cast<png_uint_32>(bitmap.height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB_gAMA_and_cHRM(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    const std::uint8_t* source = bitmap.pixels.data();
    for (std::int64_t y = 0; y < bitmap.height; ++y, source += bitmap.width * 4) {
        unpremultiply(source, row.data(), bitmap.width);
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
    Bytes out;
    Bytes row(static_cast<std::size_t>(width * 4));
    if (!writePNG(*this, out, row)) return std::nullopt;
    return out;
}

} // namespace tamsel
