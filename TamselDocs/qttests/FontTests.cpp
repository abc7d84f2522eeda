// Every character of a converted text is in its PDF, drawn by a font that has it. Runs a
// document set in a symbol font (Symbol, Wingdings, Webdings, Zapf Dingbats), whose
// characters the libraries already hand over as Unicode, are drawn in the surrounding font,
// not through the symbol font's own encoding a second time; what the chosen font lacks comes
// from fontconfig's fallback fonts, and what no installed font has is a box whose text is
// still in the PDF. The symbol fonts are small fixtures named as the
// classic ones, with a Windows symbol character map only (TamselKit/tests/data/fonts),
// registered with Qt so that every machine has what these documents name.
#include "Converter.h"
#include "DocumentWriter.h"
#include "Samples.h"

#include "support/SampleDocuments.h"
#include "support/TestSupport.h"

#include <QFontDatabase>
#include <QMutex>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sstream>

using namespace tamsel;
using namespace tamsel::testing;
using F = OutputFormat;

namespace {

bool registerSymbolFonts() {
    static const bool registered = [] {
        for (const char* name :
             {"symbol.ttf", "wingdings.ttf", "webdings.ttf", "zapf-dingbats.ttf"}) {
            const auto path = fixture(std::string("fonts/") + name);
            if (QFontDatabase::addApplicationFont(QString::fromStdString(path.string())) < 0)
                return false;
        }
        return QFontDatabase::families().contains(QStringLiteral("Zapf Dingbats"));
    }();
    return registered;
}

// The characters of a text in code point order, without white space and the direction
// marks pdftotext puts around right-to-left text: what is there, whatever the reading order.
std::vector<char32_t> characters(const std::string& text) {
    std::vector<char32_t> out;
    for (char32_t c : QString::fromStdString(text).toUcs4()) {
        const bool mark = c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
                          (c >= 0x2066 && c <= 0x2069);
        if (!mark && !QChar::isSpace(c)) out.push_back(c);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// pdftotext of the whole PDF, in reading order.
std::string pdfToText(const Bytes& pdf) {
    TempDir dir;
    writeFile(dir / "a.pdf", pdf);
    return runOk({"pdftotext", (dir / "a.pdf").string(), "-"}).outText();
}

// The names of the fonts pdffonts lists, without a subset's tag.
std::vector<std::string> pdfFontNames(const Bytes& pdf) {
    TempDir dir;
    writeFile(dir / "a.pdf", pdf);
    std::istringstream lines(runOk({"pdffonts", (dir / "a.pdf").string()}).outText());
    std::vector<std::string> names;
    int row = 0;
    for (std::string line; std::getline(lines, line); ++row) {
        if (row < 2) continue; // the heading and its rule
        std::string name = line.substr(0, line.find(' '));
        if (name.size() > 7 && name[6] == '+') name = name.substr(7);
        names.push_back(name);
    }
    return names;
}

// The fixture fonts' PostScript names, as pdffonts gives them.
bool isSymbolFontName(const std::string& name) {
    for (const char* symbol : {"Symbol", "Wingdings-Regular", "Webdings", "ZapfDingbats"})
        if (name == symbol) return true;
    return false;
}

std::string macWriteSymbols() {
    const MacFile file = dataFile("symbol.mw", readFile(fixture("documents/symbol.mw")));
    const Rendered r = Converter::render(file);
    const auto* document = std::get_if<rendered::Document>(&r);
    if (!document) ADD_FAILURE() << summary(r);
    return document ? document->html : std::string();
}

std::string inParagraph(const std::string& run) {
    return "<html><body><p>" + run + "</p></body></html>";
}

struct SymbolCase {
    const char* what;
    std::function<std::string()> html;
    std::function<std::string()> text; // what TXT, and pdftotext, read
};

std::function<std::string()> is(std::string text) {
    return [text] { return text; };
}

void PrintTo(const SymbolCase& c, std::ostream* out) {
    *out << c.what;
}

class SymbolFontText : public ::testing::TestWithParam<SymbolCase> {};

// The text of the Hebrew accents U+0591 to U+05AF, each on an alef. The default font
// (DejaVu Sans) has the letters but not the accents; Liberation Sans and Serif have both.
std::string hebrewAccents() {
    QString text;
    for (char16_t accent = 0x0591; accent <= 0x05AF; ++accent) {
        text += QChar(0x05D0);
        text += QChar(accent);
    }
    return text.toStdString();
}

} // namespace

TEST_P(SymbolFontText, PDFHasTheCharactersOfTheText) {
    ASSERT_TRUE(registerSymbolFonts());
    for (const char* code : {"05A0", "E123", "E124", "E100"})
        ASSERT_NE(runOk({"fc-list", std::string(":charset=") + code, "family"}).outText(), "")
            << "no installed font has U+" << code << " (scripts/install-deps.sh installs them)";
    const std::string html = GetParam().html();
    ASSERT_FALSE(html.empty());
    const std::string expected = GetParam().text();
    ASSERT_FALSE(characters(expected).empty());
    const Rendered rendition = rendered::Document{html, "MacWrite"};
    const Bytes txt = Converter::exportAs(rendition, F::txt).bytes;
    EXPECT_EQ(characters(std::string(txt.begin(), txt.end())), characters(expected));

    const Bytes pdf = Converter::exportAs(rendition, F::pdf).bytes;
    EXPECT_EQ(characters(pdfToText(pdf)), characters(expected));
    for (const std::string& font : pdfFontNames(pdf))
        EXPECT_FALSE(isSymbolFontName(font)) << font;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SymbolFontText,
    ::testing::Values(
        SymbolCase{"symbol_span",
                   [] {
                       return inParagraph(
                           R"(<span style="font-family: 'Symbol'">αβγ µ ∑ ABC abc 123</span>)");
                   },
                   is("αβγ µ ∑ ABC abc 123")},
        SymbolCase{"wingdings_among_others",
                   [] {
                       return inParagraph(
                           R"(<span style="font-family: Wingdings, 'Webdings'">✌ ☺ ☎ ABC</span>)");
                   },
                   is("✌ ☺ ☎ ABC")},
        SymbolCase{"webdings_class",
                   [] {
                       return R"(<html><head><style>.s { font-family: "Webdings"; }</style></head>)"
                              R"(<body><p class="s">☀ ☂ ✈ xyz</p></body></html>)";
                   },
                   is("☀ ☂ ✈ xyz")},
        SymbolCase{"zapf_dingbats_font_tag",
                   [] { return inParagraph(R"(<font face="Zapf Dingbats">✓✔✕ 123</font>)"); },
                   is("✓✔✕ 123")},
        // Fallback fonts for what the surrounding font lacks, also in a run set in Symbol.
        SymbolCase{"hebrew_accents_in_symbol",
                   [] {
                       return inParagraph(R"(<span style="font-family: Symbol">)" +
                                          hebrewAccents() + "</span>");
                   },
                   hebrewAccents},
        SymbolCase{"hebrew_accents", [] { return inParagraph(hebrewAccents()); }, hebrewAccents},
        // Private-use characters that only OpenSymbol has (fonts-opensymbol): Qt drew none of
        // them unshaped, not even from the fallback font.
        SymbolCase{"private_use_in_a_fallback_font",
                   [] { return inParagraph("arrows \uE123\uE124 and \uE100 end"); },
                   is("arrows \uE123\uE124 and \uE100 end")},
        // libmwaw's HTML of a MacWrite document with runs in Symbol and Zapf Dingbats.
        SymbolCase{
            "macwrite_document", macWriteSymbols,
            [] {
                return runOk({"mwaw2text", fixture("documents/symbol.mw").string()}).outText();
            }}),
    [](const auto& info) { return std::string(info.param.what); });

// Characters no installed font has (fc-list finds none for them): the PDF draws a box for
// each and keeps its text, beside the text around it, and nothing is lost from the TXT.
TEST(MissingCharacters, PDFKeepsTheirTextBesideABox) {
    const std::vector<char32_t> nowhere{0x0378, 0x0379, 0x2FFF, 0xE900, 0xF8FF};
    for (char32_t c : nowhere) {
        char code[8];
        std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(c));
        ASSERT_EQ(runOk({"fc-list", std::string(":charset=") + code, "family"}).outText(), "") << code;
    }
    QString run = QStringLiteral("before ");
    for (char32_t c : nowhere) run += QString::fromUcs4(&c, 1);
    run += QStringLiteral(" after \u05D0\u0591 ") + QString::fromUcs4(&nowhere[3], 1) + QStringLiteral("x");
    const std::string expected = run.toStdString();
    const Rendered rendition = rendered::Document{inParagraph(expected), "HTML"};

    const Bytes txt = Converter::exportAs(rendition, F::txt).bytes;
    EXPECT_EQ(characters(std::string(txt.begin(), txt.end())), characters(expected));
    // Finding what no font has asks no font of Qt's for every character: that printed a
    // warning for each script whose fonts lack OpenType tables.
    static QMutex mutex;
    static QStringList messages;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) {
            QMutexLocker lock(&mutex);
            messages.append(message);
        });
    const Bytes pdf = Converter::exportAs(rendition, F::pdf).bytes;
    qInstallMessageHandler(previous);
    EXPECT_EQ(messages.join(QLatin1Char('\n')).toStdString(), "");
    EXPECT_EQ(characters(pdfToText(pdf)), characters(expected));
    // The same once more: the font of boxes is made once, for every PDF after the first.
    EXPECT_EQ(characters(pdfToText(Converter::exportAs(rendition, F::pdf).bytes)), characters(expected));
}
