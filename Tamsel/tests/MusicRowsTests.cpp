// The music player's rows, the songs a copy takes and the selected track.
#include "model/AppModel.h"
#include "support/FakeServices.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tamsel {
namespace {

using testing::FakeServices;

// The id also makes the file path, so songs with different ids never share one: id 3 gives
// "Music/F00/3.mp3". Disc and number default to 1, so songs given neither tie on both.
MusicTrack track(std::int64_t id, std::string title, std::string artist, std::string album,
                 std::int64_t disc = 1, std::int64_t number = 1) {
    MusicTrack t(id, "Music/F00/" + std::to_string(id) + ".mp3");
    t.title = std::move(title);
    t.artist = std::move(artist);
    t.album = std::move(album);
    t.disc = disc;
    t.track = number;
    return t;
}

// Ids equal positions in the list, which lets p.tracks[2] below mean song 2. "coldplay" and
// "Coldplay" differ only in case, and "Artist 10" against "Artist 2" tells number order from
// letter order; changing these values changes the id lists expected below.
MusicPlayer player() {
    MusicPlayer p;
    p.root = "/media/IPOD";
    p.name = "IPOD";
    p.tracks = {
        track(0, "Yellow", "coldplay", "Parachutes", 1, 5),
        track(1, "Shiver", "Coldplay", "Parachutes", 1, 2),
        track(2, "Song 10", "Artist 10", "B"),
        track(3, "Song 2", "Artist 2", "B"),
        track(4, "Intro", "Coldplay", "A Rush", 1, 1),
    };
    p.tracks[2].composer = "Zimmer";
    p.tracks[3].genre = "Jazz";
    return p;
}

std::vector<std::int64_t> ids(const std::vector<MusicTrack>& tracks) {
    std::vector<std::int64_t> out;
    for (const MusicTrack& t : tracks)
        out.push_back(t.id);
    return out;
}

struct Music {
    FakeServices fakes;
    AppModel m{fakes.services()};
    Music() { m.setMusicPlayer(player()); }
};

// Artist 2 (song 3) comes before Artist 10 (song 2). Both spellings of Coldplay count as one
// artist: its album "A Rush" gives 4, then "Parachutes" gives track 2 (song 1) before track 5
// (song 0).
TEST(MusicRows, DefaultSortIsArtistAlbumDiscTrack) {
    Music t;
    // Artists by value of their numbers; Coldplay's albums, then track numbers.
    EXPECT_EQ(ids(t.m.musicRows()), (std::vector<std::int64_t>{3, 2, 4, 1, 0}));
}

TEST(MusicRows, SearchesFiveFieldsTrimmed) {
    Music t;
    // The match is on the genre of song 3, "Jazz", so case is ignored as well as the space and tab
    // around the word.
    t.m.setSearchText("  jazz\t");
    EXPECT_EQ(ids(t.m.musicRows()), (std::vector<std::int64_t>{3}));
    t.m.setSearchText("zimmer"); // composers are not searched
    EXPECT_TRUE(t.m.musicRows().empty());
    t.m.setSearchText("   "); // only spaces: everything
    EXPECT_EQ(t.m.musicRows().size(), 5u);
}

TEST(MusicRows, SearchRebuildsMusicRowsWhicheverViewIsShown) {
    Music t;
    ASSERT_FALSE(t.m.showingMusic());
    t.m.setSearchText("parachutes");
    EXPECT_EQ(ids(t.m.musicRows()), (std::vector<std::int64_t>{1, 0}));
}

TEST(MusicRows, EveryPlayerWriteIsAnnouncedAndRebuilds) {
    FakeServices fakes;
    AppModel m(fakes.services());
    QSignalSpy spy(&m, &AppModel::musicPlayerChanged);
    m.setMusicPlayer(std::nullopt);
    EXPECT_EQ(spy.count(), 1);
    // A row with no player behind it: only a real rebuild can clear it, so the second write of the
    // same empty player can't be skipped as unchanged.
    m.setMusicRows({track(9, "Stale", "", "")});
    m.setMusicPlayer(std::nullopt);
    EXPECT_EQ(spy.count(), 2);
    EXPECT_TRUE(m.musicRows().empty());
}

TEST(MusicRows, EqualSortWriteIsSilentButRebuilds) {
    Music t;
    // Emptying the rows by hand makes the rebuild visible; otherwise the new rows would equal the
    // old ones and rowsSpy would stay at 0.
    t.m.setMusicRows({});
    QSignalSpy sortSpy(&t.m, &AppModel::musicSortChanged);
    QSignalSpy rowsSpy(&t.m, &AppModel::musicRowsChanged);
    t.m.setMusicSort(defaultMusicSort());
    EXPECT_EQ(sortSpy.count(), 0);
    EXPECT_EQ(rowsSpy.count(), 1);
    EXPECT_EQ(t.m.musicRows().size(), 5u);
}

TEST(MusicRows, OtherSortAndDirection) {
    Music t;
    // Titles from last to first: Yellow, Song 10, Song 2, Shiver, Intro. Song 10 precedes Song 2
    // because numbers inside titles count by value here too.
    t.m.setMusicSort({{TrackKey::title, SortOrder::reverse}});
    EXPECT_EQ(ids(t.m.musicRows()), (std::vector<std::int64_t>{0, 2, 3, 1, 4}));
}

TEST(MusicRows, RowsEqualOnlyWhenEveryFieldIs) {
    Music t;
    std::vector<MusicTrack> rows = t.m.musicRows();
    QSignalSpy spy(&t.m, &AppModel::musicRowsChanged);
    t.m.setMusicRows(rows);
    EXPECT_EQ(spy.count(), 0);
    // The id and every shown text stay the same, so a comparison by id alone would miss this
    // change.
    rows[0].lastPlayed = Date{std::chrono::seconds{1}};
    t.m.setMusicRows(rows);
    EXPECT_EQ(spy.count(), 1);
}

TEST(SongsToCopy, WithoutSelectionEverySongWhateverTheSearch) {
    Music t;
    t.m.setSearchText("jazz");
    EXPECT_EQ(ids(t.m.songsToCopy()), (std::vector<std::int64_t>{3, 2, 4, 1, 0}));
}

TEST(SongsToCopy, SelectedRowsThatTheSearchShows) {
    Music t;
    t.m.setSearchText("coldplay");
    t.m.setMusicSelection({0, 1, 3}); // the search hides 3
    // The search leaves 4, 1 and 0; of the selected songs 1 and 0 remain, in row order and not in
    // the order of the selection.
    EXPECT_EQ(ids(t.m.songsToCopy()), (std::vector<std::int64_t>{1, 0}));
}

TEST(SongsToCopy, NothingWithoutAPlayer) {
    FakeServices fakes;
    AppModel m(fakes.services());
    m.setMusicSelection({1});
    EXPECT_TRUE(m.songsToCopy().empty());
    EXPECT_FALSE(m.selectedTrack());
}

TEST(SelectedTrack, OnlyOneAndFromAllTracks) {
    Music t;
    t.m.setSearchText("jazz");
    t.m.setMusicSelection({4}); // hidden by the search, still the selected track
    ASSERT_TRUE(t.m.selectedTrack());
    EXPECT_EQ(t.m.selectedTrack()->title, "Intro");
    t.m.setMusicSelection({3, 4});
    EXPECT_FALSE(t.m.selectedTrack());
    // No song has id 42, so one selected id is not enough: it must also be found among the
    // player's tracks.
    t.m.setMusicSelection({42});
    EXPECT_FALSE(t.m.selectedTrack());
}

TEST(MusicRows, LeavingTheMusicViewRebuildsItsRows) {
    Music t;
    t.m.setShowingMusic(true);
    // The rows are emptied while the music view is on, so the five songs seen afterwards can come
    // only from leaving it.
    t.m.setMusicRows({});
    t.m.setShowingMusic(false);
    EXPECT_EQ(t.m.musicRows().size(), 5u);
}

} // namespace
} // namespace tamsel
