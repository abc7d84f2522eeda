/*
 * Draws small hand-written SVG pages through DocumentWriter and measures what comes out, as a
 * bitmap, a PNG or a PDF. The helpers at the top build SVG text; the tests render it, then compare
 * single pixels, count pixels of a colour, or have outside tools read the encoded result. Sizes
 * are worked out in points, one pixel to the point at scale 1, so expected pixel positions can be
 * read off the SVG coordinates. Drawings that cannot be rendered come back as an empty optional,
 * which is why results are asserted before they are dereferenced.
 */
#include "Converter.h"
#include "DocumentWriter.h"
#include "PDFTools.h"

#include "core/ClassicDocuments.h"
#include "support/SampleDocuments.h"
#include "support/TestSupport.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace tamsel;
using namespace tamsel::testing;
using F = OutputFormat;

namespace {

// Both arguments go in as raw markup: size lands inside the opening tag as attributes, body
// between the tags, and nothing is escaped. The xlink namespace is declared here because the
// pictures in the tests are named by xlink:href, which would be an unbound prefix without it.
std::string svg(const std::string& size, const std::string& body) {
    return R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )" + size + ">" +
           body + "</svg>";
}

// A page as librevenge writes one: width and height in inches, the view box in points.
const std::string letterPage = svg(R"(width="2in" height="1in" viewBox="0 0 144 72")",
                                   R"(<rect x="0" y="0" width="72" height="72" fill="#000"/>)");

// The "png:-" argument makes ImageMagick write the PNG to standard output, where it is picked up
// as bytes. The 4x4 size matches the tile of the pattern test, so one picture fills one tile
// exactly.
Bytes pngOf(const char* colour) { return runOk({"convert", "-size", "4x4", colour, "png:-"}).out; }

std::string dataURL(const Bytes& png) {
    const QByteArray raw(reinterpret_cast<const char*>(png.data()), static_cast<qsizetype>(png.size()));
    return "data:image/png;base64," + raw.toBase64().toStdString();
}

Bitmap::RGBA at(const Bitmap& b, int x, int y) { return b.pixel(x, y); }
// Comparison with this includes alpha, so a pixel equal to it is opaque as well as white.
const Bitmap::RGBA white{255, 255, 255, 255};

// Adds the predicate's bool as 0 or 1 for each pixel, so the result is the number of pixels that
// pass.
int count(const Bitmap& b, const std::function<bool(Bitmap::RGBA)>& test) {
    int n = 0;
    for (std::int64_t y = 0; y < b.height; ++y)
        for (std::int64_t x = 0; x < b.width; ++x) n += test(b.pixel(x, y));
    return n;
}

// The default body names no fill and so gets SVG's initial one, black; the PDF test relies on that
// for its dark pixel.
std::string page(int width, int height, const std::string& body = R"(<rect x="5" y="5" width="20" height="20"/>)") {
    return svg("width=\"" + std::to_string(width) + "pt\" height=\"" + std::to_string(height) + "pt\"", body);
}

} // namespace

// At 72 points to the inch, 2in by 1in is 144 by 72 pixels, and scale 2 doubles that to 288 by
// 144. The rectangle covers the left half, so its edge moves from x = 72 to x = 144; pixels 143
// and 145 lie on either side of it and show that the content is scaled along with the page.
TEST(Drawing, InchesBecomePointsAndScaleMultipliesThem) {
    const auto one = DocumentWriter::bitmap(letterPage, 1);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->width, 144);
    EXPECT_EQ(one->height, 72);
    EXPECT_EQ(at(*one, 36, 36), (Bitmap::RGBA{0, 0, 0, 255}));
    EXPECT_EQ(at(*one, 100, 36), white); // transparent comes out white

    const auto two = DocumentWriter::bitmap(letterPage, 2);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->width, 288);
    EXPECT_EQ(two->height, 144);
    EXPECT_EQ(at(*two, 143, 100), (Bitmap::RGBA{0, 0, 0, 255}));
    EXPECT_EQ(at(*two, 145, 100), white);

    // Its PNG, read by ImageMagick.
    const auto png = DocumentWriter::png(letterPage, 2);
    ASSERT_TRUE(png);
    TempDir dir;
    writeFile(dir / "p.png", *png);
    EXPECT_EQ(runOk({"identify", "-format", "%wx%h", (dir / "p.png").string()}).outText(), "288x144");
}

// What librevenge's drawings use and QtSvg lacks: pattern fills of pictures, markers and
// filters.
TEST(Drawing, DrawsPatternsMarkersAndFilters) {
    // The url(#p) attribute is in single quotes because a closing parenthesis followed by a double
    // quote would end the raw string literal. The same holds for the marker and filter below.
    const std::string pattern = svg(R"(width="60pt" height="60pt")",
                                    R"(<defs><pattern id="p" patternUnits="userSpaceOnUse" width="4" height="4">)"
                                    R"(<image width="4" height="4" xlink:href=")" + dataURL(pngOf("xc:red")) +
                                        R"("/></pattern></defs><rect width="60" height="60" fill='url(#p)'/>)");
    const auto patterned = DocumentWriter::bitmap(pattern, 1);
    ASSERT_TRUE(patterned);
    EXPECT_EQ(at(*patterned, 30, 30), (Bitmap::RGBA{255, 0, 0, 255}));

    // The line ends at (80, 20) and the marker's reference point (0, 5) is placed there, so the
    // arrowhead spans x 80 to 90 and y 15 to 25. Pixel (83, 20) is past the line's end and can be
    // blue only if the marker was drawn.
    const std::string marker = svg(R"(width="100pt" height="40pt")",
                                   R"(<defs><marker id="arrow" markerWidth="10" markerHeight="10" refX="0" refY="5" )"
                                   R"(orient="auto" markerUnits="userSpaceOnUse"><path d="M0,0 L10,5 L0,10 z" )"
                                   R"(fill="#0000ff"/></marker></defs>)"
                                   R"(<line x1="5" y1="20" x2="80" y2="20" stroke="#000" stroke-width="1" )"
                                   R"(marker-end='url(#arrow)'/>)");
    const auto arrowed = DocumentWriter::bitmap(marker, 1);
    ASSERT_TRUE(arrowed);
    EXPECT_EQ(at(*arrowed, 83, 20), (Bitmap::RGBA{0, 0, 255, 255}));

    // The offset of 20 moves the square's shadow from 10–50 to 30–70. At (30, 30) both overlap and
    // the green must win, since SourceGraphic is merged last; (60, 60) has shadow alone, and (90,
    // 90) lies outside the filter region, which ends at 70.
    const std::string shadow = svg(R"(width="100pt" height="100pt")",
                                   R"(<defs><filter id="s" x="-50%" y="-50%" width="200%" height="200%">)"
                                   R"(<feOffset in="SourceAlpha" dx="20" dy="20" result="o"/>)"
                                   R"(<feGaussianBlur in="o" stdDeviation="2" result="b"/>)"
                                   R"(<feMerge><feMergeNode in="b"/><feMergeNode in="SourceGraphic"/></feMerge>)"
                                   R"(</filter></defs><rect x="10" y="10" width="40" height="40" fill="#00ff00" )"
                                   R"(filter='url(#s)'/>)");
    const auto shadowed = DocumentWriter::bitmap(shadow, 1);
    ASSERT_TRUE(shadowed);
    EXPECT_EQ(at(*shadowed, 30, 30), (Bitmap::RGBA{0, 255, 0, 255}));
    const auto underShadow = at(*shadowed, 60, 60); // outside the rectangle, inside its shadow
    // A bound rather than exact black leaves room for the blur to lighten the shadow.
    EXPECT_LT(underShadow.r, 64);
    EXPECT_EQ(at(*shadowed, 90, 90), white);
}

TEST(Drawing, MacPaintThroughLibmwawIsNotBlank) {
    const std::vector<std::string> pages = ClassicDocuments::svgPages(macPaintFile());
    ASSERT_FALSE(pages.empty());
    const auto picture = DocumentWriter::bitmap(pages.front(), 1);
    ASSERT_TRUE(picture);
    // On failure the start of the SVG is printed, to tell an empty drawing from one that was not
    // rendered.
    EXPECT_GT(count(*picture, [](Bitmap::RGBA p) { return p.r < 128; }), 100) << pages.front().substr(0, 900);
}

// The refusals come from different causes: text that does not parse, sizes that are zero, negative
// or absent, scales that leave less than a pixel (10 × 0.01 = 0.1), and pixel counts at or over
// the limit. NaN needs its own case because it compares false with everything, so a check for "too
// small" or "too large" alone would let it pass.
TEST(Drawing, RefusesBrokenEmptyAndHugeDrawings) {
    struct Case {
        std::string what;
        std::string svg;
        double scale;
    };
    const std::vector<Case> cases{
        {"not SVG", "<svg", 1},
        {"no SVG at all", "hello", 1},
        {"empty", "", 1},
        {"zero width", page(0, 10), 1},
        {"negative height", svg(R"(width="10pt" height="-5pt")", ""), 1},
        {"no size and no view box", svg("", "<rect width=\"5\" height=\"5\"/>"), 1},
        {"under a pixel", page(10, 10), 0.01},
        {"scale zero", page(10, 10), 0},
        {"scale not finite", page(10, 10), std::numeric_limits<double>::infinity()},
        {"scale not a number", page(10, 10), std::nan("")},
        {"100,000,000 pixels", page(10000, 10000), 1},
        {"an enormous declared size", svg(R"(width="1e30pt" height="1e30pt")", ""), 1},
        {"an enormous view box", svg(R"(viewBox="0 0 1e12 1e12")", ""), 1},
    };
    for (const auto& c : cases) EXPECT_FALSE(DocumentWriter::bitmap(c.svg, c.scale)) << c.what;
}

TEST(Drawing, PageSizeIsWhatBitmapDrawsAtScaleOne) {
    struct Case {
        std::string what;
        std::string svg;
        std::optional<DocumentWriter::PageSize> size;
    };
    const std::vector<Case> cases{
        {"inches with a view box", letterPage, DocumentWriter::PageSize{144, 72}},
        {"points", page(842, 1191), DocumentWriter::PageSize{842, 1191}},
        {"a view box only", svg(R"(viewBox="0 0 30 40")", ""), DocumentWriter::PageSize{30, 40}},
        {"beyond what bitmap() draws", page(10000, 9999), DocumentWriter::PageSize{10000, 9999}},
        {"not SVG", "<svg", std::nullopt},
        {"zero width", page(0, 10), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto size = DocumentWriter::pageSize(c.svg);
        // Presence is compared first, so that past the next line both optionals are known to hold
        // a size.
        ASSERT_EQ(size.has_value(), c.size.has_value()) << c.what;
        if (!size) continue;
        EXPECT_DOUBLE_EQ(size->width, c.size->width) << c.what;
        EXPECT_DOUBLE_EQ(size->height, c.size->height) << c.what;
        // The 10000 by 9999 page has 99,990,000 pixels, about 400 MB at four bytes each, and stops
        // here; 842 by 1191 is 1,002,822 pixels and is still drawn.
        if (size->width * size->height > 2'000'000) continue; // not drawn here: 400 MB
        const auto drawn = DocumentWriter::bitmap(c.svg, 1);
        ASSERT_TRUE(drawn) << c.what;
        EXPECT_EQ(drawn->width, static_cast<std::int64_t>(size->width)) << c.what;
        EXPECT_EQ(drawn->height, static_cast<std::int64_t>(size->height)) << c.what;
    }
}

TEST(Drawing, PixelSizeRule) {
    using P = DocumentWriter::PixelSize;
    struct Case {
        double width, height, scale;
        std::optional<P> size;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The limit is on the product, not on a side: 9999 × 10000 passes and 10000 × 10000 does not,
    // while a strip of 99999999 × 1 is accepted. Fractions are cut off, so 10.9 by 3.5 gives 10 by
    // 3 and a side of 0.5 becomes zero and is refused. The 1e300 case overflows a double to
    // infinity when multiplied.
    const std::vector<Case> cases{
        {9999, 10000, 1, P{9999, 10000}}, {10000, 10000, 1, std::nullopt}, {144, 72, 2, P{288, 144}},
        {10.9, 3.5, 1, P{10, 3}},         {0.5, 10, 1, std::nullopt},       {1e300, 1e300, 1e300, std::nullopt},
        {inf, 1, 1, std::nullopt},        {99999999, 1, 1, P{99999999, 1}}, {100000000, 1, 1, std::nullopt},
        {1, 99999999, 1, P{1, 99999999}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DocumentWriter::pixelSize(c.width, c.height, c.scale), c.size) << c.width << "x" << c.height;
}

// librsvg gets no base file: a picture named by a path or a file address draws nothing.
TEST(Drawing, ReadsNoPictureFromDisk) {
    TempDir dir;
    writeFile(dir / "red.png", pngOf("xc:red"));
    // The same picture is named as a file address, as an absolute path and as a bare file name.
    for (const std::string& href : {"file://" + (dir / "red.png").string(), (dir / "red.png").string(),
                                    std::string("red.png")}) {
        const std::string drawing = svg(R"(width="40pt" height="40pt")",
                                        R"(<image x="0" y="0" width="40" height="40" xlink:href=")" + href + "\"/>");
        const auto picture = DocumentWriter::bitmap(drawing, 1);
        // Refusing the whole drawing also satisfies the rule, so there is nothing further to look
        // at for this address.
        if (!picture) continue;
        // Green has to be low as well, because the white background also has a high red value.
        EXPECT_EQ(count(*picture, [](Bitmap::RGBA p) { return p.r > 200 && p.g < 100; }), 0) << href;
        const auto pdf = DocumentWriter::pdf(std::vector<std::string>{drawing});
        ASSERT_TRUE(pdf);
        EXPECT_TRUE(pdfImages(*pdf).empty()) << href;
    }
}

TEST(DrawingPDF, OneVectorPagePerLoadablePageAtItsSize) {
    // The second page does not parse and the last has no height. Both are dropped rather than
    // failing the document, so the 50 by 300 page, third in the list, becomes page 2 of the PDF.
    const std::vector<std::string> pages{page(200, 100), "<svg broken", page(50, 300), page(0, 5)};
    const auto pdf = DocumentWriter::pdf(pages);
    ASSERT_TRUE(pdf);
    EXPECT_TRUE(qpdfChecks(*pdf));
    EXPECT_EQ(pdfInfo(*pdf).at("Pages"), "2");
    EXPECT_EQ(pdfInfo(*pdf, 1).at("Page size"), "200 x 100 pts");
    EXPECT_EQ(pdfInfo(*pdf, 2).at("Page size"), "50 x 300 pts");
    EXPECT_TRUE(pdfImages(*pdf).empty());
    const GrayPage first = pdfPage(*pdf, 1);
    // Pixels are stored row by row, so (x, y) is at y × width + x; the two indices below use 200
    // as the width and would point elsewhere if it differed.
    ASSERT_EQ(first.width, 200);
    EXPECT_EQ(first.pixels[15 * 200 + 15], 0);    // the black square
    EXPECT_EQ(first.pixels[50 * 200 + 150], 255); // white under it

    // With no page left to print, the result is no PDF at all instead of one without pages.
    EXPECT_FALSE(DocumentWriter::pdf(std::vector<std::string>{"<svg", page(0, 0)}));
    EXPECT_FALSE(DocumentWriter::pdf(std::vector<std::string>{}));
}

TEST(DrawingPDF, ThreePageDrawingAsPNGIsPageOneAtScaleTwo) {
    const Rendered drawing =
        rendered::Drawing{{letterPage, page(30, 30), page(40, 40)}, "MacDraw"};
    const Bytes png = Converter::exportAs(drawing, F::png).bytes;
    // The comparison is byte for byte, so it holds as long as encoding the same drawing twice
    // gives identical PNG data. The other two pages appear in the PDF alone, where page 1 keeps
    // its unscaled size.
    EXPECT_EQ(png, DocumentWriter::png(letterPage, 2));
    const Bytes pdf = Converter::exportAs(drawing, F::pdf).bytes;
    EXPECT_TRUE(qpdfChecks(pdf));
    EXPECT_EQ(pdfInfo(pdf).at("Pages"), "3");
    EXPECT_EQ(pdfInfo(pdf, 1).at("Page size"), "144 x 72 pts");
}

// An enormous page is refused before anything is allocated; as a vector page it costs
// nothing either way.
TEST(DrawingPDF, EnormousPagesAllocateNothingLarge) {
    const std::string huge = svg(R"(width="1e9pt" height="1e9pt")",
                                 R"(<defs><filter id="b"><feGaussianBlur stdDeviation="5"/></filter></defs>)"
                                 R"(<rect width="1e9" height="1e9" filter='url(#b)'/>)");
    // The page would have 1e18 pixels at scale 1. The PDF result below is discarded because either
    // outcome is accepted; the call just has to return.
    EXPECT_FALSE(DocumentWriter::bitmap(huge, 1));
    EXPECT_FALSE(DocumentWriter::png(huge, 2));
    (void)DocumentWriter::pdf(std::vector<std::string>{huge});
}
