#include "core/DocumentHTML.h"

#include <string_view>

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

} // namespace

std::string keepingWhitespace(const std::string& html) {
    return marked(withoutLayoutBreaks(html));
}

} // namespace tamsel::DocumentHTML
