// The application's reading of pictures made by other tools: a file opened on its own (as the
// main window opens it) is a picture of its real size and pixels, and a PICT is never read
// as MacPaint, whatever its name says.

#include "ArchiveLoad.h"
#include "Converter.h"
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

} // namespace
} // namespace tamsel
