#pragma once

#include "bytes/Bytes.h"
#include "core/DocumentBridgeFunctions.h"
#include "core/DocumentLimits.h"
#include "volumes/MacFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Classic Macintosh documents that libmwaw reads (word processors, drawing, painting,
// presentation, spreadsheet and database programs), turned into HTML, SVG pages or CSV
// sheets through the document bridge. Stateless; any thread may call it.
namespace tamsel::ClassicDocuments {

// libmwaw's document kinds.
enum class Kind : std::int32_t {
    unknown = 0,
    text = 1,
    drawing = 2,
    paint = 3,
    presentation = 4,
    spreadsheet = 5,
    database = 6,
};
// Nothing for a raw value outside 0…6.
std::optional<Kind> kind(std::int32_t raw);

struct Info {
    Kind kind = Kind::unknown;
    std::string format; // the program that wrote the document
    bool readable = false; // read with excellent confidence, that is, without a password

    bool operator==(const Info&) const = default;
};

// The display name of libmwaw's document type number; "Classic document" for a number
// the table does not hold.
std::string_view formatName(std::int32_t type);

// What the library is given: the file wrapped as AppleSingle when it has a resource fork
// or a type or creator code, so the library sees both forks and the Finder information;
// otherwise the data fork alone.
Bytes input(const MacFile& file);

// Nothing for an empty input, no confidence or an unknown kind. Never throws.
// What the converters throw, and the application says, for a document behind a password.
inline constexpr std::string_view passwordText =
    "This document has a password, which Morvane can\u2019t open yet.";

std::optional<Info> identify(const MacFile& file,
                             const DocumentBridgeFunctions& bridge = DocumentBridgeFunctions::library());

// The converters throw DiskError: unsupported for another kind of document or a password,
// corrupt("document (it couldn’t be read)") for anything else.
// A document past DocumentLimits::conversion throws DocumentLimits::tooComplex().
std::string html(const MacFile& file,
                 const DocumentBridgeFunctions& bridge = DocumentBridgeFunctions::library());
// The HTML of as much of the document as fits the budget; `cut` when it went on past it.
DocumentLimits::HTML html(const MacFile& file, const DocumentLimits::TextBudget& budget,
                          const DocumentBridgeFunctions& bridge = DocumentBridgeFunctions::library());
std::vector<std::string> svgPages(const MacFile& file,
                                  const DocumentBridgeFunctions& bridge = DocumentBridgeFunctions::library());
// Sheets that hold values, generated "Col1,Col2,…" header lines dropped; throws
// unsupported when no sheet holds any value.
std::vector<std::string> csvSheets(const MacFile& file,
                                   const DocumentBridgeFunctions& bridge = DocumentBridgeFunctions::library());

// The sheet without its first line when that line is exactly Col1,Col2,…,ColN (with the
// line breaks after it); otherwise the sheet unchanged.
std::string withoutHeaderLine(std::string sheet);
// True for a sheet of nothing but commas, double quotes, spaces, tabs, CRs and LFs.
bool holdsNoValues(std::string_view sheet);

} // namespace tamsel::ClassicDocuments
