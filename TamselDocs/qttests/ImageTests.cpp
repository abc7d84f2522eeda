/*
 * Makes small pictures with ImageMagick's convert, whitePNG or random bytes and checks what
 * Converter does with them. The bytes go either straight to Converter::decodeImage, which answers
 * with a bitmap or nothing, or through dataFile into a MacFile that Converter::render turns into a
 * Rendered. Good pictures are compared pixel by pixel. Refused ones must give no bitmap, and
 * rendering them must give the message the user reads.
 */
#include "Converter.h"
#include "Samples.h"

#include "support/SampleDocuments.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tamsel;
using namespace tamsel::testing;

namespace {

// A 7 × 5 picture made by ImageMagick: red at the top left, blue at the bottom right,
// green at the other two corners, white elsewhere.
Bytes magickPicture(const std::string& extension) {
    // The picture exists only in this folder, so its bytes are read into memory before dir goes
    // out of scope.
    TempDir dir;
    const std::string out = (dir / ("corners." + extension)).string();
    runOk({"convert", "-size", "7x5", "xc:white", "-fill", "red", "-draw", "point 0,0", "-fill", "blue",
           "-draw", "point 6,4", "-fill", "lime", "-draw", "point 6,0", "-draw", "point 0,4", "-quality", "100",
           out});
    return readFile(out);
}

// Alpha must match exactly, while each colour channel may be off by the tolerance: at 90, (200,
// 40, 30) still passes for pure red, its differences being 55, 40 and 30.
bool near(Bitmap::RGBA got, Bitmap::RGBA want, int tolerance) {
    auto close = [&](int a, int b) { return std::abs(a - b) <= tolerance; };
    return close(got.r, want.r) && close(got.g, want.g) && close(got.b, want.b) && got.a == want.a;
}

} // namespace

TEST(ImageClass, PicturesMadeByImageMagick) {
    // JPEG blurs colour across its 8 × 8 blocks even at full quality, so its corners are
    // compared loosely.
    const std::vector<std::pair<std::string, int>> kinds{{"png", 0}, {"gif", 0}, {"tiff", 0}, {"jpg", 90}};
    for (const auto& [extension, tolerance] : kinds) {
        SCOPED_TRACE(extension);
        const MacFile file = dataFile("corners." + extension, magickPicture(extension));
        EXPECT_EQ(Converter::formats(file), (std::vector<OutputFormat>{OutputFormat::png, OutputFormat::pdf}));
        const Rendered r = Converter::render(file);
        ASSERT_TRUE(std::holds_alternative<rendered::Picture>(r)) << summary(r);
        const auto& p = std::get<rendered::Picture>(r);
        EXPECT_EQ(summary(r), "7 × 5 picture");
        EXPECT_EQ(p.note, std::nullopt);
        // Four values a pixel and no padding at the end of a row give 140. The pixel reads below
        // rely on that size, so a mismatch ends the test here.
        ASSERT_EQ(p.bitmap.pixels.size(), 7u * 5u * 4u);
        EXPECT_TRUE(near(p.bitmap.pixel(0, 0), {255, 0, 0, 255}, tolerance));
        EXPECT_TRUE(near(p.bitmap.pixel(6, 4), {0, 0, 255, 255}, tolerance));
        EXPECT_TRUE(near(p.bitmap.pixel(6, 0), {0, 255, 0, 255}, tolerance));
        EXPECT_TRUE(near(p.bitmap.pixel(3, 2), {255, 255, 255, 255}, tolerance));
    }
}

TEST(ImageClass, TypeCodesMakeTheClassToo) {
    MacFile file = dataFile("Corners", magickPicture("png"));
    // The name has no extension to go by, so the type code has to say that this is a PNG.
    file.finder.type = FourCC("PNGf");
    EXPECT_EQ(summary(Converter::render(file)), "7 × 5 picture");
}

TEST(ImageClass, TransparencyIsPremultiplied) {
    TempDir dir;
    const std::string out = (dir / "half.png").string();
    runOk({"convert", "-size", "2x1", "xc:rgba(255,0,0,0.5)", out});
    const auto bitmap = Converter::decodeImage(readFile(out));
    ASSERT_TRUE(bitmap);
    // Half of 255 is 127.5, hence 128 give or take 1 for alpha. Red lands there too only when it
    // has been multiplied by alpha; unmultiplied it would still be 255.
    const auto px = bitmap->pixel(1, 0);
    EXPECT_NEAR(px.a, 128, 1);
    EXPECT_NEAR(px.r, 128, 1);
    EXPECT_EQ(px.g, 0);
}

TEST(ImageClass, DamagedPicturesFallThrough) {
    Bytes jpeg = magickPicture("jpg");
    // The first third keeps the start of a JPEG but loses the end of its data, so a decoder that
    // returned a half-filled picture would be caught here.
    jpeg.resize(jpeg.size() / 3);
    const std::string cantConvert =
        "Morvane can’t convert this kind of file. You can still copy it out as it is.";
    EXPECT_EQ(Converter::decodeImage(jpeg), std::nullopt);
    EXPECT_EQ(summary(Converter::render(dataFile("cut.jpg", jpeg))), cantConvert);
    EXPECT_EQ(summary(Converter::render(dataFile("noise.jpg", randomBytes(3000, 7)))), cantConvert);
    // An empty file is empty, not an unknown kind.
    EXPECT_EQ(summary(Converter::render(dataFile("empty.png", {}))), "This file is empty.");
}

// Sizes that Qt's own allocation limit would let through (a 1-bit PNG needs little memory)
// but that lie beyond the picture limits.
TEST(ImageClass, PicturesBeyondTheLimitsAreRefused) {
    EXPECT_TRUE(Converter::decodeImage(whitePNG(16384, 1)));
    EXPECT_TRUE(Converter::decodeImage(whitePNG(1, 16384)));
    EXPECT_EQ(Converter::decodeImage(whitePNG(16385, 1)), std::nullopt);
    EXPECT_EQ(Converter::decodeImage(whitePNG(1, 16385)), std::nullopt);
    // Both sides are well under 16384, so the sides alone can't be why this is refused: its area
    // is 64,008,000 pixels, 8,000 more than 8000 × 8000.
    EXPECT_EQ(Converter::decodeImage(whitePNG(8001, 8000)), std::nullopt);
    EXPECT_EQ(summary(Converter::render(dataFile("wide.png", whitePNG(16385, 1)))),
              "Morvane can’t convert this kind of file. You can still copy it out as it is.");
}
