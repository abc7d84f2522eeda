#pragma once

#include "DocumentBridge.h"
#include "bytes/DiskError.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Bounds on the work a document may cause. A hostile file of a few hundred kilobytes can
// describe hundreds of thousands of empty paragraphs, tables nested to any depth or
// thousands of elements that never close; the document libraries, their HTML and Qt's HTML
// import and layout would each spend gigabytes or minutes on them. These limits lie far
// past anything a real document reaches, and a document past them is refused as too complex
// (the thumbnail then shows its text only). Qt-free; any thread.
namespace tamsel::DocumentLimits {

// The sentence of a document past the limits.
inline constexpr std::string_view tooComplexText = "This document is too complex for Morvane to convert.";
DiskError tooComplex();
bool isTooComplex(const DiskError& error);

// How much of a document the libraries turn into HTML (see tsm_text_budget): calls that add
// to the document, bytes of text, elements open at once.
struct TextBudget {
    std::uint64_t calls = 0;
    std::uint64_t characters = 0;
    std::uint32_t depth = 0;
};
// Conversion and the application's preview: a document past it is refused.
inline constexpr TextBudget conversion{100'000, 16'000'000, 64};
// The preview program's HTML: only the beginning of a longer document is shown.
inline constexpr TextBudget preview{50'000, 2'000'000, 64};
// A thumbnail: what one page can show, and a good deal more.
inline constexpr TextBudget firstPage{2'000, 16'000, 64};

// HTML a library made of a document, and whether the document went on past the budget.
struct HTML {
    std::string text;
    bool cut = false;
};

// What HTML may hold before Qt imports and lays it out.
struct ImportLimits {
    std::size_t bytes = 0;     // the HTML's length
    std::size_t elements = 0;  // start tags
    std::size_t depth = 0;     // elements open at once (unclosed ones included)
    std::size_t tableDepth = 0; // tables inside tables: each level doubles Qt's layout work
    std::size_t cells = 0;     // table cells in all, each as many as the columns and rows it spans
    std::size_t word = 0;      // characters of text without a place to break the line
};
inline constexpr ImportLimits importLimits{24u << 20, 100'000, 128, 5, 20'000, 5'000};

enum class Exceeded { bytes, elements, depth, tableDepth, cells, word };

// The first limit the HTML goes past, read the way an HTML parser nests elements (void
// elements never open; an end tag closes up to its own start tag; a paragraph, list item,
// row or cell closes the one of its kind before it); nothing when it is within them. Where
// parsers may read markup differently (a '>' inside quotes, tags inside a style sheet), it
// counts every tag any of them could see. One pass, no allocation beyond the stack of open
// elements.
std::optional<Exceeded> exceeded(std::string_view html, const ImportLimits& limits = importLimits);

// The start of the HTML that holds no more than `elements` start tags and `characters`
// characters of text, cut at a tag or between characters; the parser closes what is open.
std::string_view beginning(std::string_view html, std::size_t elements, std::size_t characters);

// The text of the HTML, at most `characters` bytes of UTF-8 (whole characters): tags
// dropped, paragraphs, line breaks, list items, table cells and headings on lines of their
// own, runs of white space as one space, the common entities read, style and script left out.
std::string plainText(std::string_view html, std::size_t characters);

} // namespace tamsel::DocumentLimits
