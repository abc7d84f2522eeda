// The release-notes cleaning done the slow, obvious way: the seven pattern replacements with
// QRegularExpression, the references with literal replacements and a pattern, the lines split
// and tidied. The tests and the fuzz target hold the linear scanner to agree with it. Short
// inputs only: the patterns rescan from every "<".
#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>

namespace tamsel::oracle {

// The order decides the result: named references first, then numbers, and "&amp;" last. So
// "&amp;lt;" ends as "&lt;" and is not decoded again to "<", while "&#38;amp;" first becomes
// "&amp;" and then "&".
inline QString decodeEntities(QString text) {
    static const std::pair<const char16_t*, const char16_t*> named[] = {
        {u"&quot;", u"\""},      {u"&apos;", u"'"},       {u"&#39;", u"'"},
        {u"&lt;", u"<"},         {u"&gt;", u">"},         {u"&nbsp;", u" "},
        {u"&ndash;", u"\u2013"}, {u"&mdash;", u"\u2014"}, {u"&hellip;", u"\u2026"},
        {u"&rsquo;", u"\u2019"}, {u"&lsquo;", u"\u2018"}, {u"&rdquo;", u"\u201D"},
        {u"&ldquo;", u"\u201C"},
    };
    for (const auto& [reference, character] : named)
        text.replace(QString::fromUtf16(reference), QString::fromUtf16(character));

    // The pattern lets hex digits into a decimal reference, so "&#12a;" matches, fails to parse in
    // base 10 and is put back as written. A capital X does not match at all.
    static const QRegularExpression numeric(QStringLiteral("&#(x?)([0-9A-Fa-f]+);"));
    QString out;
    qsizetype last = 0;
    auto it = numeric.globalMatch(text);
    while (it.hasNext()) {
        auto match = it.next();
        out += QStringView(text).mid(last, match.capturedStart() - last);
        bool ok = false;
        uint value = match.captured(2).toUInt(&ok, match.captured(1) == u"x" ? 16 : 10);
        // Surrogates and values past the last Unicode character keep their source text. "&#55296;"
        // is 0xD800 and stays; "&#4294967296;" does not fit a uint, so ok is false.
        if (ok && value < 0x110000 && (value < 0xD800 || value > 0xDFFF)) {
            char32_t c = value;
            out += QString::fromUcs4(&c, 1);
        } else {
            out += match.captured(0);
        }
        last = match.capturedEnd();
    }
    out += QStringView(text).mid(last);
    out.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return out;
}

// A missing format counts as HTML. Any other format is only trimmed, with its tags and references
// left in place.
inline QString releaseNotesText(const std::optional<QString>& description,
                                const std::optional<QString>& format) {
    if (!description || description->isEmpty()) return {};
    if (format && format->toLower() != u"html") return description->trimmed();
    QString text = *description;
    // Each pattern works on the result of the one before. Script and style bodies go first, so a
    // "<p>" inside a script adds no line break, and the pattern for any tag comes last, or it
    // would remove "<li>" before it became a bullet.
    static const std::pair<QRegularExpression, QString> steps[] = {
        {QRegularExpression(QStringLiteral(R"((?i)<!\[CDATA\[|\]\]>)")), QString()},
        {QRegularExpression(QStringLiteral(R"((?is)<(script|style)[^>]*>.*?</\1>)")), QString()},
        {QRegularExpression(QStringLiteral(R"((?i)<li[^>]*>)")), QStringLiteral("\n\u2022 ")},
        {QRegularExpression(QStringLiteral(R"((?i)<br\s*/?>)")), QStringLiteral("\n")},
        {QRegularExpression(QStringLiteral(R"((?i)</(p|li|ul|ol|h[1-6]|div)>)")),
         QStringLiteral("\n")},
        {QRegularExpression(QStringLiteral(R"((?i)<(p|h[1-6]|div)[^>]*>)")), QStringLiteral("\n")},
        {QRegularExpression(QStringLiteral(R"(<[^>]+>)")), QString()},
    };
    for (const auto& [pattern, replacement] : steps) text.replace(pattern, replacement);
    // Decoding waits until the tags are gone, so "&lt;b&gt;" is shown as "<b>" and not removed as
    // a tag.
    text = decodeEntities(text);

    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    // Only space, tab and no-break space are folded into one space. An em space inside a line
    // stays, though the trimming below takes it off either end.
    static const QRegularExpression spaces(QStringLiteral("[ \\t\\x{00A0}]+"));
    QStringList kept;
    for (QString line : text.split(lineBreak)) {
        line.replace(spaces, QStringLiteral(" "));
        qsizetype start = 0, end = line.size();
        auto trimmed = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
        while (start < end && trimmed(line[start])) ++start;
        while (end > start && trimmed(line[end - 1])) --end;
        // Lines with nothing left are dropped, so "<p><br/></p>" gives an empty text and
        // paragraphs are never parted by blank lines.
        if (end > start) kept << line.mid(start, end - start);
    }
    return kept.join(u'\n');
}

}  // namespace tamsel::oracle
