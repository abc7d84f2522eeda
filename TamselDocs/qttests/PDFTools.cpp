/*
 * Writes a PDF to a temporary folder, runs a command-line PDF tool on it and parses the output
 * into fields, rows, words or pixels that tests can compare. Each function works alone, with its
 * own folder and its own run of the tool, so calls can come in any order. The parsing relies on
 * the layout the tools print, such as one field or one word a line. Only qpdfChecks reports a test
 * failure directly when its tool exits with an error; the others leave that to runOk.
 */
#include "PDFTools.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>

namespace tamsel::testing {

namespace {

std::string trim(const std::string& s) {
    const auto begin = s.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    return s.substr(begin, s.find_last_not_of(" \t\r") - begin + 1);
}

std::string unescape(std::string s) {
    const std::pair<const char*, const char*> entities[] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}};
    for (const auto& [from, to] : entities) {
        for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1))
            s.replace(at, std::strlen(from), to);
    }
    return s;
}

} // namespace

// A page above 0 limits the report to that page through -f and -l; with 0 no page is named and
// pdfinfo reports on the document as usual.
std::map<std::string, std::string> pdfInfo(const Bytes& pdf, int page) {
    TempDir dir;
    writeFile(dir / "a.pdf", pdf);
    std::vector<std::string> argv{"pdfinfo"};
    if (page > 0) argv.insert(argv.end(), {"-f", std::to_string(page), "-l", std::to_string(page)});
    argv.push_back((dir / "a.pdf").string());
    std::map<std::string, std::string> fields;
    std::istringstream lines(runOk(argv).outText());
    for (std::string line; std::getline(lines, line);) {
        // Only the first colon separates key from value, so a time such as 12:30:05 in the value
        // stays whole.
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string key = line.substr(0, colon);
        // "Page    1 size" is the page's "Page size".
        std::istringstream words(key);
        std::string first, number, rest;
        // The second word must be all digits, so "Page    3 size" becomes "Page size" while
        // "Pages" and a plain "Page size" keep their names. Dropping the number loses nothing, as
        // at most one page is asked for.
        if (words >> first >> number && first == "Page" && !number.empty() &&
            std::all_of(number.begin(), number.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
            std::getline(words, rest);
            key = "Page " + trim(rest);
        }
        fields[key] = trim(line.substr(colon + 1));
    }
    return fields;
}

// Each row holds the words of one listed image in the order of the columns, so callers pick a
// value by its position.
std::vector<std::vector<std::string>> pdfImages(const Bytes& pdf) {
    TempDir dir;
    writeFile(dir / "a.pdf", pdf);
    std::istringstream lines(runOk({"pdfimages", "-list", (dir / "a.pdf").string()}).outText());
    std::vector<std::vector<std::string>> rows;
    int lineNumber = 0;
    for (std::string line; std::getline(lines, line);) {
        if (++lineNumber <= 2) continue; // the header and its rule
        std::istringstream words(line);
        std::vector<std::string> row;
        for (std::string word; words >> word;) row.push_back(word);
        if (!row.empty()) rows.push_back(row);
    }
    return rows;
}

std::string pdfText(const Bytes& pdf) {
    TempDir dir;
    writeFile(dir / "a.pdf", pdf);
    return runOk({"pdftotext", "-layout", (dir / "a.pdf").string(), "-"}).outText();
}

std::vector<PDFWord> pdfWords(const Bytes& pdf) {
    TempDir dir;
    writeFile(dir / "a.pdf", pdf);
    const std::string html = runOk({"pdftotext", "-bbox", (dir / "a.pdf").string(), "-"}).outText();
    std::vector<PDFWord> words;
    int page = 0;
    // The space before the name and the =" after it make up the 3 added to its length. stod stops
    // at the closing quote, and an attribute that isn't there counts as 0.
    auto attribute = [](const std::string& line, const std::string& name) {
        const auto at = line.find(" " + name + "=\"");
        return at == std::string::npos ? 0.0 : std::stod(line.substr(at + name.size() + 3));
    };
    std::istringstream lines(html);
    for (std::string line; std::getline(lines, line);) {
        // The page's opening tag comes before its words, so the count is already right for them
        // and the first page is 1.
        if (line.find("<page ") != std::string::npos) ++page;
        const auto open = line.find("<word ");
        if (open == std::string::npos) continue;
        const auto textStart = line.find('>', open) + 1;
        const auto textEnd = line.find("</word>", textStart);
        words.push_back({page, attribute(line, "xMin"), attribute(line, "yMin"), attribute(line, "xMax"),
                         attribute(line, "yMax"), unescape(line.substr(textStart, textEnd - textStart))});
    }
    return words;
}

// At 72 dots an inch one pixel is one point, so a page of 612 × 792 points gives as many pixels
// and positions can be read off directly. Both rasterisers end in page.pgm; -singlefile keeps the
// page number out of the name, which makes it known beforehand.
GrayPage pdfPage(const Bytes& pdf, int page, Rasteriser rasteriser) {
    TempDir dir;
    writeFile(dir / "a.pdf", pdf);
    const std::string p = std::to_string(page);
    if (rasteriser == Rasteriser::splash)
        runOk({"pdftoppm", "-r", "72", "-gray", "-aa", "no", "-aaVector", "no", "-f", p, "-l", p, "-singlefile",
               (dir / "a.pdf").string(), (dir / "page").string()});
    else
        runOk({"pdftocairo", "-png", "-r", "72", "-gray", "-f", p, "-l", p, "-singlefile", (dir / "a.pdf").string(),
               (dir / "cairo").string()});
    // pdftocairo has written a PNG, so it is turned into an 8-bit PGM, one byte a pixel, for the
    // reader below.
    if (rasteriser == Rasteriser::cairo)
        runOk({"convert", (dir / "cairo.png").string(), "-depth", "8", (dir / "page.pgm").string()});
    const Bytes pgm = readFile(dir / "page.pgm");
    // P5 <width> <height> <max> and one whitespace byte before the pixels.
    GrayPage out;
    // Starts after the two characters of "P5"; each call of number moves at past the digits it
    // reads.
    std::size_t at = 2;
    auto number = [&] {
        while (at < pgm.size() && std::isspace(pgm[at])) ++at;
        int value = 0;
        while (at < pgm.size() && std::isdigit(pgm[at])) value = value * 10 + (pgm[at++] - '0');
        return value;
    };
    out.width = number();
    out.height = number();
    // The maximum value is read only to get past it.
    number();
    // Exactly one byte is skipped, not a run of whitespace, because the first pixel may itself
    // have the value of a space, 32.
    ++at;
    out.pixels.assign(pgm.begin() + static_cast<std::ptrdiff_t>(at), pgm.end());
    return out;
}

bool qpdfChecks(const Bytes& pdf) {
    TempDir dir;
    writeFile(dir / "a.pdf", pdf);
    const RunResult result = run({"qpdf", "--check", (dir / "a.pdf").string()});
    // qpdf also exits with a status other than 0 when it has only warnings, so those fail the test
    // too, with its output as the message.
    if (result.status != 0) ADD_FAILURE() << result.outText() << result.err;
    return result.status == 0;
}

} // namespace tamsel::testing
