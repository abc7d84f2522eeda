// The worker's half of a preview on hostile input. The first byte picks the road: a file
// read through AppModel::loadPreview (then as RenderFuzz: type code, name, how much goes to
// the resource fork), or SVG pages, or CSV sheets (separated by form feeds), each made
// ready by AppModel::previewContent. Whatever comes in, a drawing page stays within the
// preview's pixels, a table within its rows, and a sound file lists no sounds twice.
// Links: TamselModel
#include "model/AppModel.h"
#include "volumes/FilesVolume.h"

#include "OffscreenQt.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Cuts at each form feed and keeps empty parts, so "a\fb\f" gives "a", "b" and "". The result has
// at least one part, even for empty text.
std::vector<std::string> split(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at = text.find('\f'); at != std::string_view::npos; at = text.find('\f', start)) {
        parts.emplace_back(text.substr(start, at - start));
        start = at + 1;
    }
    parts.emplace_back(text.substr(start));
    return parts;
}

// Needs at least three bytes, since it reads the selectors unchecked and subtracts 3 from an
// unsigned size. The entry point guarantees them by refusing inputs under four bytes and passing
// on all but the first.
tamsel::PreviewContent fromFile(const std::uint8_t* data, std::size_t size) {
    static const std::array<const char*, 16> types{"\0\0\0\0", "PNTG", "PICT", "TEXT", "JPEG", "PNGf", "GIFf",
                                                   "TIFF", "sfil", "AIFF", "AIFC", "WORD", "CWSS", "CWGR",
                                                   "WPD1", "BINA"};
    static const std::array<const char*, 16> names{"file", "a.mac", "a.pict", "a.txt", "a.jpg", "a.png",
                                                   "a.gif", "a.tif", "a.aiff", "a.wp5", "a.cwk", "a.bmp",
                                                   "a.wpd", "a.mw", "a.doc", "a.text"};
    tamsel::MacFile file;
    const char* type = types[data[0] % types.size()];
    file.finder.type = tamsel::FourCC(std::uint32_t(std::uint8_t(type[0])) << 24 |
                                      std::uint32_t(std::uint8_t(type[1])) << 16 |
                                      std::uint32_t(std::uint8_t(type[2])) << 8 | std::uint8_t(type[3]));
    file.name = names[data[1] % names.size()];
    const std::size_t rest = size - 3;
    // Multiplying before dividing keeps the proportion: 10 bytes with a value of 128 give 1280 /
    // 255 = 5 for the resource fork and 5 for the data fork.
    const std::size_t resource = rest * data[2] / 255;
    file.resource.assign(data + 3, data + 3 + resource);
    file.data.assign(data + 3 + resource, data + size);
    const tamsel::FilesVolume volume("Fuzz", {file});
    // front() relies on the root having a child, which the single file supplies.
    tamsel::AppModel::LoadedPreview loaded = tamsel::AppModel::loadPreview(volume, volume.root().children->front());
    // Sounds may arrive beside the rendition or as the rendition, but not both ways at once. This
    // has to be checked before the rendition is moved away below.
    if (!loaded.sounds.empty() && std::holds_alternative<tamsel::rendered::Sounds>(loaded.rendition)) __builtin_trap();
    return tamsel::AppModel::previewContent(std::move(loaded.rendition));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    startQt();
    if (size < 4) return 0;
    // Leaves out the byte that picks the road, so the pages or sheets start at the second byte.
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    tamsel::PreviewContent content;
    switch (data[0] % 3) {
    case 0: content = fromFile(data + 1, size - 1); break;
    case 1: content = tamsel::AppModel::previewContent(tamsel::rendered::Drawing{split(text), "Drawing"}); break;
    default: content = tamsel::AppModel::previewContent(tamsel::rendered::Table{split(text), "Table"}); break;
    }
    if (const auto* drawing = std::get_if<tamsel::preview::Drawing>(&content)) {
        // At least one page must come out, even when the SVG text is empty or unreadable.
        if (drawing->pages.empty() || drawing->pages.size() > std::size_t(tamsel::AppModel::previewPages)) __builtin_trap();
        for (const QImage& page : drawing->pages) {
            // Widening before the multiplication keeps a large width times height from overflowing
            // int.
            if (page.isNull() || std::int64_t(page.width()) * page.height() > tamsel::AppModel::previewPagePixels)
                __builtin_trap();
        }
    } else if (const auto* table = std::get_if<tamsel::preview::Table>(&content)) {
        if (table->rows.size() > tamsel::AppModel::previewRows) __builtin_trap();
        // A table that reports more rows must have filled the limit exactly; stopping short of it
        // while claiming more is an error.
        if (table->more && table->rows.size() != tamsel::AppModel::previewRows) __builtin_trap();
    } else if (const auto* picture = std::get_if<tamsel::preview::Picture>(&content)) {
        // The stated pixel size must match the image that is really held, so a scaled image cannot
        // carry its old size.
        if (picture->image.isNull() || QSizeF(picture->image.size()) != picture->pixelSize) __builtin_trap();
    } else if (const auto* document = std::get_if<tamsel::preview::Document>(&content)) {
        // The text is held through something that can be empty, and a document without it is
        // refused here.
        if (!document->text) __builtin_trap();
    }
    return 0;
}
