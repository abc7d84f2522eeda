#pragma once

#include "bytes/Bytes.h"
#include "media/Bitmap.h"

#include <map>
#include <string>
#include <vector>

// What poppler's and qpdf's tools say about a PDF we wrote.
namespace tamsel::testing {

// pdfinfo's fields ("Pages", "Page size", …) for the whole file, or with `page` set, the
// fields of that page ("Page    1 size" becomes "Page size").
std::map<std::string, std::string> pdfInfo(const Bytes& pdf, int page = 0);
// pdfimages -list: one line per image, split into its columns.
std::vector<std::vector<std::string>> pdfImages(const Bytes& pdf);
// pdftotext -layout of the whole file.
std::string pdfText(const Bytes& pdf);

struct PDFWord {
    int page = 0;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    std::string text;
};
// pdftotext -bbox: every word with its box, in points from the page's top left.
std::vector<PDFWord> pdfWords(const Bytes& pdf);
// The page rasterised at 72 dots an inch as gray values (one byte a pixel, 0.3 R + 0.59 G
// + 0.11 B), by pdftoppm (poppler's own rasteriser, without smoothing) or pdftocairo.
// pdftoppm softens some edges of a 1-bit picture drawn top-down even then; pdftocairo
// gives its pixels exactly.
struct GrayPage {
    int width = 0, height = 0;
    Bytes pixels;
};
enum class Rasteriser { splash, cairo };
GrayPage pdfPage(const Bytes& pdf, int page, Rasteriser rasteriser = Rasteriser::splash);
// qpdf --check passes.
bool qpdfChecks(const Bytes& pdf);

} // namespace tamsel::testing
