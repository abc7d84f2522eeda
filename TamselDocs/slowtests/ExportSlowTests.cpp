// Full-size limits of export, labelled slow: a text past 2000 pages and the largest drawing
// that may be rasterised.
#include "Converter.h"
#include "DocumentWriter.h"
#include "PDFTools.h"

#include <gtest/gtest.h>

using namespace tamsel;
using namespace tamsel::testing;

TEST(ExportLimits, TextPastTwoThousandPagesIsCutAndSaysSo) {
    std::string text;
    // At 100000 lines the cut needs pages that hold fewer than 50 lines each, since 2000 pages of
    // 50 lines would take the whole text.
    for (int i = 1; i <= 100000; ++i) text += "Line " + std::to_string(i) + "\n";
    const Converter::Exported exported = Converter::exportAs(rendered::Text{text}, OutputFormat::pdf);
    ASSERT_TRUE(exported.remark);
    EXPECT_EQ(*exported.remark, "Only the first 2000 pages were written.");
    EXPECT_EQ(pdfInfo(exported.bytes).at("Pages"), "2000");
    EXPECT_TRUE(qpdfChecks(exported.bytes));
}

TEST(ExportLimits, LargestDrawingRasterises) {
    // At scale 1 each point becomes one pixel, so this asks for 99,990,000 pixels.
    const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="9999pt" height="10000pt">)"
                            R"(<rect x="0" y="0" width="10" height="10"/></svg>)";
    const auto bitmap = DocumentWriter::bitmap(svg, 1);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->width, 9999);
    EXPECT_EQ(bitmap->height, 10000);
    // The rectangle names no fill, and SVG then paints it black.
    EXPECT_EQ(bitmap->pixel(5, 5), (Bitmap::RGBA{0, 0, 0, 255}));
    // The last pixel of the last row lies outside the rectangle, so it shows the opaque white
    // background.
    EXPECT_EQ(bitmap->pixel(9998, 9999), (Bitmap::RGBA{255, 255, 255, 255}));
}
