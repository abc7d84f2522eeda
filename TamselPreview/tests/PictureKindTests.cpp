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

} // namespace
} // namespace tamsel
