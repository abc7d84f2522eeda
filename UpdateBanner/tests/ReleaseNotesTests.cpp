/*
 * Holds the release-notes scanner and its reference decoder to fixed expected texts and to the
 * slow oracle. Hand-picked inputs come first, then random mixtures of the same pieces, where the
 * oracle alone says what is right. The last tests use inputs of about a megabyte, too long for the
 * oracle's patterns, so their expected output is built by hand, and they also bound the characters
 * written and the size of the result.
 */
#include "ReleaseNotesOracle.h"
#include "UpdateBannerLogic.h"

#include <QFile>

#include <gtest/gtest.h>

#include <random>

using namespace tamsel;
using UpdateBannerLogic::decodeEntities;
using UpdateBannerLogic::releaseNotesText;

namespace {

// No format is given, so the text takes the HTML path.
QString html(const char* text) { return releaseNotesText(QString::fromUtf8(text), std::nullopt); }

// A missing file is reported and then read as empty text; ASSERT cannot be used in a function that
// returns a value.
QString readData(const char* name) {
    QFile file(QStringLiteral(UPDATE_BANNER_TEST_DATA "/") + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(file.readAll());
}

}  // namespace

// The last two inputs are not empty, but what is left of them is only blank lines, which are
// dropped.
TEST(ReleaseNotes, NoDescriptionOrEmptyGivesNothing) {
    EXPECT_EQ(releaseNotesText(std::nullopt, std::nullopt), QString());
    EXPECT_EQ(releaseNotesText(QString(), QStringLiteral("html")), QString());
    EXPECT_EQ(html("<p><br/></p><div></div>"), QString());
    EXPECT_EQ(html(" \n\t \r\n "), QString());
}

TEST(ReleaseNotes, OtherFormatsOnlyLoseOuterWhiteSpace) {
    // The same text goes through both paths: as plain text it keeps its tags and "&amp;", as HTML
    // it loses the tags and the reference is decoded.
    QString plain = QStringLiteral("\n  <b>Bold</b> &amp; more \n\n");
    EXPECT_EQ(releaseNotesText(plain, QStringLiteral("plain-text")),
              QStringLiteral("<b>Bold</b> &amp; more"));
    // "HTML" in any letter case is HTML.
    EXPECT_EQ(releaseNotesText(plain, QStringLiteral("HtMl")), QStringLiteral("Bold & more"));
}

TEST(ReleaseNotes, PartEdgeCases) {
    struct Case {
        const char* input;
        const char* expected;
    };
    // The script row shows that a "<p>" inside a script adds no line break, the escaped "<b>" that
    // decoding comes after tag removal, and the last row that a break tag may hold a line feed
    // before its slash.
    const Case cases[] = {
        {"<ul><li>One</li><li>Fish &amp; chips</li></ul>", "• One\n• Fish & chips"},
        {"<p>Hello<br/>World</p>", "Hello\nWorld"},
        {"<script>var a = '<p>';</script>Word", "Word"},
        {"<STYLE type=\"text/css\">p { color: red }</STYLE>Word", "Word"},
        {"<style>\na{}\n</style>\n<p>Kept</p>", "Kept"},
        {"&lt;b&gt;shown&lt;/b&gt;", "<b>shown</b>"},
        {"&nbsp;&nbsp;Word", "Word"},
        {"a&nbsp;&nbsp;b", "a b"},
        {"a \t\u00A0 b", "a b"},
        {"<h1>Title</h1><h6>Small</h6><p class=x>Body</p>", "Title\nSmall\nBody"},
        {"<br><BR /><br\n/>x", "x"},
    };
    for (const Case& c : cases) EXPECT_EQ(html(c.input), QString::fromUtf8(c.expected)) << c.input;
}

TEST(ReleaseNotes, RealLookingNotes) {
    QString notes = readData("release-notes.html");
    QString expected = readData("release-notes.txt");
    EXPECT_EQ(releaseNotesText(notes, std::nullopt), expected);
    // The oracle is held to the same file, so the two cannot agree on a wrong answer here.
    EXPECT_EQ(oracle::releaseNotesText(notes, std::nullopt), expected);
}

// Where the patterns interact (an earlier one eating the ">" a later one would have stopped
// at), the scanner must still give what the patterns give one after another.
TEST(ReleaseNotes, AgreesWithThePatternsOnOrdinaryInputs) {
    // Several inputs look odd on purpose. In "<script>a</SCRIPT >b</script>c" the closing tag with
    // a space does not count, so only "c" is left. In "<st<style>yle>x</style>y</style>z" the
    // inner style goes first and leaves "<sty</style>z", which the last pattern takes as one tag,
    // giving "z". The long s in "<ſcript>" equals "s" when letter case is ignored.
    const char* inputs[] = {
        "<ul><li>a<ul><li>b<ol><li>c</li></ol></li></ul></li><li>d</li></ul>",
        "<scripts>hidden</script>shown",
        "<script>a</SCRIPT >b</script>c",
        "<SCRIPT>x</script>y<style>z</STYLE>w",
        "<script>never closed <p>text</p>",
        "<![CDATA[<p>in cdata</p>]]>after",
        "<![cdata[x]]]>y<!CDATA",
        "unclosed <p and <li and <br",
        "a <b c",
        "a <> b <<>> c",
        "<p <li> x>tail",
        "<br<li>>x",
        "<li <br>x",
        "<p>a</p >b</P>",
        "<link rel=x><pre>code</pre><param>",
        "<h7>x</h7><h0>y</h2>",
        "<ſcript>gone</script>kept",
        "<scr<script>ipt>x</script>y",
        "<st<style>yle>x</style>y</style>z",
        "line one\r\n<p>two</p>\r\nthree\rfour",
        "&#8217;&#x2019;&rsquo;&#X2019;&#55296;&#12a;&#4294967296;&#4294967295;",
        "&amp;lt; &amp;amp; &#38;amp; &#38;lt;",
        "<br \t\f/>a<br/ >b",
        "\u2003 lead\u2003and\u2003trail \u2003",
    };
    for (const char* input : inputs) {
        QString text = QString::fromUtf8(input);
        EXPECT_EQ(releaseNotesText(text, std::nullopt), oracle::releaseNotesText(text, std::nullopt))
            << input;
    }
}

// Short texts drawn from the pieces that matter to the patterns; the scanner and the patterns
// must agree on every one.
TEST(ReleaseNotes, AgreesWithThePatternsOnMixedFragments) {
    const char* pieces[] = {"<", ">", "/", "li", "p", "P", "br", "script", "SCRIPT", "style",
                            "ſ", "div", "h1", "h", "ul", "ol", " ", "\n", "\r", "\t", "\u00A0",
                            "&", "#", "x", "amp;", "lt;", "nbsp;", "39", "x41", "2019", ";", "a",
                            "]]>", "<![CDATA[", "<li>", "</p>", "<br/>", "</script>", "</style>"};
    // A fixed seed makes a failing round come back on the next run with the same standard library.
    std::mt19937 random(41);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    // Up to 24 pieces, and sometimes none, which covers the empty text and keeps the oracle quick.
    std::uniform_int_distribution<int> length(0, 24);
    for (int round = 0; round < 2500; ++round) {
        QString text;
        for (int i = length(random); i > 0; --i) text += QString::fromUtf8(pieces[pick(random)]);
        // Stops at the first difference and prints the text that caused it.
        ASSERT_EQ(releaseNotesText(text, std::nullopt), oracle::releaseNotesText(text, std::nullopt))
            << text.toStdString();
    }
}

TEST(ReleaseNotes, Entities) {
    struct Case {
        const char* input;
        const char* expected;
    };
    // Leading zeros do not change the base, so "&#0065;" is decimal 65, "A". 0x110000 is the first
    // value past Unicode and stays as written, and names match in lower case only, so "&LT;" stays
    // too.
    const Case cases[] = {
        {"&#8217;", "\u2019"},
        {"&#x2019;", "\u2019"},
        {"&rsquo;", "\u2019"},
        {"&#X2019;", "&#X2019;"},
        {"&#55296;", "&#55296;"},
        {"&#12a;", "&#12a;"},
        {"&#4294967296;", "&#4294967296;"},
        {"&#x110000;", "&#x110000;"},
        {"&#x1F600;", "\U0001F600"},
        {"&#0065;", "A"},
        {"&amp;lt;", "&lt;"},
        {"&amp;amp;", "&amp;"},
        {"&nbsp;", " "},
        {"&quot;&apos;&#39;&lt;&gt;&ndash;&mdash;&hellip;&lsquo;&rdquo;&ldquo;",
         "\"''<>\u2013\u2014\u2026\u2018\u201D\u201C"},
        {"&LT; &#; &#x; &", "&LT; &#; &#x; &"},
    };
    for (const Case& c : cases) {
        QString input = QString::fromUtf8(c.input);
        EXPECT_EQ(decodeEntities(input), QString::fromUtf8(c.expected)) << c.input;
        EXPECT_EQ(oracle::decodeEntities(input), QString::fromUtf8(c.expected)) << c.input;
    }
}

// A megabyte of escaped ampersands (the feed's cap on notes) costs the decoder a pass or two
// over the text, counted in the characters it writes; each "&amp;" is undone once, as the
// obvious way undoes it.
TEST(ReleaseNotes, EscapedAmpersandsCostALinearNumberOfCharacters) {
    struct Case {
        const char* unit;
        const char* expected;
    };
    // Each unit mixes "&amp;" with something that could be decoded twice. "&amp;#38;" must give
    // "&#38;" and stop there, because numbers are handled before the ampersand appears.
    const Case cases[] = {
        {"&amp;", "&"},
        {"&amp;amp;", "&amp;"},
        {"&#38;amp;", "&"},
        {"x&amp;&lt;", "x&<"},
        {"&amp;#38;", "&#38;"},
    };
    for (const Case& c : cases) {
        const QString unit = QString::fromUtf8(c.unit);
        // Three repeats are short enough for the oracle; the long input is checked against the
        // repeated expected unit instead.
        EXPECT_EQ(decodeEntities(unit.repeated(3)), oracle::decodeEntities(unit.repeated(3))) << c.unit;
        // The division rounds down to whole units: for "&amp;" it is 1048576 / 5 = 209715 units,
        // or 1048575 characters.
        const QString input = unit.repeated((1 << 20) / unit.size());
        // The counter keeps running for the whole thread, so only the difference belongs to this
        // call.
        const std::int64_t before = UpdateBannerLogic::entityCharactersWrittenOnThisThread();
        const QString output = decodeEntities(input);
        const std::int64_t written = UpdateBannerLogic::entityCharactersWrittenOnThisThread() - before;
        EXPECT_EQ(output, QString::fromUtf8(c.expected).repeated(input.size() / unit.size())) << c.unit;
        EXPECT_LE(written, 2 * input.size()) << c.unit;
    }
}

// A megabyte each, from the network, cleaned on the GUI thread: a cleaner that rescans from
// every "<" needs minutes for these, far beyond the test's time-out. One test per input, so each
// has the whole time-out to itself.
struct Hostile {
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    // A plain function pointer, so the lambdas below cannot capture. The text is built only when
    // its test runs, and the table itself stays small.
    QString (*input)();
    QString (*expected)(const QString& input);
};

// Without a closing tag the script pattern never matches, so each "<script>" goes as an ordinary
// tag and its "a" stays. The digit inputs stay whole, one for want of a semicolon and the other
// because the number overflows. In the last entry only the first "&amp;" is a reference; the
// ampersand it leaves must not join the following "amp;" into a new one.
const Hostile hostileInputs[] = {
    {"UnclosedScriptOpenings", [] { return QStringLiteral("<script>a").repeated(110000); },
     [](const QString&) { return QStringLiteral("a").repeated(110000); }},
    // "<script <script ..." holds no ">", so nothing in it is a tag.
    {"ScriptOpeningsWithoutClose", [] { return QStringLiteral("<script ").repeated(130000); },
     [](const QString& input) { return input.trimmed(); }},
    {"LessThanSigns", [] { return QStringLiteral("<").repeated(1 << 20); },
     [](const QString& input) { return input; }},
    {"NestedListItems", [] { return QStringLiteral("<li><p><div>").repeated(100000); },
     [](const QString&) {
         // Each "<li><p><div>" gives a bullet with a space and two more breaks. Trimming takes the
         // space and the blank lines go, so one bullet per line remains, with no break after the
         // last.
         QString bullets = QStringLiteral("\u2022\n").repeated(100000);
         bullets.chop(1);
         return bullets;
     }},
    {"AMillionDigits", [] { return QStringLiteral("&#") + QStringLiteral("1").repeated(1 << 20); },
     [](const QString& input) { return input; }},
    {"AMillionDigitsAndASemicolon",
     [] { return QStringLiteral("&#") + QStringLiteral("1").repeated(1 << 20) + u';'; },
     [](const QString& input) { return input; }},
    {"EscapedAmpersands",
     [] { return QStringLiteral("&amp;") + QStringLiteral("amp;").repeated(1 << 18); },
     [](const QString&) { return QStringLiteral("&") + QStringLiteral("amp;").repeated(1 << 18); }},
};

// Lets the test framework print the entry's name instead of the raw bytes of its pointers.
void PrintTo(const Hostile& hostile, std::ostream* out) { *out << hostile.name; }

class ReleaseNotesHostile : public ::testing::TestWithParam<Hostile> {};

TEST_P(ReleaseNotesHostile, StaysLinearAndNeverGrows) {
    QString input = GetParam().input();
    QString output = releaseNotesText(input, std::nullopt);
    EXPECT_EQ(output, GetParam().expected(input));
    // Every replacement is shorter than what it replaces: "<li>" has four characters and gives
    // three, a break, a bullet and a space.
    EXPECT_LE(output.size(), input.size());
}

// The last argument names each test after its entry, so a failure shows which input caused it and
// one input can be run alone.
INSTANTIATE_TEST_SUITE_P(Inputs, ReleaseNotesHostile, ::testing::ValuesIn(hostileInputs),
                         [](const auto& info) { return std::string(info.param.name); });
