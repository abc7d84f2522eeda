// The music scan at its full caps: a 512 MiB song list, 200,000 songs, and cancellation
// among 100,000 files that are no songs. Labelled `slow`.
#include "bytes/DiskError.h"
#include "music/ITunesDBBuilder.h"
#include "music/MusicScanner.h"
#include "samples/SampleIPod.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace tamsel;
namespace fs = std::filesystem;
namespace tt = tamsel::testing;
namespace MS = tamsel::MusicScanner;

namespace {

// Reports no mount points and no labels, so the results do not depend on what is mounted on the
// machine running the tests.
class NoMounts final : public MS::Volumes {
  public:
    bool isMountRoot(const fs::path&) const override { return false; }
    std::optional<std::string> label(const fs::path&) const override { return std::nullopt; }
};
const NoMounts noMounts;

MS::Options options() {
    MS::Options o;
    // Only a pointer is stored, which stays valid because noMounts lives as long as the program.
    o.volumes = &noMounts;
    return o;
}

// Empty files, created without a stream per file.
void touchAll(const fs::path& folder, int count, const char* extension) {
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) {
        std::string name = (folder / ("f" + std::to_string(i) + extension)).string();
        // Each descriptor is closed before the next file is opened, so the count is not bound by
        // the limit on open files.
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
}

} // namespace

TEST(MusicScannerSlow, SongListOfExactlyTheCapIsRead) {
    tt::TempDir dir;
    fs::path root = SampleIPod::write(dir.path(), "Pod", "Capped Pod", false, false);
    const fs::path list = root / "iPod_Control/iTunes/iTunesDB";
    // Growing the file with truncate fills it with zeros after the real song list, up to exactly
    // 512 × 1048576 bytes, without writing them out. The parser must therefore accept trailing
    // zeros.
    ASSERT_EQ(::truncate(list.c_str(), 536'870'912), 0);
    MusicPlayer player = MS::open(root, {}, {}, options());
    EXPECT_EQ(player.name, "Capped Pod");
    EXPECT_TRUE(player.hasDatabase());

    // One byte past the cap the list is treated as absent: the name falls back to the folder's,
    // and the note says so.
    ASSERT_EQ(::truncate(list.c_str(), 536'870'913), 0);
    MusicPlayer over = MS::open(root, {}, {}, options());
    EXPECT_EQ(over.name, "Pod");
    EXPECT_EQ(over.notes, std::vector<std::string>{
                              "This iPod has no song list (iTunesDB), so songs are named from "
                              "their own tags."});
}

TEST(MusicScannerSlow, WalkStopsAtTwoHundredThousandSongs) {
    for (int count : {200'000, 200'001}) {
        tt::TempDir dir;
        // Integer division gives 2000 files per folder for both counts; for 200,001 the one left
        // over goes into the extra folder below.
        for (int folder = 0; folder < 100; ++folder)
            touchAll(dir / ("d" + std::to_string(folder)), count / 100, ".mp3");
        if (count % 100) touchAll(dir / "extra", count % 100, ".mp3");
        auto files = MS::collectAudioFiles(dir.path(), "", MS::skippedFolders(), {});
        EXPECT_EQ(files.size(), 200'000u) << count;
        MusicPlayer player = MS::open(dir.path(), {}, {}, options());
        EXPECT_EQ(player.tracks.size(), 200'000u) << count;
    }
}

TEST(MusicScannerSlow, CancellableAmongAHundredThousandOtherFiles) {
    tt::TempDir dir;
    fs::create_directories(dir / "Music");
    // Even an empty .mp3 counts as a song, which gives the scan exactly one track to find.
    tt::writeFile(dir / "Music/only.mp3", std::string());
    for (int folder = 0; folder < 100; ++folder)
        touchAll(dir / ("docs" + std::to_string(folder)), 1000, ".txt");
    int asked = 0;
    // The comma expression counts the question and then answers false, so this scan runs to its
    // end.
    MusicPlayer player = MS::open(dir.path(), {}, [&] { return ++asked, false; }, options());
    EXPECT_EQ(player.tracks.size(), 1u);
    // With about 100,000 files, 200 questions mean one for every 500 files or so on average.
    EXPECT_GE(asked, 200);

    int calls = 0;
    EXPECT_THROW(MS::open(dir.path(), {}, [&] { return ++calls > 100; }, options()), MS::Cancelled);
    // The answer turns true at call 101, so at most one further question may follow it.
    EXPECT_LE(calls, 102);
}
