#pragma once

#include "bytes/Bytes.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

// What Debian's own readers of Word and Rich Text documents say about the files we write:
// unzip, xmllint, pandoc, python-docx, unrtf and, when installed, LibreOffice.
namespace tamsel::testing {

// The package's parts by name, read with `unzip -p`.
std::map<std::string, std::string> docxParts(const Bytes& docx);
// Empty when the package is sound: `unzip -t` passes, every XML part passes
// `xmllint --noout`, and the content types and relationships name only parts that exist.
// Otherwise what is wrong, one problem a line.
std::string docxProblems(const Bytes& docx);

// `pandoc -f <from> -t <to> --wrap=none` of the bytes.
std::string pandoc(const Bytes& bytes, const std::string& from, const std::string& to);
// The paragraphs of a DOCX as python-docx reads them, a tab as a tab and a break as LF,
// paragraphs in table cells included (row by row), each paragraph ending in LF.
std::string pythonDocxText(const Bytes& docx);
// `unrtf --text` (its comment header taken off) and `unrtf --html`.
std::string unrtfText(const Bytes& rtf);
std::string unrtfHTML(const Bytes& rtf);
// The text of `unrtf --html`, its tags taken off and its character references read: its
// text output shows every character beyond ASCII as "?". A line break or paragraph is LF,
// a table cell ends in a tab.
std::string unrtfHTMLText(const Bytes& rtf);
// LibreOffice's plain-text export (UTF-8) of each file, by its name (which ends in .docx
// or .rtf; names differ in more than their extensions), in one run of soffice with a
// profile of its own; nothing when soffice is not installed.
std::optional<std::map<std::string, std::string>> sofficeTexts(const std::map<std::string, Bytes>& files);
// LibreOffice's HTML export of each file, as above: a page header in <div title="header">,
// a footnote's text in <div id="sdfootnote1">, an endnote's in <div id="sdendnote1">.
std::optional<std::map<std::string, std::string>> sofficeHTML(const std::map<std::string, Bytes>& files);
// The paragraphs of the first section's header and footer as python-docx reads them, each
// followed by LF; empty when the section has none of its own.
struct WordMargins {
    std::string header;
    std::string footer;
};
WordMargins pythonDocxMargins(const Bytes& docx);
bool haveSoffice();

// Whitespace runs (spaces, no-break spaces, tabs, line breaks) made one space, leading and trailing taken off.
std::string squeezed(const std::string& text);
// Where the first of `wanted` that is not found in `text`, in order after the one before,
// stands in it; -1 when all are found in order.
int firstMissing(const std::string& text, const std::vector<std::string>& wanted);

} // namespace tamsel::testing
