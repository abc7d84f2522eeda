#pragma once

#include "bytes/Bytes.h"

#include <array>
#include <string>
#include <variant>
#include <vector>

// Minimal WordPerfect documents for samples and tests: a bold title and plain paragraphs,
// each followed by an empty line. Nothing in the application calls it.
namespace tamsel::WordPerfectBuilder {

enum class Version { wp42, wp5, wp6 };
inline constexpr std::array<Version, 3> allCases{Version::wp42, Version::wp5, Version::wp6};

// One byte per character: printable ASCII as itself, everything else (line breaks, tabs,
// non-ASCII) as '?'. Throws DiskError::unsupported when a version 6 document would reach
// 4 GiB, the most its length field holds.
Bytes build(Version version, const std::string& title, const std::vector<std::string>& paragraphs);

// A WordPerfect 5.1 document of paragraphs and tables, with footnotes, endnotes, a header and
// a footer, each in the function codes WordPerfect 5.1 writes for them. Text is written one
// byte a character as above.
struct Piece {
    enum class Kind { text, footnote, endnote };
    Kind kind = Kind::text;
    // The run, or the note's own text, whose line breaks ("\n") part its paragraphs.
    std::string text;
};
// One paragraph (ended by a hard return): runs of text and the notes they cite, numbered
// from 1 in the order of the document, footnotes and endnotes each on their own.
using Paragraph = std::vector<Piece>;
// Rows of cells, each cell one paragraph; every row has the first row's columns (1 to 32).
using Table = std::vector<std::vector<Paragraph>>;
struct Layout {
    // Printed on every page, none when empty; line breaks part paragraphs.
    std::string header;
    std::string footer;
    std::vector<std::variant<Paragraph, Table>> blocks;
};
Bytes build5(const Layout& layout);

} // namespace tamsel::WordPerfectBuilder
