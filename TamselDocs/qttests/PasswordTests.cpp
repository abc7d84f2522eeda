// A WordPerfect document behind a password opens on its own and says why it can't be
// converted, in the batch run's report as well.

#include "ArchiveLoad.h"
#include "ArchiveSupport.h"
#include "Converter.h"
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

} // namespace
} // namespace tamsel
