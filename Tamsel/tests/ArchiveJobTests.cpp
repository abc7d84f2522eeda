// The batch conversion job: choosing the folder of images, scanning it, starting the run
// into a chosen folder, its progress, cancelling, and the report and reveal at its end.
#include "model/AppModel.h"
#include "samples/HFSBuilder.h"
#include "samples/MacWriteBuilder.h"
#include "support/FakeServices.h"
#include "support/JobFixtures.h"

#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace tamsel {
namespace {

using namespace testing;

const QString anotherFolder =
    QStringLiteral("The converted files can\u2019t go into the folder of disk images or a folder around it. "
                   "Choose another folder.");

void writeFloppy(const fs::path& path, const std::string& note) {
    MacFile file;
    file.name = "Note";
    file.data = Bytes(note.begin(), note.end());
    file.finder.type = FourCC("TEXT");
    file.finder.creator = FourCC("ttxt");
    Bytes disk = HFSBuilder::build("Floppy", {SampleItem::file(file)}, 400 * 1024);
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(disk.data()),
                                                static_cast<std::streamsize>(disk.size()));
}

// A model whose folder panels the test answers, over a source folder of floppies.
struct Batch {
    FakeServices fakes;
    std::unique_ptr<AppModel> model;
    TempFolder dir;

    Batch() {
        model = std::make_unique<AppModel>(fakes.services());
        model->setArchiveOptions({OutputFormat::txt, OutputFormat::png, true, ForkFormat::dataOnly});
    }
    AppModel& m() { return *model; }
    fs::path source() const { return dir.path() / "Source"; }

    // Chooses `folder` as the source and waits for its scan.
    void chooseSource(const fs::path& folder) {
        m().chooseArchiveSource();
        fakes.folders->answer(folder);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !m().archiveScanning(); }, jobWaitMs));
    }
    // Starts the batch into `output` and waits for its report.
    void convertInto(const fs::path& output) {
        m().startArchive();
        ASSERT_FALSE(fakes.folders->asked.empty());
        fakes.folders->answer(output);
        EXPECT_TRUE(QTest::qWaitFor([&] { return m().archiveReport().has_value(); }, jobWaitMs));
    }
};

TEST(ArchiveJob, ScansTheChosenFolder) {
    Batch b;
    writeFloppy(b.source() / "A.img", "a");
    writeFloppy(b.source() / "Sub/B.img", "b");
    b.m().chooseArchiveSource();
    ASSERT_EQ(b.fakes.folders->asked.size(), 1u);
    EXPECT_EQ(b.fakes.folders->asked[0].request.prompt, "Choose");
    EXPECT_EQ(b.fakes.folders->asked[0].request.message,
              "Choose a folder of disk images. Its subfolders are included.");
    b.fakes.folders->answer(b.source());
    EXPECT_EQ(b.m().archiveSource(), b.source());
    EXPECT_TRUE(b.m().archiveScanning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !b.m().archiveScanning(); }, jobWaitMs));
    EXPECT_EQ(b.m().archiveImages(), (std::vector<fs::path>{b.source() / "A.img", b.source() / "Sub/B.img"}));
}

// An older scan of another folder that ends later must neither set the list nor end the
// scanning of the newer one, whichever of the two ends first.
TEST(ArchiveJob, OlderScanIsDropped) {
    Batch b;
    writeFloppy(b.dir.path() / "Old/Old.img", "o");
    writeFloppy(b.dir.path() / "New/New.img", "n");
    std::vector<std::vector<fs::path>> lists;
    std::vector<bool> scanningWhenListed;
    QObject::connect(b.model.get(), &AppModel::archiveImagesChanged, [&] {
        lists.push_back(b.m().archiveImages());
    });
    QObject::connect(b.model.get(), &AppModel::archiveScanningChanged, [&] {
        if (!b.m().archiveScanning()) scanningWhenListed.push_back(b.m().archiveImages().size() == 1 &&
                                                                   b.m().archiveImages()[0].filename() == "New.img");
    });
    b.m().chooseArchiveSource();
    b.fakes.folders->answer(b.dir.path() / "Old");
    b.m().chooseArchiveSource();
    b.fakes.folders->answer(b.dir.path() / "New"); // before the first scan could report
    ASSERT_TRUE(QTest::qWaitFor([&] { return !b.m().archiveScanning(); }, jobWaitMs));
    QCoreApplication::processEvents(); // deliver what the workers posted; nothing more may come
    EXPECT_EQ(lists, (std::vector<std::vector<fs::path>>{{b.dir.path() / "New/New.img"}}));
    EXPECT_EQ(scanningWhenListed, std::vector<bool>{true});
}

TEST(ArchiveJob, StartsNothingWithoutImages) {
    Batch b;
    b.m().startArchive();
    EXPECT_TRUE(b.fakes.folders->asked.empty());
    fs::create_directories(b.source());
    b.chooseSource(b.source());
    b.fakes.folders->asked.clear();
    b.m().startArchive();
    EXPECT_TRUE(b.fakes.folders->asked.empty());
}

// The output folder is the source or holds it: the refusal for the batch sheet, no problem
// (whose alert would wait until the sheet closes), and nothing runs.
TEST(ArchiveJob, RefusesTheSourceOrAFolderAroundIt) {
    Batch b;
    writeFloppy(b.source() / "A.img", "a");
    b.chooseSource(b.source());
    const auto before = snapshot(b.dir.path());
    for (const fs::path& output : {b.source(), b.dir.path(), fs::path(b.source().string() + "/")}) {
        b.m().startArchive();
        b.fakes.folders->answer(output);
        EXPECT_FALSE(b.m().archiveTask());
        EXPECT_FALSE(b.m().archiveProgress());
        EXPECT_TRUE(b.m().problems().empty());
        EXPECT_EQ(b.m().archiveRefusal(), anotherFolder);
    }
    // A new source forgets it.
    b.chooseSource(b.source());
    EXPECT_FALSE(b.m().archiveRefusal());
    QCoreApplication::processEvents(); // deliver what the workers posted; nothing more may come
    EXPECT_FALSE(b.m().archiveReport());
    EXPECT_TRUE(b.fakes.revealer->revealed.empty());
    EXPECT_EQ(snapshot(b.dir.path()), before);
}

// After a finished run, a refused output folder takes the last report's place: the sheet says
// why nothing started instead of showing the old run's summary.
TEST(ArchiveJob, ARefusalAfterARunReplacesItsReport) {
    Batch b;
    writeFloppy(b.source() / "A.img", "a");
    b.chooseSource(b.source());
    const TempFolder out;
    b.convertInto(out.path());
    ASSERT_TRUE(b.m().archiveReport());
    b.m().startArchive();
    b.fakes.folders->answer(b.source());
    EXPECT_FALSE(b.m().archiveReport());
    EXPECT_EQ(b.m().archiveRefusal(), anotherFolder);
    EXPECT_FALSE(b.m().archiveTask());
    EXPECT_EQ(b.fakes.revealer->revealed.size(), 1u);
}

// An output folder inside the source: the images below it are left out, the others are
// converted into it, and the index is revealed at the end.
TEST(ArchiveJob, RunsIntoAFolderInsideTheSource) {
    Batch b;
    writeFloppy(b.source() / "A.img", "a");
    writeFloppy(b.source() / "Out/Earlier/B.img", "b");
    writeFloppy(b.source() / "Outside.img", "c");
    b.chooseSource(b.source());
    ASSERT_EQ(b.m().archiveImages().size(), 3u);
    const auto sourceBefore = snapshot(b.source());

    std::vector<ArchiveProgress> progress;
    QObject::connect(b.model.get(), &AppModel::archiveProgressChanged, [&] {
        if (b.m().archiveProgress()) progress.push_back(*b.m().archiveProgress());
    });
    b.m().startArchive();
    ASSERT_EQ(b.fakes.folders->asked.size(), 2u);
    EXPECT_EQ(b.fakes.folders->asked.back().request.prompt, "Convert Here");
    b.fakes.folders->answer(b.source() / "Out");
    EXPECT_TRUE(b.m().archiveTask());
    // Options changed now don't reach the running batch.
    b.m().setArchiveOptions({OutputFormat::rtf, OutputFormat::pdf, false, ForkFormat::native});
    // A second start while it runs asks nothing.
    b.m().startArchive();
    EXPECT_EQ(b.fakes.folders->asked.size(), 2u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.m().archiveReport().has_value(); }, jobWaitMs));

    const ArchiveReport& report = *b.m().archiveReport();
    EXPECT_EQ(report.images, 2);
    EXPECT_EQ(report.count(ArchiveEntry::Outcome::converted), 2);
    for (const ArchiveEntry& entry : report.entries)
        EXPECT_TRUE(entry.output.ends_with(".txt")) << entry.output;
    EXPECT_FALSE(b.m().archiveTask());
    EXPECT_FALSE(b.m().archiveProgress());
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), (ArchiveProgress{0, 2, "", 0, 0}));
    EXPECT_EQ(progress.back(), (ArchiveProgress{2, 2, "Outside.img", 1, 1}));
    EXPECT_EQ(b.fakes.revealer->revealed, (std::vector<fs::path>{b.source() / "Out/index.html"}));
    EXPECT_TRUE(allInside(b.source() / "Out"));
    auto sourceAfter = snapshot(b.source());
    for (const auto& [path, hash] : sourceBefore)
        EXPECT_EQ(sourceAfter[path], hash) << path;
    for (const auto& [path, hash] : sourceAfter)
        if (!sourceBefore.contains(path)) EXPECT_TRUE(path.starts_with("Out/")) << path;

    // Opening the sheet again clears the report but keeps the folder and its list.
    b.m().convertFolder();
    EXPECT_TRUE(b.m().showArchive());
    EXPECT_FALSE(b.m().archiveReport());
    EXPECT_EQ(b.m().archiveImages().size(), 3u);
}

// A MacWrite letter long enough (some 3,000 characters) that Qt lays it out a piece at a
// time, the rest on a timer of the thread that lays it out.
std::vector<std::string> longLetter() {
    std::vector<std::string> paragraphs;
    for (int i = 1; i <= 60; ++i)
        paragraphs.push_back("Paragraph " + std::to_string(i) + " of a long letter, written long ago.");
    return paragraphs;
}

// A batch into PDF: an empty text file converts like any other, and documents are laid out
// and painted on threads that Qt started, so Qt says nothing about threads.
TEST(ArchiveJob, ConvertsToPDFOnThreadsQtStarted) {
    Batch b;
    b.m().setArchiveOptions({OutputFormat::pdf, OutputFormat::png, false, ForkFormat::dataOnly});
    auto typed = [](std::string name, Bytes data, const char* type, const char* creator) {
        MacFile file;
        file.name = std::move(name);
        file.data = std::move(data);
        file.finder.type = FourCC(type);
        file.finder.creator = FourCC(creator);
        return SampleItem::file(file);
    };
    Bytes disk = HFSBuilder::build(
        "Floppy",
        {typed("Empty", {}, "TEXT", "ttxt"),
         typed("Letter", MacWriteBuilder::build("Letter", longLetter()), "WORD", "MACA")},
        400 * 1024);
    fs::create_directories(b.source());
    std::ofstream(b.source() / "Disk.img", std::ios::binary)
        .write(reinterpret_cast<const char*>(disk.data()), static_cast<std::streamsize>(disk.size()));
    b.chooseSource(b.source());
    const TempFolder out;
    QtMessages messages;
    b.convertInto(out.path());

    const ArchiveReport& report = *b.m().archiveReport();
    ASSERT_EQ(report.entries.size(), 2u);
    for (const ArchiveEntry& entry : report.entries) {
        EXPECT_EQ(entry.outcome, ArchiveEntry::Outcome::converted) << entry.path << ": " << entry.note;
        EXPECT_TRUE(entry.output.ends_with(".pdf") && readAll(out.path() / entry.output).starts_with("%PDF"))
            << entry.path << ": " << entry.output;
    }
    const std::string index = readAll(out.path() / "index.csv");
    EXPECT_EQ(index.find("Failed"), std::string::npos) << index;
    for (const std::string& text : messages.texts()) {
        EXPECT_EQ(text.find("QBasicTimer"), std::string::npos) << text;
        EXPECT_EQ(text.find("QThread"), std::string::npos) << text;
    }
}

// Cancelled at the second of three images: the partial report is kept and revealed.
TEST(ArchiveJob, CancelHalfWay) {
    Batch b;
    for (const char* name : {"1.img", "2.img", "3.img"})
        writeFloppy(b.source() / name, name);
    b.chooseSource(b.source());
    const TempFolder out;
    bool sheetChecked = false;
    QObject::connect(b.model.get(), &AppModel::archiveProgressChanged, [&] {
        const auto& progress = b.m().archiveProgress();
        if (progress && progress->image == 2 && progress->file == 0 && b.m().archiveTask()) {
            // Opening the sheet while it runs keeps its progress and report.
            b.m().convertFolder();
            sheetChecked = b.m().archiveProgress().has_value();
            b.m().archiveTask()->cancel();
        }
    });
    b.convertInto(out.path());
    EXPECT_TRUE(sheetChecked);
    ASSERT_TRUE(b.m().archiveReport());
    EXPECT_TRUE(b.m().archiveReport()->cancelled);
    EXPECT_EQ(b.m().archiveReport()->images, 3);
    ASSERT_EQ(b.m().archiveReport()->entries.size(), 1u);
    EXPECT_FALSE(b.m().archiveTask());
    EXPECT_FALSE(b.m().archiveProgress());
    EXPECT_EQ(b.fakes.revealer->revealed, (std::vector<fs::path>{out.path() / "index.html"}));
}

} // namespace
} // namespace tamsel
