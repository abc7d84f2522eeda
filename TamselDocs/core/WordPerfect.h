#pragma once

#include "core/DocumentBridgeFunctions.h"
#include "core/DocumentLimits.h"
#include "volumes/MacFile.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>

// WordPerfect documents (DOS and Windows 4.2 and later, WordPerfect for Mac) through
// libwpd. Works on the data fork alone: a WordPerfect document is never wrapped.
// Stateless; any thread may call it.
namespace tamsel::WordPerfect {

struct Info {
    std::string format; // the version, e.g. "WordPerfect 5"
    bool readable = false; // read with excellent confidence, that is, without a password

    bool operator==(const Info&) const = default;
};

// Lower-case file extensions that make a headerless file a candidate.
const std::set<std::string>& extensions();

// Nothing when the file is no WordPerfect document. Never throws.
// What html() throws, and the application says, for a document behind a password.
inline constexpr std::string_view passwordText =
    "This WordPerfect document has a password, which Morvane can\u2019t open yet.";

std::optional<Info> identify(const MacFile& file,
                             const DocumentBridgeFunctions& bridge = DocumentBridgeFunctions::library());

// HTML of the document. A DOS or Windows document without a header has its Geneva
// (libwpd's default face) shown as Courier New. Throws DiskError: unsupported for a
// password or a document libwpd does not read, corrupt otherwise.
// A document past DocumentLimits::conversion throws DocumentLimits::tooComplex().
std::string html(const MacFile& file,
                 const DocumentBridgeFunctions& bridge = DocumentBridgeFunctions::library());
// The HTML of as much of the document as fits the budget; `cut` when it went on past it.
// Throws as html() does, never for the size.
DocumentLimits::HTML html(const MacFile& file, const DocumentLimits::TextBudget& budget,
                          const DocumentBridgeFunctions& bridge = DocumentBridgeFunctions::library());

} // namespace tamsel::WordPerfect
