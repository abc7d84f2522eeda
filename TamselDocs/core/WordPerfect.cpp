/*
 * Recognizes WordPerfect files and turns them into HTML through the document bridge. identify()
 * first looks for cheap signs (header, Mac type or creator, file extension) and asks libwpd about
 * a file that shows one of them. html() does not depend on identify() having run: it converts
 * within a budget, maps the bridge's status to a DiskError, then repairs the text and adjusts its
 * fonts and white space. The version without a budget wraps the other and refuses a document that
 * was cut.
 */
#include "core/WordPerfect.h"

#include "bytes/DiskError.h"
#include "bytes/Unicode.h"
#include "core/DocumentHTML.h"

#include <array>
#include <string_view>

namespace tamsel::WordPerfect {

namespace {

struct Header {
    std::uint8_t fileType;
    std::uint8_t major;
    std::uint8_t minor;
    bool encrypted; // the encryption key (bytes 12 and 13) is set: a password was given
};

// The 16-byte prefix that begins 0xFF "WPC".
std::optional<Header> header(const Bytes& data) {
    // The size test comes first and covers every byte read here, up to index 13.
    if (data.size() < 16 || data[0] != 0xFF || data[1] != 'W' || data[2] != 'P' || data[3] != 'C')
        return std::nullopt;
    return Header{data[9], data[10], data[11], data[12] != 0 || data[13] != 0};
}

bool macType(const MacFile& file) {
    return file.type().description().starts_with("WPD");
}

bool macCreator(const MacFile& file) {
    static const std::array<FourCC, 3> creators{FourCC("WPC2"), FourCC("WPC1"), FourCC("SSIW")};
    for (FourCC c : creators)
        if (file.creator() == c) return true;
    return false;
}

// Takes what follows the last dot, in lower case to match the set: "REPORT.WP5" gives "wp5".
bool candidateExtension(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = name.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extensions().contains(ext);
}

std::string versionName(const MacFile& file, const std::optional<Header>& h) {
    if (h) {
        // The file type is tested before the version numbers, so a Mac file gets its name whatever
        // those say.
        if (h->fileType == 0x2C) return "WordPerfect for Mac";
        if (h->major == 0) return "WordPerfect 5";
        if (h->major == 2 && h->minor == 0) return "WordPerfect 6.0";
        return "WordPerfect 6 or later";
    }
    const Bytes& d = file.data;
    if (d.size() >= 4 && d[0] == 0xD0 && d[1] == 0xCF && d[2] == 0x11 && d[3] == 0xE0)
        return "WordPerfect 6 or later"; // an OLE compound file
    if (macType(file) || macCreator(file)) return "WordPerfect for Mac";
    return "WordPerfect 4.2";
}

// Resumes after the inserted text, so a replacement that contains `from` is not replaced again.
// `from` must not be empty, or the loop would not end.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

const std::set<std::string>& extensions() {
    static const std::set<std::string> set{"wpd", "wp",  "wp4", "wp42", "wp5", "wp51",
                                           "wp6", "wp7", "wp8", "wpt",  "w51"};
    return set;
}

std::optional<Info> identify(const MacFile& file, const DocumentBridgeFunctions& bridge) {
    const auto h = header(file.data);
    if (!h && !candidateExtension(file.name) && !macType(file) && !macCreator(file))
        return std::nullopt;
    if (file.data.empty()) return std::nullopt;
    // An extension or Mac type alone proves nothing, so libwpd has the last word; a confidence of
    // 1 or 2 names the format but leaves it not readable.
    const std::int32_t confidence = bridge.wpdConfidence(file.data.data(), file.data.size());
    // libwpd turns away a version 6 document with a password altogether (it can't undo that
    // encryption); its header still says what it is.
    if (confidence <= 0 && h && h->encrypted) return Info{versionName(file, h), false};
    if (confidence <= 0) return std::nullopt;
    return Info{versionName(file, h), confidence == 3};
}

std::string html(const MacFile& file, const DocumentBridgeFunctions& bridge) {
    DocumentLimits::HTML made = html(file, DocumentLimits::conversion, bridge);
    if (made.cut) throw DocumentLimits::tooComplex();
    return std::move(made.text);
}

DocumentLimits::HTML html(const MacFile& file, const DocumentLimits::TextBudget& budget,
                          const DocumentBridgeFunctions& bridge) {
    tsm_text_budget within{budget.calls, budget.characters, budget.depth, 0};
    // Stands if the bridge returns nothing and sets no status, which then ends in the corrupt
    // error below.
    std::int32_t status = 6;
    char* result = bridge.wpdTextHTMLWithin(file.data.data(), file.data.size(), &within, &status);
    if (!result) {
        const auto h = header(file.data);
        // Status 7 means a password only when the header shows one, so this test must come before
        // the plain status 7 test.
        if (status == 3 || status == 4 || (status == 7 && h && h->encrypted))
            throw DiskError::unsupported(std::string(passwordText));
        if (status == 7) throw DiskError::unsupported("Morvane doesn’t recognize this kind of document.");
        throw DiskError::corrupt("WordPerfect document (it couldn’t be read)");
    }
    const auto* p = reinterpret_cast<const std::uint8_t*>(result);
    std::string out = unicode::repairUtf8({p, std::char_traits<char>::length(result)});
    // The bridge allocated the result, so the bridge frees it, after its text has been copied into
    // `out`.
    bridge.mwawFree(result);
    // Files with a header or Mac signs keep Geneva, which may be their real font.
    if (!header(file.data) && !macType(file) && !macCreator(file))
        replaceAll(out, "font-family: 'Geneva'", "font-family: 'Courier New'");
    return {DocumentHTML::withoutSymbolFonts(DocumentHTML::keepingWhitespace(out)), within.cut != 0};
}

} // namespace tamsel::WordPerfect
