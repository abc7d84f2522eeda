// Adding and closing images, and the problems that opening reports.
#include "bytes/DiskError.h"
#include "model/AppModel.h"
#include "support/FakeServices.h"
#include "support/ModelFixtures.h"
#include "volumes/FilesVolume.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tamsel {
namespace {

using testing::FakeServices;
using testing::FakeVolume;
using testing::file;
using testing::folder;
using testing::imageOf;

struct Model {
    FakeServices fakes;
    AppModel m{fakes.services()};

    QUuid add(const std::string& name, std::optional<std::filesystem::path> url = std::nullopt,
              bool scoped = false) {
        m.add(imageOf(name, {folder("d", "Docs", {file("d1", "Letter")}), file("f", name + " file")}),
              std::move(url), scoped, std::nullopt);
        return m.images().back().id;
    }
};

TEST(AddImage, SelectsItsFirstVolumeAndLeavesMusic) {
    Model t;
    t.m.setShowingMusic(true);
    QSignalSpy images(&t.m, &AppModel::imagesChanged);
    QUuid id = t.add("One");
    EXPECT_EQ(images.count(), 1);
    EXPECT_EQ(t.m.volumeSelection(), (VolumeRef{id, 0}));
    EXPECT_FALSE(t.m.showingMusic());
    EXPECT_EQ(t.m.rows().size(), 2u);
    EXPECT_TRUE(t.m.problems().empty());
    const OpenedImage& image = t.m.images().back();
    ASSERT_EQ(image.indexes.size(), 1u);
    EXPECT_TRUE(image.indexes[0]->find("d1"));
    EXPECT_EQ(image.totals[0], (DiskNode::Totals{2, 1, 0}));
}

TEST(AddImage, WithoutVolumesHasEmptyIndexes) {
    Model t;
    t.m.add(imageOf("None", std::vector<VolumePtr>{}), std::nullopt, false, std::nullopt);
    EXPECT_TRUE(t.m.images().back().indexes.empty());
    EXPECT_TRUE(t.m.images().back().totals.empty());
    EXPECT_FALSE(t.m.currentVolume());
}

TEST(AddImage, FirstNodeOfARepeatedIdWins) {
    Model t;
    t.m.add(imageOf("Twice", {folder("same", "First", {file("same", "Second")})}), std::nullopt, false,
            std::nullopt);
    EXPECT_EQ(t.m.images().back().indexes[0]->find("same")->name, "First");
}

TEST(AddImage, NotesBecomeOneProblem) {
    Model t;
    auto volume = std::make_shared<FakeVolume>("V", std::vector<DiskNode>{file("f", "F")});
    t.m.add(imageOf("Old.img", {volume}, DiskImage::Container::diskCopy42,
                    {"The checksum did not match.", "A wrapper was removed."}),
            std::nullopt, false, std::nullopt);
    ASSERT_EQ(t.m.problems().size(), 1u);
    const Problem& p = t.m.problems()[0];
    EXPECT_EQ(p.title, "About \u201COld.img\u201D");
    EXPECT_EQ(p.message, "The checksum did not match.\n\nA wrapper was removed.");
    EXPECT_FALSE(p.offersHelp);
    EXPECT_FALSE(p.offersSamples);
}

TEST(AddImage, LooseDocumentIsSelected) {
    Model t;
    std::vector<MacFile> files(1);
    files[0].name = "Letter";
    files[0].data = {'h', 'i'};
    auto volume = std::make_shared<FilesVolume>("Letter", files);
    IndexedImage indexed = IndexedImage::make(imageOf("Letter", {volume}, DiskImage::Container::files));
    LooseDocument document{indexed.indexes[0]->find("file-0"), "MacWrite", {OutputFormat::docx}};
    t.m.add(std::move(indexed), std::nullopt, false, document);
    EXPECT_EQ(t.m.selection(), std::set<std::string>{"file-0"});
    ASSERT_TRUE(std::holds_alternative<previewstate::Loading>(t.m.preview()));
    EXPECT_EQ(std::get<previewstate::Loading>(t.m.preview()).node->name, "Letter");
    EXPECT_TRUE(t.m.images().back().detected);
}

// Two single documents opened one after the other, each a one-file volume whose file has the
// same id; coming back to the first shows its own preview again, whichever way the user came.
TEST(AddImage, LooseDocumentIsSelectedAgainWhenItsVolumeComesBack) {
    struct Case {
        const char* way;
        std::function<void(AppModel&, QUuid first, QUuid second)> comeBack;
    };
    const std::vector<Case> cases = {
        {"picked in the sidebar",
         [](AppModel& m, QUuid first, QUuid) {
             m.setVolumeSelection(VolumeRef{first, 0});
         }},
        {"opened once more", [](AppModel& m, QUuid, QUuid) { m.open({"/docs/A.wp"}); }},
        {"the one after it closed", [](AppModel& m, QUuid, QUuid second) { m.close(second); }},
        {"back from the music view",
         [](AppModel& m, QUuid first, QUuid) {
             m.setShowingMusic(true);
             m.setShowingMusic(false);
             m.setVolumeSelection(VolumeRef{first, 0});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        Model t;
        auto addDocument = [&](const std::string& name) {
            std::vector<MacFile> files(1);
            files[0].name = name;
            files[0].data = {'h', 'i'};
            auto volume = std::make_shared<FilesVolume>(name, files);
            IndexedImage indexed =
                IndexedImage::make(imageOf(name, {volume}, DiskImage::Container::files));
            LooseDocument document{
                indexed.indexes[0]->find("file-0"), "WordPerfect", {OutputFormat::docx}, ""};
            t.m.add(std::move(indexed), "/docs/" + name + ".wp", false, document);
            return t.m.images().back().id;
        };
        const QUuid first = addDocument("A");
        const QUuid second = addDocument("B");
        ASSERT_TRUE(std::holds_alternative<previewstate::Loading>(t.m.preview()));
        ASSERT_EQ(std::get<previewstate::Loading>(t.m.preview()).node->name, "B");
        c.comeBack(t.m, first, second);
        EXPECT_EQ(t.m.volumeSelection(), (VolumeRef{first, 0}));
        EXPECT_EQ(t.m.selection(), std::set<std::string>{"file-0"});
        ASSERT_TRUE(std::holds_alternative<previewstate::Loading>(t.m.preview()));
        EXPECT_EQ(std::get<previewstate::Loading>(t.m.preview()).node->name, "A");
    }
}

TEST(CloseImage, SelectedImageHandsOverToTheLastOpened) {
    Model t;
    QUuid a = t.add("A"), b = t.add("B"), c = t.add("C");
    t.m.setVolumeSelection(VolumeRef{b, 0});
    t.m.setSelection({"f"});
    t.m.close(b);
    EXPECT_EQ(t.m.images().size(), 2u);
    EXPECT_EQ(t.m.volumeSelection(), (VolumeRef{c, 0}));
    EXPECT_TRUE(t.m.selection().empty());
    EXPECT_EQ(t.m.rows()[0].node->name, "C file");
    // Only closing the last image forces the preview back to empty.
    (void)a;
}

TEST(CloseImage, LastImageLeavesNothing) {
    Model t;
    QUuid a = t.add("A");
    t.m.setSelection({"d"});
    QSignalSpy preview(&t.m, &AppModel::previewChanged);
    t.m.close(a);
    EXPECT_FALSE(t.m.volumeSelection());
    EXPECT_TRUE(t.m.rows().empty());
    EXPECT_TRUE(std::holds_alternative<previewstate::Empty>(t.m.preview()));
    EXPECT_GE(preview.count(), 1);
}

TEST(CloseImage, UnselectedImageLeavesTheBrowserAlone) {
    Model t;
    QUuid a = t.add("A"), b = t.add("B");
    t.m.setSelection({"d"});
    t.m.setSearchText("Docs");
    Rows rows = t.m.rows();
    QSignalSpy rowsSpy(&t.m, &AppModel::rowsChanged);
    QSignalSpy previewSpy(&t.m, &AppModel::previewChanged);
    t.m.close(a);
    EXPECT_EQ(t.m.volumeSelection(), (VolumeRef{b, 0}));
    EXPECT_EQ(t.m.selection(), std::set<std::string>{"d"});
    EXPECT_EQ(t.m.rows(), rows);
    EXPECT_EQ(rowsSpy.count(), 0);
    EXPECT_EQ(previewSpy.count(), 0);
}

TEST(CloseImage, UnknownIdAndNoSelectionDoNothing) {
    Model t;
    t.add("A");
    t.m.setVolumeSelection(std::nullopt);
    QSignalSpy images(&t.m, &AppModel::imagesChanged);
    t.m.close(QUuid::createUuid());
    t.m.closeCurrent();
    EXPECT_EQ(images.count(), 0);
    EXPECT_EQ(t.m.images().size(), 1u);
}

TEST(CloseImage, ScopedAccessStopsExactlyOnce) {
    Model t;
    QUuid a = t.add("A", std::filesystem::path("/media/a.img"), true);
    QUuid b = t.add("B", std::filesystem::path("/media/b.img"), false);
    t.m.closeCurrent(); // B: its access was never started
    EXPECT_TRUE(t.fakes.access->stopped.empty());
    t.m.close(a);
    t.m.close(a);
    t.m.close(b);
    EXPECT_EQ(t.fakes.access->stopped, std::vector<std::filesystem::path>{"/media/a.img"});
}

TEST(CloseImage, HeldNodesOutliveTheImage) {
    Model t;
    QUuid a = t.add("A");
    ASSERT_EQ(t.m.rows()[1].node->id, "d");
    NodeRef held = t.m.rows()[1].children[0].node;
    std::weak_ptr<const DiskImage> image = t.m.images().back().image;
    t.m.close(a);
    EXPECT_TRUE(image.expired());
    EXPECT_EQ(held->name, "Letter");
}

// The alert for an image that did not open, by the error that stopped it.
struct OpeningCase {
    std::function<std::exception_ptr()> error;
    const char* title;
    const char* message;
    bool help;
};

class OpeningProblem : public ::testing::TestWithParam<OpeningCase> {};

TEST_P(OpeningProblem, WordsTheAlert) {
    const OpeningCase& c = GetParam();
    Problem p = Problem::opening("Disk.img", c.error());
    EXPECT_EQ(p.title, QString::fromUtf8(c.title));
    EXPECT_EQ(p.message, QString::fromUtf8(c.message));
    EXPECT_EQ(p.offersHelp, c.help);
    EXPECT_FALSE(p.offersSamples);
    EXPECT_NE(p.id, Problem::opening("Disk.img", c.error()).id);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OpeningProblem,
    ::testing::Values(
        OpeningCase{[] { return std::make_exception_ptr(DiskError::unsupported("HFS+ volumes aren’t supported.")); },
                    "Morvane Can’t Open “Disk.img”", "HFS+ volumes aren’t supported.", true},
        OpeningCase{[] { return std::make_exception_ptr(DiskError::io("The drive went away.")); },
                    "“Disk.img” Couldn’t Be Read",
                    "The drive went away. Check that the drive it’s on is still connected, then try again.", false},
        OpeningCase{[] { return std::make_exception_ptr(DiskError::truncated("catalog")); },
                    "“Disk.img” Looks Damaged",
                    "The catalog ends early. The image may be incomplete. Morvane only reads images and never "
                    "changes them. If you made this image, try making it again; if you downloaded it, download "
                    "it again.",
                    true},
        OpeningCase{[] { return std::make_exception_ptr(DiskError::corrupt("volume header")); },
                    "“Disk.img” Looks Damaged",
                    "The volume header is damaged. Morvane only reads images and never changes them. If you made "
                    "this image, try making it again; if you downloaded it, download it again.",
                    true},
        OpeningCase{[] { return std::make_exception_ptr(std::runtime_error("Permission denied.")); },
                    "Morvane Can’t Open “Disk.img”",
                    "It isn’t a disk image or classic Mac file that Morvane recognizes. Permission denied.", true}));

TEST(Destination, AsksForOneFolderAndRunsOnlyOnAnswer) {
    Model t;
    std::vector<std::filesystem::path> chosen;
    t.m.chooseDestination("Extract Here", [&](const std::filesystem::path& p) { chosen.push_back(p); });
    ASSERT_EQ(t.fakes.folders->asked.size(), 1u);
    const FolderRequest& r = t.fakes.folders->asked[0].request;
    EXPECT_EQ(r.prompt, "Extract Here");
    EXPECT_EQ(r.message, "Choose where to save the files.");
    EXPECT_TRUE(r.canCreateFolders);
    EXPECT_TRUE(chosen.empty()); // nothing until the user answers
    t.fakes.folders->answer("/home/user/Out");
    EXPECT_EQ(chosen, std::vector<std::filesystem::path>{"/home/user/Out"});
    // A panel never answered changes nothing.
    t.m.chooseDestination("Copy Here", [&](const std::filesystem::path& p) { chosen.push_back(p); });
    EXPECT_EQ(chosen.size(), 1u);
    EXPECT_FALSE(t.m.job());
}

} // namespace
} // namespace tamsel
