// The preview shows a document's words as the document libraries' own text tools print
// them: styled runs inside a word, tabs, runs of spaces and blank lines, through the same
// rendering, preview content and document view as the application; and it draws each of
// them with a font that has it.
#include "Converter.h"
#include "core/ClassicDocuments.h"
#include "model/AppModel.h"
#include "support/FakeServices.h"
#include "support/JobFixtures.h"
#include "support/ModelFixtures.h"
#include "windows/preview/ContentBox.h"
#include "windows/preview/PreviewPane.h"
#include "windows/preview/PreviewWidgets.h"

#include <QCoreApplication>
#include <QFile>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QRawFont>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace tamsel {
namespace {

namespace fs = std::filesystem;
using previewview::DocumentView;

// Pairs a fixture with the command-line tool whose output is the expected text. The fixture's name
// also becomes the test's name suffix.
struct PreviewTextCase {
    const char* name;
    const char* tool;
};

// The lines of a text without their trailing spaces and tabs, as UTF-8.
std::vector<std::string> lines(const QString& text) {
    // Blank lines inside the text are kept and only those at the end are dropped, so "a \n\nb\t\n"
    // gives {"a", "", "b"}. A missing or extra blank line between paragraphs therefore still shows
    // up as a difference.
    std::vector<std::string> out;
    for (QString line : text.split(QLatin1Char('\n'))) {
        while (line.endsWith(QLatin1Char(' ')) || line.endsWith(QLatin1Char('\t'))) line.chop(1);
        out.push_back(line.toStdString());
    }
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

class PreviewDocumentText : public ::testing::TestWithParam<PreviewTextCase> {};

TEST_P(PreviewDocumentText, IsTheToolsText) {
    const fs::path path = fs::path(MORVANE_DOCUMENT_FIXTURES) / GetParam().name;
    QFile source(QString::fromStdString(path.string()));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << path;
    const QByteArray bytes = source.readAll();
    MacFile file;
    file.name = GetParam().name;
    file.data.assign(bytes.begin(), bytes.end());

    // Stays in scope for the whole test, since QTemporaryDir deletes its directory when destroyed.
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const testing::ToolRun tool = testing::runTool({GetParam().tool, path.string()}, work.path().toStdString());
    ASSERT_TRUE(tool.ok) << tool.err;

    // The order of these three matters: they are destroyed in reverse, so the pane goes before the
    // model it was built on, and the model before the services.
    testing::FakeServices fakes;
    AppModel model{fakes.services()};
    PreviewPane pane{model};
    pane.resize(380, 900);
    pane.show();
    model.setPreview(previewstate::Ready{
        std::make_shared<const DiskNode>(testing::file("id-doc", file.name, file.data.size())),
        AppModel::previewContent(Converter::render(file)), {}});
    // Delivers the events already queued and then runs the event loop once, so that work deferred
    // by the widgets is done before the view is looked up.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();

    ASSERT_TRUE(pane.contentBox());
    DocumentView* view = pane.contentBox()->documentView();
    ASSERT_TRUE(view);
    // toPlainText turns paragraph and line separators into '\n', which lines() splits on, and
    // no-break spaces into plain ones, so a run of spaces compares equal whichever kind the
    // document holds.
    const QString shown = view->document()->toPlainText();
    EXPECT_EQ(lines(shown), lines(QString::fromStdString(tool.out)));
    // lines() strips tabs at line ends, so the comparison above can't see them. "a\t" and "a" both
    // give {"a"}, but their tab counts are 1 and 0.
    EXPECT_EQ(shown.count(QLatin1Char('\t')), QString::fromStdString(tool.out).count(QLatin1Char('\t')));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PreviewDocumentText,
                         ::testing::Values(PreviewTextCase{"styled.wp", "wpd2text"},
                                           PreviewTextCase{"styled.wp5", "wpd2text"},
                                           PreviewTextCase{"styled.wpd", "wpd2text"},
                                           PreviewTextCase{"styled.mw", "mwaw2text"},
                                           PreviewTextCase{"symbol.mw", "mwaw2text"}),
                         [](const auto& info) {
                             // GoogleTest takes only letters, digits and underscores here, and
                             // names must be unique. Keeping the extension does that: "styled.wp"
                             // and "styled.wp5" become styled_wp and styled_wp5.
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// The fixture fonts named as the classic symbol fonts, each with a Windows symbol character
// map only: drawn in one of them, a letter would come out as the font's symbol.
bool registerSymbolFonts() {
    // The static runs the lambda once per process. Later calls return the stored result, a failure
    // included, so the fonts aren't added again for each case.
    static const bool registered = [] {
        // The fonts directory is a sibling of the document fixtures. The macro must not end in a
        // slash, or parent_path() would only remove the slash and the fonts would be sought inside
        // the fixtures.
        const fs::path fonts = fs::path(MORVANE_DOCUMENT_FIXTURES).parent_path() / "fonts";
        for (const char* name :
             {"symbol.ttf", "wingdings.ttf", "webdings.ttf", "zapf-dingbats.ttf"})
            if (QFontDatabase::addApplicationFont(QString::fromStdString((fonts / name).string())) <
                0)
                return false;
        return true;
    }();
    return registered;
}

// Compares the whole family name, ignoring case: "symbol" matches, a longer name that merely
// starts with it doesn't.
bool isSymbolFamily(const QString& family) {
    for (const char* symbol : {"Symbol", "Wingdings", "Webdings", "Zapf Dingbats"})
        if (family.compare(QLatin1String(symbol), Qt::CaseInsensitive) == 0) return true;
    return false;
}

struct GlyphCase {
    const char* what;
    // A function rather than a finished rendition, so that rendering happens inside the running
    // test and not while the suite is being registered.
    std::function<Rendered()> rendition;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// GlyphCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const GlyphCase& c, std::ostream* out) {
    *out << c.what;
}

// ASSERT_ macros need a void function, so an unreadable fixture comes back as Unsupported, and the
// test's check for a Document then fails with its summary.
Rendered fixtureDocument(const char* name) {
    QFile source(QString::fromStdString((fs::path(MORVANE_DOCUMENT_FIXTURES) / name).string()));
    if (!source.open(QIODevice::ReadOnly)) return rendered::Unsupported{"no fixture"};
    const QByteArray bytes = source.readAll();
    MacFile file;
    file.name = name;
    file.data.assign(bytes.begin(), bytes.end());
    return Converter::render(file);
}

QString hebrewAccents() {
    QString text;
    // The range holds 31 accents. Each is a combining mark and gets its own base letter, which
    // makes 62 characters.
    for (char16_t accent = 0x0591; accent <= 0x05AF; ++accent) {
        text += QChar(0x05D0);
        text += QChar(accent);
    }
    return text;
}

class PreviewDocumentGlyphs : public ::testing::TestWithParam<GlyphCase> {};

// Every character the document view shows is drawn in a font that has it: runs set in a
// symbol font are drawn in a regular one, and what that font lacks comes from fontconfig's
// fallback fonts (the Hebrew accents from Liberation), never as a missing glyph.
TEST_P(PreviewDocumentGlyphs, EveryCharacterInAFontThatHasIt) {
    // Must come before the document is shown: the symbol families have to exist for a span to be
    // able to pick them, otherwise the font check would pass without testing anything.
    ASSERT_TRUE(registerSymbolFonts());
    testing::FakeServices fakes;
    AppModel model{fakes.services()};
    PreviewPane pane{model};
    pane.resize(380, 900);
    pane.show();
    const Rendered rendition = GetParam().rendition();
    ASSERT_TRUE(std::holds_alternative<rendered::Document>(rendition)) << summary(rendition);
    model.setPreview(previewstate::Ready{
        std::make_shared<const DiskNode>(testing::file("id-doc", "Document", 1)),
        AppModel::previewContent(rendition),
        {}});
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    ASSERT_TRUE(pane.contentBox());
    DocumentView* view = pane.contentBox()->documentView();
    ASSERT_TRUE(view);

    int characters = 0;
    QTextDocument* document = view->document();
    // Layout can be lazy, and a block not yet laid out has no glyph runs to check.
    document->pageCount(); // laid out to its end
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QList<QGlyphRun> runs = block.layout()->glyphRuns(0, block.length());
        for (const QGlyphRun& run : runs) {
            EXPECT_FALSE(isSymbolFamily(run.rawFont().familyName())) << block.text().toStdString();
            // Glyph index 0 is a font's missing-glyph box.
            for (quint32 glyph : run.glyphIndexes())
                EXPECT_NE(glyph, 0u) << block.text().toStdString();
        }
        // toUcs4 joins surrogate pairs, so a character outside the basic plane is looked up as one
        // code point.
        for (char32_t c : block.text().toUcs4()) {
            if (QChar::isSpace(c)) continue;
            ++characters;
            // Looks for a suitable font among all runs of the block, without tying the character
            // to its own run. The glyph check above covers what was actually drawn.
            const bool drawn = std::any_of(runs.begin(), runs.end(), [&](const QGlyphRun& run) {
                return !isSymbolFamily(run.rawFont().familyName()) &&
                       run.rawFont().supportsCharacter(c);
            });
            EXPECT_TRUE(drawn) << "U+" << std::hex << std::uppercase << static_cast<unsigned>(c);
        }
    }
    // An empty document would pass both loops untested. The shortest inline case, wingdings_span,
    // has 13 characters that aren't spaces.
    EXPECT_GT(characters, 10);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewDocumentGlyphs,
    ::testing::Values(
        GlyphCase{"macwrite_symbol_runs", [] { return fixtureDocument("symbol.mw"); }},
        GlyphCase{
            "symbol_span",
            [] {
                return Rendered{rendered::Document{
                    R"(<p><span style="font-family: 'Symbol'">αβγ µ ∑ ABC abc 123</span></p>)",
                    "HTML"}};
            }},
        GlyphCase{
            "wingdings_span",
            [] {
                // The text after the span has no symbol font, so one block mixes both kinds of
                // run.
                return Rendered{rendered::Document{
                    R"(<p><span style="font-family: Wingdings">✌ ☺ ☎ ABC</span> and text</p>)",
                    "HTML"}};
            }},
        GlyphCase{"hebrew_accents_in_symbol",
                  [] {
                      return Rendered{rendered::Document{"<p><span style=\"font-family: Symbol\">" +
                                                             hebrewAccents().toStdString() +
                                                             "</span></p>",
                                                         "HTML"}};
                  }},
        GlyphCase{"hebrew_accents",
                  [] {
                      // The same accents without a symbol font, which separates font fallback from
                      // the replacement of the symbol family.
                      return Rendered{rendered::Document{
                          "<p>" + hebrewAccents().toStdString() + "</p>", "HTML"}};
                  }}),
    [](const auto& info) { return std::string(info.param.what); });

} // namespace
} // namespace tamsel
