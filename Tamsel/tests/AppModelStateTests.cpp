// The model's properties: starting values and the write rule with its hooks.
#include "model/AppModel.h"
#include "support/FakeServices.h"
#include "support/ModelFixtures.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tamsel {
namespace {

using testing::FakeServices;
using testing::file;
using testing::folder;
using testing::imageOf;

// Pins a few positions of the property list. A property inserted before "rows" would move it from
// 5 to 6 and fail here, as would one inserted further on, before "previewTask".
TEST(AppModelState, PropertiesInDeclarationOrder) {
    const auto& names = AppModel::propertyNames();
    EXPECT_EQ(names.front(), "images");
    EXPECT_EQ(names[5], "rows");
    EXPECT_EQ(names[33], "previewTask");
    EXPECT_EQ(names.back(), "musicScanTask");
}

// Reads a model that nothing has written to yet. The write table below relies on several of these
// values: a row without a `before` step starts from exactly this state.
TEST(AppModelState, StartingValues) {
    FakeServices fakes;
    AppModel m(fakes.services());
    EXPECT_TRUE(m.images().empty());
    EXPECT_FALSE(m.volumeSelection());
    EXPECT_TRUE(m.selection().empty());
    // The write table treats defaultSortOrder() as equal to this value, so the two have to change
    // together.
    EXPECT_EQ(m.sortOrder(), (std::vector<NodeComparator>{{NodeKey::name, SortOrder::forward}}));
    EXPECT_EQ(m.searchText(), "");
    EXPECT_TRUE(m.rows().empty());
    EXPECT_TRUE(m.showInspector());
    EXPECT_TRUE(std::holds_alternative<previewstate::Empty>(m.preview()));
    EXPECT_TRUE(m.previewSounds().empty());
    EXPECT_FALSE(m.showImporter());
    EXPECT_TRUE(m.openingImages().empty());
    EXPECT_TRUE(m.problems().empty());
    EXPECT_FALSE(m.showHelp());
    EXPECT_FALSE(m.showAcknowledgements());
    EXPECT_FALSE(m.showExtract());
    EXPECT_EQ(m.forkFormat(), ForkFormat::native);
    EXPECT_TRUE(m.keepFolders());
    EXPECT_FALSE(m.showConvert());
    EXPECT_TRUE(m.convertItems().empty());
    EXPECT_FALSE(m.scanningForConvert());
    EXPECT_EQ(m.scanProgress().done, 0);
    EXPECT_EQ(m.scanProgress().total, 0);
    EXPECT_FALSE(m.convertTruncated());
    EXPECT_FALSE(m.showArchive());
    EXPECT_FALSE(m.archiveSource());
    EXPECT_TRUE(m.archiveImages().empty());
    EXPECT_FALSE(m.archiveScanning());
    // The first check ties the model to default-built options, the second spells out what those
    // defaults are. A changed default passes the first and fails the second.
    EXPECT_EQ(m.archiveOptions(), ArchiveOptions{});
    EXPECT_EQ(m.archiveOptions(),
              (ArchiveOptions{OutputFormat::docx, OutputFormat::png, true, ForkFormat::native}));
    EXPECT_FALSE(m.archiveProgress());
    EXPECT_FALSE(m.archiveReport());
    EXPECT_FALSE(m.archiveTask());
    EXPECT_FALSE(m.job());
    EXPECT_FALSE(m.jobSummary());
    EXPECT_FALSE(m.jobTask());
    EXPECT_FALSE(m.previewTask());
    EXPECT_FALSE(m.musicPlayer());
    EXPECT_FALSE(m.musicScopedURL());
    EXPECT_FALSE(m.showingMusic());
    EXPECT_TRUE(m.musicSelection().empty());
    EXPECT_EQ(m.musicSort(), defaultMusicSort());
    EXPECT_TRUE(m.musicRows().empty());
    EXPECT_FALSE(m.musicIncludeProtected());
    EXPECT_FALSE(m.musicReport());
    EXPECT_FALSE(m.showMusicReport());
    EXPECT_FALSE(m.musicScanTask());
}

// One write of a property and whether it is announced; each row starts from a fresh model.
struct WriteCase {
    // Serves as the failure message and, with its punctuation replaced, as the test's name, so it
    // must stay unique after that replacement too.
    const char* what;
    std::function<void(AppModel&)> before; // brings the model to the row's state, unobserved
    std::function<void(AppModel&)> write;
    // The bare signal name; the test adds the parentheses.
    const char* signal;
    bool announced;
};

class WriteRule : public ::testing::TestWithParam<WriteCase> {};

// One body for all rows: prepare, start listening, write once, count. The signal is looked up by
// name at run time, so a new property needs only a new row in the table.
TEST_P(WriteRule, AnnouncesOnlyChanges) {
    const WriteCase& c = GetParam();
    FakeServices fakes;
    AppModel m(fakes.services());
    // Runs before the spy exists, so the signals of the preparation are not counted.
    if (c.before) c.before(m);
    const QMetaObject* meta = m.metaObject();
    int index = meta->indexOfSignal(QMetaObject::normalizedSignature((std::string(c.signal) + "()").c_str()));
    // A misspelt signal gives index -1; the assertion stops the test before that index is used to
    // fetch a method.
    ASSERT_GE(index, 0) << c.signal;
    QSignalSpy spy(&m, meta->method(index));
    c.write(m);
    // Compares with exactly one, so a write that announces itself twice fails as well.
    EXPECT_EQ(spy.count(), c.announced ? 1 : 0) << c.what;
}

// Task handles are shared pointers and compare by address, so the rows for an unchanged task need
// one object that both their steps can use. A fresh Task in each step would count as a change.
auto sameTask = std::make_shared<Task>();

// The first rows cover properties that compare old and new value, and stay silent when these are
// equal: a selection is a set, so {"b", "a"} equals {"a", "b"}, while the archive images are a
// list whose order counts. The "never equal" rows announce each write, even of the value already
// there, and so does writing no music player over none. The in-place edits at the end announce too
// when they change nothing, as with setting 0 jobs done over 0.
const WriteCase writeCases[] = {
    {"flag, same", nullptr, [](AppModel& m) { m.setShowInspector(true); }, "showInspectorChanged", false},
    {"flag, other", nullptr, [](AppModel& m) { m.setShowInspector(false); }, "showInspectorChanged", true},
    {"flag false, same", nullptr, [](AppModel& m) { m.setShowHelp(false); }, "showHelpChanged", false},
    {"fork format, same", nullptr, [](AppModel& m) { m.setForkFormat(ForkFormat::native); }, "forkFormatChanged", false},
    {"fork format, other", nullptr, [](AppModel& m) { m.setForkFormat(ForkFormat::macBinary); }, "forkFormatChanged", true},
    {"search text, same", nullptr, [](AppModel& m) { m.setSearchText(""); }, "searchTextChanged", false},
    {"search text, other", nullptr, [](AppModel& m) { m.setSearchText("a"); }, "searchTextChanged", true},
    {"job summary, same", [](AppModel& m) { m.setJobSummary(QString("Done.")); },
     [](AppModel& m) { m.setJobSummary(QString("Done.")); }, "jobSummaryChanged", false},
    {"job summary, none over text", [](AppModel& m) { m.setJobSummary(QString("Done.")); },
     [](AppModel& m) { m.setJobSummary(std::nullopt); }, "jobSummaryChanged", true},
    {"selection, same set", [](AppModel& m) { m.setSelection({"a", "b"}); },
     [](AppModel& m) { m.setSelection({"b", "a"}); }, "selectionChanged", false},
    {"selection, other set", nullptr, [](AppModel& m) { m.setSelection({"a"}); }, "selectionChanged", true},
    {"music selection, same", nullptr, [](AppModel& m) { m.setMusicSelection({}); }, "musicSelectionChanged", false},
    {"sort order, same", nullptr, [](AppModel& m) { m.setSortOrder(defaultSortOrder()); }, "sortOrderChanged", false},
    {"sort order, reversed", nullptr,
     [](AppModel& m) { m.setSortOrder({{NodeKey::name, SortOrder::reverse}}); }, "sortOrderChanged", true},
    {"sort order, other key", nullptr,
     [](AppModel& m) { m.setSortOrder({{NodeKey::size, SortOrder::forward}}); }, "sortOrderChanged", true},
    {"volume selection, none over none", nullptr, [](AppModel& m) { m.setVolumeSelection(std::nullopt); },
     "volumeSelectionChanged", false},
    {"volume selection, same ref", [](AppModel& m) { m.setVolumeSelection(VolumeRef{QUuid(), 1}); },
     [](AppModel& m) { m.setVolumeSelection(VolumeRef{QUuid(), 1}); }, "volumeSelectionChanged", false},
    {"volume selection, other index", [](AppModel& m) { m.setVolumeSelection(VolumeRef{QUuid(), 1}); },
     [](AppModel& m) { m.setVolumeSelection(VolumeRef{QUuid(), 2}); }, "volumeSelectionChanged", true},
    {"archive source, same", [](AppModel& m) { m.setArchiveSource(std::filesystem::path("/a")); },
     [](AppModel& m) { m.setArchiveSource(std::filesystem::path("/a")); }, "archiveSourceChanged", false},
    {"archive images, same", [](AppModel& m) { m.setArchiveImages({"/a", "/b"}); },
     [](AppModel& m) { m.setArchiveImages({"/a", "/b"}); }, "archiveImagesChanged", false},
    {"archive images, reordered", [](AppModel& m) { m.setArchiveImages({"/a", "/b"}); },
     [](AppModel& m) { m.setArchiveImages({"/b", "/a"}); }, "archiveImagesChanged", true},
    {"archive options, same", nullptr, [](AppModel& m) { m.setArchiveOptions(ArchiveOptions{}); },
     "archiveOptionsChanged", false},
    {"archive options, one field", nullptr,
     [](AppModel& m) {
         ArchiveOptions o;
         // A single field away from the default is enough to count as a change, so the comparison
         // has to cover this field.
         o.copyOthers = false;
         m.setArchiveOptions(o);
     },
     "archiveOptionsChanged", true},
    {"archive progress, same", [](AppModel& m) { m.setArchiveProgress(ArchiveProgress{1, 2, "a", 0, 0}); },
     [](AppModel& m) { m.setArchiveProgress(ArchiveProgress{1, 2, "a", 0, 0}); }, "archiveProgressChanged", false},
    {"archive progress, file moved", [](AppModel& m) { m.setArchiveProgress(ArchiveProgress{1, 2, "a", 0, 0}); },
     [](AppModel& m) { m.setArchiveProgress(ArchiveProgress{1, 2, "a", 1, 3}); }, "archiveProgressChanged", true},
    {"task, none over none", nullptr, [](AppModel& m) { m.setJobTask(nullptr); }, "jobTaskChanged", false},
    {"task, same handle", [](AppModel& m) { m.setJobTask(sameTask); }, [](AppModel& m) { m.setJobTask(sameTask); },
     "jobTaskChanged", false},
    {"task, other handle", [](AppModel& m) { m.setPreviewTask(sameTask); },
     [](AppModel& m) { m.setPreviewTask(std::make_shared<Task>()); }, "previewTaskChanged", true},
    {"task, none over handle", [](AppModel& m) { m.setMusicScanTask(sameTask); },
     [](AppModel& m) { m.setMusicScanTask(nullptr); }, "musicScanTaskChanged", true},
    {"images, never equal", nullptr, [](AppModel& m) { m.setImages({}); }, "imagesChanged", true},
    {"preview, never equal", nullptr, [](AppModel& m) { m.setPreview(previewstate::Empty{}); }, "previewChanged", true},
    {"opening images, never equal", nullptr, [](AppModel& m) { m.setOpeningImages({}); }, "openingImagesChanged", true},
    {"problems, never equal", nullptr, [](AppModel& m) { m.setProblems({}); }, "problemsChanged", true},
    {"convert items, never equal", nullptr, [](AppModel& m) { m.setConvertItems({}); }, "convertItemsChanged", true},
    {"scan progress, never equal", nullptr, [](AppModel& m) { m.setScanProgress({}); }, "scanProgressChanged", true},
    {"archive report, never equal", nullptr, [](AppModel& m) { m.setArchiveReport(std::nullopt); },
     "archiveReportChanged", true},
    {"job, never equal", nullptr, [](AppModel& m) { m.setJob(std::nullopt); }, "jobChanged", true},
    {"music report, never equal", nullptr, [](AppModel& m) { m.setMusicReport(std::nullopt); },
     "musicReportChanged", true},
    {"music player, none over none", nullptr, [](AppModel& m) { m.setMusicPlayer(std::nullopt); },
     "musicPlayerChanged", true},
    {"problem appended in place", nullptr, [](AppModel& m) { m.appendProblem(Problem{}); }, "problemsChanged", true},
    {"job done in place", [](AppModel& m) { m.setJob(Job{"Copying", 0, 3}); },
     [](AppModel& m) { m.setJobDone(0); }, "jobChanged", true},
    {"opening entry removed in place, none there", nullptr,
     [](AppModel& m) { m.removeOpeningImage(QUuid::createUuid()); }, "openingImagesChanged", true},
};

INSTANTIATE_TEST_SUITE_P(Table, WriteRule, ::testing::ValuesIn(writeCases),
                         [](const auto& info) {
                             // GoogleTest takes only letters, digits and underscores in such
                             // names: "flag, same" becomes "flag__same".
                             std::string name = info.param.what;
                             // std::isalnum is undefined for negative values, which a plain char
                             // may hold, hence the cast to unsigned char.
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// A two-image model: the first volume of image A is selected.
struct TwoImages {
    // Declared before the model, so that the fakes are made before it and destroyed after it.
    FakeServices fakes;
    AppModel m{fakes.services()};
    QUuid a, b;
    TwoImages() {
        // Image A has two entries at its top level, the folder "f" and the file "t"; "f1" lies
        // inside the folder. Image B has just "x". The row counts in the tests below come from
        // this.
        m.add(imageOf("A", {folder("f", "Folder", {file("f1", "Inner")}), file("t", "Top")}),
              std::filesystem::path("/a.img"), true, std::nullopt);
        // A new image goes to the end of the list, so its id is read directly after each add,
        // before the next one takes that place.
        a = m.images().back().id;
        m.add(imageOf("B", {file("x", "Other")}), std::filesystem::path("/b.img"), true, std::nullopt);
        b = m.images().back().id;
        // Selects A explicitly, so the tests do not depend on which volume adding an image
        // selects.
        m.setVolumeSelection(VolumeRef{a, 0});
    }
};

// Choosing the volume that is already selected still has one effect: it leaves the music view. The
// selection and the rows stay as they were, without a signal.
TEST(AppModelHooks, SameVolumeAgainLeavesMusicViewOnly) {
    TwoImages t;
    t.m.setSelection({"t"});
    t.m.setShowingMusic(true);
    // A copy to compare with later. Rows are equal when they hold the same node objects in the
    // same order, so this also shows that the tree was not replaced.
    Rows rows = t.m.rows();
    // The spies are made after the setup, so their counts cover only the one write under test.
    QSignalSpy rowsSpy(&t.m, &AppModel::rowsChanged);
    QSignalSpy selectionSpy(&t.m, &AppModel::selectionChanged);
    QSignalSpy textSpy(&t.m, &AppModel::searchTextChanged);
    t.m.setVolumeSelection(VolumeRef{t.a, 0});
    EXPECT_FALSE(t.m.showingMusic());
    EXPECT_EQ(t.m.selection(), std::set<std::string>{"t"});
    EXPECT_EQ(t.m.rows(), rows);
    EXPECT_EQ(rowsSpy.count(), 0);
    EXPECT_EQ(selectionSpy.count(), 0);
    EXPECT_EQ(textSpy.count(), 0);
}

// Leaving the music view always clears the search, also a search typed in the music view
// when the same volume is chosen again.
TEST(AppModelHooks, LeavingMusicViewClearsItsSearch) {
    TwoImages t;
    t.m.setShowingMusic(true);
    // Typed after the view is switched on, because switching clears the search; the other way
    // round there would be nothing left to clear.
    t.m.setSearchText("Top");
    t.m.setVolumeSelection(VolumeRef{t.a, 0});
    EXPECT_EQ(t.m.searchText(), "");
    // With no search both top-level entries of A, "f" and "t", are listed.
    EXPECT_EQ(t.m.rows().size(), 2u);
}

// Unlike choosing the same volume again, writing none over none does not leave the music view, so
// the hook must tell these two cases apart.
TEST(AppModelHooks, NoneOverNoneChangesNothing) {
    FakeServices fakes;
    AppModel m(fakes.services());
    m.setShowingMusic(true);
    m.setVolumeSelection(std::nullopt);
    EXPECT_TRUE(m.showingMusic());
}

TEST(AppModelHooks, NoneOverVolumeClearsAndKeepsMusicFlag) {
    TwoImages t;
    t.m.setSelection({"t"});
    t.m.setSearchText("Top");
    // Shows that the filter took effect: of A's entries only "Top" holds the text, as neither
    // "Folder" nor the "Inner" below it does. Otherwise the checks after the write would prove
    // little.
    ASSERT_EQ(t.m.rows().size(), 1u);
    t.m.setVolumeSelection(std::nullopt);
    EXPECT_TRUE(t.m.selection().empty());
    EXPECT_EQ(t.m.searchText(), "");
    EXPECT_TRUE(t.m.rows().empty());
    // The flag was false before the write and must not be switched on by it.
    EXPECT_FALSE(t.m.showingMusic());
}

// A listener to volumeSelectionChanged may read the rows, the selection and the search at once,
// because the hook has updated them all before that signal goes out. This test fixes the order of
// the signals and the state seen from within the last one.
TEST(AppModelHooks, HookEffectsPrecedeTheOuterSignal) {
    TwoImages t;
    t.m.setSelection({"t"});
    t.m.setSearchText("Top");
    // The handlers run directly inside each emit, on the same thread, so the list records the true
    // order of the signals.
    std::vector<std::string> order;
    QObject::connect(&t.m, &AppModel::selectionChanged, [&] { order.push_back("selection"); });
    QObject::connect(&t.m, &AppModel::searchTextChanged, [&] { order.push_back("searchText"); });
    QObject::connect(&t.m, &AppModel::rowsChanged, [&] { order.push_back("rows"); });
    bool rowsInPlace = false;
    QObject::connect(&t.m, &AppModel::volumeSelectionChanged, [&] {
        order.push_back("volumeSelection");
        // Taken inside the handler, since a look after the write could not tell whether the rows
        // came in time. The size is tested first, so that an empty list is not indexed.
        rowsInPlace = t.m.rows().size() == 1 && t.m.rows()[0].node->id == "x";
    });
    // Both the selection and the search are set beforehand, so that clearing them is a real change
    // and gives a signal; empty ones would be missing from the list.
    t.m.setVolumeSelection(VolumeRef{t.b, 0});
    // The search hook rebuilds the rows inside the search write; the volume hook's own
    // rebuild then finds them equal and stays silent.
    EXPECT_EQ(order, (std::vector<std::string>{"selection", "rows", "searchText", "volumeSelection"}));
    EXPECT_TRUE(rowsInPlace);
}

// An equal search text stops before its hook, in contrast to an equal sort order, which the next
// test covers.
TEST(AppModelHooks, EqualSearchTextRebuildsNothing) {
    TwoImages t;
    t.m.setSearchText("Top");
    QSignalSpy rowsSpy(&t.m, &AppModel::rowsChanged);
    QSignalSpy textSpy(&t.m, &AppModel::searchTextChanged);
    t.m.setSearchText("Top");
    EXPECT_EQ(rowsSpy.count(), 0);
    EXPECT_EQ(textSpy.count(), 0);
}

TEST(AppModelHooks, EqualSortOrderStillRebuildsRows) {
    TwoImages t;
    // Rows put back by hand must be rebuilt by an equal sort write.
    t.m.setRows({});
    // Made after the rows were emptied, so that change is not counted.
    QSignalSpy sortSpy(&t.m, &AppModel::sortOrderChanged);
    QSignalSpy rowsSpy(&t.m, &AppModel::rowsChanged);
    // Equal to the order the model started with, so the write gives no signal of its own. The
    // rebuild still happens and takes the rows from none to two, which is the one rowsChanged
    // expected below.
    t.m.setSortOrder(defaultSortOrder());
    EXPECT_EQ(sortSpy.count(), 0);
    EXPECT_EQ(rowsSpy.count(), 1);
    EXPECT_EQ(t.m.rows().size(), 2u);
}

// Both directions of the switch clear the search, while writing the value already there leaves it
// alone.
TEST(AppModelHooks, ShowingMusicChangeClearsSearch) {
    TwoImages t;
    t.m.setSearchText("Top");
    t.m.setShowingMusic(true);
    EXPECT_EQ(t.m.searchText(), "");
    // Puts a text back, so that the next write has something it could wrongly clear.
    t.m.setSearchText("Top");
    t.m.setShowingMusic(true); // no change: the search stays
    EXPECT_EQ(t.m.searchText(), "Top");
    t.m.setShowingMusic(false);
    EXPECT_EQ(t.m.searchText(), "");
}

// Follows the selection through one folder, two entries and none, with a different kind of preview
// for each.
TEST(AppModelHooks, SelectionChangeUpdatesPreview) {
    TwoImages t;
    QSignalSpy previewSpy(&t.m, &AppModel::previewChanged);
    t.m.setSelection({"f"});
    ASSERT_EQ(previewSpy.count(), 1);
    EXPECT_TRUE(std::holds_alternative<previewstate::Folder>(t.m.preview()));
    // The fake counts from its creation, so this also shows that adding the images and selecting
    // the volume stopped no sound.
    EXPECT_EQ(t.fakes.sounds->stops, 1);
    t.m.setSelection({"f"}); // same set: no new preview
    EXPECT_EQ(previewSpy.count(), 1);
    t.m.setSelection({"f", "t"});
    // An assertion rather than an expectation, because std::get in the next line throws when the
    // preview is of another kind.
    ASSERT_TRUE(std::holds_alternative<previewstate::Several>(t.m.preview()));
    EXPECT_EQ(std::get<previewstate::Several>(t.m.preview()).count, 2);
    t.m.setSelection({});
    EXPECT_TRUE(std::holds_alternative<previewstate::Empty>(t.m.preview()));
}

// The sound stopper acts as the witness: a selection change calls it, as the test above shows, so
// a count of zero means the constructor did not run that hook.
TEST(AppModelHooks, NoHookRunsWhileTheModelIsMade) {
    FakeServices fakes;
    AppModel m(fakes.services());
    EXPECT_EQ(fakes.sounds->stops, 0);
}

} // namespace
} // namespace tamsel
