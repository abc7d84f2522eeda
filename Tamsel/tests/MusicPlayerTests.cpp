// Opening a music player (chooser, drop, background scan, replacing and closing it) and
// the song copy job, with the fake desktop services and the sample iPod.
#include "bytes/DiskError.h"
#include "model/AppModel.h"
#include "samples/SampleIPod.h"
#include "support/FakeServices.h"
#include "support/JobFixtures.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>

namespace tamsel {
namespace {

namespace fs = std::filesystem;
using testing::FakeServices;
using testing::Latch;
using testing::jobWaitMs;
using testing::TempFolder;

MusicPlayer playerAt(const fs::path& root, int songs = 1) {
    MusicPlayer p;
    p.root = root;
    p.name = root.filename().string();
    for (int i = 0; i < songs; ++i) {
        MusicTrack t(i, "Music/" + std::to_string(i) + ".mp3");
        t.title = "Song " + std::to_string(i);
        p.tracks.push_back(t);
    }
    return p;
}

// A plain player on disk: `count` small songs with different bytes.
MusicPlayer writePlayer(const fs::path& root, int count) {
    fs::create_directories(root / "Music");
    MusicPlayer p = playerAt(root, count);
    for (MusicTrack& t : p.tracks) {
        std::ofstream(root / t.path, std::ios::binary) << "song " << t.id << " bytes";
        t.size = static_cast<std::int64_t>(fs::file_size(root / t.path));
        t.artist = "Band";
        t.album = "Record";
        t.track = t.id + 1;
        t.trackCount = count;
    }
    return p;
}

// Every entry below `root` with its modification time, in nanoseconds.
std::map<std::string, std::int64_t> stamps(const fs::path& root) {
    std::map<std::string, std::int64_t> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        out[fs::relative(it->path(), root).string()] =
            std::chrono::duration_cast<std::chrono::nanoseconds>(it->last_write_time().time_since_epoch())
                .count();
    return out;
}

struct Model {
    FakeServices fakes;
    Services services = fakes.services();
    std::unique_ptr<AppModel> model;
    std::vector<fs::path> scanned; // GUI thread only
    std::mutex scanMutex;

    AppModel& m() {
        if (!model) model = std::make_unique<AppModel>(services);
        return *model;
    }
    // Scans answer with a player at the folder, or throw `error` for folders named so.
    void fakeScanner(std::map<std::string, std::exception_ptr> errors = {}) {
        services.scanMusic = [this, errors](const fs::path& folder, const MusicScanner::IsCancelled&) {
            {
                std::lock_guard lock(scanMutex);
                scanned.push_back(folder);
            }
            if (auto it = errors.find(folder.filename().string()); it != errors.end())
                std::rethrow_exception(it->second);
            return playerAt(folder);
        };
    }
    bool settle() {
        return QTest::qWaitFor([&] { return m().openingImages().empty(); }, jobWaitMs);
    }
    bool waitForJobEnd() {
        return QTest::qWaitFor([&] { return !m().job(); }, jobWaitMs);
    }
};

TEST(MusicPlayer, PanelStartsWhereDrivesAreMountedAndOpensTheAnswer) {
    Model t;
    t.fakeScanner();
    t.m().chooseMusicPlayer();
    ASSERT_EQ(t.fakes.folders->asked.size(), 1u);
    const FolderRequest& request = t.fakes.folders->asked[0].request;
    EXPECT_EQ(request.prompt, "Open");
    EXPECT_EQ(request.message, "Choose your iPod or MP3 player (it shows up like a USB drive), or a "
                               "folder copy of one. Nothing on it is changed.");
    ASSERT_TRUE(request.startFolder);
    t.fakes.folders->answer("/media/POD");
    ASSERT_TRUE(t.settle());
    ASSERT_TRUE(t.m().musicPlayer());
    EXPECT_EQ(t.m().musicPlayer()->root, fs::path("/media/POD"));

    TempFolder root;
    const fs::path home = root.path() / "home";
    EXPECT_EQ(AppModel::musicStartFolder(root.path(), "ann", home), home);
    fs::create_directories(root.path() / "run/media/ann");
    EXPECT_EQ(AppModel::musicStartFolder(root.path(), "ann", home), root.path() / "run/media/ann");
    fs::create_directories(root.path() / "media/ann");
    EXPECT_EQ(AppModel::musicStartFolder(root.path(), "ann", home), root.path() / "media/ann");
    EXPECT_EQ(AppModel::musicStartFolder(root.path(), "", home), home);
}

TEST(MusicPlayer, DropSendsTheFirstFolderToTheScanAndTheRestToOpen) {
    TempFolder dir;
    fs::create_directories(dir.path() / "One");
    fs::create_directories(dir.path() / "Two");
    std::ofstream(dir.path() / "disk.img") << "x";
    Model t;
    t.fakeScanner();
    std::mutex mutex;
    std::vector<fs::path> read;
    t.m().setImageReader([&](const fs::path& url) {
        std::lock_guard lock(mutex);
        read.push_back(url);
        AppModel::ReadResult result;
        result.error = std::make_exception_ptr(DiskError::unsupported("No."));
        return result;
    });
    const fs::path gone = dir.path() / "gone";
    EXPECT_TRUE(t.m().handleDrop({dir.path() / "One", dir.path() / "disk.img", dir.path() / "Two", gone}));
    ASSERT_TRUE(t.settle());
    EXPECT_EQ(t.scanned, std::vector<fs::path>{dir.path() / "One"});
    std::lock_guard lock(mutex);
    std::sort(read.begin(), read.end());
    EXPECT_EQ(read, (std::vector<fs::path>{dir.path() / "disk.img", gone}));
    EXPECT_FALSE(t.m().handleDrop({}));
}

// The real scanner over the sample iPod; the player's folder stays as it was.
TEST(MusicPlayer, SampleIPodOpensShownWithItsAccessHeldAndUnchanged) {
    TempFolder dir;
    const fs::path root = SampleIPod::write(dir.path(), "IPOD", "Pocket Jukebox", false, false);
    const auto before = testing::snapshot(root);
    const auto times = stamps(root);
    Model t;
    t.m().setSearchText("stale");
    t.m().openMusic(root);
    ASSERT_EQ(t.m().openingImages().size(), 1u);
    EXPECT_EQ(t.m().openingImages()[0].name, "IPOD");
    ASSERT_TRUE(t.settle());
    ASSERT_TRUE(t.m().musicPlayer());
    EXPECT_TRUE(t.m().musicPlayer()->hasDatabase());
    EXPECT_EQ(t.m().musicPlayer()->tracks.size(), 17u);
    EXPECT_EQ(t.m().musicRows().size(), 17u);
    EXPECT_TRUE(t.m().showingMusic());
    EXPECT_EQ(t.m().searchText(), "");
    EXPECT_EQ(t.m().musicScopedURL(), root);
    EXPECT_TRUE(t.m().problems().empty());
    EXPECT_EQ(testing::snapshot(root), before);
    EXPECT_EQ(stamps(root), times);
}

TEST(MusicPlayer, ScanErrorsBecomeTheirProblems) {
    struct Case {
        const char* what;
        std::exception_ptr error;
        int problems;
        const char* title;
        const char* message;
        bool offersHelp;
    };
    const Case cases[] = {
        {"no songs", std::make_exception_ptr(DiskError::unsupported("There are no songs in it.")), 1,
         "No Songs Found", "There are no songs in it.", true},
        {"io", std::make_exception_ptr(DiskError::io("The drive went away.")), 1,
         "\u201CMusic\u201D Couldn\u2019t Be Read",
         "The drive went away. Check that the player is still plugged in, then try again.", false},
        {"any other error", std::make_exception_ptr(std::runtime_error("Gone.")), 1,
         "\u201CMusic\u201D Couldn\u2019t Be Read",
         "Gone. Check that the player is still plugged in, then try again.", false},
        {"cancelled", std::make_exception_ptr(MusicScanner::Cancelled()), 0, "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model t;
        t.fakeScanner({{"Music", c.error}});
        t.m().openMusic("/media/Old");
        ASSERT_TRUE(t.settle());
        t.m().openMusic("/media/Music");
        ASSERT_TRUE(t.settle());
        // The first player stays, shown, with its access.
        ASSERT_TRUE(t.m().musicPlayer());
        EXPECT_EQ(t.m().musicPlayer()->root, fs::path("/media/Old"));
        EXPECT_TRUE(t.m().showingMusic());
        EXPECT_EQ(t.fakes.access->stopped, std::vector<fs::path>{"/media/Music"});
        ASSERT_EQ(static_cast<int>(t.m().problems().size()), c.problems);
        if (c.problems == 0) continue;
        const Problem& p = t.m().problems()[0];
        EXPECT_EQ(p.title, QString::fromUtf8(c.title));
        EXPECT_EQ(p.message, QString::fromUtf8(c.message));
        EXPECT_EQ(p.offersHelp, c.offersHelp);
        EXPECT_FALSE(p.offersSamples);
    }
}

TEST(MusicPlayer, ASecondPlayerReplacesTheFirstAndEndsItsAccess) {
    Model t;
    t.fakeScanner();
    t.m().openMusic("/media/A");
    ASSERT_TRUE(t.settle());
    t.m().setMusicSelection({0});
    t.m().setMusicIncludeProtected(true);
    t.m().openMusic("/media/B");
    ASSERT_TRUE(t.settle());
    EXPECT_EQ(t.m().musicPlayer()->root, fs::path("/media/B"));
    EXPECT_EQ(t.fakes.access->stopped, std::vector<fs::path>{"/media/A"});
    EXPECT_EQ(t.m().musicScopedURL(), fs::path("/media/B"));
    EXPECT_TRUE(t.m().musicSelection().empty());
    EXPECT_FALSE(t.m().musicIncludeProtected());

    // Access that was not granted is never stopped.
    t.fakes.access->grant = false;
    t.m().openMusic("/media/C");
    ASSERT_TRUE(t.settle());
    EXPECT_FALSE(t.m().musicScopedURL());
    t.m().closeMusicPlayer();
    EXPECT_EQ(t.fakes.access->stopped, (std::vector<fs::path>{"/media/A", "/media/B"}));
}

TEST(MusicPlayer, ClosingTheShownPlayerSelectsTheFirstVolume) {
    Model t;
    t.fakeScanner();
    t.m().add(testing::imageOf("Disk", {testing::file("a", "A")}), std::nullopt, false, std::nullopt);
    const QUuid image = t.m().images()[0].id;
    t.m().openMusic("/media/A");
    ASSERT_TRUE(t.settle());
    ASSERT_TRUE(t.m().showingMusic());
    t.m().setVolumeSelection(std::nullopt);
    t.m().closeMusicPlayer();
    EXPECT_FALSE(t.m().musicPlayer());
    EXPECT_FALSE(t.m().showingMusic());
    EXPECT_EQ(t.m().volumeSelection(), (VolumeRef{image, 0}));

    Model empty;
    empty.fakeScanner();
    empty.m().openMusic("/media/A");
    ASSERT_TRUE(empty.settle());
    empty.m().closeMusicPlayer();
    EXPECT_FALSE(empty.m().volumeSelection());
    EXPECT_FALSE(empty.m().showingMusic());
}

// A scan held at a latch: the window turns meanwhile; the opening bar's Cancel drops the
// result when it comes.
TEST(MusicPlayer, HeldScanKeepsTheWindowTurningAndCancelDropsIt) {
    Model t;
    Latch latch;
    t.services.scanMusic = [&](const fs::path& folder, const MusicScanner::IsCancelled&) {
        latch.pass();
        return playerAt(folder);
    };
    t.m().openMusic("/media/Slow");
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return fired && latch.held() == 1; }, jobWaitMs));
    t.m().setOpeningImages({});
    QSignalSpy player(&t.m(), &AppModel::musicPlayerChanged);
    latch.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return t.fakes.access->stopped.size() == 1; }, jobWaitMs));
    QCoreApplication::processEvents(); // deliver what the worker posted; nothing more may come
    EXPECT_EQ(player.count(), 0);
    EXPECT_FALSE(t.m().showingMusic());
    EXPECT_TRUE(t.m().problems().empty());
}

// A scan that a newer one superseded, and that goes on to the end regardless, neither
// replaces the newer player nor reports its own failure.
TEST(MusicPlayer, ASupersededScanLeavesTheNewerPlayer) {
    for (bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "superseded scan fails" : "superseded scan succeeds");
        Model t;
        Latch latch;
        std::atomic<bool> sawCancel{false};
        t.services.scanMusic = [&](const fs::path& folder, const MusicScanner::IsCancelled& isCancelled) {
            if (folder == "/media/First") {
                latch.pass();
                sawCancel = isCancelled();
                if (failing) throw DiskError::io("Unplugged.");
            }
            return playerAt(folder);
        };
        t.m().openMusic("/media/First");
        ASSERT_TRUE(QTest::qWaitFor([&] { return latch.held() == 1; }, jobWaitMs));
        t.m().openMusic("/media/Second");
        ASSERT_TRUE(QTest::qWaitFor([&] { return t.m().musicPlayer().has_value(); }, jobWaitMs));
        latch.release();
        ASSERT_TRUE(t.settle());
        EXPECT_TRUE(sawCancel);
        EXPECT_EQ(t.m().musicPlayer()->root, fs::path("/media/Second"));
        EXPECT_EQ(t.m().musicScopedURL(), fs::path("/media/Second"));
        EXPECT_EQ(t.fakes.access->stopped, std::vector<fs::path>{"/media/First"});
        EXPECT_TRUE(t.m().problems().empty());
    }
}

TEST(MusicPlayer, TwoOpeningsDuringAHeldScanLeaveOnePlayer) {
    Model t;
    Latch latch;
    t.services.scanMusic = [&](const fs::path& folder, const MusicScanner::IsCancelled& isCancelled) {
        latch.pass();
        if (isCancelled()) throw MusicScanner::Cancelled();
        return playerAt(folder);
    };
    t.m().openMusic("/media/First");
    t.m().openMusic("/media/Second");
    EXPECT_EQ(t.m().openingImages().size(), 2u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return latch.held() == 2; }, jobWaitMs));
    latch.release();
    ASSERT_TRUE(t.settle());
    EXPECT_EQ(t.m().musicPlayer()->root, fs::path("/media/Second"));
    EXPECT_EQ(t.fakes.access->stopped, std::vector<fs::path>{"/media/First"});
    EXPECT_TRUE(t.m().problems().empty());
}

// --- The copy ------------------------------------------------------------------------

struct CopySetup {
    TempFolder dir;
    fs::path root;
    fs::path out;
    Model t;
    explicit CopySetup(int songs) {
        root = dir.path() / "Player";
        out = dir.path() / "Out";
        fs::create_directories(out);
        t.m().setMusicPlayer(writePlayer(root, songs));
        t.m().setShowingMusic(true);
    }
};

TEST(MusicCopy, DestinationAnsweredForAnotherOrNoPlayerStartsNothing) {
    CopySetup s(3);
    s.t.m().setMusicSelection({1});
    s.t.m().copySongs();
    ASSERT_EQ(s.t.fakes.folders->asked.size(), 1u);
    EXPECT_EQ(s.t.fakes.folders->asked[0].request.prompt, "Copy Here");

    // Another player with the same song ids is open by the time the panel answers.
    MusicPlayer other = writePlayer(s.dir.path() / "Other", 3);
    s.t.m().setMusicPlayer(other);
    s.t.fakes.folders->answer(s.out);
    EXPECT_FALSE(s.t.m().job());
    EXPECT_TRUE(fs::is_empty(s.out));

    s.t.m().copySongs();
    s.t.m().closeMusicPlayer();
    s.t.fakes.folders->answer(s.out);
    EXPECT_FALSE(s.t.m().job());
    EXPECT_TRUE(s.t.m().problems().empty());

    // No panel without a player.
    s.t.m().copySongs();
    EXPECT_EQ(s.t.fakes.folders->asked.size(), 2u);
}

// 120 songs through the real export: the job counts them, the report comes up, the player
// stays as it was and nothing lands outside the chosen folder.
TEST(MusicCopy, CopiesEverySongAndShowsTheReport) {
    CopySetup s(120);
    const auto before = testing::snapshot(s.dir.path());
    const auto times = stamps(s.root);
    s.t.m().setSearchText("nothing matches this");
    ASSERT_TRUE(s.t.m().musicRows().empty());
    std::vector<int> done;
    int total = 0;
    QObject::connect(&s.t.m(), &AppModel::jobChanged, [&] {
        if (!s.t.m().job()) return;
        done.push_back(s.t.m().job()->done);
        total = s.t.m().job()->total;
    });
    s.t.m().copySongs();
    s.t.fakes.folders->answer(s.out);
    ASSERT_TRUE(s.t.m().job());
    EXPECT_EQ(s.t.m().job()->title, "Copying");
    ASSERT_TRUE(s.t.waitForJobEnd());
    EXPECT_EQ(total, 120);
    ASSERT_FALSE(done.empty());
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
    EXPECT_EQ(done.back(), 120);
    ASSERT_TRUE(s.t.m().musicReport());
    EXPECT_TRUE(s.t.m().showMusicReport());
    EXPECT_EQ(s.t.m().musicReport()->copied.size(), 120u);
    EXPECT_FALSE(s.t.m().musicReport()->cancelled);
    EXPECT_TRUE(s.t.m().problems().empty());

    EXPECT_EQ(stamps(s.root), times);
    auto after = testing::snapshot(s.dir.path());
    std::erase_if(after, [](const auto& entry) { return entry.first.starts_with("Out/"); });
    EXPECT_EQ(after, before);
    EXPECT_TRUE(testing::allInside(s.out));
}

TEST(MusicCopy, ADestinationInsideThePlayerIsAProblem) {
    CopySetup s(2);
    s.t.m().copySongs();
    s.t.fakes.folders->answer(s.root / "Music");
    ASSERT_TRUE(s.t.waitForJobEnd());
    ASSERT_EQ(s.t.m().problems().size(), 1u);
    EXPECT_EQ(s.t.m().problems()[0].title, "The Songs Couldn\u2019t Be Copied");
    EXPECT_FALSE(s.t.m().problems()[0].message.isEmpty());
    EXPECT_FALSE(s.t.m().musicReport());
    EXPECT_FALSE(s.t.m().showMusicReport());
    EXPECT_EQ(testing::snapshot(s.root).size(), 3u); // Music and its two songs
}

// An export whose file creations wait at a latch.
Services::SongExport heldExport(Latch& latch) {
    return [&latch](const MusicPlayer& p, const std::vector<MusicTrack>& t, const fs::path& into,
                    const MusicExport::Options& o, const MusicExport::Progress& progress,
                    const MusicExport::IsCancelled& isCancelled) {
        return MusicExport::run(p, t, into, o, progress, isCancelled, [&latch](const fs::path& path) {
            latch.pass();
            return MusicExport::createExclusive(path);
        });
    };
}

TEST(MusicCopy, CancelInTheJobBarShowsTheCancelledReport) {
    CopySetup s(5);
    Latch latch;
    s.t.services.exportSongs = heldExport(latch);
    s.t.model.reset();
    s.t.m().setMusicPlayer(writePlayer(s.root, 5));
    s.t.m().copySongs();
    s.t.fakes.folders->answer(s.out);
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return fired && latch.held() == 1; }, jobWaitMs));
    s.t.m().jobTask()->cancel();
    latch.release();
    ASSERT_TRUE(s.t.waitForJobEnd());
    ASSERT_TRUE(s.t.m().musicReport());
    EXPECT_TRUE(s.t.m().musicReport()->cancelled);
    EXPECT_LT(s.t.m().musicReport()->copied.size(), 5u);
    EXPECT_TRUE(s.t.m().showMusicReport());
    EXPECT_TRUE(s.t.m().problems().empty());
}

// A copy whose job was taken off the bar while its news was still on the way: its counts
// must not land on the job that came next.
TEST(MusicCopy, LateProgressLeavesANewerJobAlone) {
    CopySetup s(3);
    Latch first;
    Latch second;
    std::atomic<int> runs{0};
    std::atomic<int> finished{0};
    s.t.services.exportSongs = [&](const MusicPlayer& p, const std::vector<MusicTrack>& t,
                                   const fs::path& into, const MusicExport::Options& o,
                                   const MusicExport::Progress& progress,
                                   const MusicExport::IsCancelled& isCancelled) {
        MusicExport::Report report =
            heldExport(++runs == 1 ? first : second)(p, t, into, o, progress, isCancelled);
        ++finished;
        return report;
    };
    s.t.model.reset();
    s.t.m().setMusicPlayer(writePlayer(s.root, 3));
    s.t.m().startCopy(s.t.m().musicPlayer()->tracks, s.out, s.root);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.held() == 1; }, jobWaitMs));
    s.t.m().setJob(std::nullopt);
    s.t.m().startCopy(s.t.m().musicPlayer()->tracks, s.out, s.root);
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.held() == 1; }, jobWaitMs));
    first.release();
    // The first copy's end also clears the bar; what matters is the count before it.
    std::vector<int> seen;
    QObject::connect(&s.t.m(), &AppModel::jobChanged, [&] {
        if (s.t.m().job()) seen.push_back(s.t.m().job()->done);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.t.m().job(); }, jobWaitMs));
    EXPECT_TRUE(seen.empty()) << "the first copy set the second job's count to " << seen.front();
    second.release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished == 2; }, jobWaitMs));
}

TEST(MusicCopy, NoSecondCopyWhileAJobRuns) {
    CopySetup s(2);
    s.t.m().setJob(Job{"Extracting", 0, 4});
    s.t.m().copySongs();
    EXPECT_TRUE(s.t.fakes.folders->asked.empty());
    s.t.m().startCopy(s.t.m().musicPlayer()->tracks, s.out, s.root);
    EXPECT_EQ(s.t.m().job()->title, "Extracting");
    EXPECT_TRUE(fs::is_empty(s.out));
}

// The sample iPod copied whole: every copied song holds its source's bytes (checked with
// cmp), and the playlists are there.
TEST(MusicCopy, SampleIPodCopiesAreByteForByte) {
    TempFolder dir;
    const fs::path root = SampleIPod::write(dir.path(), "IPOD", "Pocket Jukebox", false, false);
    const fs::path out = dir.path() / "Out";
    fs::create_directories(out);
    Model t;
    t.m().openMusic(root);
    ASSERT_TRUE(t.settle());
    ASSERT_TRUE(t.m().musicPlayer());
    t.m().copySongs();
    t.fakes.folders->answer(out);
    ASSERT_TRUE(t.waitForJobEnd());
    ASSERT_TRUE(t.m().musicReport());
    const MusicExport::Report& report = *t.m().musicReport();
    const MusicPlayer& player = *t.m().musicPlayer();
    ASSERT_GT(player.protectedCount(), 0);
    EXPECT_EQ(static_cast<std::int64_t>(report.copied.size()), 17 - player.protectedCount());
    EXPECT_EQ(static_cast<std::int64_t>(report.protectedSkipped.size()), player.protectedCount());
    EXPECT_FALSE(report.playlists.empty());
    for (const MusicTrack& track : player.tracks) {
        SCOPED_TRACE(track.path);
        if (track.isProtected) continue; // left on the player unless asked for
        auto copy = report.copied.find(track.id);
        ASSERT_NE(copy, report.copied.end());
        testing::ToolRun cmp = testing::runTool(
            {"cmp", (root / track.path).string(), (report.folder / copy->second).string()}, dir.path());
        EXPECT_TRUE(cmp.ok) << cmp.out << cmp.err;
    }
}

} // namespace
} // namespace tamsel
