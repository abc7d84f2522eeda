#include "bytes/DiskError.h"
#include "core/ClassicDocuments.h"
#include "samples/MacWriteBuilder.h"
#include "samples/WordPerfectBuilder.h"
#include "support/GeneratedSheets.h"
#include "support/SampleDocuments.h"
#include "support/StandInBridge.h"
#include "wrappers/AppleDouble.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace tamsel;
using namespace tamsel::testing;
namespace CD = tamsel::ClassicDocuments;

namespace {

// Gives the same document bytes either way; only the Finder type and creator differ, which decides
// whether the input gets wrapped.
MacFile macWriteFile(bool codes) {
    MacFile file = dataFile("Harbour", MacWriteBuilder::build(sampleTitle, sampleParagraphs));
    if (codes) {
        file.finder.type = FourCC("WORD");
        file.finder.creator = FourCC("MACA");
    }
    return file;
}

// Hands back the thrown error so that it can be compared. If nothing is thrown, the test is marked
// as failed and an error unlike the three expected ones is returned, so the caller's comparison
// fails too. Exceptions of other types pass through.
DiskError errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const DiskError& e) {
        return e;
    }
    ADD_FAILURE() << "no error";
    return DiskError::io("none");
}

// The three outcomes the tests tell apart: a document of the wrong or an unknown kind, one with a
// password, and one that can't be read or gives nothing.
const DiskError recognise = DiskError::unsupported("Morvane doesn’t recognize this kind of document.");
const DiskError password = DiskError::unsupported("This document has a password, which Morvane can’t open yet.");
const DiskError unreadable = DiskError::corrupt("document (it couldn’t be read)");

} // namespace

TEST(ClassicDocuments, FormatNameTable) {
    const std::map<int, std::string> rows{
        {1, "Acta"}, {3, "BeagleWorks"}, {4, "Claris Resolve"}, {5, "ClarisWorks"}, {7, "DocMaker"},
        {8, "eDOC"}, {14, "FullPaint"}, {15, "FullWrite"}, {16, "GreatWorks"}, {17, "HanMac Word"},
        {18, "HanMac Word"}, {21, "LightWayText"}, {22, "MacDoc"}, {23, "MacDraft"}, {24, "MacDraw"},
        {25, "MacDraw II"}, {26, "MacPaint"}, {27, "Mariner Write"}, {28, "MindWrite"}, {29, "More"},
        {31, "Multiplan"}, {32, "Microsoft Word"}, {33, "Microsoft Works"}, {34, "MacWrite"},
        {35, "MacWrite II/Pro"}, {36, "Nisus Writer"}, {39, "PixelPaint"}, {40, "RagTime"},
        {41, "Ready,Set,Go!"}, {42, "SuperPaint"}, {44, "SimpleText"}, {45, "Tex-Edit"}, {47, "Wingz"},
        {48, "WriteNow"}, {49, "WriterPlus"}, {51, "Z-Write"}, {53, "ClarisDraw"}, {54, "PICT"},
        {55, "Style"}, {56, "FreeHand"}, {57, "Cricket Draw"}, {58, "MaxWrite"}, {59, "MouseWrite"},
        {60, "PowerPoint"}, {61, "Painter"}, {62, "Canvas"}, {63, "Drawing Table"}, {64, "Jazz"},
        {65, "WordMaker"}, {66, "Student Writing Center"}, {67, "ScriptWriter"}, {68, "Scoop"},
        {69, "SpringBoard Publisher"}};
    // A std::map silently drops a repeated key, so the count catches a number entered twice in the
    // table.
    ASSERT_EQ(rows.size(), 53u);
    // The range runs past both ends of the table and through its gaps, so -2, 0, 2, 30 and 80 must
    // all give the general name.
    for (int type = -2; type <= 80; ++type) {
        auto it = rows.find(type);
        EXPECT_EQ(CD::formatName(type), it == rows.end() ? "Classic document" : it->second) << type;
    }
}

TEST(ClassicDocuments, KindFromRawValue) {
    EXPECT_EQ(CD::kind(0), CD::Kind::unknown);
    EXPECT_EQ(CD::kind(3), CD::Kind::paint);
    EXPECT_EQ(CD::kind(6), CD::Kind::database);
    // Values run from 0 to 6, and one outside that range gives no kind here. The identify test
    // below shows such a kind reported as unknown instead.
    EXPECT_EQ(CD::kind(7), std::nullopt);
    EXPECT_EQ(CD::kind(-1), std::nullopt);
}

TEST(ClassicDocuments, InputWrapsFilesWithCodesOrResourceFork) {
    const MacFile coded = macWriteFile(true);
    EXPECT_EQ(CD::input(coded), AppleDouble::encode(coded, true));
    const MacFile plain = macWriteFile(false);
    // With no codes and no resource fork there is nothing to wrap, so the data fork goes in as it
    // is.
    EXPECT_EQ(CD::input(plain), plain.data);
    MacFile creatorOnly = plain;
    // One code is enough to need the wrapper, even with the type left alone.
    creatorOnly.finder.creator = FourCC("MACA");
    EXPECT_EQ(CD::input(creatorOnly), AppleDouble::encode(creatorOnly, true));
    MacFile forked = plain;
    // A resource fork also needs the wrapper when neither code was set.
    forked.resource = Bytes(300, 1);
    EXPECT_EQ(CD::input(forked), AppleDouble::encode(forked, true));
}

TEST(ClassicDocuments, MacWriteIdentifiesWrappedAndAsDataFork) {
    // Both input forms must give the same answer: the first file goes in as AppleDouble, the
    // second as a bare data fork. The final true means the document can be read.
    const CD::Info expected{CD::Kind::text, "MacWrite", true};
    EXPECT_EQ(CD::identify(macWriteFile(true)), expected);
    EXPECT_EQ(CD::identify(macWriteFile(false)), expected);
}

TEST(ClassicDocuments, RealDocumentsConvert) {
    const std::string html = CD::html(macWriteFile(true));
    EXPECT_NE(html.find(sampleTitle), std::string::npos);
    const auto pages = CD::svgPages(macPaintFile());
    ASSERT_FALSE(pages.empty());
    EXPECT_NE(pages[0].find("<svg"), std::string::npos);
    EXPECT_EQ(CD::identify(macPaintFile()), (CD::Info{CD::Kind::paint, "MacPaint", true}));
    EXPECT_EQ(CD::identify(dataFile("lines", linesPICT())), (CD::Info{CD::Kind::drawing, "PICT", true}));
}

TEST(ClassicDocuments, OtherKindsAreRefused) {
    // The document itself is fine, but each call accepts only its own kinds: text has no sheets or
    // pages, and a painting has no HTML.
    EXPECT_EQ(errorOf([] { CD::csvSheets(macWriteFile(true)); }), recognise);
    EXPECT_EQ(errorOf([] { CD::svgPages(macWriteFile(true)); }), recognise);
    EXPECT_EQ(errorOf([] { CD::html(macPaintFile()); }), recognise);
    const MacFile wp = dataFile("letter.wp5", WordPerfectBuilder::build(WordPerfectBuilder::Version::wp5, "T", {}));
    EXPECT_EQ(errorOf([&] { CD::html(wp); }), recognise);
    // For a format it doesn't know, identify returns nothing where html throws.
    EXPECT_EQ(CD::identify(wp), std::nullopt);
}

TEST(ClassicDocuments, EmptyInputIsNoDocument) {
    const MacFile empty = dataFile("empty", {});
    EXPECT_EQ(CD::identify(empty), std::nullopt);
    // Empty input counts as unreadable rather than unrecognized, whichever conversion is asked
    // for.
    EXPECT_EQ(errorOf([&] { CD::html(empty); }), unreadable);
    EXPECT_EQ(errorOf([&] { CD::svgPages(empty); }), unreadable);
    EXPECT_EQ(errorOf([&] { CD::csvSheets(empty); }), unreadable);
}

struct IdentifyCase {
    tsm_mwaw_identity identity;
    std::optional<CD::Info> expected;
};

TEST(ClassicDocuments, IdentifyReadsTheLibrarysAnswer) {
    // The three numbers are kind, type and confidence. A kind or a confidence of 0 or less gives
    // no answer at all. Confidence 3 means readable, while 1 and 2 still name the document but
    // mark it unreadable: {5, 47, 2} becomes a Wingz spreadsheet with false. A type without a
    // name, such as 2, doesn't stop identification.
    const std::vector<IdentifyCase> cases{
        {{1, 34, 3}, CD::Info{CD::Kind::text, "MacWrite", true}},
        {{2, 2, 3}, CD::Info{CD::Kind::drawing, "Classic document", true}},
        {{5, 47, 2}, CD::Info{CD::Kind::spreadsheet, "Wingz", false}}, // encrypted
        {{1, 32, 1}, CD::Info{CD::Kind::text, "Microsoft Word", false}},
        {{9, 5, 3}, CD::Info{CD::Kind::unknown, "ClarisWorks", true}}, // a kind past 6
        {{0, 34, 3}, std::nullopt},
        {{-1, 34, 3}, std::nullopt},
        {{1, 34, 0}, std::nullopt},
        {{1, 34, -1}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto bridge = standInBridge();
        standIn().identity = c.identity;
        EXPECT_EQ(CD::identify(macWriteFile(false), bridge), c.expected)
            << c.identity.kind << " " << c.identity.type << " " << c.identity.confidence;
    }
}

struct StatusCase {
    std::int32_t status;
    DiskError error;
};

// Statuses the libraries give only for documents no builder makes: passwords, parse
// errors, and success with nothing in it.
TEST(ClassicDocuments, StatusesBecomeErrors) {
    const std::vector<StatusCase> cases{{6, recognise}, {4, password},     {0, unreadable},
                                        {1, unreadable}, {2, unreadable}, {3, unreadable},
                                        {5, unreadable}};
    const MacFile file = macWriteFile(true);
    for (const auto& c : cases) {
        auto bridge = standInBridge();
        standIn().status = c.status;
        EXPECT_EQ(errorOf([&] { CD::html(file, bridge); }), c.error) << c.status;
        EXPECT_EQ(errorOf([&] { CD::svgPages(file, bridge); }), c.error) << c.status;
        EXPECT_EQ(errorOf([&] { CD::csvSheets(file, bridge); }), c.error) << c.status;
        // Each conversion asks the bridge exactly once. The count is 3 in every round, not 6 or 9,
        // so standInBridge() must start it again from zero.
        EXPECT_EQ(standIn().calls, 3);
    }
}

TEST(ClassicDocuments, PasswordDocumentIdentifiesAsNotReadable) {
    const auto bridge = standInBridge();
    // Confidence 1 lets the document be named although the conversion below fails with the
    // password status.
    standIn().identity = {1, 35, 1};
    standIn().status = 4;
    EXPECT_EQ(CD::identify(macWriteFile(true), bridge), (CD::Info{CD::Kind::text, "MacWrite II/Pro", false}));
    EXPECT_EQ(errorOf([&] { CD::html(macWriteFile(true), bridge); }).errorDescription(),
              "This document has a password, which Morvane can’t open yet.");
}

TEST(ClassicDocuments, NullPageEntriesAreSkipped) {
    auto bridge = standInBridge();
    // A std::nullopt entry stands for a null page pointer. The two real pages must move together
    // and keep their order.
    standIn().pages = std::vector<std::optional<std::string>>{std::nullopt, "<svg>a</svg>", std::nullopt,
                                                             "<svg>b</svg>"};
    EXPECT_EQ(CD::svgPages(macPaintFile(), bridge), (std::vector<std::string>{"<svg>a</svg>", "<svg>b</svg>"}));
    // An array of nothing but failed copies is no result.
    bridge = standInBridge();
    standIn().pages = std::vector<std::optional<std::string>>{std::nullopt};
    EXPECT_EQ(errorOf([&] { CD::svgPages(macPaintFile(), bridge); }), unreadable);
}

TEST(ClassicDocuments, InvalidUTF8IsRepaired) {
    const auto bridge = standInBridge();
    // 0xE9 opens a three-byte UTF-8 sequence, but "<" can't continue it. That one byte becomes
    // U+FFFD and the tag after it stays whole.
    standIn().text = std::string("<p>caf\xE9</p>");
    EXPECT_EQ(CD::html(macWriteFile(true), bridge), "<p>caf\uFFFD</p>");
}

// The header rule on sheets as librevenge's generator writes them.
TEST(ClassicDocuments, GeneratorHeaderLineIsDropped) {
    const std::string sheet = generatedSheet({{"Name", "Age", "Town"}, {"Ann", "41", "Leeds"}});
    ASSERT_TRUE(sheet.starts_with("Col1,Col2,Col3\n")) << sheet;
    const std::string kept = CD::withoutHeaderLine(sheet);
    // "Col1,Col2,Col3" and its line break are 15 characters, so the rest starts at the sheet's own
    // first row.
    EXPECT_EQ(kept, sheet.substr(15));
    EXPECT_TRUE(kept.starts_with("\"Name\"")) << kept;

    auto bridge = standInBridge();
    standIn().pages = std::vector<std::optional<std::string>>{sheet};
    EXPECT_EQ(CD::csvSheets(macWriteFile(true), bridge), std::vector<std::string>{kept});
}

// librevenge writes only the columns up to the last cell with a value, so a sheet of
// empty cells comes out as a lone line break, without a header line.
TEST(ClassicDocuments, SheetsWithoutValuesGiveTheValuesError) {
    const std::string generated = generatedSheet({{"", "", ""}, {"", "", ""}});
    EXPECT_EQ(generated, "\n");
    // The second sheet still has a header line. It must be dropped before the search for values,
    // or the letters of "Col1" would count as one.
    for (const std::string& sheet : {generated, std::string("Col1,Col2,Col3\n,,\n")}) {
        auto bridge = standInBridge();
        standIn().pages = std::vector<std::optional<std::string>>{sheet};
        EXPECT_EQ(errorOf([&] { CD::csvSheets(macWriteFile(true), bridge); }).errorDescription(),
                  "Morvane couldn’t find any values in this table.")
            << sheet;
    }
}

TEST(ClassicDocuments, GeneratorWritesColumnsUpToTheLastValue) {
    // Only the first column holds a value, so the header stops at Col1 and the empty second row
    // leaves no trace.
    EXPECT_EQ(generatedSheet({{"a", "", ""}, {"", "", ""}}), "Col1\n\"a\"\n");
    const std::string sheet = generatedSheet({{"", "", "c"}});
    // Empty cells before the last value are kept as quoted empty fields, so "c" stays in the third
    // column.
    EXPECT_EQ(CD::withoutHeaderLine(sheet), "\"\",\"\",\"c\"\n") << sheet;
}

TEST(ClassicDocuments, EmptySheetsAreDropped) {
    auto bridge = standInBridge();
    const std::string values = generatedSheet({{"1", "2"}});
    // The first sheet holds only commas, quotes and blanks, the second is null and the third is
    // empty. One sheet with values is enough to avoid the error, and it still loses its header
    // line.
    standIn().pages = std::vector<std::optional<std::string>>{",\"\",\" \"\r\n,,\t\n", std::nullopt, "", values};
    EXPECT_EQ(CD::csvSheets(macWriteFile(true), bridge), std::vector<std::string>{CD::withoutHeaderLine(values)});
}

struct HeaderCase {
    std::string sheet;
    std::string expected;
};

TEST(ClassicDocuments, HeaderLineRule) {
    // The first line goes only if its pieces are exactly Col1, Col2 and so on, counted from 1, and
    // a line break follows. Case and digits must match as text, so "col1" and "Col01" stay. The
    // vertical tab, form feed, U+0085, U+2028 and U+2029 end the line just as LF and CR do.
    const std::vector<HeaderCase> cases{
        {"Col1,Col2,Col3\n1,,\n", "1,,\n"},
        {"Col1,Col3\n1,2\n", "Col1,Col3\n1,2\n"},     // not numbered from 1 in order
        {"Col1\r\n\n\r\n1\n", "1\n"},                   // every line break after it goes
        {"Col1,Col2", "Col1,Col2"},                     // no line break: unchanged
        {"Col1,Col2,\n1\n", "Col1,Col2,\n1\n"},         // an empty last piece
        {"col1\n1\n", "col1\n1\n"},
        {"Col1\u2028x", "x"},
        {"Col1\u0085\u2029\fx", "x"},
        {"Col1\vx", "x"},
        {"Col01\nx", "Col01\nx"},
        {"\nCol1\n", "\nCol1\n"},                       // an empty first line
    };
    for (const auto& c : cases) EXPECT_EQ(CD::withoutHeaderLine(c.sheet), c.expected) << c.sheet;
}

TEST(ClassicDocuments, NoValuesRule) {
    EXPECT_TRUE(CD::holdsNoValues(""));
    // Commas, quotes, spaces, tabs, CR and LF don't count as values.
    EXPECT_TRUE(CD::holdsNoValues(",,\"\" \t\r\n"));
    // A zero is a value, so a sheet of zeros is not dropped.
    EXPECT_FALSE(CD::holdsNoValues(",0,"));
    // The vertical tab counts as a value here, although withoutHeaderLine takes it as a line
    // break. The two functions use different character sets.
    EXPECT_FALSE(CD::holdsNoValues("\v"));
}
