#pragma once

#include "DocumentWriter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamsel::DocumentWriter {

// The libraries under the writers of drawings and Word documents (librsvg, cairo, libzip),
// as a table: the programs open them as the module morvane-writers when they first write or
// show a drawing or a Word document; tests and tools link them. No function throws.
struct WriterLibraries {
    using Sizer = std::optional<PixelSize> (*)(double width, double height, double scale, std::int64_t pixelLimit);
    // One page per picture; empty bytes when the PDF cannot be made.
    Bytes (*picturesPDF)(const std::vector<QImage>& images);
    // The drawing's size in points; false when the SVG does not load.
    bool (*drawingSize)(std::string_view svg, double* width, double* height);
    // The drawing's RGBA pixels at `scale` over white, sized by `sizer`; false when it does not
    // load, `sizer` refuses its size or drawing fails.
    bool (*raster)(std::string_view svg, double scale, std::int64_t pixelLimit, Sizer sizer, int* width,
                   int* height, Bytes* rgba);
    // A vector PDF of the pages that load; false when none does.
    bool (*drawingsPDF)(const std::vector<std::string>& svgPages, Bytes* pdf);
    // The named parts zipped (deflated, dated 1 January 1980); false when it cannot be made.
    bool (*zipped)(const std::vector<std::pair<const char*, const std::string*>>& parts, Bytes* zip);
};

const WriterLibraries& writerLibraries();

} // namespace tamsel::DocumentWriter
