// The drawing side of DocumentWriter: pictures and SVG drawings to pixels and PDF, through
// cairo and librsvg behind WriterLibraries.
#include "DocumentWriter.h"
#include "WriterLibraries.h"

#include <cmath>
#include <limits>

namespace tamsel::DocumentWriter {

std::optional<PixelSize> pixelSize(double width, double height, double scale, std::int64_t pixelLimit) {
    const double w = std::trunc(width * scale), h = std::trunc(height * scale);
    if (!std::isfinite(w) || !std::isfinite(h) || w < 1 || h < 1) return std::nullopt;
    // Each side on its own first, so that their product is a whole number of pixels.
    if (w > double(pixelLimit) || h > double(pixelLimit) || w > double(std::numeric_limits<int>::max() / 4) ||
        h > double(std::numeric_limits<int>::max()) || w * h > double(pixelLimit))
        return std::nullopt;
    return PixelSize{static_cast<int>(w), static_cast<int>(h)};
}

Bytes pdf(const std::vector<QImage>& images) { return writerLibraries().picturesPDF(images); }

std::optional<PageSize> pageSize(std::string_view svg) {
    PageSize size;
    if (!writerLibraries().drawingSize(svg, &size.width, &size.height)) return std::nullopt;
    return size;
}

std::optional<Bitmap> bitmap(std::string_view svg, double scale, std::int64_t pixelLimit) {
    int width = 0, height = 0;
    Bytes rgba;
    if (!writerLibraries().raster(svg, scale, pixelLimit, pixelSize, &width, &height, &rgba)) return std::nullopt;
    return Bitmap(width, height, std::move(rgba));
}

std::optional<Bytes> png(std::string_view svg, double scale) {
    const auto picture = bitmap(svg, scale);
    if (!picture) return std::nullopt;
    return picture->png();
}

std::optional<Bytes> pdf(const std::vector<std::string>& svgPages) {
    Bytes out;
    if (!writerLibraries().drawingsPDF(svgPages, &out)) return std::nullopt;
    return out;
}

} // namespace tamsel::DocumentWriter
