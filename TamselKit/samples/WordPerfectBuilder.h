#pragma once

#include "bytes/Bytes.h"

#include <array>
#include <string>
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

} // namespace tamsel::WordPerfectBuilder
