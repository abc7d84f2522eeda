#pragma once

#include "bytes/Bytes.h"

#include <string>
#include <vector>

// Minimal MacWrite documents (data fork only) for samples and tests: a ruler, a bold
// 18-point New York title, then one 12-point Geneva paragraph per entry. Nothing in the
// application calls it.
namespace tamsel::MacWriteBuilder {

// The largest paragraph text, carriage return included, in Mac OS Roman bytes.
inline constexpr std::size_t maxParagraphBytes = 65524;
// Vertical positions are 16-bit, 16 points a paragraph.
inline constexpr std::size_t maxParagraphs = 4095;

// Text is written in Mac OS Roman; characters outside it become '?'. Throws
// DiskError::unsupported for a title or paragraph over maxParagraphBytes or more than
// maxParagraphs paragraphs.
Bytes build(const std::string& title, const std::vector<std::string>& paragraphs);

// The same with a header and a footer of one 12-point Geneva paragraph each, printed on
// every page; an empty text leaves that one out.
struct Margins {
    std::string header;
    std::string footer;
};
Bytes build(const std::string& title, const std::vector<std::string>& paragraphs, const Margins& margins);

} // namespace tamsel::MacWriteBuilder
