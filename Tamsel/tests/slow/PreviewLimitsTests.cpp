// The preview's drawing pages at full size: 20 pages that each declare 10,000 × 9,999
// points come out within 2,000,000 pixels each, and paper sizes up to A3 at one pixel a
// point. Slow under the sanitizers (80 MB of pages drawn), so labelled `slow`.
#include "model/AppModel.h"

#include <QColor>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamsel {
namespace {

std::string svgPage(double width, double height, const std::string& body = "<rect width=\"5\" height=\"5\"/>") {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "pt\" height=\"" +
           std::to_string(height) + "pt\">" + body + "</svg>";
}

TEST(PreviewLimits, TwentyHugePagesStayWithinTwoMillionPixelsEach) {
    ASSERT_EQ(AppModel::previewPagePixels, 2'000'000);
    const std::vector<std::string> huge(20, svgPage(10'000, 9'999, "<rect width=\"5000\" height=\"5000\"/>"));
    PreviewContent content = AppModel::previewContent(rendered::Drawing{huge, "Drawing"});
    const auto* drawing = std::get_if<preview::Drawing>(&content);
    ASSERT_TRUE(drawing);
    ASSERT_EQ(drawing->pages.size(), 20u);
    for (const QImage& page : drawing->pages) {
        const std::int64_t pixels = std::int64_t(page.width()) * page.height();
        EXPECT_LE(pixels, 2'000'000);
        EXPECT_GT(pixels, 1'990'000) << "scaled no further than needed";
        EXPECT_EQ(page.pixelColor(page.width() / 4, page.height() / 4), QColor(Qt::black));
        EXPECT_EQ(page.pixelColor(page.width() * 3 / 4, page.height() * 3 / 4), QColor(Qt::white));
    }
}

TEST(PreviewLimits, PaperSizesUpToA3AreDrawnAtOnePixelAPoint) {
    struct Case {
        double width, height;
        QSize size;
    };
    for (const Case& c : {Case{842, 1191, {842, 1191}}, Case{1191, 842, {1191, 842}}, Case{612, 792, {612, 792}},
                          Case{2000, 1000, {2000, 1000}}, Case{4000, 1000, {2828, 707}}}) {
        PreviewContent one = AppModel::previewContent(rendered::Drawing{{svgPage(c.width, c.height)}, "Drawing"});
        const auto* shown = std::get_if<preview::Drawing>(&one);
        ASSERT_TRUE(shown) << c.width << "x" << c.height;
        ASSERT_EQ(shown->pages.size(), 1u);
        EXPECT_EQ(shown->pages.front().size(), c.size) << c.width << "x" << c.height;
    }
}

} // namespace
} // namespace tamsel
