// The application's reading of pictures made by other tools: a file opened on its own (as the
// main window opens it) is a picture of its real size and pixels, and a PICT is never read
// as MacPaint, whatever its name says.

#include "ArchiveLoad.h"
#include "Converter.h"
#include "bytes/DiskError.h"
#include "support/PictureFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tamsel {
namespace {

using namespace tamsel::testing;

// The one file of a loose file opened as an image.
MacFile openedAlone(const std::filesystem::path& path) {
    const DiskImage image = Archive::load(path);
    EXPECT_EQ(image.volumes().size(), 1u);
    const VolumePtr& volume = image.volumes().front();
    EXPECT_EQ(volume->root().children->size(), 1u);
    return volume->file(volume->root().children->front());
}

TEST(PictureKinds, OpenedAloneEachIsAPictureOfItsSize) {
    TempDir dir;
    for (const PictureFixture& fixture : pictureFixtures(dir)) {
        std::vector<std::string> names{fixture.name};
        // A PICT is found by its bytes alone too, and under a MacPaint name.
        if (fixture.pict) names.insert(names.end(), {"untitled", "Not really.mac"});
        for (const std::string& name : names) {
            SCOPED_TRACE(fixture.label + " named " + name);
            const auto path = dir / name;
            writeFile(path, fixture.bytes);
            MacFile file;
            try {
                file = openedAlone(path);
            } catch (const std::exception& error) {
                ADD_FAILURE() << "not opened: " << error.what();
                continue;
            }
            EXPECT_EQ(Converter::formats(file), (std::vector<OutputFormat>{OutputFormat::png, OutputFormat::pdf}));
            const Rendered rendered = Converter::render(file);
            const auto* picture = std::get_if<rendered::Picture>(&rendered);
            ASSERT_NE(picture, nullptr);
            EXPECT_FALSE(picture->note);
            EXPECT_TRUE(matches(rasterOf(picture->bitmap), fixture));
            std::filesystem::remove(path);
        }
    }
}

// A whole MacPaint picture whose packed rows read as a PICT's frame and version opcode is
// that picture, by its name, its type or its bytes alone: the PICT draws nothing.
TEST(PictureKinds, APaintingWithAPICTOpeningIsAPainting) {
    TempDir dir;
    const Bytes lookalike = readFile(fixture("pictures/macpaint-pict-lookalike.pnt"));
    writeFile(dir / "painting.mac", lookalike);
    const Raster painted = rasterOf(runOk({"macptopbm", (dir / "painting.mac").string()}).out);
    struct Case {
        std::string name;
        const char* type;
    };
    for (const Case& c : {Case{"Lookalike.pnt", nullptr}, Case{"Lookalike.mac", nullptr},
                          Case{"Lookalike", "PNTG"}, Case{"untitled", nullptr}}) {
        SCOPED_TRACE(c.name);
        MacFile file;
        file.name = c.name;
        file.data = lookalike;
        if (c.type) file.finder.type = FourCC(c.type);
        const Rendered rendered = Converter::render(file);
        const auto* picture = std::get_if<rendered::Picture>(&rendered);
        ASSERT_NE(picture, nullptr);
        EXPECT_FALSE(picture->note);
        EXPECT_EQ(rasterOf(picture->bitmap), painted);
    }
}

// A PICT whose frame holds more pixels than the budget (here 64 million, in a few bytes) is
// shown smaller, saying so, and its conversion is refused with the reason; the drawing keeps
// the frame's shape.
TEST(PictureKinds, APictureLargerThanTheBudgetIsShownSmallerAndNotConverted) {
    struct Case {
        const char* file;
        std::string size;  // the frame's
        int width, height; // shown
    };
    for (const Case& c :
         {Case{"pictures/pict-8000x8000-one.pict", "8000 × 8000", 3072, 3072},
          Case{"pictures/pict-16384x3906-stretch.pict", "16384 × 3906", 6291, 1499}}) {
        SCOPED_TRACE(c.file);
        MacFile file;
        file.name = "Huge.pict";
        file.data = readFile(fixture(c.file));
        const Rendered rendered = Converter::render(file);
        const auto* picture = std::get_if<rendered::Picture>(&rendered);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->bitmap.width, c.width);
        EXPECT_EQ(picture->bitmap.height, c.height);
        EXPECT_LE(picture->bitmap.width * picture->bitmap.height, Converter::pictureBudget);
        EXPECT_EQ(picture->note, "This picture is " + c.size +
                                     " pixels, more than Morvane can convert; it is shown at " +
                                     std::to_string(c.width) + " × " + std::to_string(c.height) +
                                     ".");
        for (OutputFormat format : {OutputFormat::png, OutputFormat::pdf}) {
            try {
                Converter::exportAs(rendered, format);
                ADD_FAILURE() << "converted";
            } catch (const DiskError& error) {
                EXPECT_EQ(error, DiskError::unsupported("This picture is " + c.size +
                                                        " pixels, more than Morvane can convert."));
            }
        }
    }
}

} // namespace
} // namespace tamsel
