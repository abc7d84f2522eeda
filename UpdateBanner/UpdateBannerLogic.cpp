#include "UpdateBannerLogic.h"

#include "UpdateBannerTexts.h"

#include <cstdint>

namespace tamsel::UpdateBannerLogic {

std::vector<UpdateBannerAction> actions(UpdateBannerStage stage, bool hasNotes) {
    std::vector<UpdateBannerAction> list;
    if (hasNotes) list.push_back(UpdateBannerAction::whatsNew);
    if (stage != UpdateBannerStage::installing) list.push_back(UpdateBannerAction::skip);
    list.push_back(UpdateBannerAction::later);
    list.push_back(UpdateBannerAction::install);
    return list;
}

std::optional<QString> badgeLabel(const std::optional<QString>& current, const QString& ours) {
    if (!current || current->isEmpty() || *current == ours) return ours;
    return std::nullopt;
}

bool shouldClearBadge(const std::optional<QString>& current, const QString& ours,
                      bool badgeIsOurs) {
    return badgeIsOurs && current && *current == ours;
}

UpdateBannerRoute route(bool userInitiated, bool critical, bool informationOnly, bool enabled,
                        bool hasWindow) {
    if (userInitiated || critical || informationOnly || !enabled || !hasWindow)
        return UpdateBannerRoute::standard;
    return UpdateBannerRoute::banner;
}

// ---- Release notes ----------------------------------------------------------------------------
//
// The notes come from the network and may be large or hostile, and they are cleaned on the GUI
// thread. The cleaning is the effect of seven pattern replacements applied one after another:
//
//   1. CDATA markers "<![CDATA[" and "]]>" go (their content stays);
//   2. <script ...>...</script> and <style ...>...</style> go with their content;
//   3. <li ...> becomes a line feed, a bullet and a space;
//   4. <br>, <br/>, <br /> become a line feed;
//   5. </p>, </li>, </ul>, </ol>, </h1>..</h6>, </div> become a line feed;
//   6. <p ...>, <h1 ...>..<h6 ...>, <div ...> become a line feed;
//   7. every other "<" + at least one character + ">" goes.
//
// A regular-expression engine rescans to the end of the text from every "<" whose closing part
// never comes, which makes a megabyte of "<script" or "<" take minutes. Here each step is one
// forward scan that keeps the position of the next ">" (and of the next closing script or style
// tag) and only ever moves those positions forward, so every step is linear. The steps work in
// place: none of them writes more than it has read.
//
// Letter case follows the regular-expression engine's caseless matching, under which the long s
// (U+017F) is an "s".

namespace {

bool sameLetter(char16_t c, char lower) {
    if (c == static_cast<char16_t>(lower)) return true;
    if (lower >= 'a' && lower <= 'z' && c == static_cast<char16_t>(lower - 'a' + 'A')) return true;
    return lower == 's' && c == 0x017F;
}

// Whether d[i...] spells `word` (ASCII, lower case), caseless.
bool spells(const char16_t* d, qsizetype n, qsizetype i, const char* word) {
    for (; *word; ++word, ++i)
        if (i >= n || !sameLetter(d[i], *word)) return false;
    return true;
}

// The first position at or after a given one where `word` starts (n when there is none). Asked
// with positions that never go back, it reads each character a bounded number of times.
class NextWord {
public:
    NextWord(const char16_t* d, qsizetype n, const char* word) : d_(d), n_(n), word_(word) {}

    qsizetype from(qsizetype start) {
        if (start >= scannedFrom_ && start <= found_) return found_;
        qsizetype i = start;
        while (i < n_ && !(d_[i] == word_[0] && spells(d_, n_, i, word_))) ++i;
        scannedFrom_ = start;
        found_ = i < n_ ? i : n_;
        return found_;
    }

private:
    const char16_t* d_;
    qsizetype n_;
    const char* word_;
    qsizetype scannedFrom_ = 1;
    qsizetype found_ = 0;  // "no word in [scannedFrom_, found_)" is what the cache promises
};

// The next ">" at or after a position.
class NextClose {
public:
    NextClose(const char16_t* d, qsizetype n) : d_(d), n_(n) {}

    qsizetype from(qsizetype start) {
        if (start >= scannedFrom_ && start <= found_) return found_;
        qsizetype i = start;
        while (i < n_ && d_[i] != u'>') ++i;
        scannedFrom_ = start;
        found_ = i;
        return found_;
    }

private:
    const char16_t* d_;
    qsizetype n_;
    qsizetype scannedFrom_ = 1;
    qsizetype found_ = 0;
};

// The white space of the regular-expression engine's \s (ASCII only).
bool isPatternSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == 0x0B || c == u'\f' || c == u'\r';
}

qsizetype dropCData(char16_t* d, qsizetype n) {
    qsizetype w = 0, i = 0;
    while (i < n) {
        if (d[i] == u'<' && spells(d, n, i, "<![cdata[")) {
            i += 9;
        } else if (d[i] == u']' && spells(d, n, i, "]]>")) {
            i += 3;
        } else {
            d[w++] = d[i++];
        }
    }
    return w;
}

qsizetype dropScriptsAndStyles(char16_t* d, qsizetype n) {
    NextClose close(d, n);
    NextWord endScript(d, n, "</script>"), endStyle(d, n, "</style>");
    qsizetype w = 0, i = 0;
    while (i < n) {
        if (d[i] == u'<') {
            NextWord* end = nullptr;
            qsizetype after = 0, endLength = 0;
            if (spells(d, n, i + 1, "script")) {
                end = &endScript, after = i + 7, endLength = 9;
            } else if (spells(d, n, i + 1, "style")) {
                end = &endStyle, after = i + 6, endLength = 8;
            }
            if (end) {
                qsizetype gt = close.from(after);
                if (gt < n) {
                    qsizetype closing = end->from(gt + 1);
                    if (closing < n) {
                        i = closing + endLength;
                        continue;
                    }
                }
            }
        }
        d[w++] = d[i++];
    }
    return w;
}

qsizetype bulletListItems(char16_t* d, qsizetype n) {
    NextClose close(d, n);
    qsizetype w = 0, i = 0;
    while (i < n) {
        if (d[i] == u'<' && spells(d, n, i + 1, "li")) {
            qsizetype gt = close.from(i + 3);
            if (gt < n) {
                d[w++] = u'\n';
                d[w++] = u'\u2022';
                d[w++] = u' ';
                i = gt + 1;
                continue;
            }
        }
        d[w++] = d[i++];
    }
    return w;
}

qsizetype breakLines(char16_t* d, qsizetype n) {
    qsizetype w = 0, i = 0;
    while (i < n) {
        if (d[i] == u'<' && spells(d, n, i + 1, "br")) {
            qsizetype j = i + 3;
            while (j < n && isPatternSpace(d[j])) ++j;
            if (j < n && d[j] == u'/') ++j;
            if (j < n && d[j] == u'>') {
                d[w++] = u'\n';
                i = j + 1;
                continue;
            }
        }
        d[w++] = d[i++];
    }
    return w;
}

// Length of a heading name "h1".."h6" at d[i], else 0.
qsizetype headingAt(const char16_t* d, qsizetype n, qsizetype i) {
    return i + 1 < n && sameLetter(d[i], 'h') && d[i + 1] >= u'1' && d[i + 1] <= u'6' ? 2 : 0;
}

qsizetype breakAtBlockEnds(char16_t* d, qsizetype n) {
    qsizetype w = 0, i = 0;
    while (i < n) {
        if (d[i] == u'<' && i + 1 < n && d[i + 1] == u'/') {
            qsizetype at = i + 2, length = 0;
            if (spells(d, n, at, "p")) length = 1;
            else if (spells(d, n, at, "li") || spells(d, n, at, "ul") || spells(d, n, at, "ol"))
                length = 2;
            else if (headingAt(d, n, at)) length = 2;
            else if (spells(d, n, at, "div")) length = 3;
            if (length && at + length < n && d[at + length] == u'>') {
                d[w++] = u'\n';
                i = at + length + 1;
                continue;
            }
        }
        d[w++] = d[i++];
    }
    return w;
}

qsizetype breakAtBlockStarts(char16_t* d, qsizetype n) {
    NextClose close(d, n);
    qsizetype w = 0, i = 0;
    while (i < n) {
        if (d[i] == u'<') {
            qsizetype length = 0;
            if (spells(d, n, i + 1, "p")) length = 1;
            else if (headingAt(d, n, i + 1)) length = 2;
            else if (spells(d, n, i + 1, "div")) length = 3;
            if (length) {
                qsizetype gt = close.from(i + 1 + length);
                if (gt < n) {
                    d[w++] = u'\n';
                    i = gt + 1;
                    continue;
                }
            }
        }
        d[w++] = d[i++];
    }
    return w;
}

qsizetype dropOtherTags(char16_t* d, qsizetype n) {
    NextClose close(d, n);
    qsizetype w = 0, i = 0;
    while (i < n) {
        if (d[i] == u'<' && i + 1 < n && d[i + 1] != u'>') {
            qsizetype gt = close.from(i + 1);
            if (gt < n) {
                i = gt + 1;
                continue;
            }
        }
        d[w++] = d[i++];
    }
    return w;
}

QString stripTags(QString text) {
    auto* d = reinterpret_cast<char16_t*>(text.data());
    qsizetype n = text.size();
    n = dropCData(d, n);
    n = dropScriptsAndStyles(d, n);
    n = bulletListItems(d, n);
    n = breakLines(d, n);
    n = breakAtBlockEnds(d, n);
    n = breakAtBlockStarts(d, n);
    n = dropOtherTags(d, n);
    text.truncate(n);
    return text;
}

bool isLineSpace(char16_t c) { return c == u' ' || c == u'\t' || c == 0x00A0; }

bool isTrimmed(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

// Runs of spaces, tabs and no-break spaces become one space; the line is then trimmed of
// space separators and tabs.
void appendLine(QString& out, QStringView line) {
    QString collapsed(line.size(), Qt::Uninitialized);
    char16_t* d = reinterpret_cast<char16_t*>(collapsed.data());
    qsizetype n = 0;
    bool inRun = false;
    for (QChar c : line) {
        if (isLineSpace(c.unicode())) {
            if (!inRun) d[n++] = u' ';
            inRun = true;
        } else {
            d[n++] = c.unicode();
            inRun = false;
        }
    }
    qsizetype start = 0, end = n;
    while (start < end && isTrimmed(QChar(d[start]))) ++start;
    while (end > start && isTrimmed(QChar(d[end - 1]))) --end;
    if (start == end) return;
    if (!out.isEmpty()) out.append(u'\n');
    out.append(QStringView(d + start, end - start));
}

// Lines end at a line feed, and also at a carriage return (alone or before a line feed): notes
// written with CR LF would otherwise keep a lone CR as a line that looks blank.
QString tidyLines(const QString& text) {
    QString out;
    out.reserve(text.size());
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i <= n; ++i) {
        if (i == n || text[i] == u'\n' || text[i] == u'\r') {
            appendLine(out, QStringView(text).mid(start, i - start));
            if (i + 1 < n && text[i] == u'\r' && text[i + 1] == u'\n') ++i;
            start = i + 1;
        }
    }
    return out;
}

thread_local std::int64_t entityCharactersWritten = 0;

struct Named {
    const char16_t* reference;
    char16_t character;
};

constexpr Named named[] = {
    {u"&quot;", u'"'},      {u"&apos;", u'\''},     {u"&#39;", u'\''},
    {u"&lt;", u'<'},        {u"&gt;", u'>'},        {u"&nbsp;", u' '},
    {u"&ndash;", u'\u2013'}, {u"&mdash;", u'\u2014'}, {u"&hellip;", u'\u2026'},
    {u"&rsquo;", u'\u2019'}, {u"&lsquo;", u'\u2018'}, {u"&rdquo;", u'\u201D'},
    {u"&ldquo;", u'\u201C'},
};

bool isHexDigit(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

int digitValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return c - u'A' + 10;
}

// A numeric reference "&#" [x] hex-digits ";" at d[i]: its end (one past ";") and the character
// it names, when it names a Unicode scalar value. `end` is 0 when the text there is no
// reference at all.
struct Numeric {
    qsizetype end = 0;
    std::optional<char32_t> scalar;
};

Numeric numericAt(const char16_t* d, qsizetype n, qsizetype i) {
    Numeric result;
    qsizetype j = i + 2;
    bool hex = j < n && d[j] == u'x';
    if (hex) ++j;
    qsizetype digits = j;
    std::uint64_t value = 0;
    bool fits = true;
    while (j < n && isHexDigit(d[j])) {
        int digit = digitValue(d[j]);
        if (!hex && digit > 9) fits = false;
        if (fits) {
            value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
            if (value > 0xFFFFFFFFu) fits = false;
        }
        ++j;
    }
    if (j == digits || j >= n || d[j] != u';') return result;
    result.end = j + 1;
    if (fits && value < 0x110000 && (value < 0xD800 || value > 0xDFFF))
        result.scalar = static_cast<char32_t>(value);
    return result;
}

// Every "&amp;" of `text` as "&", matched left to right without overlap and never again
// inside what a replacement leaves, as QString::replace matches.
QString withoutEscapedAmpersands(const QString& text) {
    static constexpr QStringView escaped = u"&amp;";
    qsizetype found = text.indexOf(escaped);
    if (found < 0) return text;
    const QStringView all(text);
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    while (found >= 0) {
        out.append(all.mid(from, found - from));
        out.append(QChar(u'&'));
        from = found + escaped.size();
        found = text.indexOf(escaped, from);
    }
    out.append(all.mid(from));
    entityCharactersWritten += out.size();
    return out;
}

}  // namespace

QString decodeEntities(const QString& text) {
    if (!text.contains(u'&')) return text;
    const auto* d = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype n = text.size();
    // Named and numeric references in one pass: neither kind can make or hide the other, as no
    // replacement yields "&", "#", "x", a digit or ";".
    QString out;
    out.reserve(n);
    qsizetype i = 0;
    while (i < n) {
        if (d[i] != u'&') {
            qsizetype run = i;
            while (run < n && d[run] != u'&') ++run;
            out.append(QStringView(d + i, run - i));
            i = run;
            continue;
        }
        bool replaced = false;
        for (const Named& entry : named) {
            QStringView reference(entry.reference);
            if (QStringView(d + i, n - i).startsWith(reference)) {
                out.append(QChar(entry.character));
                i += reference.size();
                replaced = true;
                break;
            }
        }
        if (replaced) continue;
        if (i + 1 < n && d[i + 1] == u'#') {
            Numeric numeric = numericAt(d, n, i);
            if (numeric.end) {
                if (numeric.scalar) {
                    char32_t c = *numeric.scalar;
                    out.append(QString::fromUcs4(&c, 1));
                } else {
                    out.append(QStringView(d + i, numeric.end - i));
                }
                i = numeric.end;
                continue;
            }
        }
        out.append(QChar(u'&'));
        ++i;
    }
    entityCharactersWritten += out.size();
    // "&amp;" last, so "&amp;lt;" ends as the text "&lt;" (and "&#38;amp;" as "&"). In one
    // pass of its own: QString::replace moves the whole rest of the text for every thousand
    // or so matches, which a text of nothing but "&amp;" turns into minutes.
    return withoutEscapedAmpersands(out);
}

std::int64_t entityCharactersWrittenOnThisThread() {
    return entityCharactersWritten;
}

QString releaseNotesText(const std::optional<QString>& description,
                         const std::optional<QString>& format) {
    if (!description || description->isEmpty()) return {};
    if (format && format->toLower() != QLatin1String("html")) return description->trimmed();
    return tidyLines(decodeEntities(stripTags(*description)));
}

// ---- The action vocabulary --------------------------------------------------------------------

QString title(UpdateBannerAction action, UpdateBannerStage stage, QStringView language) {
    switch (action) {
    case UpdateBannerAction::whatsNew: return UpdateBannerTexts::text("What’s New", language);
    case UpdateBannerAction::skip: return UpdateBannerTexts::text("Skip This Version", language);
    case UpdateBannerAction::later: return UpdateBannerTexts::text("Later", language);
    case UpdateBannerAction::install:
        return UpdateBannerTexts::text(
            stage == UpdateBannerStage::installing ? "Restart to Update" : "Install", language);
    }
    return {};
}

// Ctrl and Alt stand for the design's control and option keys; Super, the only counterpart of
// its command key, belongs to the desktop shell, so Shift completes the chord. Ctrl+Alt alone
// clashes with the desktops (Ctrl+Alt+L locks the screen) and Ctrl+Shift is the menus'.
QKeySequence shortcut(UpdateBannerAction action) {
    Qt::Key key = Qt::Key_I;
    switch (action) {
    case UpdateBannerAction::whatsNew: key = Qt::Key_N; break;
    case UpdateBannerAction::skip: key = Qt::Key_S; break;
    case UpdateBannerAction::later: key = Qt::Key_L; break;
    case UpdateBannerAction::install: key = Qt::Key_I; break;
    }
    return QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | key);
}

QString help(UpdateBannerAction action) {
    return shortcut(action).toString(QKeySequence::NativeText);
}

QString accessibilityHint(UpdateBannerAction action, const QString& version,
                          const QString& appName, QStringView language) {
    (void)appName;  // Install opens the download page here; it restarts nothing
    switch (action) {
    case UpdateBannerAction::whatsNew:
        return UpdateBannerTexts::text("Shows what changed in version %1.", language).arg(version);
    case UpdateBannerAction::skip:
        return UpdateBannerTexts::text(
                   "Won’t offer version %1 again. Later versions still show here.", language)
            .arg(version);
    case UpdateBannerAction::later:
        return UpdateBannerTexts::text("Hides this until the next check.", language);
    case UpdateBannerAction::install:
        return UpdateBannerTexts::text("Opens the update’s download page in your browser.",
                                       language);
    }
    return {};
}

UpdateBannerButtonStyle buttonStyle(UpdateBannerAction action) {
    switch (action) {
    case UpdateBannerAction::whatsNew: return UpdateBannerButtonStyle::link;
    case UpdateBannerAction::skip:
    case UpdateBannerAction::later: return UpdateBannerButtonStyle::standard;
    case UpdateBannerAction::install: return UpdateBannerButtonStyle::borderedProminent;
    }
    return UpdateBannerButtonStyle::standard;
}

}  // namespace tamsel::UpdateBannerLogic

namespace tamsel::UpdateBannerLogic {

bool isEligible(const UpdateWindowCandidate& c) {
    return c.isVisible && !c.isMiniaturized && (c.isMain || c.canBecomeMain) && c.isNormalLevel && !c.isSheet &&
           !c.isPanel && !c.isUpdaterWindow && c.width >= minimumWidth && c.height >= minimumHeight;
}

std::optional<qint64> pick(const std::vector<UpdateWindowCandidate>& candidates) {
    std::vector<const UpdateWindowCandidate*> kept;
    for (const UpdateWindowCandidate& candidate : candidates)
        if (isEligible(candidate)) kept.push_back(&candidate);
    if (kept.empty()) return std::nullopt;
    for (const UpdateWindowCandidate* candidate : kept)
        if (candidate->isKey) return candidate->id;
    for (const UpdateWindowCandidate* candidate : kept)
        if (candidate->isMain) return candidate->id;
    return kept.front()->id;
}

UpdateBannerPlacement placement(bool hasTitleBar) {
    return hasTitleBar ? UpdateBannerPlacement::titlebarAccessory : UpdateBannerPlacement::overlay;
}

}  // namespace tamsel::UpdateBannerLogic
