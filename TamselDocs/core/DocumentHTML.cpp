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

// Empty paragraphs marked, the body set to keep its whitespace.
std::string marked(std::string_view html) {
    std::string out;
    out.reserve(html.size() + 64);
    std::size_t copied = 0;
    for (std::size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
        if (startsAt(html, at, "<body>") || startsAt(html, at, "<body ")) {
            const std::size_t end = tagEnd(html, at);
            if (end == std::string_view::npos) break;
            const std::string_view tag = html.substr(at, end - at);
            if (tag.find("style=") != std::string_view::npos) continue;
            out.append(html.substr(copied, at + 5 - copied));
            out += " style=\"white-space: pre-wrap\"";
            copied = at + 5;
            continue;
        }
        if (!isParagraphStart(html, at)) continue;
        const std::size_t end = tagEnd(html, at);
        if (end == std::string_view::npos) break;
        const std::string_view tag = html.substr(at, end - at);
        std::size_t k = end;
        while (k < html.size()) {
            if (startsAt(html, k, "<span")) {
                const std::size_t spanEnd = tagEnd(html, k);
                if (spanEnd == std::string_view::npos) break;
                k = spanEnd;
            } else if (startsAt(html, k, "</span>")) {
                k += 7;
            } else {
                break;
            }
        }
        if (!startsAt(html, k, "</p>") || tag.find("style=") != std::string_view::npos) continue;
        // Before the tag's '>' (a "/>" keeps its slash after the mark).
        std::size_t insertAt = end - 1;
        if (insertAt > at && html[insertAt - 1] == '/') --insertAt;
        out.append(html.substr(copied, insertAt - copied));
        out += emptyMark;
        copied = insertAt;
    }
    out.append(html.substr(copied));
    return out;
}

} // namespace

std::string keepingWhitespace(const std::string& html) {
    return marked(withoutLayoutBreaks(html));
}

} // namespace tamsel::DocumentHTML
