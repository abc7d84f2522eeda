#include "core/DocumentHTML.h"

#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace tamsel::DocumentHTML {

namespace {

constexpr std::string_view emptyMark = " style=\"-qt-paragraph-type:empty\"";

bool startsAt(std::string_view text, std::size_t at, std::string_view what) {
    return text.substr(at, what.size()) == what;
}

// The generator's layout line breaks out, "&nbsp;" as a space. Inside a tag nothing
// changes. Text never holds a raw '<' or '>' (the generator escapes them), so a '>' just
// written ends a tag.
std::string withoutLayoutBreaks(std::string_view html) {
    std::string out;
    out.reserve(html.size());
    bool inTag = false;
    for (std::size_t i = 0; i < html.size(); ++i) {
        const char c = html[i];
        if (inTag) {
            out += c;
            if (c == '>') inTag = false;
            continue;
        }
        if (c == '<') {
            inTag = true;
            out += c;
            continue;
        }
        if (c == '\n' || c == '\r') {
            const bool afterTag = !out.empty() && out.back() == '>';
            std::size_t next = i + 1;
            while (next < html.size() && (html[next] == '\n' || html[next] == '\r')) ++next;
            const bool beforeTag = next < html.size() && html[next] == '<';
            if (afterTag || beforeTag) {
                i = next - 1;
                continue;
            }
            out += c;
            continue;
        }
        if (c == '&' && startsAt(html, i, "&nbsp;")) {
            out += ' ';
            i += 5;
            continue;
        }
        out += c;
    }
    return out;
}

// Where the tag starting at `at` ends (one past its '>'), or npos.
std::size_t tagEnd(std::string_view html, std::size_t at) {
    const std::size_t close = html.find('>', at);
    return close == std::string_view::npos ? close : close + 1;
}

bool isParagraphStart(std::string_view html, std::size_t at) {
    return startsAt(html, at, "<p>") || startsAt(html, at, "<p ");
}

bool isBodyStart(std::string_view tag) {
    return tag.starts_with("<body>") || tag.starts_with("<body ");
}

// Whether the paragraph whose start tag ends at `from` holds nothing but empty spans.
bool emptyParagraphAt(std::string_view html, std::size_t from) {
    std::size_t k = from;
    while (k < html.size()) {
        if (startsAt(html, k, "<span")) {
            k = tagEnd(html, k);
            if (k == std::string_view::npos) return false;
        } else if (startsAt(html, k, "</span>")) {
            k += 7;
        } else {
            break;
        }
    }
    return startsAt(html, k, "</p>");
}

// Empty paragraphs marked, the body set to keep its whitespace. Tags are read one after
// the other, each from its '<' to the first '>' after it, as the first pass reads them.
std::string marked(std::string_view html) {
    std::string out;
    out.reserve(html.size() + 64);
    std::size_t copied = 0;
    for (std::size_t at = html.find('<'); at != std::string_view::npos;) {
        const std::size_t end = tagEnd(html, at);
        if (end == std::string_view::npos) break;
        const std::string_view tag = html.substr(at, end - at);
        const bool styled = tag.find("style=") != std::string_view::npos;
        if (!styled && isBodyStart(tag)) {
            out.append(html.substr(copied, at + 5 - copied));
            out += " style=\"white-space: pre-wrap\"";
            copied = at + 5;
        } else if (!styled && isParagraphStart(html, at) && emptyParagraphAt(html, end)) {
            // Before the tag's '>' (a "/>" keeps its slash after the mark).
            std::size_t insertAt = end - 1;
            if (html[insertAt - 1] == '/') --insertAt;
            out.append(html.substr(copied, insertAt - copied));
            out += emptyMark;
            copied = insertAt;
        }
        at = html.find('<', end);
    }
    out.append(html.substr(copied));
    return out;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool startsAtIgnoringCase(std::string_view text, std::size_t at, std::string_view what) {
    if (text.size() - at < what.size()) return false;
    for (std::size_t i = 0; i < what.size(); ++i)
        if (lower(text[at + i]) != what[i]) return false;
    return true;
}

bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::size_t skipSpaces(std::string_view text, std::size_t at) {
    while (at < text.size() && isSpace(text[at]))
        ++at;
    return at;
}

// One family of a `font-family` value as written (quotes included) and its name.
struct FamilyItem {
    std::string_view written;
    std::string_view name;
};

// The value of the declaration whose ':' is just before `at`: its families and where the
// value ends (before a ';', '}', the style attribute's closing quote or the tag's end).
// Nothing when a quoted family is not closed.
std::optional<std::pair<std::vector<FamilyItem>, std::size_t>> familyValue(std::string_view css,
                                                                           std::size_t at) {
    std::vector<FamilyItem> items;
    std::size_t end = at;
    for (std::size_t k = at;;) {
        k = skipSpaces(css, k);
        if (k >= css.size()) break;
        const char c = css[k];
        if (c == '\'' || c == '"') {
            const std::size_t close = css.find(c, k + 1);
            // A quote that closes nothing belongs to the style attribute around the value.
            if (close == std::string_view::npos) return std::nullopt;
            items.push_back({css.substr(k, close + 1 - k), css.substr(k + 1, close - k - 1)});
            k = close + 1;
        } else {
            std::size_t stop = k;
            while (stop < css.size() &&
                   std::string_view(",;}\"'<>").find(css[stop]) == std::string_view::npos)
                ++stop;
            std::size_t last = stop;
            while (last > k && isSpace(css[last - 1]))
                --last;
            if (last == k) break;
            items.push_back({css.substr(k, last - k), css.substr(k, last - k)});
            k = last;
        }
        end = k;
        k = skipSpaces(css, k);
        if (k >= css.size() || css[k] != ',') break;
        ++k;
    }
    return std::pair{std::move(items), end};
}

// `css` (a style attribute's tag or a style element's rules) with the symbol-encoded
// families taken out of its `font-family` declarations.
std::string cssWithoutSymbolFonts(std::string_view css) {
    constexpr std::string_view property = "font-family";
    std::string out;
    std::size_t copied = 0;
    for (std::size_t at = 0; at + property.size() <= css.size(); ++at) {
        if (!startsAtIgnoringCase(css, at, property)) continue;
        // The character before, as it stands in what is written (a declaration taken out
        // just before this one joins this one to what came before it).
        const char before = at > copied ? css[at - 1] : (out.empty() ? ' ' : out.back());
        if (isNameCharacter(before)) continue;
        const std::size_t colon = skipSpaces(css, at + property.size());
        if (colon >= css.size() || css[colon] != ':') continue;
        const auto value = familyValue(css, colon + 1);
        if (!value) continue;
        const auto& [items, end] = *value;
        std::string kept;
        bool dropped = false;
        for (const FamilyItem& item : items) {
            if (isSymbolEncodedFamily(item.name)) {
                dropped = true;
                continue;
            }
            if (!kept.empty()) kept += ", ";
            kept += item.written;
        }
        if (!dropped) continue;
        if (kept.empty()) {
            // The whole declaration goes, with its ';'.
            std::size_t after = skipSpaces(css, end);
            after = after < css.size() && css[after] == ';' ? skipSpaces(css, after + 1) : end;
            out.append(css.substr(copied, at - copied));
            copied = after;
        } else {
            const std::size_t valueStart = skipSpaces(css, colon + 1);
            out.append(css.substr(copied, valueStart - copied));
            out += kept;
            copied = end;
        }
        at = copied - 1;
    }
    out.append(css.substr(copied));
    return out;
}

} // namespace

std::string keepingWhitespace(const std::string& html) {
    return marked(withoutLayoutBreaks(html));
}

bool isSymbolEncodedFamily(std::string_view family) {
    // Letters and digits only, in lower case.
    std::string name;
    for (char c : family)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            name += lower(c);
    static constexpr std::array<std::string_view, 13> names = {
        "symbol",          "symbolmt",   "standardsymbolsps", "standardsymbolsl", "wingdings",
        "wingdings2",      "wingdings3", "webdings",          "zapfdingbats",     "itczapfdingbats",
        "zapfdingbatsitc", "dingbats",   "monotypesorts"};
    for (std::string_view known : names)
        if (name == known) return true;
    return false;
}

std::string withoutSymbolFonts(const std::string& html) {
    const std::string_view text(html);
    std::string out;
    out.reserve(html.size());
    std::size_t copied = 0;
    for (std::size_t at = text.find('<'); at != std::string_view::npos;) {
        const std::size_t end = tagEnd(text, at);
        if (end == std::string_view::npos) break;
        // A tag's own attributes, then, after a style element's start tag, its rules.
        std::size_t cssEnd = end;
        if (startsAtIgnoringCase(text, at, "<style") && !isNameCharacter(text[at + 6])) {
            const std::size_t close = [&] {
                for (std::size_t k = text.find('<', end); k != std::string_view::npos;
                     k = text.find('<', k + 1))
                    if (startsAtIgnoringCase(text, k, "</style")) return k;
                return text.size();
            }();
            cssEnd = close;
        }
        out.append(text.substr(copied, at - copied));
        out += cssWithoutSymbolFonts(text.substr(at, cssEnd - at));
        copied = cssEnd;
        at = text.find('<', cssEnd);
    }
    out.append(text.substr(copied));
    return out;
}

} // namespace tamsel::DocumentHTML
