/*
 * Builds song lists in memory and checks them two ways: by reading raw little-endian words at
 * fixed offsets, and by handing the bytes to ITunesDB::parse and comparing the records that come
 * back. The offset checks catch a mistake that writer and reader share, which a round trip alone
 * would hide. Each call to build takes songs, playlists, a UTF-8 switch, a compression switch and
 * the song header length, in that order. Play counts are checked in the same two ways.
 */
#include "bytes/DiskError.h"
#include "music/ITunesDB.h"
#include "music/ITunesDBBuilder.h"
#include "support/ITunesChunks.h"
#include "support/SongLists.h"

#include <CompressionShim.h>
#include <gtest/gtest.h>

#include <random>

using namespace tamsel;
using ITunesDB::Database;
using ITunesDB::PlayCount;
using ITunesDB::Playlist;
using ITunesDB::Track;

namespace {

// Offsets past the end make at() throw, so a short file fails the test instead of reading stray
// memory. The top byte is cast before its shift because 0x80 or more shifted by 24 does not fit a
// signed int.
std::uint32_t le32(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16)) |
           (static_cast<std::uint32_t>(b.at(at + 3)) << 24);
}

// The values 1 to 11 each sit in a different field, so two swapped fields show up in a comparison.
// The texts need up to four UTF-8 bytes per character, and the added date is the largest 32-bit
// count of seconds.
Track fullTrack() {
    Track t;
    t.id = 77;
    t.title = "Café";
    t.artist = "Straße";
    t.album = "東京";
    t.albumArtist = "🎸";
    t.genre = "Rock";
    t.composer = "Me";
    t.location = ":iPod_Control:Music:F01:ABCD.mp3";
    t.track = 1; t.trackCount = 2; t.disc = 3; t.discCount = 4; t.year = 1999;
    t.lengthMs = 5; t.size = 6; t.plays = 7; t.skips = 8; t.rating = 60;
    t.lastPlayed = MacDate::epoch + std::chrono::seconds{9};
    t.added = MacDate::epoch + std::chrono::seconds{0xFFFFFFFFLL};
    t.compilation = true;
    t.mediaType = 10;
    t.drmUserID = 11;
    return t;
}

} // namespace

TEST(ITunesDBBuilder, EmptySongList) {
    Bytes file = ITunesDBBuilder::build({}, {}, true, false, 388);
    // 564 is 188 for the database header plus 2 × (96 + 92), a dataset header and a list header
    // each for songs and playlists.
    EXPECT_EQ(file.size(), 564u);
    EXPECT_EQ(le32(file, 8), 564u);
    EXPECT_EQ(le32(file, 4), 188u);
    EXPECT_EQ(le32(file, 16), 25u);
    Database db = ITunesDB::parse(file);
    EXPECT_EQ(db, Database{});
}

TEST(ITunesDBBuilder, LayoutOfOneSong) {
    Bytes file = ITunesDBBuilder::build({fullTrack()}, {Playlist("P", {77, 77}, true)}, true, false, 388);
    // Database header, dataset, song list header, then the song.
    const std::size_t song = 188 + 96 + 92;
    EXPECT_EQ(std::string(file.begin() + song, file.begin() + song + 4), "mhit");
    EXPECT_EQ(le32(file, song + 4), 388u);
    EXPECT_EQ(le32(file, song + 12), 7u); // seven texts
    EXPECT_EQ(le32(file, song + 20), 1u);
    EXPECT_EQ(le32(file, song + 88), 9u);
    // The first data object is the title, UTF-8.
    const std::size_t object = song + 388;
    EXPECT_EQ(le32(file, object + 4), 24u);
    // The text starts 40 bytes into the object, and "Café" adds 5 because é takes two bytes.
    EXPECT_EQ(le32(file, object + 8), 40u + 5u);
    EXPECT_EQ(le32(file, object + 12), 1u);
    EXPECT_EQ(le32(file, object + 24), 2u);
    EXPECT_EQ(le32(file, object + 28), 5u);
    EXPECT_EQ(le32(file, object + 32), 1u);
    // The playlist's second item: its position object says 1.
    std::size_t at = 0;
    // The match test comes before ++seen, so seen counts matches and not positions. Position 0
    // belongs to the database header, which lets at == 0 stand for "not found".
    for (std::size_t i = 0, seen = 0; i + 4 <= file.size(); ++i)
        if (std::memcmp(file.data() + i, "mhip", 4) == 0 && ++seen == 2) at = i;
    ASSERT_NE(at, 0u);
    // The item's length covers its 76-byte header and the 44-byte position object inside it.
    EXPECT_EQ(le32(file, at + 8), 120u);
    EXPECT_EQ(le32(file, at + 24), 77u);
    EXPECT_EQ(std::string(file.begin() + at + 76, file.begin() + at + 80), "mhod");
    EXPECT_EQ(le32(file, at + 76 + 8), 44u);
    EXPECT_EQ(le32(file, at + 76 + 12), 100u);
    EXPECT_EQ(le32(file, at + 76 + 24), 1u);
}

TEST(ITunesDBBuilder, ShortHeadersLeaveFieldsOut) {
    Track t = fullTrack();
    // Skips sit at offset 156 and the media kind at 208, both outside a 156-byte header. Putting
    // those two back must make the songs equal, which shows that nothing else was lost.
    Track back = ITunesDB::parse(ITunesDBBuilder::build({t}, {}, false, false, 156)).tracks.at(0);
    EXPECT_EQ(back.skips, 0);
    EXPECT_EQ(back.mediaType, 0u);
    back.skips = t.skips;
    back.mediaType = t.mediaType;
    EXPECT_EQ(back, t);
    EXPECT_EQ(ITunesDB::parse(ITunesDBBuilder::build({t}, {}, false, false, 388)).tracks.at(0), t);

    // The reader needs 44 bytes of song header; 43 is the nearest length that fails. The builder
    // still writes such a file, and the error comes from parse.
    for (std::int64_t header : {32, 43}) {
        Bytes file = ITunesDBBuilder::build({t}, {}, true, false, header);
        try {
            ITunesDB::parse(file);
            ADD_FAILURE() << header;
        } catch (const DiskError& e) {
            EXPECT_EQ(e, DiskError::corrupt("iPod song")) << header;
        }
    }
}

TEST(ITunesDBBuilder, WhatDoesNotReadBackUnchanged) {
    Track t;
    t.artist = "Someone";
    t.rating = 120;
    t.lastPlayed = MacDate::epoch; // nothing after the epoch: written as 0
    Playlist podcasts("Podcasts", {0, 0}, false);
    podcasts.isPodcasts = true;
    Playlist master("iPod", {}, true);
    // The master playlist is placed second to show that name() looks for the master flag and not
    // for the first playlist.
    Database db = ITunesDB::parse(ITunesDBBuilder::build({t}, {podcasts, master}, false, false, 388));
    EXPECT_EQ(db.tracks.at(0).title, "");
    EXPECT_EQ(db.tracks.at(0).artist, "Someone");
    EXPECT_EQ(db.tracks.at(0).rating, 100);
    EXPECT_FALSE(db.tracks.at(0).lastPlayed);
    ASSERT_EQ(db.playlists.size(), 2u);
    EXPECT_FALSE(db.playlists[0].isPodcasts);
    EXPECT_FALSE(db.playlists[0].isMaster);
    EXPECT_EQ(db.playlists[0].trackIDs, (std::vector<std::uint32_t>{0, 0}));
    EXPECT_TRUE(db.playlists[1].isMaster);
    EXPECT_EQ(db.name(), "iPod");
}

TEST(ITunesDBBuilder, CompressedForm) {
    Bytes file = ITunesDBBuilder::build({fullTrack()}, {}, false, true, 388);
    EXPECT_EQ(file.at(188), 0x78);
    EXPECT_EQ(le32(file, 168), 1u);
    // The length in the header is that of the compressed file, not of the inflated body.
    EXPECT_EQ(le32(file, 8), file.size());
    Database db = ITunesDB::parse(file);
    EXPECT_TRUE(db.compressed);
    EXPECT_EQ(db.tracks, std::vector<Track>{fullTrack()});
}

// Mend: an incompressible body of a few MB used to overflow a "body + 1,024" buffer and be
// written as a bare header, which read back as an empty song list.
TEST(ITunesDBBuilder, IncompressibleBodyStillCompresses) {
    std::mt19937 random(7);
    std::vector<Track> tracks(40);
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        tracks[i].id = static_cast<std::uint32_t>(i);
        std::string noise(100'000, ' ');
        // 0x21 + 0..93 gives the printable ASCII characters up to 0x7E, one UTF-8 byte each, so
        // the 40 titles make a body of about 4 MB.
        for (char& c : noise) c = static_cast<char>(0x21 + random() % 94);
        tracks[i].title = noise;
    }
    Bytes file = ITunesDBBuilder::build(tracks, {}, true, true, 388);
    Database db = ITunesDB::parse(file);
    EXPECT_TRUE(db.compressed);
    EXPECT_EQ(db.tracks, tracks);
}

TEST(ITunesDBBuilder, SeededRoundTrips) {
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        std::vector<Track> tracks = tamsel::testing::randomTracks(seed, 60);
        std::vector<Playlist> playlists = tamsel::testing::randomPlaylists(seed, tracks, 4);
        for (bool utf8 : {true, false}) {
            for (bool compressed : {false, true}) {
                // Neither the encoding nor the compression is passed to parse; it has to find both
                // from the bytes.
                Database db = ITunesDB::parse(ITunesDBBuilder::build(tracks, playlists, utf8, compressed, 388));
                EXPECT_EQ(db.compressed, compressed);
                EXPECT_EQ(db.tracks, tracks) << seed << utf8 << compressed;
                EXPECT_EQ(db.playlists, playlists) << seed << utf8 << compressed;
            }
        }
    }
}

TEST(ITunesDBBuilder, PlayCounts) {
    std::vector<PlayCount> records{{3, MacDate::epoch + std::chrono::seconds{1}, 80, 2},
                                   {0, std::nullopt, std::nullopt, 0},
                                   {0xFFFFFFFF, std::nullopt, 0, 0xFFFFFFFF}};
    Bytes file = ITunesDBBuilder::playCounts(records);
    EXPECT_EQ(file.size(), 96u + 3 * 28);
    EXPECT_EQ(le32(file, 4), 96u);
    EXPECT_EQ(le32(file, 8), 28u);
    EXPECT_EQ(le32(file, 12), 3u);
    // The second record has no rating, which is stored as 0xFFFFFFFF at offset 12. The third has a
    // rating of 0, a real value that must come back as 0 and not as absent.
    EXPECT_EQ(le32(file, 96 + 28 + 12), 0xFFFFFFFFu);
    EXPECT_EQ(ITunesDB::playCounts(file), records);
    EXPECT_TRUE(ITunesDB::playCounts(ITunesDBBuilder::playCounts({})).empty());
}
