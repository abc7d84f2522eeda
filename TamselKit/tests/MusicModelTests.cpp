/*
 * Pins down the rules of the plain values that hold a music player's contents: tracks, playlists
 * and the player around them. The values are built directly in memory, with no disk or scan
 * involved, so a failure here lies in the types themselves. Defaults and text conversions come
 * first, then equality and hashing, then the counts a player derives from its tracks. The tests
 * share no state and can run in any order.
 */
#include "music/MusicPlayer.h"
#include "music/MusicTrack.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace tamsel;

TEST(MusicTrack, NewTrackDefaults) {
    MusicTrack t(3, "Music/F00/A.mp3");
    EXPECT_EQ(t.id, 3);
    EXPECT_EQ(t.path, "Music/F00/A.mp3");
    EXPECT_EQ(t.size, 0);
    EXPECT_EQ(t.title, "");
    EXPECT_FALSE(t.lastPlayed);
    EXPECT_FALSE(t.isProtected);
    EXPECT_EQ(t.kind, MusicTrack::Kind::song);
    EXPECT_EQ(t.origin, MusicTrack::Origin::tags);
}

TEST(MusicTrack, FileNameAndExtension) {
    struct Case {
        const char* path;
        const char* name;
        const char* extension;
    };
    // The extension comes out in lower case and from the last path component alone: the dot in
    // "F00.d" yields "", while "a.b.M4A" splits at its last dot into "m4a".
    for (const Case& c : {Case{"Music/F01/ABCD.mp3", "ABCD.mp3", "mp3"},
                          Case{"Music/F01/ABCD.MP3", "ABCD.MP3", "mp3"},
                          Case{"Music/F00/Song.Mp3", "Song.Mp3", "mp3"},
                          Case{"Music/F00/ABCD", "ABCD", ""},
                          Case{"Music/F00.d/ABCD", "ABCD", ""},
                          Case{"a.b.M4A", "a.b.M4A", "m4a"}}) {
        MusicTrack t(0, c.path);
        EXPECT_EQ(t.fileName(), c.name) << c.path;
        EXPECT_EQ(t.fileExtension(), c.extension) << c.path;
    }
}

TEST(MusicTrack, KindAndOriginTexts) {
    EXPECT_EQ(title(MusicTrack::Kind::audiobook), "Audiobook");
    EXPECT_EQ(title(MusicTrack::Origin::database), "iPod song list");
    EXPECT_EQ(title(MusicTrack::Origin::fileName), "File name");
    EXPECT_EQ(trackKindFromText("Song"), MusicTrack::Kind::song);
    EXPECT_EQ(trackKindFromText("Video"), MusicTrack::Kind::video);
    // Reading a text back is case-sensitive, and an unknown text gives an empty result instead of
    // a default kind.
    EXPECT_FALSE(trackKindFromText("song"));
    EXPECT_EQ(trackOriginFromText("File tags"), MusicTrack::Origin::tags);
    EXPECT_FALSE(trackOriginFromText("file tags"));
}

TEST(MusicTrack, EqualityAndHashCoverEveryField) {
    MusicTrack a(1, "x.mp3");
    MusicTrack b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<MusicTrack>{}(a), std::hash<MusicTrack>{}(b));
    // A date at the epoch must still differ from no date at all.
    b.lastPlayed = MacDate::epoch;
    EXPECT_NE(a, b);
    std::unordered_set<MusicTrack> set{a, b};
    EXPECT_EQ(set.size(), 2u);
    MusicTrack c = a;
    c.origin = MusicTrack::Origin::fileName;
    EXPECT_NE(a, c);
    EXPECT_NE(std::hash<MusicTrack>{}(a), std::hash<MusicTrack>{}(c));
}

TEST(MusicPlayer, DerivedValues) {
    MusicPlayer empty;
    EXPECT_EQ(empty.protectedCount(), 0);
    EXPECT_EQ(empty.totalBytes(), 0);
    EXPECT_FALSE(empty.hasDatabase());

    MusicPlayer p;
    p.kind = MusicPlayer::IPod{"iTunesCDB"};
    for (int i = 0; i < 3; ++i) {
        MusicTrack t(i, "f" + std::to_string(i));
        // The sum, 9,000,000,000, doesn't fit in 32 bits, so a narrower total would fail here.
        // Tracks 0 and 2 are protected, which gives the count of 2.
        t.size = 3'000'000'000LL;
        t.isProtected = i != 1;
        p.tracks.push_back(t);
    }
    EXPECT_TRUE(p.hasDatabase());
    EXPECT_EQ(p.protectedCount(), 2);
    EXPECT_EQ(p.totalBytes(), 9'000'000'000LL);
}

TEST(MusicPlayer, KindEquality) {
    using K = MusicPlayer::Kind;
    EXPECT_EQ(K{MusicPlayer::IPod{"iTunesDB"}}, K{MusicPlayer::IPod{"iTunesDB"}});
    EXPECT_NE(K{MusicPlayer::IPod{"iTunesDB"}}, K{MusicPlayer::IPod{"iTunesCDB"}});
    EXPECT_NE(K{MusicPlayer::IPod{"iTunesDB"}}, K{MusicPlayer::IPodWithoutDatabase{}});
    EXPECT_EQ(K{MusicPlayer::Player{}}, K{MusicPlayer::Player{}});
}

TEST(MusicPlaylist, EqualityAndHash) {
    MusicPlaylist a{1, "Mix", {0, 2}};
    MusicPlaylist b{1, "Mix", {0, 2}};
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<MusicPlaylist>{}(a), std::hash<MusicPlaylist>{}(b));
    // Same songs, other order: a playlist's order is part of its value.
    b.trackIDs = {2, 0};
    EXPECT_NE(a, b);
}
