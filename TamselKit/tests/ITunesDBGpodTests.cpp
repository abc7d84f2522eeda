// Our song-list reader and writer against libgpod, the independent implementation, run
// through the gpod-helper program (tests/gpod), and against Python's zlib.
#include "music/ITunesDB.h"
#include "music/ITunesDBBuilder.h"
#include "support/SongLists.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

using namespace tamsel;
using tamsel::testing::RunOptions;
using tamsel::testing::TempDir;
using ITunesDB::Database;
using ITunesDB::Playlist;
using ITunesDB::Track;

namespace {

// The path is fixed when the tests are compiled.
const std::string helper = MORVANE_GPOD_HELPER;

// The mode decides what path means: "read" takes one song-list file, "readdir" the top folder of a
// device. The helper prints its records as lines, which are turned back into a Database so that
// the tests can compare with ==.
Database gpodRead(const std::string& mode, const std::filesystem::path& path) {
    auto result = tamsel::testing::runOk({helper, mode, path.string()});
    return tamsel::testing::fromGpodLines(result.outText());
}

// Playlists with their song ids turned into song positions, so lists written by two
// programs that number songs differently compare.
std::vector<Playlist> byPosition(const Database& db) {
    // With songs numbered 52 and 53, a playlist of {53, 52} becomes {1, 0}. An id that no song has
    // becomes 0xFFFFFFFF, which cannot be mistaken for a real position, so a dangling entry still
    // makes the comparison fail.
    std::map<std::uint32_t, std::uint32_t> position;
    for (std::size_t i = 0; i < db.tracks.size(); ++i)
        position[db.tracks[i].id] = static_cast<std::uint32_t>(i);
    std::vector<Playlist> out = db.playlists;
    for (Playlist& p : out)
        for (std::uint32_t& id : p.trackIDs) id = position.count(id) ? position[id] : 0xFFFFFFFF;
    return out;
}

// Takes its songs by value, so the caller's list keeps its ids.
std::vector<Track> withoutIDs(std::vector<Track> tracks) {
    for (Track& t : tracks) t.id = 0;
    return tracks;
}

} // namespace

TEST(ITunesDBGpod, HelperIsThere) {
    // Required: the comparison tests below must fail, not skip, without libgpod.
    ASSERT_TRUE(std::filesystem::exists(helper)) << helper;
}

TEST(ITunesDBGpod, WeReadWhatLibgpodWrites) {
    TempDir dir;
    std::vector<Track> tracks = tamsel::testing::randomTracks(11, 40);
    std::vector<Playlist> playlists = tamsel::testing::randomPlaylists(11, tracks, 3);
    // The helper takes song positions in place of ids.
    std::vector<Playlist> positional = playlists;
    // The generated songs are numbered from 1000 in list order, so id 1003 is position 3. If that
    // numbering changes, this subtraction has to change with it.
    for (Playlist& p : positional)
        for (std::uint32_t& id : p.trackIDs) id -= 1000;
    RunOptions options;
    std::string lines = tamsel::testing::gpodLines(tracks, positional);
    options.input.assign(lines.begin(), lines.end());
    tamsel::testing::runOk({helper, "write", (dir / "iTunesDB").string()}, options);

    Bytes file = tamsel::testing::readFile(dir / "iTunesDB");
    Database ours = ITunesDB::parse(file);
    Database theirs = gpodRead("read", dir / "iTunesDB");
    EXPECT_FALSE(ours.compressed);
    // The same records as libgpod reads, ids included, and the values that were set.
    EXPECT_EQ(ours.tracks, theirs.tracks);
    // libgpod gives the songs ids of its own, so the generated ones cannot be expected back. Ids
    // are cleared here, and the playlists are compared by position for the same reason.
    EXPECT_EQ(withoutIDs(ours.tracks), withoutIDs(tracks));
    EXPECT_EQ(byPosition(ours), positional);
}

// Ids are compared directly in this direction, because libgpod reports the ones stored in the
// file. Both text encodings are written to the same path in turn.
TEST(ITunesDBGpod, LibgpodReadsWhatWeWrite) {
    TempDir dir;
    std::vector<Track> tracks = tamsel::testing::randomTracks(12, 40);
    std::vector<Playlist> playlists = tamsel::testing::randomPlaylists(12, tracks, 3);
    for (bool utf8 : {true, false}) {
        tamsel::testing::writeFile(dir / "iTunesDB",
                                   ITunesDBBuilder::build(tracks, playlists, utf8, false, 388));
        Database theirs = gpodRead("read", dir / "iTunesDB");
        EXPECT_EQ(theirs.tracks, tracks) << utf8;
        EXPECT_EQ(theirs.playlists, playlists) << utf8;
    }
}

TEST(ITunesDBGpod, LibgpodReadsOurCompressedFolderWithPlayCounts) {
    TempDir dir;
    // In "readdir" mode the helper finds the song list and the play counts by their place under
    // the device folder, so these folder names matter.
    std::filesystem::path itunes = dir.path() / "iPod_Control" / "iTunes";
    std::filesystem::create_directories(itunes);
    std::vector<Track> tracks = tamsel::testing::randomTracks(13, 5);
    std::vector<Playlist> playlists = tamsel::testing::randomPlaylists(13, tracks, 1);
    // 3,500,000,000 seconds is past the signed 32-bit maximum of 2,147,483,647 but fits an
    // unsigned field, so a signed read on either side would show.
    Date when = MacDate::epoch + std::chrono::seconds{3'500'000'000LL};
    // Four records for five songs: the last song must stay as it was. The third record sets a
    // rating of 0, while the second and fourth have none and leave the song's rating alone.
    std::vector<ITunesDB::PlayCount> counts{{2, when, 100, 1},
                                            {0, std::nullopt, std::nullopt, 0},
                                            {7, std::nullopt, 0, 3},
                                            {1, when, std::nullopt, 0}};
    tamsel::testing::writeFile(itunes / "iTunesCDB",
                               ITunesDBBuilder::build(tracks, playlists, false, true, 388));
    tamsel::testing::writeFile(itunes / "Play Counts", ITunesDBBuilder::playCounts(counts));

    std::vector<Track> expected = tracks;
    // The counts take a trip through their file form before being applied, so the expected songs
    // rest on the same bytes that libgpod reads.
    ITunesDB::apply(ITunesDB::playCounts(ITunesDBBuilder::playCounts(counts)), expected);
    EXPECT_EQ(expected[0].rating, 100);
    EXPECT_EQ(expected[1].rating, tracks[1].rating);
    EXPECT_EQ(expected[3].rating, tracks[3].rating);
    Database theirs = gpodRead("readdir", dir.path());
    EXPECT_EQ(theirs.tracks, expected);
    EXPECT_EQ(theirs.playlists, playlists);
}

TEST(ITunesDBGpod, PythonZlibStreamReadsAsCompressed) {
    TempDir dir;
    std::vector<Track> tracks = tamsel::testing::randomTracks(14, 20);
    Bytes plain = ITunesDBBuilder::build(tracks, {}, true, false, 388);
    tamsel::testing::writeFile(dir / "plain", plain);
    // The first 188 bytes are copied unchanged, so the header still describes the plain file. The
    // reader must therefore recognise compression from the bytes after the header.
    tamsel::testing::runOk(
        {"python3", "-c",
         "import sys, zlib\n"
         "data = open(sys.argv[1], 'rb').read()\n"
         "open(sys.argv[2], 'wb').write(data[:188] + zlib.compress(data[188:]))\n",
         (dir / "plain").string(), (dir / "packed").string()});
    Database db = ITunesDB::parse(tamsel::testing::readFile(dir / "packed"));
    EXPECT_TRUE(db.compressed);
    EXPECT_EQ(db.tracks, tracks);
}
