// The scan of the sample iPod against libgpod's itdb_parse of the same folder, run through
// the gpod-helper program (tests/gpod): same titles, plays and ratings for every location.
#include "music/MusicScanner.h"
#include "samples/SampleIPod.h"
#include "support/SongLists.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>

using namespace tamsel;
namespace fs = std::filesystem;
namespace tt = tamsel::testing;

namespace {

// Denies that any folder is a mount point, so the name compared below can't come from a volume of
// the machine running the test.
class NoMounts final : public MusicScanner::Volumes {
  public:
    bool isMountRoot(const fs::path&) const override { return false; }
    std::optional<std::string> label(const fs::path&) const override { return std::nullopt; }
};

// The fields compared for one song, with the rating already in whole stars. The defaulted
// comparison covers all three.
struct Seen {
    std::string title;
    std::int64_t plays = 0;
    std::int64_t stars = 0;
    bool operator==(const Seen&) const = default;
};

// Lets a failed comparison print readable values.
std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << s.title << " / " << s.plays << " plays / " << s.stars << " stars";
}

} // namespace

TEST(MusicScannerGpod, SampleIPodAgreesWithLibgpod) {
    tt::TempDir dir;
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "iTunesCDB" : "iTunesDB");
        fs::path root = SampleIPod::write(dir.path(), compressed ? "C" : "P", "Gpod Pod", compressed, true);
        auto result = tt::runOk({MORVANE_GPOD_HELPER, "readdir", root.string()});
        ITunesDB::Database theirs = tt::fromGpodLines(result.outText());
        // The song list holds 16 entries; the scan below ends up with one track more.
        ASSERT_EQ(theirs.tracks.size(), 16u);

        NoMounts volumes;
        MusicScanner::Options options;
        options.volumes = &volumes;
        MusicPlayer ours = MusicScanner::open(root, {}, {}, options);
        EXPECT_EQ(ours.name, theirs.name());

        std::map<std::string, Seen> byLocation;
        for (const auto& t : ours.tracks) {
            // Rewrites a scanned path in the song list's form: "iPod_Control/Music/F01/ZZZZ.mp3"
            // becomes ":iPod_Control:Music:F01:ZZZZ.mp3".
            std::string location = ":" + t.path;
            std::replace(location.begin(), location.end(), '/', ':');
            byLocation[location] = {t.title, t.plays, t.stars};
        }
        for (const auto& t : theirs.tracks) {
            SCOPED_TRACE(t.location);
            ASSERT_TRUE(byLocation.contains(t.location));
            // The list's rating counts 20 per star, so 80 is compared as 4.
            EXPECT_EQ(byLocation[t.location], (Seen{t.title, t.plays, t.rating / 20}));
            // Removing each match leaves just the unlisted files for the check after the loop, and
            // makes a location that occurs twice fail.
            byLocation.erase(t.location);
        }
        // What only a walk finds.
        ASSERT_EQ(byLocation.size(), 1u);
        EXPECT_EQ(byLocation.begin()->first, ":iPod_Control:Music:F01:ZZZZ.mp3");

        // The same playlists, by location.
        std::map<std::uint32_t, std::string> theirLocation;
        // The two sides number their tracks differently, so playlists are compared by location and
        // not by id.
        for (const auto& t : theirs.tracks) theirLocation[t.id] = t.location;
        std::vector<std::vector<std::string>> theirLists, ourLists;
        for (const auto& p : theirs.playlists) {
            // The scan doesn't list the master playlist, so it is left out here too.
            if (p.isMaster) continue;
            theirLists.emplace_back();
            for (auto id : p.trackIDs) theirLists.back().push_back(theirLocation[id]);
        }
        for (const auto& p : ours.playlists) {
            ourLists.emplace_back();
            for (auto id : p.trackIDs) {
                // A track id in a scanned playlist is an index into the player's tracks.
                std::string location = ":" + ours.tracks[static_cast<std::size_t>(id)].path;
                std::replace(location.begin(), location.end(), '/', ':');
                ourLists.back().push_back(location);
            }
        }
        EXPECT_EQ(ourLists, theirLists);
    }
}
