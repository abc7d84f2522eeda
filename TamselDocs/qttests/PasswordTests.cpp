// A WordPerfect document behind a password opens on its own and says why it can't be
// converted, in the batch run's report as well.

#include "ArchiveLoad.h"
#include "ArchiveSupport.h"
#include "Converter.h"
#include "bytes/DiskError.h"
#include "core/WordPerfect.h"
#include "samples/WordPerfectBuilder.h"
#include "support/StandInBridge.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tamsel {
namespace {

using namespace tamsel::testing;
namespace fs = std::filesystem;
using O = ArchiveEntry::Outcome;

const std::string passwordText = "This WordPerfect document has a password, which Morvane can\u2019t open yet.";

// A document of versions 5 and 6 with the header's encryption key set, as WordPerfect
// writes it when a password is given.
Bytes locked(WordPerfectBuilder::Version version) {
    Bytes doc = WordPerfectBuilder::build(version, "Secret", {"Nobody may read this."});
    doc[12] = 0x34;
    doc[13] = 0x12;
    return doc;
}

TEST(PasswordDocuments, OpenAloneAndSayWhyInTheBatchReport) {
    // What libwpd's own tool says of each: version 5 is a document with a password, while
    // version 6 is turned away altogether (libwpd can't undo its encryption).
    for (auto [version, name, says] :
         {std::tuple{WordPerfectBuilder::Version::wp5, "Locked.wp5", "password protected"},
          {WordPerfectBuilder::Version::wp6, "Locked.wpd", "Unsupported file format"}}) {
        SCOPED_TRACE(name);
        TempDir dir;
        fs::create_directories(dir / "Src");
        fs::create_directories(dir / "Out");
        const fs::path path = dir / "Src" / name;
        writeFile(path, locked(version));
        const RunResult tool = run({"wpd2text", path.string()});
        EXPECT_EQ(tool.outText().find("Nobody may read this."), std::string::npos);
        EXPECT_NE((tool.outText() + tool.err).find(says), std::string::npos) << tool.outText() << tool.err;

        DiskImage image = Archive::load(path);
        EXPECT_EQ(image.container(), DiskImage::Container::files);
        const VolumePtr& volume = image.volumes().front();
        const MacFile file = volume->file(volume->root().children->front());
        EXPECT_EQ(Converter::passwordProblem(file), passwordText);
        EXPECT_TRUE(Converter::formats(file).empty());

        Archive::Run::Setup setup;
        setup.images = {path};
        setup.source = dir / "Src";
        setup.output = dir / "Out";
        setup.options = ArchiveOptions{OutputFormat::txt, OutputFormat::png, false, ForkFormat::dataOnly};
        const BatchResult result = runBatch(setup);
        EXPECT_EQ(result.report.entries, (std::vector<ArchiveEntry>{{name, name, O::skipped, "", passwordText}}));
    }
}

TEST(PasswordDocuments, ReadableDocumentsHaveNoPasswordProblem) {
    MacFile file;
    file.name = "Open.wp5";
    file.data = WordPerfectBuilder::build(WordPerfectBuilder::Version::wp5, "Open", {"Anyone may read this."});
    EXPECT_EQ(Converter::passwordProblem(file), std::nullopt);
    file.data = Bytes(64, 'z');
    EXPECT_EQ(Converter::passwordProblem(file), std::nullopt);
}

TEST(PasswordDocuments, ClassicDocumentsTheLibraryCallsEncrypted) {
    MacFile file;
    file.name = "Letter";
    file.data = Bytes(300, 'a');
    for (std::int32_t confidence : {1, 2}) {
        const DocumentBridgeFunctions bridge = standInBridge();
        standIn().identity = {1, 34, confidence};
        EXPECT_EQ(Converter::passwordProblem(file, bridge),
                  "This document has a password, which Morvane can’t open yet.");
    }
    const DocumentBridgeFunctions bridge = standInBridge();
    standIn().identity = {1, 34, 3};
    EXPECT_EQ(Converter::passwordProblem(file, bridge), std::nullopt);
}

// However the password is met, when the document is identified or once its library begins
// to read it, the rendering says so, and so does converting it, in every format.
TEST(PasswordDocuments, ConvertingSaysSoInEveryFormat) {
    const std::string classic = "This document has a password, which Morvane can\u2019t open yet.";
    auto askingOnceRead = [](tsm_mwaw_identity identity, std::int32_t wpdConfidence) {
        StandIn s;
        s.identity = identity;
        s.wpdConfidence = wpdConfidence;
        s.status = 4; // the library's password status, and no result
        return s;
    };
    struct Case {
        std::string what;
        MacFile file;
        std::optional<StandIn> stand; // none: the libraries themselves
        std::string sentence;
    };
    MacFile wp5, wp6, other;
    wp5.name = "Locked.wp5";
    wp5.data = locked(WordPerfectBuilder::Version::wp5);
    wp6.name = "Locked.wpd";
    wp6.data = locked(WordPerfectBuilder::Version::wp6);
    other.name = "Letter";
    other.data = Bytes(300, 0x01); // no text: the bytes of a document the library reads
    MacFile wpOther = other;
    wpOther.name = "Letter.wp5";
    const std::vector<Case> cases{
        {"WordPerfect 5 with its key", wp5, std::nullopt, passwordText},
        {"WordPerfect 6 with its key", wp6, std::nullopt, passwordText},
        {"WordPerfect asking once read", wpOther, askingOnceRead({0, 0, 0}, 3), passwordText},
        {"classic text asking once read", other, askingOnceRead({1, 34, 3}, 0), classic},
        {"classic spreadsheet asking once read", other, askingOnceRead({5, 5, 3}, 0), classic},
        {"classic drawing asking once read", other, askingOnceRead({2, 24, 3}, 0), classic},
        {"classic text the library calls encrypted", other, askingOnceRead({1, 34, 2}, 0), classic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DocumentBridgeFunctions bridge = c.stand ? standInBridge() : DocumentBridgeFunctions::library();
        if (c.stand) standIn() = *c.stand;
        const Rendered r = Converter::render(c.file, bridge);
        const auto* refused = std::get_if<rendered::Unsupported>(&r);
        ASSERT_NE(refused, nullptr);
        EXPECT_EQ(refused->reason, c.sentence);
        for (OutputFormat format : allOutputFormats) {
            std::string said = "exported";
            try {
                Converter::exportAs(r, format);
            } catch (const DiskError& error) {
                said = error.errorDescription();
            }
            EXPECT_EQ(said, c.sentence) << title(format);
        }
    }
}

} // namespace
} // namespace tamsel
