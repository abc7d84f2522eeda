// Opening files: the background read, "._" companions, images already open, abandoned
// reads, the problems a failed read leaves, dropped items and the sample disks.
#include "bytes/DiskError.h"
#include "images/DiskCopy42.h"
#include "model/AppModel.h"
#include "model/MakerSite.h"
#include "samples/HFSBuilder.h"
#include "samples/MacWriteBuilder.h"
#include "samples/SampleDisks.h"
#include "support/FakeServices.h"
#include "support/JobFixtures.h"
#include "wrappers/BinHex.h"
#include "wrappers/MacBinary.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <random>

namespace tamsel {
namespace {

namespace fs = std::filesystem;
using testing::FakeServices;
using testing::Latch;

// A folder for the test's files, inside the build tree.
struct Folder {
    // QTemporaryDir replaces the X's with random characters and deletes the folder when it is
    // destroyed. The tests declare the Folder before the Model, so the model goes first and the
    // files outlive it.
    QTemporaryDir dir{QDir::currentPath() + QStringLiteral("/opening-XXXXXX")};
    // Joins the name without touching the disk, so it also serves for files that must not exist
    // and for other spellings of the same path.
    fs::path path(const std::string& name) const { return fs::path(dir.path().toStdString()) / name; }
    fs::path write(const std::string& name, const Bytes& bytes) const {
        fs::path p = path(name);
        // The stream is a temporary, closed at the end of this statement; the bytes are therefore
        // on file before the path is handed out. An empty `bytes` still creates the file, with
        // length 0.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
        return p;
    }
};

MacFile macWriteLetter() {
    MacFile f;
    f.name = "Letter";
    f.data = MacWriteBuilder::build("Letter", {"Dear Ida,", "Thanks for the sweater."});
    f.finder.type = FourCC("WORD");
    f.finder.creator = FourCC("MACA");
    return f;
}

// 819,200 bytes are 800 × 1024, the size of an 800K floppy. The volume holds a single file, which
// is why the first test expects one row. Building must give the same bytes every time for the same
// name, since the companion test compares the file on disk with a second floppy("Disk").
Bytes floppy(const std::string& volumeName) {
    MacFile text;
    text.name = "Read Me";
    text.data = {'h', 'i'};
    text.finder.type = FourCC("TEXT");
    text.finder.creator = FourCC("ttxt");
    Bytes volume = HFSBuilder::build(volumeName, {SampleItem::file(text)}, 819'200);
    return DiskCopy42::wrap(volume, volumeName, {});
}

struct Model {
    FakeServices fakes;
    AppModel m{fakes.services()};
    // Waits (turning the event loop, never longer than the bound) until the model holds no
    // opening entries.
    bool settle() {
        // An entry goes away whether its read succeeded or failed, so true means finished and not
        // opened. Turning the loop matters: results come back to this thread through it, and a
        // plain sleep would wait in vain. After 20 seconds the answer is false, hence the
        // ASSERT_TRUE around the calls.
        return QTest::qWaitFor([&] { return m.openingImages().empty(); }, 20000);
    }
};

// The error_code overload reports a file that can't be examined as nullopt, where the other
// overload would throw and end the test.
std::optional<fs::file_time_type> modified(const fs::path& p) {
    std::error_code e;
    auto t = fs::last_write_time(p, e);
    if (e) return std::nullopt;
    return t;
}

// A file that can't be opened reads as empty, because the stream iterator is then at its end from
// the start.
Bytes contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(OpenImages, ADiskCopyFloppyOpensAndIsSelectedUntouched) {
    Folder folder;
    fs::path image = folder.write("Test.image", floppy("Test"));
    // Bytes and time are both taken before a model exists, so a write at any stage of opening
    // would show. The time also catches a rewrite with identical bytes.
    const Bytes before = contents(image);
    const auto stamp = modified(image);
    Model t;
    QSignalSpy opening(&t.m, &AppModel::openingImagesChanged);
    t.m.open({image});
    // The event loop has not turned since open(), so the entry must still be here although the
    // worker may already be done.
    ASSERT_EQ(t.m.openingImages().size(), 1u);
    EXPECT_EQ(t.m.openingImages().front().name, QStringLiteral("Test.image"));
    ASSERT_TRUE(t.settle());
    ASSERT_EQ(t.m.images().size(), 1u);
    const OpenedImage& opened = t.m.images().front();
    EXPECT_EQ(opened.image->container(), DiskImage::Container::diskCopy42);
    EXPECT_EQ(opened.image->volumes().front()->name(), "Test");
    EXPECT_EQ(opened.url, image);
    EXPECT_FALSE(opened.detected);
    // Volume 0 is the image's first and only one; opening selects it without a call from the test.
    EXPECT_EQ(t.m.volumeSelection(), (VolumeRef{opened.id, 0}));
    EXPECT_TRUE(t.m.problems().empty());
    EXPECT_EQ(t.m.rows().size(), 1u);
    EXPECT_EQ(contents(image), before);
    EXPECT_EQ(modified(image), stamp);
}

TEST(OpenImages, SingleDocumentsOpenWithTheDocumentSelected) {
    Folder folder;
    const MacFile letter = macWriteLetter();
    struct Case {
        std::string fileName;
        Bytes bytes;
        DiskImage::Container container;
    };
    const std::vector<Case> cases = {
        {"Letter.bin", MacBinary::encode(letter), DiskImage::Container::macBinary},
        {"Letter.hqx", BinHex::encode(letter), DiskImage::Container::binHex},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        // A new model for each case keeps the count of images at 1 and stops the first case's
        // selection from passing for the second's.
        Model t;
        t.m.open({folder.write(c.fileName, c.bytes)});
        ASSERT_TRUE(t.settle());
        ASSERT_EQ(t.m.images().size(), 1u);
        const OpenedImage& opened = t.m.images().front();
        EXPECT_EQ(opened.image->container(), c.container);
        // Two names are in play: the image keeps the file's name, "Letter.bin", while the document
        // inside has the name stored in the wrapper, "Letter".
        EXPECT_EQ(opened.image->name(), c.fileName);
        ASSERT_TRUE(opened.detected);
        EXPECT_EQ(opened.detected->node->name, "Letter");
        EXPECT_FALSE(opened.detected->formats.empty());
        EXPECT_FALSE(opened.detected->format.empty());
        // A single document is selected itself, by its node's id, so that its preview can follow
        // without a click.
        EXPECT_EQ(t.m.selection(), std::set<std::string>{opened.detected->node->id});
    }
}

TEST(OpenImages, WhatCannotBeOpenedBecomesOneProblemEach) {
    Folder folder;
    Bytes noise(5000);
    // A fixed seed gives the same 5000 bytes on each run, so the outcome can't vary by chance.
    std::mt19937 random(7);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    fs::create_directory(folder.path("A Folder"));
    // Opening a pipe for reading normally blocks until someone writes, and nobody does here. A
    // reader that simply opened it would hang, and settle() would run out of time.
    ASSERT_EQ(::mkfifo(folder.path("pipe").c_str(), 0600), 0);
    // Five ways to fail: no bytes, bytes of no known format, a directory, a path that was never
    // created and a pipe.
    const std::vector<fs::path> files = {folder.write("empty", {}), folder.write("noise.img", noise),
                                         folder.path("A Folder"), folder.path("missing.dsk"),
                                         folder.path("pipe")};
    Model t;
    t.m.open(files);
    // Even paths that can't succeed get an entry first; the failure is found by the background
    // read and not by open().
    EXPECT_EQ(t.m.openingImages().size(), files.size());
    ASSERT_TRUE(t.settle());
    EXPECT_TRUE(t.m.images().empty());
    ASSERT_EQ(t.m.problems().size(), files.size());
    std::set<QString> titles;
    for (const Problem& p : t.m.problems()) {
        titles.insert(p.title);
        EXPECT_FALSE(p.message.isEmpty()) << p.title.toStdString();
        EXPECT_TRUE(p.offersSamples) << "nothing was open";
    }
    for (const fs::path& f : files) {
        const QString name = QString::fromStdString(f.filename().string());
        // Problems may arrive in any order, so each file looks for its name among the collected
        // titles. The curly quotes belong to the match: without them a short name such as "empty"
        // could be found in ordinary wording.
        EXPECT_TRUE(std::any_of(titles.begin(), titles.end(), [&](const QString& title) {
            return title.contains(QStringLiteral("\u201C") + name + QStringLiteral("\u201D"));
        })) << f;
    }
}

TEST(OpenImages, AFailureOffersSamplesOnlyWithNothingOpen) {
    Folder folder;
    Model t;
    // The good image must be settled before the bad file is opened; in one batch the failure might
    // arrive while nothing was open yet.
    t.m.open({folder.write("Good.image", floppy("Good"))});
    ASSERT_TRUE(t.settle());
    t.m.open({folder.write("bad", {})});
    ASSERT_TRUE(t.settle());
    ASSERT_EQ(t.m.problems().size(), 1u);
    EXPECT_FALSE(t.m.problems().front().offersSamples);
}

TEST(OpenImages, AnOpenImageIsOnlySelectedAgain) {
    Folder folder;
    fs::path a = folder.write("A.image", floppy("A"));
    fs::path b = folder.write("B.image", floppy("B"));
    Model t;
    t.m.open({a, b});
    ASSERT_TRUE(t.settle());
    ASSERT_EQ(t.m.images().size(), 2u);
    // The reads run in the background, so the test doesn't rely on A being first in images() but
    // finds its id by path.
    const QUuid first = t.m.images().front().url == a ? t.m.images()[0].id : t.m.images()[1].id;
    std::atomic<int> reads = 0;
    // Installed after the first batch, the counter sees only what reopening causes. It is atomic
    // because the reader runs on a worker.
    t.m.setImageReader([&](const fs::path& url) {
        ++reads;
        return AppModel::readImage(url);
    });
    // The same file in another spelling, with "./" in the middle. Comparing the paths as plain
    // text would take it for a new image and read it a second time.
    t.m.open({folder.path("./A.image")});
    // Checked without turning the event loop: an image that is already open is selected inside
    // open() itself.
    EXPECT_TRUE(t.m.openingImages().empty());
    EXPECT_EQ(t.m.volumeSelection(), (VolumeRef{first, 0}));
    EXPECT_EQ(t.m.images().size(), 2u);
    EXPECT_EQ(reads, 0);
}

TEST(OpenImages, CompanionsTravelWithTheirFileAndKeepAccessUntilTheBatchEnds) {
    Folder folder;
    fs::path image = folder.write("Disk.image", floppy("Disk"));
    fs::path companion = folder.write("._Disk.image", Bytes(10, 0));
    fs::path lonely = folder.write("._Other", Bytes(10, 0));
    const auto imageStamp = modified(image);
    const auto companionStamp = modified(companion);
    Model t;
    Latch gate;
    std::mutex mutex;
    std::vector<fs::path> read;
    // The reader notes each path before it waits at the gate, so `read` lists what was started and
    // not what finished. Two workers can be in here at once, hence the mutex.
    t.m.setImageReader([&](const fs::path& url) {
        {
            std::lock_guard lock(mutex);
            read.push_back(url);
        }
        gate.pass();
        return AppModel::readImage(url);
    });
    t.m.open({companion, image, lonely});
    // The companion is not an image; a "._" file without its partner is.
    ASSERT_EQ(t.m.openingImages().size(), 2u);
    // Access is started for every path given, the companion included, and in the order given,
    // although the companion gets no entry of its own.
    EXPECT_EQ(t.fakes.access->started, (std::vector<fs::path>{companion, image, lonely}));
    // Both reads must be waiting at the same moment, so the batch needs two workers; reading one
    // file after the other would never reach 2.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.held() == 2; }, 20000));
    EXPECT_TRUE(t.fakes.access->stopped.empty()) << "the companion's access lasts while images are read";
    gate.release();
    ASSERT_TRUE(t.settle());
    {
        std::lock_guard lock(mutex);
        // The order of the reads is open, so both sides are compared sorted. The dot sorts before
        // "D", which puts "._Other" ahead of "Disk.image".
        std::sort(read.begin(), read.end());
        EXPECT_EQ(read, (std::vector<fs::path>{lonely, image}));
    }
    // The companion's access ended once; so did the failed "._Other"'s; the image's stays.
    std::vector<fs::path> stopped = t.fakes.access->stopped;
    std::sort(stopped.begin(), stopped.end());
    EXPECT_EQ(stopped, (std::vector<fs::path>{companion, lonely}));
    ASSERT_EQ(t.m.images().size(), 1u);
    EXPECT_TRUE(t.m.images().front().scoped);
    // An opened image keeps its access until it is closed. The stop recorded here is the third,
    // after those of the companion and of the failed file.
    t.m.close(t.m.images().front().id);
    EXPECT_EQ(t.fakes.access->stopped.back(), image);
    EXPECT_EQ(contents(companion), Bytes(10, 0));
    EXPECT_EQ(modified(companion), companionStamp);
    EXPECT_EQ(contents(image), floppy("Disk"));
    EXPECT_EQ(modified(image), imageStamp);
}

TEST(OpenImages, GatedReadsNeverHoldTheWindowAndAbandonedOnesAddNothing) {
    Folder folder;
    fs::path image = folder.write("Slow.image", floppy("Slow"));
    Model t;
    Latch gate;
    t.m.setImageReader([&](const fs::path& url) {
        gate.pass();
        return AppModel::readImage(url);
    });
    t.m.open({image});
    // open() came back while the read waits; the event loop still turns.
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return fired && gate.held() == 1; }, 20000));
    // The bar's Cancel: the entry goes, the read goes on and its result is dropped.
    t.m.setOpeningImages({});
    // The spies start after the entry was taken away, so that change is not counted and each count
    // below must stay 0.
    QSignalSpy images(&t.m, &AppModel::imagesChanged);
    QSignalSpy problems(&t.m, &AppModel::problemsChanged);
    QSignalSpy opening(&t.m, &AppModel::openingImagesChanged);
    gate.release();
    // The abandoned read leaves no other trace to wait for: the end of the image's access shows
    // that it has come back and been handled. Checking the spies earlier would prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return t.fakes.access->stopped.size() == 1; }, 20000));
    // Delivers what may still be queued, so a late signal would be counted before the checks.
    QCoreApplication::processEvents();
    EXPECT_EQ(images.count(), 0);
    EXPECT_EQ(problems.count(), 0);
    EXPECT_EQ(opening.count(), 0);
    EXPECT_EQ(t.fakes.access->stopped, std::vector<fs::path>{image});
}

TEST(OpenImages, AReadWaitingOnTheGuiThreadStillOpens) {
    Folder folder;
    fs::path image = folder.write("Latched.image", floppy("Latched"));
    Model t;
    Latch gate;
    t.m.setImageReader([&](const fs::path& url) {
        gate.pass();
        return AppModel::readImage(url);
    });
    // Only a timer on this thread opens the latch: a read done on this thread would never end.
    QTimer release;
    QObject::connect(&release, &QTimer::timeout, [&] {
        // Opens the gate only once a read is waiting, so the read has really been held. The
        // timer's interval of 0 lets it try again on every turn of the loop.
        if (gate.held() > 0) gate.release();
    });
    release.start(0);
    t.m.open({image});
    ASSERT_TRUE(t.settle());
    EXPECT_EQ(t.m.images().size(), 1u);
}

TEST(OpenImages, ReadsOfOneBatchAllArriveAndTheLastIsSelected) {
    Folder folder;
    Model t;
    t.m.open({folder.write("1.image", floppy("One")), folder.write("2.image", floppy("Two")),
              folder.write("3", {})});
    ASSERT_TRUE(t.settle());
    EXPECT_EQ(t.m.images().size(), 2u);
    EXPECT_EQ(t.m.problems().size(), 1u);
    // The last image that opened is selected, which need not be the last path: "3" is empty and
    // ends as a problem instead.
    EXPECT_EQ(t.m.volumeSelection()->image, t.m.images().back().id);
    // An empty list is accepted and leaves no entry behind.
    t.m.open({});
    EXPECT_TRUE(t.m.openingImages().empty());
}

TEST(HandleDrop, TheFirstFolderIsMusicAndTheRestOpens) {
    Folder folder;
    fs::create_directory(folder.path("Player"));
    fs::create_directory(folder.path("Second"));
    fs::path a = folder.write("a.image", floppy("A"));
    Model t;
    EXPECT_FALSE(t.m.handleDrop({}));
    // The image stands between the two folders on purpose: the model has to pick by kind and not
    // by position.
    EXPECT_TRUE(t.m.handleDrop({folder.path("Player"), a, folder.path("Second")}));
    // The first folder is read as a music player, the image as an image; "Second" is left.
    ASSERT_EQ(t.m.openingImages().size(), 2u);
    EXPECT_EQ(t.m.openingImages()[0].name, QStringLiteral("Player"));
    EXPECT_EQ(t.m.openingImages()[1].name, QStringLiteral("a.image"));
    ASSERT_TRUE(t.settle());
    EXPECT_EQ(t.m.images().size(), 1u);
    // The empty folder has no songs; no folder was opened as an image.
    ASSERT_EQ(t.m.problems().size(), 1u);
    EXPECT_EQ(t.m.problems()[0].title, QStringLiteral("No Songs Found"));
}

TEST(SampleDisks, ListInCodePointOrderWithoutHiddenEntries) {
    Folder folder;
    // The order is by code, so "B" (0x42) precedes "a" (0x61), and "a10" precedes "a2" because "1"
    // is less than "2". Unlike the music rows, numbers are not compared by value.
    for (const char* name : {"b.dsk", "B.dsk", "a10.dsk", "a2.dsk", ".hidden"})
        folder.write(name, {});
    Model t;
    t.fakes.samples->path = folder.path("");
    std::vector<std::string> names;
    for (const fs::path& p : t.m.sampleDiskURLs()) names.push_back(p.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"B.dsk", "a10.dsk", "a2.dsk", "b.dsk"}));
}

TEST(SampleDisks, OneOrAllOpenAndMissingOnesAreAProblem) {
    Folder folder;
    SampleDisks::write(folder.path("Samples"));
    struct Case {
        bool all;
        std::vector<std::string> opened;
    };
    // With `all` false just "Sampler" opens. The names are sorted before comparing, as the two
    // reads may finish in either order.
    for (const Case& c : {Case{false, {"Sampler"}}, Case{true, {"Sampler", "Sketches 1985"}}}) {
        Model t;
        t.fakes.samples->path = folder.path("Samples");
        t.m.openSamples(c.all);
        ASSERT_TRUE(t.settle());
        std::vector<std::string> names;
        for (const OpenedImage& image : t.m.images()) names.push_back(image.image->volumes().front()->name());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.opened);
        EXPECT_TRUE(t.m.problems().empty());
    }
    // Without a maker site (the default build) the package puts the disks back; with one, its
    // download page does.
    struct SiteCase {
        QString site;
        QString message;
    };
    const SiteCase sites[] = {
        {QString(), QStringLiteral("Morvane\u2019s sample disks weren\u2019t found. Reinstall Morvane with your "
                                   "package manager to get them back.")},
        {QStringLiteral("https://maker.example/"),
         QStringLiteral("Morvane\u2019s sample disks weren\u2019t found. Download Morvane again from "
                        "https://maker.example/morvane to get them back.")},
    };
    for (const SiteCase& c : sites) {
        SCOPED_TRACE(c.site.toStdString());
        setMakerSiteForTesting(c.site);
        // Two ways to be missing: no sample folder is known at all, or one is named but doesn't
        // exist. Both must give the same text.
        for (std::optional<fs::path> missing : {std::optional<fs::path>(), std::optional(folder.path("none"))}) {
            Model t;
            t.fakes.samples->path = missing;
            t.m.openSamples(false);
            // The problem is there as soon as openSamples returns; no read was started, so nothing
            // needs settling.
            EXPECT_TRUE(t.m.openingImages().empty());
            ASSERT_EQ(t.m.problems().size(), 1u);
            const Problem& p = t.m.problems().front();
            EXPECT_EQ(p.title, QStringLiteral("The Sample Disks Are Missing"));
            EXPECT_EQ(p.message, c.message);
            EXPECT_FALSE(p.message.contains(QStringLiteral("pellow4213")));
            EXPECT_FALSE(p.offersHelp);
            // Nothing is open, which for other failures brings the offer of samples, but here the
            // samples are the very thing that is missing.
            EXPECT_FALSE(p.offersSamples);
        }
    }
    // The site is shared by the whole process, so it is reset here; otherwise later tests would
    // still see maker.example.
    setMakerSiteForTesting(std::nullopt);
}

} // namespace
} // namespace tamsel
