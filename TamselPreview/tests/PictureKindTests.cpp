// Pictures made by other tools keep their kind and size, through the provider and through
// morvane-preview: a PICT is never read as MacPaint, and every MacPaint file still is one.

#include "PreviewProvider.h"

#include "bytes/DiskError.h"
#include "support/PictureFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace tamsel {
namespace {

using namespace tamsel::testing;

TEST(PictureKinds, EachGivesItsKindSizeAndPixels) {
    TempDir dir;
    for (const PictureFixture& fixture : pictureFixtures(dir)) {
        // By its name and by its bytes alone.
        for (const std::string& name : {fixture.name, std::string("untitled")}) {
            SCOPED_TRACE(fixture.label + " named " + name);
            MacFile file;
            file.name = name;
            file.data = fixture.bytes;
            PreviewReply reply;
            try {
                reply = PreviewProvider::providePreview(file);
            } catch (const DiskError& error) {
                ADD_FAILURE() << error.errorDescription();
                continue;
            }
            EXPECT_EQ(reply.contentType, PreviewReply::ContentType::png);
            EXPECT_EQ(reply.width, fixture.expected.width);
            EXPECT_EQ(reply.height, fixture.expected.height);
            writeFile(dir / "reply.png", reply.body);
            EXPECT_TRUE(matches(rasterOfPNG(dir / "reply.png"), fixture));
        }

        SCOPED_TRACE(fixture.label + " through morvane-preview");
        const auto in = dir / fixture.name;
        writeFile(in, fixture.bytes);
        const RunResult result = run({MORVANE_PREVIEW_PROGRAM, in.string(), (dir / "out.png").string()});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.outText(), "{\"contentType\":\"image/png\",\"width\":" +
                                        std::to_string(fixture.expected.width) +
                                        ",\"height\":" + std::to_string(fixture.expected.height) + "}\n");
        EXPECT_TRUE(matches(rasterOfPNG(dir / "out.png"), fixture));
    }
}

// Zeros are no picture, however many; a whole MacPaint picture whose packed rows read as a
// PICT's frame and version opcode is that picture, by its name, its type or its bytes alone.
TEST(PictureKinds, ZerosAreNoneAndAPaintingWithAPICTOpeningIsOne) {
    TempDir dir;
    const Bytes lookalike = readFile(fixture("pictures/macpaint-pict-lookalike.pnt"));
    writeFile(dir / "painting.mac", lookalike);
    const Raster painted = rasterOf(runOk({"macptopbm", (dir / "painting.mac").string()}).out);
    ASSERT_EQ(painted.width, 576);
    struct Case {
        std::string name;
        Bytes bytes;
        const char* type;
        bool picture; // the painting, else no kind
    };
    const Case cases[] = {
        {"Lookalike.pnt", lookalike, nullptr, true},
        {"Lookalike", lookalike, "PNTG", true},
        {"untitled", lookalike, nullptr, true},
        {"untitled", Bytes(104192, 0), nullptr, false},
        {"Blank.img", Bytes(409600, 0), nullptr, false},
    };
    const std::string noKind = "Morvane doesn\u2019t recognize this kind of document.";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + (c.type ? std::string(" typed ") + c.type : "") + ", " +
                     std::to_string(c.bytes.size()) + " bytes");
        MacFile file;
        file.name = c.name;
        file.data = c.bytes;
        if (c.type) file.finder.type = FourCC(c.type);
        try {
            const PreviewReply reply = PreviewProvider::providePreview(file);
            EXPECT_TRUE(c.picture) << "a picture of " << reply.width << " x " << reply.height;
            EXPECT_EQ(reply.contentType, PreviewReply::ContentType::png);
            writeFile(dir / "reply.png", reply.body);
            EXPECT_EQ(rasterOfPNG(dir / "reply.png"), painted);
        } catch (const DiskError& error) {
            EXPECT_FALSE(c.picture) << error.errorDescription();
            EXPECT_EQ(error.errorDescription(), noKind);
        }
        if (c.type) continue; // the program reads a type from the file's attributes
        const auto in = dir / c.name;
        writeFile(in, c.bytes);
        const RunResult result =
            run({MORVANE_PREVIEW_PROGRAM, in.string(), (dir / "out.png").string()});
        if (c.picture) {
            ASSERT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(result.outText(),
                      "{\"contentType\":\"image/png\",\"width\":576,\"height\":720}\n");
            EXPECT_EQ(rasterOfPNG(dir / "out.png"), painted);
        } else {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, noKind + "\n");
        }
        std::filesystem::remove(dir / "out.png");
    }
}

} // namespace
} // namespace tamsel
