#include "bytes/DiskError.h"
#include "core/WordPerfect.h"
#include "samples/WordPerfectBuilder.h"
#include "support/SampleDocuments.h"
#include "support/StandInBridge.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tamsel;
using namespace tamsel::testing;
using WP = WordPerfectBuilder::Version;

namespace {

MacFile wpFile(WP version, std::string name) {
    return dataFile(std::move(name), WordPerfectBuilder::build(version, sampleTitle, sampleParagraphs));
}

// A 16-byte WordPerfect header with the given file type and version, then filler.
Bytes headed(std::uint8_t fileType, std::uint8_t major, std::uint8_t minor) {
    // The size field holds 16 with its low byte first. File type, major and minor version sit at
    // offsets 9, 10 and 11, and the resize adds 24 filler bytes.
    Bytes b{0xFF, 'W', 'P', 'C', 16, 0, 0, 0, 1, fileType, major, minor, 0, 0, 0, 0};
    b.resize(40, 'x');
    return b;
}

// Runs the call and hands back its DiskError for comparison. Exceptions of other types pass
// through to the test framework.
DiskError errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const DiskError& e) {
        return e;
    }
    // ADD_FAILURE records the failure without leaving the function, so a placeholder still has to
    // be returned.
    ADD_FAILURE() << "no error";
    return DiskError::io("none");
}

} // namespace

TEST(WordPerfect, Extensions) {
    EXPECT_EQ(WordPerfect::extensions(), (std::set<std::string>{"wpd", "wp", "wp4", "wp42", "wp5", "wp51",
                                                                "wp6", "wp7", "wp8", "wpt", "w51"}));
}

TEST(WordPerfect, BuilderDocumentsIdentify) {
    using Info = WordPerfect::Info;
    EXPECT_EQ(WordPerfect::identify(wpFile(WP::wp42, "memo.wp")), (Info{"WordPerfect 4.2", true}));
    // The extension matches in upper case, and it only makes the file a candidate: WP5 in the name
    // doesn't turn a 4.2 document into version 5.
    EXPECT_EQ(WordPerfect::identify(wpFile(WP::wp42, "LETTER.WP5")), (Info{"WordPerfect 4.2", true}));
    EXPECT_EQ(WordPerfect::identify(wpFile(WP::wp5, "memo")), (Info{"WordPerfect 5", true}));
    EXPECT_EQ(WordPerfect::identify(wpFile(WP::wp6, "memo")), (Info{"WordPerfect 6 or later", true}));
    // Without a header, an extension or codes a file is not even tried.
    EXPECT_EQ(WordPerfect::identify(wpFile(WP::wp42, "memo.txt")), std::nullopt);
    // The same bytes without an extension become a candidate through the creator code alone, which
    // also changes the format name.
    MacFile mac = wpFile(WP::wp42, "memo");
    mac.finder.creator = FourCC("SSIW");
    EXPECT_EQ(WordPerfect::identify(mac), (Info{"WordPerfect for Mac", true}));
}

struct NameCase {
    std::string name;
    Bytes data;
    std::string type, creator;
    std::optional<std::string> format; // none: no WordPerfect document, the library not asked
};

TEST(WordPerfect, CandidatesAndVersionNames) {
    // One byte short of a full header, so its signature doesn't count and only the file name can
    // make it a candidate.
    Bytes short15{0xFF, 'W', 'P', 'C', 16, 0, 0, 0, 1, 10, 0, 1, 0, 0, 0};
    // The signature of an OLE compound file. Other applications use this container too, so it
    // needs a WordPerfect extension to be tried, as the .doc and .wpd cases show.
    Bytes ole{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    const std::vector<NameCase> cases{
        {"a", headed(0x2C, 2, 1), "", "", "WordPerfect for Mac"},
        {"a", headed(0x0A, 0, 1), "", "", "WordPerfect 5"},
        {"a", headed(0x0A, 2, 0), "", "", "WordPerfect 6.0"},
        {"a", headed(0x0A, 2, 1), "", "", "WordPerfect 6 or later"},
        {"a", headed(0x0A, 1, 0), "", "", "WordPerfect 6 or later"},
        {"a.wpd", short15, "", "", "WordPerfect 4.2"}, // 15 bytes: no header, tried by name
        {"a", short15, "", "", std::nullopt},
        {"a.doc", ole, "", "", std::nullopt},
        {"a.wpd", ole, "", "", "WordPerfect 6 or later"},
        {"a", Bytes(20, 'x'), "WPD1", "", "WordPerfect for Mac"},
        {"a", Bytes(20, 'x'), "", "WPC1", "WordPerfect for Mac"},
        {"a", Bytes(20, 'x'), "", "WPC2", "WordPerfect for Mac"},
        {"a", Bytes(20, 'x'), "WPDX", "SSIW", "WordPerfect for Mac"},
        {"a", Bytes(20, 'x'), "TEXT", "ttxt", std::nullopt},
        {"a.W51", Bytes(20, 'x'), "", "", "WordPerfect 4.2"},
        {"a.wpd.bak", Bytes(20, 'x'), "", "", std::nullopt},
        {"wpd", Bytes(20, 'x'), "", "", std::nullopt},
        {"a.wpd", {}, "", "", std::nullopt}, // an empty data fork
    };
    for (const auto& c : cases) {
        // Making the bridge resets the shared answers and the call count, so this comes first in
        // each case and the confidence is set after it.
        const auto bridge = standInBridge();
        // With full confidence from the library, a missing result can only come from the candidate
        // check.
        standIn().wpdConfidence = 3;
        MacFile file = dataFile(c.name, c.data);
        if (!c.type.empty()) file.finder.type = FourCC(c.type);
        if (!c.creator.empty()) file.finder.creator = FourCC(c.creator);
        const auto info = WordPerfect::identify(file, bridge);
        EXPECT_EQ(info ? std::optional(info->format) : std::nullopt, c.format) << c.name << " " << c.type;
        // A candidate costs exactly one library call, and a rejected file costs none.
        EXPECT_EQ(standIn().calls, c.format ? 1 : 0) << c.name;
    }
}

TEST(WordPerfect, ConfidenceDecides) {
    const MacFile file = dataFile("a", headed(0x0A, 0, 1));
    for (std::int32_t confidence : {-1, 0, 1, 2, 3}) {
        const auto bridge = standInBridge();
        standIn().wpdConfidence = confidence;
        const auto info = WordPerfect::identify(file, bridge);
        // Zero and below mean no document. 1 and 2 identify the format but leave it unreadable,
        // and 3 makes it readable.
        if (confidence <= 0) {
            EXPECT_EQ(info, std::nullopt);
        } else {
            // Stops the test here if there is no result, since the next line dereferences it.
            ASSERT_TRUE(info);
            EXPECT_EQ(info->readable, confidence == 3);
        }
    }
}

TEST(WordPerfect, HeaderlessDOSDocumentShowsCourierNew) {
    const std::string html = WordPerfect::html(wpFile(WP::wp42, "memo.wp"));
    EXPECT_NE(html.find(sampleTitle), std::string::npos);
    EXPECT_NE(html.find("font-family: 'Courier New'"), std::string::npos) << html;
    EXPECT_EQ(html.find("Geneva"), std::string::npos);

    // Only the creator code differs from the file above, yet Geneva stays: the font is replaced
    // for headerless documents without Mac codes.
    MacFile mac = wpFile(WP::wp42, "memo.wp");
    mac.finder.creator = FourCC("WPC2");
    EXPECT_NE(WordPerfect::html(mac).find("font-family: 'Geneva'"), std::string::npos);
}

TEST(WordPerfect, HeadedAndMacDocumentsKeepTheirFonts) {
    const std::string geneva = "<span style=\"font-family: 'Geneva'\">x</span>";
    // One file has a header and the other has only a Mac type code. Either is enough for the
    // library's HTML to come back unchanged.
    for (const MacFile& file : {dataFile("a", headed(0x0A, 0, 1)), [] {
             MacFile f = dataFile("a", Bytes(20, 'x'));
             f.finder.type = FourCC("WPD3");
             return f;
         }()}) {
        const auto bridge = standInBridge();
        standIn().text = geneva;
        EXPECT_EQ(WordPerfect::html(file, bridge), geneva);
    }
    const auto bridge = standInBridge();
    // Two spans show that the replacement doesn't stop at the first match.
    standIn().text = geneva + geneva;
    EXPECT_EQ(WordPerfect::html(dataFile("a.wp", Bytes(20, 'x')), bridge),
              "<span style=\"font-family: 'Courier New'\">x</span><span style=\"font-family: 'Courier New'\">x</span>");
}

struct WPStatusCase {
    std::int32_t status;
    DiskError error;
};

TEST(WordPerfect, StatusesBecomeErrors) {
    const DiskError pw = DiskError::unsupported("This WordPerfect document has a password, which Morvane can’t open yet.");
    const DiskError recognise = DiskError::unsupported("Morvane doesn’t recognize this kind of document.");
    const DiskError corrupt = DiskError::corrupt("WordPerfect document (it couldn’t be read)");
    const std::vector<WPStatusCase> cases{{3, pw},      {4, pw},      {7, recognise}, {0, corrupt},
                                          {1, corrupt}, {2, corrupt}, {5, corrupt},   {6, corrupt}};
    for (const auto& c : cases) {
        const auto bridge = standInBridge();
        standIn().status = c.status;
        EXPECT_EQ(errorOf([&] { WordPerfect::html(wpFile(WP::wp5, "a"), bridge); }), c.error) << c.status;
    }
}

TEST(WordPerfect, EncryptedDocumentIsNotReadable) {
    const auto bridge = standInBridge();
    // Confidence 1 is enough to name the format but not to call it readable, so a user can see
    // what the file is before html gives the password error.
    standIn().wpdConfidence = 1;
    standIn().status = 3;
    EXPECT_EQ(WordPerfect::identify(wpFile(WP::wp6, "a"), bridge), (WordPerfect::Info{"WordPerfect 6 or later", false}));
    EXPECT_EQ(errorOf([&] { WordPerfect::html(wpFile(WP::wp6, "a"), bridge); }).errorDescription(),
              "This WordPerfect document has a password, which Morvane can’t open yet.");
}

TEST(WordPerfect, RealLibraryRefusals) {
    // Empty data is reported as corrupt, while 64 meaningless bytes under the same name are
    // reported as unrecognized. Both go through the real library.
    EXPECT_EQ(errorOf([] { WordPerfect::html(dataFile("a.wpd", {}), DocumentBridgeFunctions::library()); }),
              DiskError::corrupt("WordPerfect document (it couldn’t be read)"));
    EXPECT_EQ(errorOf([] { WordPerfect::html(dataFile("a.wpd", Bytes(64, 'z'))); }),
              DiskError::unsupported("Morvane doesn’t recognize this kind of document."));
}
