/*
 * Checks the pixel access of Bitmap and the PNG files it produces. Pixels are set through Bitmap,
 * written out with png() and read back by netpbm or ImageMagick, so the encoder is judged by
 * independent decoders. For netpbm, readBackWithNetpbm runs the tool and parsePAM splits its
 * output into header fields and raw samples. Bitmap holds premultiplied colour while PNG holds
 * straight colour, so direct comparisons with the pixel buffer use only opaque or fully clear
 * pixels.
 */
#include "media/Bitmap.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace tamsel;
namespace tt = tamsel::testing;

namespace {

// The zero defaults make a field absent from the header show up as a failed comparison.
struct PAM {
    int width = 0, height = 0, depth = 0, maxval = 0;
    std::string tupleType;
    Bytes data;
};

// The header of netpbm's PAM output, then the raw tuples.
PAM parsePAM(const Bytes& bytes) {
    PAM pam;
    std::string text(bytes.begin(), bytes.end());
    std::size_t end = text.find("ENDHDR\n");
    EXPECT_NE(end, std::string::npos);
    // ASSERT macros can't be used in a function that returns a value, so the failure is recorded
    // above and an empty result returned here.
    if (end == std::string::npos) return pam;
    // Only the part before the end mark is parsed, so pixel bytes can't be taken for keys. Words
    // that match no key, such as the leading P7, are passed over.
    std::istringstream header(text.substr(0, end));
    std::string key;
    while (header >> key) {
        if (key == "WIDTH")
            header >> pam.width;
        else if (key == "HEIGHT")
            header >> pam.height;
        else if (key == "DEPTH")
            header >> pam.depth;
        else if (key == "MAXVAL")
            header >> pam.maxval;
        else if (key == "TUPLTYPE")
            header >> pam.tupleType;
    }
    // The 7 skips "ENDHDR" and its line feed.
    pam.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(end + 7), bytes.end());
    return pam;
}

PAM readBackWithNetpbm(const Bytes& png) {
    tt::TempDir dir;
    tt::writeFile(dir / "in.png", png);
    // With -alphapam the output has four samples a pixel even when the PNG has no alpha, which
    // lets it be compared with RGBA pixels.
    auto result = tt::runOk({"pngtopam", "-alphapam", (dir / "in.png").string()});
    return parsePAM(result.out);
}

} // namespace

TEST(Bitmap, FillSetAndPixel) {
    Bitmap white(2, 1, 255);
    EXPECT_EQ(white.pixels, Bytes(8, 0xFF));

    Bitmap b(3, 2, 0);
    b.set(2, 1, 1, 2, 3, 4);
    EXPECT_EQ(b.pixel(2, 1), (Bitmap::RGBA{1, 2, 3, 4}));
    // Rows are stored one after another, four bytes a pixel: (1 * 3 + 2) * 4 + 2 is byte 22, the
    // blue of the last pixel.
    EXPECT_EQ(b.pixels[(1 * 3 + 2) * 4 + 2], 3);

    const Bitmap before = b;
    // One step outside each of the four edges; such writes must leave the bitmap unchanged.
    for (auto [x, y] : {std::pair{-1, 0}, {3, 0}, {0, -1}, {0, 2}})
        b.set(x, y, 9, 9, 9, 9);
    EXPECT_EQ(b, before);
}

TEST(Bitmap, EmptyOrInconsistentBitmapsHaveNoPNG) {
    EXPECT_FALSE(Bitmap(0, 5, 255).png());
    EXPECT_FALSE(Bitmap(5, 0, 255).png());
    EXPECT_FALSE(Bitmap(-1, 5, Bytes{}).png());
    // A 2 by 2 bitmap needs 16 bytes, so 15 is one short.
    EXPECT_FALSE(Bitmap(2, 2, Bytes(15, 0)).png());
}

TEST(Bitmap, PNGReadsBackWithNetpbm) {
    Bitmap b(7, 5, 0);
    Bytes noise = tt::randomBytes(7 * 5 * 3, 11);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            const std::uint8_t* c = &noise[static_cast<std::size_t>((y * 7 + x) * 3)];
            // With alpha 255, premultiplied and straight colour are equal, so the samples can be
            // compared unchanged.
            b.set(x, y, c[0], c[1], c[2], 255);
        }
    auto png = b.png();
    ASSERT_TRUE(png);
    PAM pam = readBackWithNetpbm(*png);
    EXPECT_EQ(pam.width, 7);
    EXPECT_EQ(pam.height, 5);
    EXPECT_EQ(pam.depth, 4);
    EXPECT_EQ(pam.maxval, 255);
    EXPECT_EQ(pam.data, b.pixels);
}

TEST(Bitmap, PNGStoresStraightAlpha) {
    // Held premultiplied: half-transparent (64, 32, 0) is straight (128, 64, 0).
    Bitmap b(2, 1, 0);
    // Straight values are colour * 255 / alpha, rounded: 64 gives 127.5 and so 128, and 32 gives
    // 63.75 and so 64. The second pixel has alpha 0, where that division is impossible, and must
    // come out as zeros.
    b.set(0, 0, 64, 32, 0, 128);
    b.set(1, 0, 0, 0, 0, 0);
    auto png = b.png();
    ASSERT_TRUE(png);
    PAM pam = readBackWithNetpbm(*png);
    EXPECT_EQ(pam.data, (Bytes{128, 64, 0, 128, 0, 0, 0, 0}));
}

// The PNG holds what the pixels need, and ImageMagick reads back the very pixels from each:
// one bit a pixel for black and white, 8-bit grey, RGB for opaque colour, RGBA only where a
// pixel is not opaque.
TEST(Bitmap, PNGHoldsWhatThePixelsNeed) {
    auto made = [](int width, int height, auto colour) {
        Bitmap b(width, height, 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const Bitmap::RGBA c = colour(x, y);
                b.set(x, y, c.r, c.g, c.b, c.a);
            }
        return b;
    };
    // Four bytes for each of 37 * 5 pixels; at uses the same width, so the two must change
    // together. At one bit a pixel, 37 columns fill four bytes and part of a fifth, which covers
    // rows that don't end on a byte boundary.
    const Bytes noise = tt::randomBytes(4 * 37 * 5, 12);
    auto at = [&](int x, int y, int k) {
        return noise[static_cast<std::size_t>((y * 37 + x) * 4 + k)];
    };
    struct Case {
        std::string label;
        Bitmap bitmap;
        int bitDepth, colourType;
    };
    const Case cases[] = {
        {"black and white",
         made(37, 5,
              [&](int x, int y) {
                  const std::uint8_t v = at(x, y, 0) & 1 ? 255 : 0;
                  return Bitmap::RGBA{v, v, v, 255};
              }),
         1, 0},
        {"grey",
         made(37, 5,
              [&](int x, int y) {
                  const std::uint8_t v = at(x, y, 0);
                  return Bitmap::RGBA{v, v, v, 255};
              }),
         8, 0},
        {"two greys, not black and white",
         made(37, 5,
              [&](int x, int y) {
                  // Two shades are not enough for one bit a pixel: with 254 in place of 255 the
                  // image must stay 8-bit grey.
                  const std::uint8_t v = at(x, y, 0) & 1 ? 254 : 0;
                  return Bitmap::RGBA{v, v, v, 255};
              }),
         8, 0},
        {"opaque colour",
         made(37, 5,
              [&](int x, int y) {
                  return Bitmap::RGBA{at(x, y, 0), at(x, y, 1), at(x, y, 2), 255};
              }),
         8, 2},
        {"one clear pixel",
         made(37, 5,
              [&](int x, int y) {
                  // A single pixel that is not opaque, at (3, 2), is enough to require RGBA for
                  // the whole image.
                  return x == 3 && y == 2
                             ? Bitmap::RGBA{0, 0, 0, 0}
                             : Bitmap::RGBA{at(x, y, 0), at(x, y, 1), at(x, y, 2), 255};
              }),
         8, 6},
    };
    tt::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::optional<Bytes> png = c.bitmap.png();
        ASSERT_TRUE(png);
        // Guards the two reads below. The 8-byte signature, chunk length, chunk type, width and
        // height take 24 bytes, so bit depth is at 24 and colour type at 25.
        ASSERT_GT(png->size(), 26u);
        EXPECT_EQ((*png)[24], c.bitDepth);   // IHDR: bit depth
        EXPECT_EQ((*png)[25], c.colourType); // IHDR: colour type
        tt::writeFile(dir / "out.png", *png);
        // The rgba output expands grey and RGB files to four 8-bit samples, so one comparison
        // serves every colour type.
        EXPECT_EQ(tt::runOk({"convert", (dir / "out.png").string(), "-depth", "8", "rgba:-"}).out,
                  c.bitmap.pixels);
    }
}
