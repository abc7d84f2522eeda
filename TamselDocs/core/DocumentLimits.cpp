/*
 * Reads HTML as one stream of tags and text to answer three questions: whether it goes past given
 * limits, where its first stretch of a given size ends, and what it says as plain text. A single
 * scanner, walk(), finds the tags; exceeded(), beginning() and plainText() each hand it a small
 * visitor, whose false return ends the scan and whose fields hold the outcome. exceeded() has
 * style and script read as markup so that it counts high, while the other two take them as raw
 * text that counts for nothing. No state outlives a call.
 */
#include "core/DocumentLimits.h"

#include "bytes/Unicode.h"

#include <algorithm>
#include <array>
#include <vector>

namespace tamsel::DocumentLimits {

namespace {

// The longest name in the lists below, "blockquote", has 10 letters, so a name cut to 16 can't be
// mistaken for a listed one.
constexpr std::size_t longestName = 16; // tag names are cut to this many letters

// Holds its letters in place, so a tag costs no allocation of its own. walk() stores them in lower
// case and is() compares exactly, so the text given to is() must be lower case too.
struct Name {
    std::array<char, longestName> letters{};
    std::size_t length = 0;

    bool is(std::string_view text) const { return std::string_view(letters.data(), length) == text; }
    bool operator==(const Name& other) const { return is(std::string_view(other.letters.data(), other.length)); }
};

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// '/' is not among them, so the name in "<br/>" ends as "br".
bool isNameCharacter(char c) {
    return isLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == ':' || c == '_';
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

template <std::size_t N>
bool among(const Name& name, const std::array<std::string_view, N>& names) {
    return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return name.is(n); });
}

// These have no end tag: were they put on the stack of open elements, a long run of line breaks
// would count as deep nesting.
bool isVoid(const Name& name) {
    static constexpr std::array<std::string_view, 18> names{
        "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source",
        "track", "wbr", "basefont", "frame", "isindex", "keygen"};
    return among(name, names);
}

// Elements whose content is not markup.
bool isRawText(const Name& name) {
    static constexpr std::array<std::string_view, 4> names{"script", "style", "title", "textarea"};
    return among(name, names);
}

// Elements that start a line of their own: a word never runs across them.
bool isBlock(const Name& name) {
    static constexpr std::array<std::string_view, 20> names{
        "p", "br", "div", "li", "td", "th", "tr", "table", "h1", "h2", "h3", "h4", "h5", "h6",
        "ul", "ol", "blockquote", "pre", "hr", "dd"};
    return among(name, names);
}

// One pass over HTML as a series of tags and text. The visitor's functions return false to
// stop the walk:
//   start(name, at, selfClosing)  a start tag beginning at `at`
//   end(name, at)                 an end tag
//   text(from, to)                text between tags (raw text of style and script included,
//                                 flagged by `raw`)
// A tag ends at the first '>', quotes or not, and with `rawText` false the content of style
// and script is read as markup too: where parsers differ, this reading finds every tag any
// of them finds (and perhaps more), so limits counted on it are never too low.
template <typename Visitor>
void walk(std::string_view html, Visitor& visitor, bool rawText) {
    const std::size_t n = html.size();
    std::size_t i = 0;
    std::size_t textStart = 0;
    // Hands over the pending text from textStart up to `to` and passes on the visitor's verdict.
    // Empty runs are skipped, so two tags side by side cause no text() call.
    auto flush = [&](std::size_t to, bool raw) {
        if (to > textStart) return visitor.text(textStart, to, raw);
        return true;
    };
    while (i < n) {
        // A '<' that begins no tag, as in "a < b", stays part of the pending text because
        // textStart is not moved. The second test keeps html[i + 1] inside the input.
        if (html[i] != '<' || i + 1 >= n) {
            ++i;
            continue;
        }
        const char next = html[i + 1];
        if (next == '!' || next == '?') {
            if (!flush(i, false)) return;
            std::size_t close;
            // A comment runs to "-->", so a '>' within it doesn't end it; other declarations end
            // at the first '>'. One that never closes takes the rest of the input with it, and
            // none of it reaches the visitor.
            if (html.substr(i, 4) == "<!--") {
                close = html.find("-->", i + 4);
                close = close == std::string_view::npos ? n : close + 3;
            } else {
                close = html.find('>', i + 2);
                close = close == std::string_view::npos ? n : close + 1;
            }
            i = textStart = close;
            continue;
        }
        const bool closing = next == '/';
        const std::size_t nameStart = i + (closing ? 2 : 1);
        if (nameStart >= n || !isLetter(html[nameStart])) {
            ++i;
            continue;
        }
        if (!flush(i, false)) return;
        const std::size_t at = i;
        Name name;
        std::size_t j = nameStart;
        for (; j < n && isNameCharacter(html[j]); ++j) {
            // Letters past the limit are still consumed, so that j reaches the attributes whatever
            // the name's length.
            if (name.length < longestName) {
                char c = html[j];
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
                name.letters[name.length++] = c;
            }
        }
        // The attributes, up to the tag's end.
        bool selfClosing = false;
        for (; j < n; ++j) {
            if (html[j] == '>') {
                // The name has at least one letter, so j - 1 is always a valid position within the
                // tag.
                selfClosing = html[j - 1] == '/';
                break;
            }
        }
        // A tag without '>' leaves j at n. It is still reported, and the walk then ends.
        i = textStart = std::min(n, j + 1);
        if (closing) {
            if (!visitor.end(name, at)) return;
            continue;
        }
        if (!visitor.start(name, at, selfClosing)) return;
        if (rawText && isRawText(name) && !selfClosing) {
            // Up to its end tag, as text that is no markup.
            std::size_t close = i;
            for (;;) {
                close = html.find("</", close);
                if (close == std::string_view::npos) {
                    close = n;
                    break;
                }
                const std::string_view after = html.substr(close + 2, name.length);
                // Near the end of the input substr() gives fewer characters than the name has; the
                // size test rejects those before the letters are compared without regard to case.
                if (after.size() == name.length &&
                    std::equal(after.begin(), after.end(), name.letters.begin(), [](char a, char b) {
                        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
                    }))
                    break;
                close += 2;
            }
            if (!flush(close, true)) return;
            // Stops on the "</" itself rather than after it, so the next turn of the loop reports
            // the end tag like any other.
            i = textStart = close;
        }
    }
    flush(n, false);
}

// Lead bytes of UTF-8 from U+2E80 on (CJK and beyond), where a line may break between any
// two characters; counted as places to break.
bool breaksAnywhere(unsigned char lead) {
    return lead >= 0xE3 && lead < 0xF0;
}

// The number an attribute of the tag at the start of `tag` gives (colspan="3"), 1 when
// it has none; at most 1,000,000.
std::size_t spanOf(std::string_view tag, std::string_view attribute) {
    // Cut at the first '>', as in walk(), so a number in a later tag is not picked up.
    tag = tag.substr(0, tag.find('>'));
    for (std::size_t at = 0; at + attribute.size() <= tag.size(); ++at) {
        bool same = true;
        for (std::size_t k = 0; k < attribute.size() && same; ++k) {
            char c = tag[at + k];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            same = c == attribute[k];
        }
        if (!same) continue;
        std::size_t k = at + attribute.size();
        while (k < tag.size() && (isSpace(tag[k]) || tag[k] == '=' || tag[k] == '"' || tag[k] == '\'')) ++k;
        std::size_t value = 0;
        // Capping at each digit keeps a number of any length from overflowing: the value before
        // the cap is at most 10,000,009.
        for (; k < tag.size() && tag[k] >= '0' && tag[k] <= '9'; ++k) value = std::min<std::size_t>(value * 10 + static_cast<std::size_t>(tag[k] - '0'), 1'000'000);
        // A span of 0 or one without digits counts as 1, so each cell adds at least one to the
        // total.
        return std::max<std::size_t>(value, 1);
    }
    return 1;
}

// Keeps the running counts for exceeded(). The first limit passed is stored in `result` and stops
// the walk, so the counts need not be consistent after a failure. It keeps a reference to the
// limits, which must outlive it.
class LimitCheck {
  public:
    explicit LimitCheck(const ImportLimits& limits) : limits_(limits) {}

    std::optional<Exceeded> result;

    bool start(const Name& name, std::size_t at, bool selfClosing, std::string_view html) {
        // Counted before anything else, so void and self-closing tags are included. Exactly the
        // limit passes; the next start tag fails.
        if (++elements_ > limits_.elements) return fail(Exceeded::elements);
        if (isBlock(name)) word_ = 0;
        if (selfClosing || isVoid(name)) return true;
        // A paragraph, item, row or cell ends the one of its kind that is still open.
        if (name.is("td") || name.is("th")) {
            // Looks at the innermost open element alone: in a table nested in a cell that is the
            // inner table, so the outer cell stays open.
            if (!open_.empty() && (open_.back().is("td") || open_.back().is("th"))) pop();
        } else if (name.is("tr")) {
            while (!open_.empty() && (open_.back().is("td") || open_.back().is("th"))) pop();
            // The row can be closed once its cells are off the stack; without the loop before it,
            // an unclosed cell would hide the row and rows would pile up as depth.
            if (!open_.empty() && open_.back().is("tr")) pop();
        } else if (name.is("p") || name.is("li") || name.is("dt") || name.is("dd") || name.is("option")) {
            if (!open_.empty() && open_.back() == name) pop();
        }
        if (name.is("table") && ++tables_ > limits_.tableDepth) return fail(Exceeded::tableDepth);
        // A cell spanning columns or rows makes the table that much larger.
        if (name.is("td") || name.is("th")) {
            const std::string_view tag = html.substr(at);
            // colspan="3" rowspan="2" adds 6. One cell adds at most 1,000,000 and the total is
            // checked after each, so cells_ can't run away.
            cells_ += std::min<std::size_t>(spanOf(tag, "colspan") * spanOf(tag, "rowspan"), 1'000'000);
            if (cells_ > limits_.cells) return fail(Exceeded::cells);
        }
        open_.push_back(name);
        if (open_.size() > limits_.depth) return fail(Exceeded::depth);
        return true;
    }

    bool end(const Name& name, std::size_t) {
        if (isBlock(name)) word_ = 0;
        // Searches from the innermost element outwards and closes the match with everything inside
        // it: after <div><b><i>, a </div> closes all three. An end tag with no match changes
        // nothing. The depth limit bounds the search.
        for (std::size_t k = open_.size(); k-- > 0;) {
            if (open_[k] == name) {
                while (open_.size() > k) pop();
                break;
            }
        }
        return true;
    }

    bool text(std::size_t from, std::size_t to, bool raw, std::string_view html) {
        if (raw) return true;
        for (std::size_t k = from; k < to; ++k) {
            const auto c = static_cast<unsigned char>(html[k]);
            if (isSpace(static_cast<char>(c)) || breaksAnywhere(c)) {
                // word_ carries over from one call to the next and inline tags leave it alone, so
                // a word split among many spans is measured whole.
                word_ = 0;
            } else if ((c & 0xC0) != 0x80 && ++word_ > limits_.word) {
                return fail(Exceeded::word);
            }
        }
        return true;
    }

  private:
    bool fail(Exceeded what) {
        result = what;
        return false;
    }
    // The single way off the stack, which keeps tables_ equal to the number of tables open. The
    // stack must not be empty.
    void pop() {
        if (open_.back().is("table")) --tables_;
        open_.pop_back();
    }

    const ImportLimits& limits_;
    std::vector<Name> open_;
    std::size_t elements_ = 0;
    std::size_t tables_ = 0;
    std::size_t cells_ = 0;
    std::size_t word_ = 0;
};

// The entity at the start of `text` (which begins with '&'): its characters and length,
// or nothing for one this reader does not know.
std::optional<std::pair<std::string, std::size_t>> entity(std::string_view text) {
    // Searching 12 characters keeps a lone '&' from scanning the whole text. The semicolon must be
    // at index 2 or later, so the body has a first character to test.
    const std::size_t semicolon = text.substr(0, 12).find(';');
    if (semicolon == std::string_view::npos || semicolon < 2) return std::nullopt;
    const std::string_view body = text.substr(1, semicolon - 1);
    std::string out;
    if (body[0] == '#') {
        std::uint32_t value = 0;
        const bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
        const std::string_view digits = body.substr(hex ? 2 : 1);
        if (digits.empty()) return std::nullopt;
        for (char c : digits) {
            int d;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else return std::nullopt;
            // Stops growing at 0x110000, one past the last Unicode code point, so long digit
            // strings can't wrap round to a valid character.
            value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d), 0x110000);
        }
        unicode::appendUtf8(out, value == 0 ? U'\uFFFD' : char32_t(value));
    } else if (body == "amp") {
        out = "&";
    } else if (body == "lt") {
        out = "<";
    } else if (body == "gt") {
        out = ">";
    } else if (body == "quot") {
        out = "\"";
    } else if (body == "apos") {
        out = "'";
    } else if (body == "nbsp") {
        out = "\u00A0";
    } else {
        return std::nullopt;
    }
    // The length counts '&' and ';' too: "&#65;" gives "A" and 5.
    return std::pair{out, semicolon + 1};
}

} // namespace

DiskError tooComplex() {
    return DiskError::unsupported(std::string(tooComplexText));
}

// Recognized by kind and exact sentence, so tooComplex() and this test must go on sharing the same
// constant.
bool isTooComplex(const DiskError& error) {
    return error.kind() == DiskError::Kind::unsupported && error.text() == tooComplexText;
}

std::optional<Exceeded> exceeded(std::string_view html, const ImportLimits& limits) {
    // Checked first, so oversized input is refused without being scanned.
    if (html.size() > limits.bytes) return Exceeded::bytes;
    struct Visitor {
        LimitCheck check;
        std::string_view html;
        bool start(const Name& name, std::size_t at, bool selfClosing) { return check.start(name, at, selfClosing, html); }
        bool end(const Name& name, std::size_t at) { return check.end(name, at); }
        bool text(std::size_t from, std::size_t to, bool raw) { return check.text(from, to, raw, html); }
    } visitor{LimitCheck(limits), html};
    walk(html, visitor, false);
    return visitor.check.result;
}

// The result is a view into `html`, not a copy, and is valid as long as that text is. End tags and
// raw text use up neither allowance.
std::string_view beginning(std::string_view html, std::size_t elements, std::size_t characters) {
    struct Visitor {
        std::string_view html;
        std::size_t elements, characters;
        std::size_t cut = std::string_view::npos;
        bool start(const Name&, std::size_t at, bool) {
            if (elements == 0) {
                // With an allowance of 2, the third start tag is where the HTML is cut, just
                // before its '<'.
                cut = at;
                return false;
            }
            --elements;
            return true;
        }
        bool end(const Name&, std::size_t) { return true; }
        bool text(std::size_t from, std::size_t to, bool raw) {
            if (raw) return true;
            for (std::size_t k = from; k < to; ++k) {
                // Continuation bytes are passed over, so a cut falls on a character's first byte:
                // an allowance of 3 turns "<p>héllo" into "<p>hél".
                if ((static_cast<unsigned char>(html[k]) & 0xC0) == 0x80) continue;
                if (characters == 0) {
                    cut = k;
                    return false;
                }
                --characters;
            }
            return true;
        }
    } visitor{html, elements, characters};
    walk(html, visitor, true);
    return visitor.cut == std::string_view::npos ? html : html.substr(0, visitor.cut);
}

// White space is remembered in `space` and written when the next character comes, so none is left
// before a line break. "<p>a  b</p><p>c</p>" becomes "a b\nc\n".
std::string plainText(std::string_view html, std::size_t characters) {
    struct Visitor {
        std::string_view html;
        std::size_t characters;
        std::string out;
        bool space = false; // whitespace seen since the last character
        bool done = false;  // no room for the next character
        // Adds nothing at the start or after a line break, so an end tag followed by a start tag
        // gives one break, not two.
        void newLine() {
            space = false;
            if (!out.empty() && out.back() != '\n') add("\n");
        }
        // A piece goes in whole or not at all, so a character is never split at the limit, which
        // is in bytes.
        void add(std::string_view piece) {
            if (out.size() + piece.size() > characters) done = true;
            else out += piece;
        }
        bool start(const Name& name, std::size_t, bool) {
            // Tested before isBlock(), which also knows "br": each <br> writes its own break, so
            // two in a row leave a blank line.
            if (name.is("br")) {
                space = false;
                add("\n");
            } else if (isBlock(name)) {
                newLine();
            }
            return !done;
        }
        bool end(const Name& name, std::size_t) {
            if (isBlock(name)) newLine();
            return !done;
        }
        bool text(std::size_t from, std::size_t to, bool raw) {
            if (raw) return true;
            for (std::size_t k = from; k < to && !done;) {
                const char c = html[k];
                if (isSpace(c)) {
                    space = true;
                    ++k;
                    continue;
                }
                if (space && !out.empty() && out.back() != '\n') add(" ");
                space = false;
                if (c == '&') {
                    // The entity is looked for within this run of text, so k can't pass `to`. An
                    // unknown one falls through and its '&' is copied as it stands.
                    if (auto e = entity(html.substr(k, to - k))) {
                        add(e->first);
                        k += e->second;
                        continue;
                    }
                }
                const auto lead = static_cast<unsigned char>(c);
                std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
                // A character cut short by the end of the run is copied as far as it goes.
                length = std::min(length, to - k);
                add(html.substr(k, length));
                k += length;
            }
            return !done;
        }
    } visitor{html, characters, {}};
    walk(html, visitor, true);
    // A member of a local object is not moved on return by itself; without std::move the text
    // would be copied.
    return std::move(visitor.out);
}

} // namespace tamsel::DocumentLimits
