/*
 * Derives three things from a file's type and creator codes and its name: a readable kind, a broad
 * class and a symbol name. The type is consulted first and the extension is the fallback, and an
 * all-zero type counts as none. Descriptions come from hash tables built on first use, then from a
 * list of extensions; classes come from separate lists scanned in order. The symbol choice rests
 * on the class, with type checks of its own before and after it.
 */
#include "volumes/FileKinds.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

namespace tamsel::FileKinds {

namespace {

// Keys are the text that FourCC::description() gives, with "/" between type and creator in the
// first map. Trailing spaces count, as in "PDF ".
struct Tables {
    std::unordered_map<std::string, std::string> byTypeAndCreator;
    std::unordered_map<std::string, std::string> byType;
};

// Built on the first call and only read afterwards; C++ guarantees that a function's static is
// initialised once even when threads race to it.
const Tables& tables() {
    static const Tables t = [] {
        Tables t;
        const std::pair<const char*, const char*> pairs[] = {
            {"WORD/MACA", "MacWrite document"},
            {"MWII/MWII", "MacWrite II document"},
            {"MW2D/MWII", "MacWrite II document"},
            {"MWPd/MWPR", "MacWrite Pro document"},
            {"CWWP/BOBO", "ClarisWorks text"},
            {"CWGR/BOBO", "ClarisWorks drawing"},
            {"CWPT/BOBO", "ClarisWorks painting"},
            {"CWSS/BOBO", "ClarisWorks spreadsheet"},
            {"CWDB/BOBO", "ClarisWorks database"},
            {"CWPR/BOBO", "ClarisWorks presentation"},
            {"TEXT/ttxt", "SimpleText document"},
            {"ttro/ttxt", "SimpleText read-only document"},
            {"WDBN/MSWD", "Microsoft Word document"},
            {"W6BN/MSWD", "Microsoft Word 6 document"},
            {"W8BN/MSWD", "Microsoft Word 98 document"},
            {"AWWP/AWP2", "Microsoft Works text"},
            {"DRWG/MDRW", "MacDraw drawing"},
            {"TEXT/R*ch", "BBEdit text"},
            {"TEXT/MPS ", "MPW text"},
            {"TEXT/MSWD", "Microsoft Word text"},
            {"PICT/ttxt", "SimpleText picture"},
            {"WPD3/WPC2", "WordPerfect document"},
            {"WPD2/WPC2", "WordPerfect document"},
            {"WPD1/WPC2", "WordPerfect document"},
            {"WPD0/WPC2", "WordPerfect document"},
        };
        // emplace keeps the first row of a repeated key, so a later duplicate has no effect.
        for (auto [k, v] : pairs)
            t.byTypeAndCreator.emplace(k, v);
        // Used when there is no creator or the pair is not listed: WORD with an unlisted creator
        // still reads "MacWrite document".
        const std::pair<const char*, const char*> types[] = {
            {"APPL", "Application"},
            {"dImg", "Disk image"},
            {"TEXT", "Text document"},
            {"PDF ", "PDF document"},
            {"ttro", "Read-only text"},
            {"JPEG", "JPEG picture"},
            {"PNTG", "MacPaint picture"},
            {"GIFf", "GIF picture"},
            {"PICT", "PICT picture"},
            {"TIFF", "TIFF picture"},
            {"WORD", "MacWrite document"},
            {"PNGf", "PNG picture"},
            {"WDBN", "Microsoft Word document"},
            {"MooV", "QuickTime movie"},
            {"CWWP", "ClarisWorks text"},
            {"AIFF", "AIFF sound"},
            {"CWGR", "ClarisWorks drawing"},
            {"AIFC", "AIFF sound"},
            {"CWPT", "ClarisWorks painting"},
            {"clpp", "Clipping"},
            {"CWSS", "ClarisWorks spreadsheet"},
            {"clpt", "Text clipping"},
            {"CWDB", "ClarisWorks database"},
            {"appe", "Background application"},
            {"DRWG", "MacDraw drawing"},
            {"pref", "Preferences"},
            {"FFIL", "Font suitcase"},
            {"prof", "ColorSync profile"},
            {"tfil", "TrueType font"},
            {"thng", "Component"},
            {"LWFN", "PostScript font"},
            {"shlb", "Shared library"},
            {"ZSYS", "System file"},
            {"dfil", "Desk accessory"},
            {"FNDR", "Finder"},
            {"STAK", "HyperCard stack"},
            {"INIT", "Extension"},
            {"WPD0", "WordPerfect document"},
            {"cdev", "Control panel"},
            {"WPD1", "WordPerfect document"},
            {"rsrc", "Resource file"},
            {"WPD2", "WordPerfect document"},
            {"sfil", "Sound"},
            {"WPD3", "WordPerfect document"},
            {"SIT!", "StuffIt archive"},
            {"fold", "Folder"},
            {"SITD", "StuffIt archive"},
            {"BINA", "Binary file"},
            {"SIT5", "StuffIt archive"},
            {"????", "Document"},
        };
        for (auto [k, v] : types)
            t.byType.emplace(k, v);
        return t;
    }();
    return t;
}

// Extensions are written in lower case without the dot, the form extension() returns. The views
// point at string literals, which live as long as the program.
struct ExtensionKind {
    std::vector<std::string_view> extensions;
    std::string_view kind;
};

// Separate from classByExtension, so a new extension may need a row in both. "bmp", for example,
// has a class there but no kind here.
const ExtensionKind extensionKinds[] = {
    {{"txt", "text"}, "Text document"},
    {{"pict", "pct", "pic"}, "PICT picture"},
    {{"mac", "pntg", "pnt"}, "MacPaint picture"},
    {{"jpg", "jpeg"}, "JPEG picture"},
    {{"gif"}, "GIF picture"},
    {{"tif", "tiff"}, "TIFF picture"},
    {{"png"}, "PNG picture"},
    {{"pdf"}, "PDF document"},
    {{"doc"}, "Word document"},
    {{"wpd", "wp", "wp4", "wp42", "wp5", "wp51", "wp6", "wp7", "wp8", "wpt", "w51"},
     "WordPerfect document"},
    {{"cwk"}, "ClarisWorks document"},
    {{"htm", "html"}, "Web page"},
    {{"sit"}, "StuffIt archive"},
    {{"bin"}, "MacBinary file"},
    {{"hqx"}, "BinHex file"},
};

struct ClassList {
    Class cls;
    std::vector<std::string_view> items;
};

// Matching is exact, including case and spaces: "TEXT" is text while "TEXt" is a document. The
// first list that holds the type wins.
const ClassList classByType[] = {
    {Class::macPaint, {"PNTG"}},
    {Class::pict, {"PICT"}},
    {Class::text, {"TEXT", "ttro"}},
    {Class::image, {"JPEG", "GIFf", "TIFF", "PNGf", "BMP ", "BMPf"}},
    {Class::document,
     {"WORD", "MWII", "MW2D", "MWPd", "CWWP", "CWGR", "CWPT", "CWSS", "CWDB", "CWPR", "WDBN",
      "W6BN", "W8BN", "AWWP", "DRWG", "nX^d", "TEXt", "WRT ", "nwnd", "FWRT", "MDsr", "MWRT",
      "WNtx", "PDOC", "RTFT", "DOC ", "AWDB", "AWSS", "AWDR", "WPD0", "WPD1", "WPD2", "WPD3"}},
};

const ClassList classByExtension[] = {
    {Class::macPaint, {"mac", "pntg", "pnt"}},
    {Class::pict, {"pict", "pct", "pic"}},
    {Class::text, {"txt", "text"}},
    {Class::image, {"jpg", "jpeg", "gif", "tif", "tiff", "png", "bmp"}},
    {Class::document,
     {"cwk", "cws", "mw", "mcw", "doc", "wn", "wks", "wpd", "wp", "wp4", "wp42", "wp5", "wp51",
      "wp6", "wp7", "wp8", "wpt", "w51"}},
};

// A name without an extension gives an empty item, which matches nothing because no list holds an
// empty string.
bool contains(const std::vector<std::string_view>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

} // namespace

std::string_view title(Class c) {
    switch (c) {
    case Class::macPaint:
        return "macPaint";
    case Class::pict:
        return "pict";
    case Class::text:
        return "text";
    case Class::image:
        return "image";
    case Class::document:
        return "document";
    case Class::other:
        return "other";
    }
    // Reached only by a value outside the named enumerators. Without a default case, compilers can
    // warn when a new one is not handled.
    return "";
}

std::string extension(std::string_view name) {
    // Only the part after the last slash counts, so the dot in "v1.2/readme" is not taken for an
    // extension.
    std::size_t slash = name.rfind('/');
    std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    std::size_t dot = last.rfind('.');
    // A leading dot marks a hidden name, not an extension.
    if (dot == std::string_view::npos || dot == 0) return {};
    // Takes what follows the last dot: "a.tar.GZ" gives "gz", and "name." gives an empty string.
    std::string ext(last.substr(dot + 1));
    // Changes ASCII letters only, so the result does not depend on the locale and the bytes of
    // UTF-8 characters stay as they are.
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

std::string describe(const DiskNode& node) {
    if (node.isFolder) return "Folder";
    return describe(node.name, node.type(), node.creator());
}

std::string describe(std::string_view name, std::optional<FourCC> type,
                     std::optional<FourCC> creator) {
    const Tables& t = tables();
    bool hasType = type && !type->isZero();
    if (hasType) {
        std::string typeText = type->description();
        if (creator) {
            auto it = t.byTypeAndCreator.find(typeText + "/" + creator->description());
            if (it != t.byTypeAndCreator.end()) return it->second;
        }
        auto it = t.byType.find(typeText);
        if (it != t.byType.end()) return it->second;
    }
    std::string ext = extension(name);
    for (const auto& entry : extensionKinds) {
        if (contains(entry.extensions, ext)) return std::string(entry.kind);
    }
    if (!hasType) return "Document";
    // An unlisted type is shown itself, in curly quotes: type ABCD with an unlisted extension
    // reads “ABCD” file.
    return "\u201C" + type->description() + "\u201D file";
}

// A type missing from the lists does not settle the matter; the extension is tried next. An APPL
// file named "notes.txt" is therefore classed as text.
Class classify(std::string_view name, std::optional<FourCC> type) {
    if (type && !type->isZero()) {
        std::string typeText = type->description();
        for (const auto& entry : classByType) {
            if (contains(entry.items, typeText)) return entry.cls;
        }
    }
    std::string ext = extension(name);
    for (const auto& entry : classByExtension) {
        if (contains(entry.items, ext)) return entry.cls;
    }
    return Class::other;
}

std::string symbol(const DiskNode& node) {
    if (node.isFolder) return "folder";
    // Stays empty without Finder information; the later type tests run only when there is some.
    std::string typeText = node.finder ? node.finder->type.description() : std::string();
    if (node.finder) {
        // Must come before the class switch: CWSS, AWSS, CWDB and AWDB are also in the document
        // class and would otherwise get "doc.richtext".
        if (contains({"CWSS", "AWSS", "sWKS", "XLS ", "XLS3", "XLS4", "XLS5"}, typeText))
            return "tablecells";
        if (contains({"CWDB", "AWDB", "sDBS"}, typeText)) return "list.bullet.rectangle";
    }
    // Any class but other decides the symbol here, even when it came from the extension alone, so
    // the type tests below see only files that neither list placed.
    switch (classify(node.name, node.type())) {
    case Class::macPaint:
    case Class::pict:
    case Class::image:
        return "photo";
    case Class::text:
        return "doc.plaintext";
    case Class::document:
        return "doc.richtext";
    case Class::other:
        break;
    }
    if (!node.finder) return "doc";
    // None of the types tested from here on appear in classByType. Adding one there would make the
    // switch above return first and leave its test here without effect.
    if (contains({"APPL", "appe"}, typeText)) return "app";
    if (contains({"FFIL", "tfil", "LWFN"}, typeText)) return "textformat";
    if (contains({"ZSYS", "FNDR", "INIT", "cdev", "thng", "shlb"}, typeText)) return "gearshape";
    if (contains({"sfil", "AIFF", "AIFC"}, typeText)) return "waveform";
    if (typeText == "MooV") return "film";
    if (contains({"SIT!", "SITD", "SIT5", "dImg"}, typeText)) return "archivebox";
    if (typeText == "STAK") return "rectangle.stack";
    return "doc";
}

} // namespace tamsel::FileKinds
