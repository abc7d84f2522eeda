/*
 * Hands a classic document to the bridge as bytes and brings back an identity, HTML, SVG pages or
 * CSV sheets. Every entry point that reads a file builds its bytes with `input`, then calls
 * through the table it was given. The converters turn a null result into an exception by way of
 * `fail`. Returned text is first copied into strings, and only then does the bridge's memory go
 * back to the bridge's own free functions. CSV sheets are also stripped of generated headers and
 * dropped when nothing is left in them.
 */
#include "core/ClassicDocuments.h"

#include "bytes/DiskError.h"
#include "bytes/Unicode.h"
#include "core/DocumentHTML.h"
#include "wrappers/AppleDouble.h"

#include <unordered_map>

namespace tamsel::ClassicDocuments {

namespace {

// Two numbers may share a name, as 17 and 18 do. Gaps such as 2 are left to the fallback in
// `formatName`.
const std::unordered_map<std::int32_t, std::string_view>& formatNames() {
    static const std::unordered_map<std::int32_t, std::string_view> names{
        {1, "Acta"},          {3, "BeagleWorks"},        {4, "Claris Resolve"},
        {5, "ClarisWorks"},   {7, "DocMaker"},           {8, "eDOC"},
        {14, "FullPaint"},    {15, "FullWrite"},         {16, "GreatWorks"},
        {17, "HanMac Word"},  {18, "HanMac Word"},       {21, "LightWayText"},
        {22, "MacDoc"},       {23, "MacDraft"},          {24, "MacDraw"},
        {25, "MacDraw II"},   {26, "MacPaint"},          {27, "Mariner Write"},
        {28, "MindWrite"},    {29, "More"},              {31, "Multiplan"},
        {32, "Microsoft Word"}, {33, "Microsoft Works"}, {34, "MacWrite"},
        {35, "MacWrite II/Pro"}, {36, "Nisus Writer"},   {39, "PixelPaint"},
        {40, "RagTime"},      {41, "Ready,Set,Go!"},     {42, "SuperPaint"},
        {44, "SimpleText"},   {45, "Tex-Edit"},          {47, "Wingz"},
        {48, "WriteNow"},     {49, "WriterPlus"},        {51, "Z-Write"},
        {53, "ClarisDraw"},   {54, "PICT"},              {55, "Style"},
        {56, "FreeHand"},     {57, "Cricket Draw"},      {58, "MaxWrite"},
        {59, "MouseWrite"},   {60, "PowerPoint"},        {61, "Painter"},
        {62, "Canvas"},       {63, "Drawing Table"},     {64, "Jazz"},
        {65, "WordMaker"},    {66, "Student Writing Center"}, {67, "ScriptWriter"},
        {68, "Scoop"},        {69, "SpringBoard Publisher"},
    };
    return names;
}

// Needs a non-null, NUL-terminated string. The result owns its bytes, so the caller may free the
// bridge's string afterwards.
std::string text(const char* utf8) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(utf8);
    return unicode::repairUtf8({p, std::char_traits<char>::length(utf8)});
}

// Never returns, so callers can use the result after their null check. Any status but 4 and 6,
// even 0, ends as corrupt.
[[noreturn]] void fail(std::int32_t status) {
    if (status == 6) throw DiskError::unsupported("Morvane doesn’t recognize this kind of document.");
    if (status == 4)
        throw DiskError::unsupported(std::string(passwordText));
    throw DiskError::corrupt("document (it couldn’t be read)");
}

// The entries of a bridge array as text, NULL entries skipped; the array is freed.
std::vector<std::string> takePages(char** pages, std::int32_t count, const DocumentBridgeFunctions& bridge) {
    std::vector<std::string> out;
    for (std::int32_t i = 0; i < count; ++i)
        if (pages[i]) out.push_back(text(pages[i]));
    bridge.mwawFreePages(pages, count);
    return out;
}

// Length in bytes of the line-break character at `i`, or 0: LF, VT, FF, CR, U+0085,
// U+2028 and U+2029.
std::size_t lineBreakAt(std::string_view s, std::size_t i) {
    // Plain char may be signed, and then the comparisons with 0xC2 and 0xE2 would never match.
    const auto c = static_cast<unsigned char>(s[i]);
    // CR LF counts as two breaks of one byte each; `withoutHeaderLine` steps over both.
    if (c == '\n' || c == '\v' || c == '\f' || c == '\r') return 1;
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85) return 2;
    if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9))
        return 3;
    return 0;
}

// Compares each piece between commas with the next expected name: "Col1,Col2" passes, while
// "Col1,Col3" fails at the second piece. An empty line or a trailing comma fails too, because an
// empty piece matches no name.
bool isGeneratedHeader(std::string_view line) {
    std::size_t k = 1;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = line.find(',', start);
        const std::string_view piece = line.substr(start, comma == std::string_view::npos ? line.npos : comma - start);
        if (piece != "Col" + std::to_string(k)) return false;
        if (comma == std::string_view::npos) return true;
        start = comma + 1;
        ++k;
    }
}

} // namespace

std::optional<Kind> kind(std::int32_t raw) {
    // The upper bound is the last value of `Kind` and has to move with it.
    if (raw < 0 || raw > 6) return std::nullopt;
    return static_cast<Kind>(raw);
}

std::string_view formatName(std::int32_t type) {
    const auto& names = formatNames();
    auto it = names.find(type);
    return it == names.end() ? std::string_view("Classic document") : it->second;
}

Bytes input(const MacFile& file) {
    if (!file.resource.empty() || !file.type().isZero() || !file.creator().isZero())
        return AppleDouble::encode(file, true);
    return file.data;
}

std::optional<Info> identify(const MacFile& file, const DocumentBridgeFunctions& bridge) {
    const Bytes bytes = input(file);
    if (bytes.empty()) return std::nullopt;
    const tsm_mwaw_identity identity = bridge.mwawIdentify(bytes.data(), bytes.size());
    // A raw kind of 0 gives nothing, but one past the known range, such as 7, still gives an
    // `Info` with `Kind::unknown`.
    if (identity.confidence <= 0 || identity.kind <= 0) return std::nullopt;
    Info info;
    info.kind = kind(identity.kind).value_or(Kind::unknown);
    info.format = std::string(formatName(identity.type));
    // Lower positive confidences still identify the document, only not as readable.
    info.readable = identity.confidence == 3;
    return info;
}

std::string html(const MacFile& file, const DocumentBridgeFunctions& bridge) {
    DocumentLimits::HTML made = html(file, DocumentLimits::conversion, bridge);
    // A partial text is refused here; callers that can use one call the overload with a budget.
    if (made.cut) throw DocumentLimits::tooComplex();
    return std::move(made.text);
}

DocumentLimits::HTML html(const MacFile& file, const DocumentLimits::TextBudget& budget,
                          const DocumentBridgeFunctions& bridge) {
    const Bytes bytes = input(file);
    // The bridge works on this copy, and its last field, 0 at the start, is read back below as the
    // cut flag.
    tsm_text_budget within{budget.calls, budget.characters, budget.depth, 0};
    // Preset so that a null result without a written status is reported as corrupt.
    std::int32_t status = 5;
    char* result = bridge.mwawTextHTMLWithin(bytes.data(), bytes.size(), &within, &status);
    if (!result) fail(status);
    std::string out = text(result);
    bridge.mwawFree(result);
    return {DocumentHTML::withoutSymbolFonts(DocumentHTML::keepingWhitespace(out)), within.cut != 0};
}

std::vector<std::string> svgPages(const MacFile& file, const DocumentBridgeFunctions& bridge) {
    const Bytes bytes = input(file);
    std::int32_t status = 5;
    std::int32_t count = 0;
    char** pages = bridge.mwawSVGPages(bytes.data(), bytes.size(), &count, &status);
    if (!pages) fail(status);
    auto out = takePages(pages, count, bridge);
    // An array whose entries are all NULL, or a count of 0, is a failure as well.
    if (out.empty()) fail(status);
    return out;
}

std::vector<std::string> csvSheets(const MacFile& file, const DocumentBridgeFunctions& bridge) {
    const Bytes bytes = input(file);
    std::int32_t status = 5;
    std::int32_t count = 0;
    char** sheets = bridge.mwawCSVSheets(bytes.data(), bytes.size(), &count, &status);
    if (!sheets) fail(status);
    std::vector<std::string> out;
    for (auto& sheet : takePages(sheets, count, bridge)) {
        // The header goes first, or its letters would count as values: "Col1,Col2\n,\n" becomes
        // ",\n" and is then dropped.
        std::string kept = withoutHeaderLine(std::move(sheet));
        if (!holdsNoValues(kept)) out.push_back(std::move(kept));
    }
    if (out.empty()) throw DiskError::unsupported("Morvane couldn’t find any values in this table.");
    return out;
}

std::string withoutHeaderLine(std::string sheet) {
    std::size_t end = 0;
    while (end < sheet.size() && lineBreakAt(sheet, end) == 0) ++end;
    // Without a line break the sheet stays whole, even if its text is a generated header.
    if (end == sheet.size()) return sheet;
    if (!isGeneratedHeader(std::string_view(sheet).substr(0, end))) return sheet;
    std::size_t next = end;
    // Takes the whole run of breaks, so blank lines right after the header go too. In
    // "Col1,Col2\n\n7,8" `end` is 9 and `next` reaches 11, leaving "7,8".
    while (next < sheet.size()) {
        const std::size_t n = lineBreakAt(sheet, next);
        if (n == 0) break;
        next += n;
    }
    sheet.erase(0, next);
    return sheet;
}

bool holdsNoValues(std::string_view sheet) {
    // True for an empty sheet as well.
    return sheet.find_first_not_of(",\" \t\r\n") == std::string_view::npos;
}

} // namespace tamsel::ClassicDocuments
