/*
 * Feeds hand-built bytes to ITunesDB::parse and ITunesDB::playCounts and checks the records or the
 * error that results. The chunk helpers write well-formed pieces, which a test then damages by
 * overwriting one length, count or magic with put32, so each case departs from a good file in a
 * known place. Compressed input is made with a real deflater, while the inflater, limits and
 * checkpoint are replaced through ParseOptions to watch buffer sizes and reach the caps with small
 * data. A damaged song list mostly throws a DiskError, whereas a damaged play-count file yields
 * fewer records or none.
 */
#include "bytes/DiskError.h"
#include "music/ITunesDB.h"
#include "music/ITunesDBBuilder.h"
#include "support/ITunesChunks.h"
#include "support/ParseMemory.h"

#include <CompressionShim.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace tamsel {
// Lives in namespace tamsel because GoogleTest finds PrintTo through the argument's own namespace;
// failures then show the kind and text of an error.
void PrintTo(const DiskError& error, std::ostream* os) {
    *os << title(error.kind()) << " \"" << error.text() << '"';
}
} // namespace tamsel

using namespace tamsel;
using namespace tamsel::testing::chunks;
using ITunesDB::Database;
using ITunesDB::PlayCount;
using ITunesDB::Track;

namespace {

const std::string bigEndian =
    "This song list is in the big-endian form some old phones used, which Morvane doesn’t "
    "read. The songs are listed from their own tags instead.";
const std::string tooBig = "This iPod song list is too big to read.";

// Returns a copy of the error so that callers can compare it with ==. If parse succeeds, the
// failure is recorded here and a stand-by error is returned to keep the caller running. An
// exception of another type passes through and fails the test.
DiskError parseError(const Bytes& bytes, const ITunesDB::ParseOptions& options = {}) {
    try {
        ITunesDB::parse(bytes, options);
    } catch (const DiskError& error) {
        return error;
    }
    ADD_FAILURE() << "no error";
    return DiskError::io("none");
}

// The count is passed apart from the entries, so a test can make the list header claim more or
// fewer songs than follow it.
Bytes songs(std::uint32_t count, const Bytes& entries) { return dataset(1, list("mhlt", count, entries)); }
// The type is a parameter because playlists occur in datasets of type 2 and of type 3, which the
// reader treats differently.
Bytes playlists(std::uint32_t type, std::uint32_t count, const Bytes& entries) {
    return dataset(type, list("mhlp", count, entries));
}

// A zlib stream of `body` at level 9.
Bytes deflated(const Bytes& body) {
    // compressBound gives zlib's worst case for this input, so the stream fits even when the body
    // does not compress. The buffer is then cut to the length actually written.
    Bytes out(compressBound(body.size()));
    auto n = carchive_deflate(body.data(), static_cast<std::int64_t>(body.size()), out.data(),
                              static_cast<std::int64_t>(out.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::vector<std::uint32_t> ids(const Database& db) {
    std::vector<std::uint32_t> out;
    for (const Track& t : db.tracks) out.push_back(t.id);
    return out;
}

} // namespace

TEST(ITunesDB, SmallestFiles) {
    // Twelve bytes make the smallest header; one fewer is reported as truncated rather than
    // corrupt.
    EXPECT_EQ(parseError(Bytes(11, 0)), DiskError::truncated("iPod song list"));
    Database empty = ITunesDB::parse(database({}));
    EXPECT_TRUE(empty.tracks.empty());
    EXPECT_TRUE(empty.playlists.empty());
    EXPECT_FALSE(empty.compressed);
    EXPECT_FALSE(empty.name());
}

// Every row of the failure table, from a case of its own.
struct FailureCase {
    const char* name;
    // Kept as a function so that the bytes are built when the test runs, not when the table is.
    std::function<Bytes()> bytes;
    DiskError error;
};

// Named in test listings by their text alone (the byte dump would upset test discovery).
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ITunesDBFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ITunesDBFailure, ThrowsItsPayload) {
    EXPECT_EQ(parseError(GetParam().bytes()), GetParam().error) << GetParam().name;
}

const DiskError corruptList = DiskError::corrupt("iPod song list");
const DiskError corruptSong = DiskError::corrupt("iPod song");
const DiskError corruptPlaylist = DiskError::corrupt("iPod playlist");

// Most length rows miss a limit by one. Headers need at least 12 bytes for the file and lists, 16
// for a dataset and 24 for a playlist, so the rows use 11, 15 and 23. For the upper side, a text
// object of "abc" is 43 bytes long and claims 44. The last row starts with "x", which is 0x78, so
// it is taken for a zlib stream and fails in the inflater with an error text of its own.
INSTANTIATE_TEST_SUITE_P(
    Table, ITunesDBFailure,
    ::testing::Values(
        FailureCase{"eleven bytes", [] { return Bytes(11, 'x'); }, DiskError::truncated("iPod song list")},
        FailureCase{"big-endian", [] { Bytes b = database(songs(1, song(1))); std::memcpy(b.data(), "dbhm", 4); return b; },
                    DiskError::unsupported(bigEndian)},
        FailureCase{"big-endian, nothing sane after", [] { Bytes b(12, 0xFF); std::memcpy(b.data(), "dbhm", 4); return b; },
                    DiskError::unsupported(bigEndian)},
        FailureCase{"bad magic", [] { Bytes b = database({}); b[0] = 'x'; return b; }, corruptList},
        FailureCase{"header length 11", [] { Bytes b = database({}); put32(b, 4, 11); return b; }, corruptList},
        FailureCase{"header past the file", [] { Bytes b = database({}); put32(b, 4, 13); return b; }, corruptList},
        FailureCase{"neither datasets nor zlib", [] { return database(utf8("mhsx0123456789ab")); }, corruptList},
        FailureCase{"dataset header 15", [] { Bytes d = songs(0, {}); put32(d, 4, 15); return database(d); }, corruptList},
        FailureCase{"dataset total below header", [] { Bytes d = songs(0, {}); put32(d, 8, 15); return database(d); }, corruptList},
        FailureCase{"dataset past the file", [] { Bytes d = songs(0, {}); put32(d, 8, static_cast<std::uint32_t>(d.size() + 1)); return database(d); }, corruptList},
        FailureCase{"song list header 11", [] { Bytes l = list("mhlt", 0, {}); put32(l, 4, 11); return database(dataset(1, l)); }, corruptList},
        FailureCase{"song list header past its body", [] { Bytes l = list("mhlt", 0, {}); put32(l, 4, 13); return database(dataset(1, l)); }, corruptList},
        FailureCase{"song header 40", [] { return database(songs(1, song(1, {}, 40))); }, corruptSong},
        FailureCase{"song total below header", [] { Bytes s = song(1); put32(s, 8, 155); return database(songs(1, s)); }, corruptSong},
        FailureCase{"song past its list", [] { Bytes s = song(1); put32(s, 8, 157); return database(songs(1, s)); }, corruptSong},
        FailureCase{"data object of 23 bytes", [] { Bytes o = text(1, utf8("abc")); put32(o, 8, 23); return database(songs(1, song(1, o))); }, corruptSong},
        FailureCase{"data object past its song", [] { Bytes o = text(1, utf8("abc")); put32(o, 8, 44); return database(songs(1, song(1, o))); }, corruptSong},
        FailureCase{"playlist list header 11", [] { Bytes l = list("mhlp", 0, {}); put32(l, 4, 11); return database(dataset(2, l)); }, DiskError::corrupt("iPod playlists")},
        FailureCase{"playlist header 23", [] { return database(playlists(2, 1, playlist(false, item(1), 23))); }, corruptPlaylist},
        FailureCase{"playlist past its list", [] { Bytes p = playlist(false, {}); put32(p, 8, 109); return database(playlists(2, 1, p)); }, corruptPlaylist},
        FailureCase{"playlist child of 11 bytes", [] { Bytes i = item(1); put32(i, 8, 11); return database(playlists(2, 1, playlist(false, i))); }, corruptPlaylist},
        FailureCase{"playlist child past its playlist", [] { Bytes i = item(1); put32(i, 8, 29); return database(playlists(2, 1, playlist(false, i))); }, corruptPlaylist},
        FailureCase{"inflater fails", [] { return database(utf8("x\x01 not deflate")); }, DiskError::corrupt("iPod song list (iTunesCDB)")}),
    [](const ::testing::TestParamInfo<FailureCase>& info) {
        std::string name;
        // GoogleTest accepts letters, digits and underscores in these names, so "header length 11"
        // becomes "header_length_11". The cast is needed because isalnum is undefined for negative
        // char values.
        for (char c : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(ITunesDB, ReadsDatasetsAndIgnoresWhatFollows) {
    // Songs of both lists are collected in file order. The dataset of type 4 is stepped over by
    // its length without a look at its content, and bytes that do not start a dataset end the walk
    // without an error.
    Bytes file = database(join({songs(1, song(7)), dataset(4, utf8("anything at all")),
                                songs(2, join({song(8), song(9)})), utf8("trailing bytes, no mhsd")}));
    EXPECT_EQ(ids(ITunesDB::parse(file)), (std::vector<std::uint32_t>{7, 8, 9}));
    // A file that ends before header + 4 is plain, with nothing in it.
    EXPECT_TRUE(ITunesDB::parse(join({database({}), utf8("mhs")})).tracks.empty());
}

TEST(ITunesDB, SongListCounts) {
    Bytes three = join({song(1), song(2), song(3)});
    // The smaller of the stated count and the songs present decides: a count of 2 leaves the third
    // song unread, and a count of 0 reads none.
    EXPECT_EQ(ids(ITunesDB::parse(database(songs(2, three)))), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_TRUE(ITunesDB::parse(database(songs(0, three))).tracks.empty());
    // A chunk that is no song ends the list; a body too short or otherwise named holds nothing.
    EXPECT_EQ(ids(ITunesDB::parse(database(songs(3, join({song(1), chunk("mhix", 156), song(3)}))))),
              (std::vector<std::uint32_t>{1}));
    EXPECT_TRUE(ITunesDB::parse(database(dataset(1, utf8("mhlt")))).tracks.empty());
    EXPECT_TRUE(ITunesDB::parse(database(dataset(1, list("mhlx", 1, song(1))))).tracks.empty());
}

TEST(ITunesDB, PlaylistDatasetsOfBothTypes) {
    Bytes two = join({playlist(false, text(1, utf8("A"))), playlist(false, text(1, utf8("B")))});
    // A playlist dataset of type 2 wins by being there, even with no playlists in it, so the two
    // lists of type 3 are dropped. They are used when no type 2 dataset exists, as below.
    Database withBoth = ITunesDB::parse(database(join({playlists(2, 0, {}), playlists(3, 2, two)})));
    EXPECT_TRUE(withBoth.playlists.empty());
    Database podcastsOnly = ITunesDB::parse(database(playlists(3, 2, two)));
    ASSERT_EQ(podcastsOnly.playlists.size(), 2u);
    EXPECT_EQ(podcastsOnly.playlists[1].name, "B");
}

TEST(ITunesDB, SongHeaderFields) {
    // The number 388 is the header length, long enough to hold the skips at 156 and the media kind
    // at 208.
    Bytes s = song(5, {}, 388);
    // Compilation is one byte, for which 2 also counts as true. The rating byte after it is cut
    // down to 100 when larger.
    s[30] = 2;
    s[31] = 120;
    auto set = [&s](std::size_t at, std::uint32_t v) { put32(s, at, v); };
    set(36, 4'000'000); set(40, 181'000); set(44, 3); set(48, 12); set(52, 1987);
    set(80, 9); set(88, 0); set(92, 1); set(96, 2); set(100, 77); set(104, 1);
    set(156, 4); set(208, 8);
    Track t = ITunesDB::parse(database(songs(1, s))).tracks.at(0);
    EXPECT_TRUE(t.compilation);
    EXPECT_EQ(t.rating, 100);
    EXPECT_EQ(t.size, 4'000'000);
    EXPECT_EQ(t.lengthMs, 181'000);
    EXPECT_EQ(t.track, 3);
    EXPECT_EQ(t.trackCount, 12);
    EXPECT_EQ(t.year, 1987);
    EXPECT_EQ(t.plays, 9);
    // A last-played value of 0 means absent, not the epoch itself; the added date of 1 is the
    // nearest value that gives a date.
    EXPECT_FALSE(t.lastPlayed);
    EXPECT_EQ(t.disc, 1);
    EXPECT_EQ(t.discCount, 2);
    EXPECT_EQ(t.drmUserID, 77u);
    EXPECT_EQ(t.added, MacDate::epoch + std::chrono::seconds{1});
    EXPECT_EQ(t.skips, 4);
    EXPECT_EQ(t.mediaType, 8u);

    // A 156-byte header carries neither skips nor media kind, even when bytes follow.
    Bytes shorter = song(5, text(100, Bytes(200, 0xFF)), 156);
    // In this song, offset 156 holds the letters "mhod" and offset 208 lies among the 0xFF text
    // bytes, which start at 156 + 40 = 196. A reader that ignored the header length would return
    // large numbers for both fields.
    Track u = ITunesDB::parse(database(songs(1, shorter))).tracks.at(0);
    EXPECT_EQ(u.skips, 0);
    EXPECT_EQ(u.mediaType, 0u);
    // A 44-byte header reads what fits: nothing past the compilation and rating bytes.
    Bytes tiny = song(6, {}, 44);
    tiny[31] = 40;
    Track v = ITunesDB::parse(database(songs(1, tiny))).tracks.at(0);
    EXPECT_EQ(v.rating, 40);
    EXPECT_EQ(v.size, 0);
}

struct TextCase {
    const char* name;
    // One or more data objects in a row, placed after the header of a single song.
    Bytes objects;
    std::string title;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class ITunesDBText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ITunesDBText, DecodesTitle) {
    // Each case expects the song to be read, even where its text cannot be; a bad text costs the
    // title and not the file.
    EXPECT_EQ(ITunesDB::parse(database(songs(1, song(1, GetParam().objects)))).tracks.at(0).title,
              GetParam().title);
}

// An odd last byte of UTF-16 is dropped, so five bytes give "Hi". The units D83D and DE00 combine
// to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A broken UTF-8 byte turns into the three bytes of
// U+FFFD. Where a song has several titles the last readable one stays: a length of 9 on a
// three-byte text leaves the earlier title in place.
INSTANTIATE_TEST_SUITE_P(
    Table, ITunesDBText,
    ::testing::Values(
        TextCase{"utf16, five bytes", text(1, Bytes{'H', 0, 'i', 0, '!'}, 1), "Hi"},
        TextCase{"utf16 with surrogates", text(1, Bytes{0x3D, 0xD8, 0x00, 0xDE}, 1), "\U0001F600"},
        TextCase{"unknown encoding is utf16", text(1, Bytes{'o', 0, 'k', 0}, 7), "ok"},
        TextCase{"utf8", text(1, utf8("Caf\xC3\xA9"), 2), "Café"},
        TextCase{"bad utf8 repaired", text(1, Bytes{'a', 0xFF, 'b'}, 2), "a\xEF\xBF\xBD" "b"},
        TextCase{"length past the object", text(1, utf8("abc"), 2, 4), ""},
        TextCase{"second title wins", join({text(1, utf8("one")), text(1, utf8("two"))}), "two"},
        TextCase{"title that fails keeps the first", join({text(1, utf8("one")), text(1, utf8("two"), 2, 9)}), "one"},
        TextCase{"other types read past", join({text(6, utf8("comment")), text(1, utf8("t"))}), "t"},
        TextCase{"a chunk not mhod ends them", join({text(1, utf8("a")), chunk("mhox", 40), text(1, utf8("b"))}), "a"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return "case" + std::to_string(info.index); });

TEST(ITunesDB, AllSongTexts) {
    // Each text differs from the others, so a type stored in the wrong field cannot pass.
    const std::vector<std::pair<std::uint32_t, std::string>> texts{
        {1, "Title"}, {2, ":iPod_Control:Music:F00:A.mp3"}, {3, "Album"}, {4, "Artist"},
        {5, "Genre"}, {12, "Composer"}, {22, "Album Artist"}};
    Bytes objects;
    for (const auto& [type, value] : texts) append(objects, text(type, utf8(value)));
    Track t = ITunesDB::parse(database(songs(1, song(1, objects)))).tracks.at(0);
    EXPECT_EQ(t.title, "Title");
    EXPECT_EQ(t.location, ":iPod_Control:Music:F00:A.mp3");
    EXPECT_EQ(t.album, "Album");
    EXPECT_EQ(t.artist, "Artist");
    EXPECT_EQ(t.genre, "Genre");
    EXPECT_EQ(t.composer, "Composer");
    EXPECT_EQ(t.albumArtist, "Album Artist");
}

TEST(ITunesDB, DataObjectsPerSongAreCapped) {
    Bytes objects;
    // Type 6 is not kept, yet each such object counts towards the cap of 256.
    for (int i = 0; i < 255; ++i) append(objects, text(6, utf8("x")));
    append(objects, text(1, utf8("256th")));
    append(objects, text(1, utf8("257th")));
    // A later title replaces an earlier one, so a reader without the cap would return "257th"
    // here.
    EXPECT_EQ(ITunesDB::parse(database(songs(1, song(1, objects)))).tracks.at(0).title, "256th");
}

TEST(ITunesDB, PlaylistChildren) {
    // Item 2 carries 256 as its second value and is left out of the playlist. The first name that
    // is not empty is kept, unlike song titles, where the last wins. The short mhod and mhip
    // chunks and the unknown one are stepped over by their lengths, which is shown by item 3 still
    // being read.
    Bytes children = join({item(1), item(2, 256), text(1, utf8("")), text(1, utf8("Mix")),
                           text(1, utf8("Later")), chunk("mhod", 12), chunk("mhip", 20), chunk("zzzz", 12), item(3)});
    Bytes p = playlist(true, children);
    // The podcast flag is at offset 42 of the playlist header, out of reach for the 24-byte header
    // used below.
    put32(p, 42, 1);
    Database db = ITunesDB::parse(database(playlists(2, 1, p)));
    ASSERT_EQ(db.playlists.size(), 1u);
    EXPECT_EQ(db.playlists[0].name, "Mix");
    EXPECT_EQ(db.playlists[0].trackIDs, (std::vector<std::uint32_t>{1, 3}));
    EXPECT_TRUE(db.playlists[0].isMaster);
    EXPECT_TRUE(db.playlists[0].isPodcasts);

    // Without a name object the name is ""; a 24-byte header has no podcast flag.
    Bytes bare = playlist(false, item(4), 24);
    Database other = ITunesDB::parse(database(playlists(2, 1, bare)));
    EXPECT_EQ(other.playlists.at(0).name, "");
    EXPECT_FALSE(other.playlists.at(0).isPodcasts);
}

TEST(ITunesDB, DatabaseName) {
    Bytes lists = join({playlist(false, text(1, utf8("First"))), playlist(true, text(1, utf8("Pod"))),
                        playlist(true, text(1, utf8("Second master")))});
    // The first master playlist names the database, whatever stands before it. Without a master
    // there is no name at all, which differs from an empty one.
    EXPECT_EQ(ITunesDB::parse(database(playlists(2, 3, lists))).name(), "Pod");
    EXPECT_FALSE(ITunesDB::parse(database(playlists(2, 1, playlist(false, {})))).name());
}

// --- the compressed form ------------------------------------------------------------------

namespace {

// The sizes handed to one inflater call: the bytes of the stream and the room in the output
// buffer.
struct InflateCall {
    std::int64_t source;
    std::int64_t capacity;
};

// Records each call, then inflates for real.
ITunesDB::ParseOptions watching(std::vector<InflateCall>& calls) {
    // The returned options keep a reference to calls, so that vector has to outlive them.
    ITunesDB::ParseOptions options;
    options.inflate = [&calls](const std::uint8_t* s, std::int64_t n, std::uint8_t* d, std::int64_t c) {
        calls.push_back({n, c});
        return carchive_inflate(s, n, d, c);
    };
    return options;
}

// The 64-bit type carries over to products such as 32 * MiB and matches the signed sizes the
// inflater takes.
constexpr std::int64_t MiB = 1 << 20;

} // namespace

TEST(ITunesDB, CompressedStreamGrowsItsBufferFourfold) {
    // One song, then 9 MiB of zeros (not a dataset, so ignored), padded after the stream's
    // end to exactly 1 MiB.
    Bytes body = songs(1, song(42, text(1, utf8("Deep"))));
    // Nine MiB is chosen to be just too much for the first buffer of 8 MiB, which forces one more
    // round.
    body.resize(static_cast<std::size_t>(9 * MiB), 0);
    Bytes stream = deflated(body);
    ASSERT_LT(stream.size(), static_cast<std::size_t>(MiB));
    // The first buffer is eight times the stream's length, so padding the stream to 1 MiB makes it
    // exactly 8 MiB. The inflater stops at the end of the zlib data and does not mind the padding.
    stream.resize(static_cast<std::size_t>(MiB), 0xAA);
    std::vector<InflateCall> calls;
    Database db = ITunesDB::parse(join({database({}, 188), stream}), watching(calls));
    EXPECT_TRUE(db.compressed);
    ASSERT_EQ(db.tracks.size(), 1u);
    EXPECT_EQ(db.tracks[0].title, "Deep");
    // The first call fills its buffer, which tells the reader that output may be missing, so it
    // starts again with four times the room: 8, then 32 MiB.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].source, MiB);
    EXPECT_EQ(calls[0].capacity, 8 * MiB);
    EXPECT_EQ(calls[1].capacity, 32 * MiB);
}

TEST(ITunesDB, CompressedBufferSequenceEndsAboveTheGrowLimit) {
    // An inflater that always fills the buffer. With the grow limit lowered to 4 MiB a small
    // stream gets 1, 4 and 16 MiB, then is too big; the full sequence (up to 1 GiB) runs as
    // a slow test.
    std::vector<std::int64_t> capacities;
    ITunesDB::ParseOptions options;
    // A filled buffer grows as long as it is not above this limit. Both 1 and 4 MiB may grow, 16
    // MiB may not, so the last buffer can reach four times the limit.
    options.limits.growBuffer = 4 * MiB;
    // Returning the capacity claims a full buffer without writing to it, so no real data is
    // needed.
    options.inflate = [&](const std::uint8_t*, std::int64_t, std::uint8_t*, std::int64_t c) {
        capacities.push_back(c);
        return c;
    };
    // Eight times this four-byte stream would be 32 bytes; the first buffer is 1 MiB because
    // smaller ones are not used.
    EXPECT_EQ(parseError(join({database({}), Bytes{0x78, 0xDA, 0, 0}}), options),
              DiskError::unsupported(tooBig));
    EXPECT_EQ(capacities, (std::vector<std::int64_t>{MiB, 4 * MiB, 16 * MiB}));
    // No buffer is larger than the memory limit and a byte; one of that size that fills is
    // too big, whatever the grow limit says.
    capacities.clear();
    options.limits.growBuffer = 256 * MiB;
    // The third buffer would be 16 MiB but is held to 10 MiB + 1. The extra byte tells the two
    // cases apart: output of exactly 10 MiB leaves it unused, while a full buffer proves that the
    // limit was passed.
    options.limits.memory = 10 * MiB;
    EXPECT_EQ(parseError(join({database({}), Bytes{0x78, 0xDA, 0, 0}}), options),
              DiskError::unsupported(tooBig));
    EXPECT_EQ(capacities, (std::vector<std::int64_t>{MiB, 4 * MiB, 10 * MiB + 1}));
}

TEST(ITunesDB, CompressedStreamSizeLimit) {
    // A small valid stream padded after its end to exactly the limit is read; one byte more is
    // too big before any inflating. The limit is lowered here; the full size runs as slow.
    Bytes stream = deflated(songs(1, song(3)));
    ITunesDB::ParseOptions options;
    int calls = 0;
    options.inflate = [&calls](const std::uint8_t* s, std::int64_t n, std::uint8_t* d, std::int64_t c) {
        ++calls;
        return carchive_inflate(s, n, d, c);
    };
    options.limits.stream = 4096;
    // The zeros come after the end of the zlib data, so they add to the length being checked
    // without changing what is inflated.
    stream.resize(4096, 0);
    EXPECT_EQ(ITunesDB::parse(join({database({}), stream}), options).tracks.size(), 1u);
    EXPECT_EQ(calls, 1);
    stream.push_back(0);
    EXPECT_EQ(parseError(join({database({}), stream}), options), DiskError::unsupported(tooBig));
    // The count carries on from the first parse, so a value still at 1 shows that the longer
    // stream was refused before the inflater was called.
    EXPECT_EQ(calls, 1);
}

TEST(ITunesDB, CompressedStreamCutShortReadsWhatCameOut) {
    // Cut inside what follows the datasets: the songs are there.
    Bytes noise = tamsel::testing::randomBytes(5000, 3);
    // Makes sure that the noise cannot start with "mhsd" and be read as another dataset.
    noise[0] = 'x';
    Bytes stream = deflated(join({songs(1, song(1)), noise}));
    // Random bytes hardly compress, so the last 40 bytes of the stream hold noise and the
    // checksum, and the song before them comes out whole.
    stream.erase(stream.end() - 40, stream.end());
    Database db = ITunesDB::parse(join({database({}), stream}));
    EXPECT_TRUE(db.compressed);
    EXPECT_EQ(ids(db), (std::vector<std::uint32_t>{1}));
    // Cut inside a dataset: its length no longer fits, as in a plain file cut short.
    Bytes inside = deflated(songs(1, song(1, text(1, noise))));
    // Here the noise is part of the song, so the cut removes bytes that the dataset's length still
    // counts, and the parse fails instead of returning part of a song.
    inside.erase(inside.end() - 40, inside.end());
    EXPECT_EQ(parseError(join({database({}), inside})), DiskError::corrupt("iPod song list"));
}

TEST(ITunesDB, InflatedDatasetsCountFromTheHeader) {
    // Dataset lengths are checked against the header plus the inflated bytes.
    Bytes body = songs(0, {});
    // The dataset is 28 bytes, a header of 16 and a list header of 12, and now claims 29. One byte
    // too many has to be noticed in inflated data just as in a plain file.
    put32(body, 8, static_cast<std::uint32_t>(body.size() + 1));
    EXPECT_EQ(parseError(join({database({}), deflated(body)})), DiskError::corrupt("iPod song list"));
}

// --- Play Counts --------------------------------------------------------------------------

namespace {

Bytes playCountFile(std::uint32_t header, std::uint32_t recordSize, std::uint32_t count,
                    const Bytes& records) {
    // At least 16 bytes are set aside so that the four words below fit even when the header length
    // being claimed is 12.
    Bytes b(std::max<std::uint32_t>(header, 16), 0);
    std::memcpy(b.data(), "mhdp", 4);
    put32(b, 4, header);
    put32(b, 8, recordSize);
    put32(b, 12, count);
    append(b, records);
    return b;
}

// Fields are pairs of offset and value over zeros. An offset must leave four bytes before the end
// of the record.
Bytes record(std::uint32_t size, std::initializer_list<std::pair<std::size_t, std::uint32_t>> fields) {
    Bytes r(size, 0);
    for (auto [at, v] : fields) put32(r, at, v);
    return r;
}

} // namespace

// Nothing here throws: a play-count file that cannot be used gives an empty list. The cases are a
// file under 16 bytes, a wrong magic, a header under 16, a record size under 12 and a count of
// zero.
TEST(PlayCounts, NoRecordsForBadHeaders) {
    EXPECT_TRUE(ITunesDB::playCounts(Bytes(15, 0)).empty());
    Bytes other = playCountFile(96, 28, 1, Bytes(28, 0));
    other[3] = 'q';
    EXPECT_TRUE(ITunesDB::playCounts(other).empty());
    EXPECT_TRUE(ITunesDB::playCounts(playCountFile(12, 28, 1, Bytes(28, 0))).empty());
    EXPECT_TRUE(ITunesDB::playCounts(playCountFile(16, 8, 1, Bytes(28, 0))).empty());
    EXPECT_TRUE(ITunesDB::playCounts(playCountFile(16, 28, 0, Bytes(28, 0))).empty());
}

TEST(PlayCounts, StopsAtARecordCutShort) {
    // 70 bytes hold two records of 28 and 14 bytes of a third, which is dropped. With 84 bytes all
    // three are whole.
    EXPECT_EQ(ITunesDB::playCounts(playCountFile(16, 28, 3, Bytes(70, 0))).size(), 2u);
    EXPECT_EQ(ITunesDB::playCounts(playCountFile(16, 28, 3, Bytes(84, 0))).size(), 3u);
    // The last argument caps the number of records, here below what both the count and the data
    // allow.
    EXPECT_EQ(ITunesDB::playCounts(playCountFile(16, 28, 3, Bytes(84, 0)), 2).size(), 2u);
}

// Size is the record length stated in the file, and rating the raw word stored in it. The expected
// rating is empty where that word is missing or is no rating.
struct RecordCase {
    std::uint32_t size;
    std::uint32_t rating;
    std::optional<std::int64_t> expectedRating;
    std::int64_t expectedSkips;
};

class PlayCountRecord : public ::testing::TestWithParam<RecordCase> {};

TEST_P(PlayCountRecord, ReadsWhatTheSizeHolds) {
    const RecordCase& c = GetParam();
    Bytes r = record(c.size, {{0, 3}, {4, 1}});
    // Short records have no room for these words, so the checks keep put32 inside the record. The
    // reader must fall back to no rating and zero skips for them.
    if (c.size >= 16) put32(r, 12, c.rating);
    if (c.size >= 28) put32(r, 20, 6);
    auto records = ITunesDB::playCounts(playCountFile(96, c.size, 1, r));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], (PlayCount{3, MacDate::epoch + std::chrono::seconds{1}, c.expectedRating, c.expectedSkips}));
}

// Ratings from 0 to 100 are taken as they are, with 0 a real rating. Both 101 and 0xFFFFFFFF mean
// none, and are not cut down to 100 as in a song header. A record of 40 bytes is read by its known
// fields and the rest is passed over.
INSTANTIATE_TEST_SUITE_P(Table, PlayCountRecord,
                         ::testing::Values(RecordCase{12, 0, std::nullopt, 0}, RecordCase{16, 60, 60, 0},
                                           RecordCase{28, 80, 80, 6}, RecordCase{28, 100, 100, 6},
                                           RecordCase{28, 101, std::nullopt, 6},
                                           RecordCase{28, 0xFFFFFFFF, std::nullopt, 6},
                                           RecordCase{28, 0, 0, 6}, RecordCase{40, 20, 20, 6}));

TEST(PlayCounts, LastPlayedZeroIsAbsent) {
    // The record says one play but leaves the date word at zero, so a play without a known date
    // has to be possible.
    auto records = ITunesDB::playCounts(playCountFile(16, 28, 1, record(28, {{0, 1}})));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(records[0].lastPlayed);
}

TEST(PlayCounts, Apply) {
    Track a, b;
    a.plays = 5;
    a.skips = 1;
    a.rating = 40;
    a.lastPlayed = MacDate::epoch + std::chrono::seconds{10};
    b.rating = 60;
    std::vector<Track> tracks{a, b};
    Date later = MacDate::epoch + std::chrono::seconds{99};
    // Records match songs by position, so the third one has no song and is ignored. Plays and
    // skips are added, 5 + 2 = 7 and 1 + 3 = 4, while a rating or date replaces the old value if
    // the record has one. The second record's rating of 0 therefore overwrites 60.
    ITunesDB::apply({PlayCount{2, std::nullopt, std::nullopt, 3}, PlayCount{1, later, 0, 0},
                     PlayCount{100, later, 100, 100}},
                    tracks);
    EXPECT_EQ(tracks[0].plays, 7);
    EXPECT_EQ(tracks[0].skips, 4);
    EXPECT_EQ(tracks[0].rating, 40);
    EXPECT_EQ(tracks[0].lastPlayed, a.lastPlayed);
    EXPECT_EQ(tracks[1].plays, 1);
    EXPECT_EQ(tracks[1].rating, 0);
    EXPECT_EQ(tracks[1].lastPlayed, later);

    // Sums are 64-bit: two 32-bit maxima do not wrap.
    std::vector<Track> one(1);
    // The sum is 8,589,934,590, about twice what 32 bits can hold.
    one[0].plays = 0xFFFFFFFF;
    ITunesDB::apply({PlayCount{0xFFFFFFFF, std::nullopt, std::nullopt, 0}}, one);
    EXPECT_EQ(one[0].plays, 2 * std::int64_t{0xFFFFFFFF});
    // Fewer records than tracks leave the rest alone.
    std::vector<Track> two(2);
    ITunesDB::apply({PlayCount{1, std::nullopt, std::nullopt, 0}}, two);
    EXPECT_EQ(two[1], Track{});
}

// --- memory on a stream that inflates past the largest buffer ----------------------------

TEST(ITunesDBMemory, DISABLED_Child) { tamsel::testing::parseMemoryChild(); }

// The parse has to be measured from outside, so the stream is written to a file and the measuring
// helper is given its path and the grow limit.
TEST(ITunesDBMemory, TooBigStreamPeaksAtOneBuffer) {
    // 70 MiB of zeros in a stream under 128 KiB: buffers of 1, 4, 16 and 64 MiB with
    // the grow limit lowered to 16 MiB, then too big. Only the last buffer may be resident.
    z_stream z{};
    ASSERT_EQ(deflateInit(&z, 9), Z_OK);
    Bytes zeros(1 << 20, 0), stream;
    Bytes out(1 << 16);
    // The same block of 1 MiB goes in 70 times, so the test itself does not hold the 70 MiB it
    // describes.
    for (int i = 0; i < 70; ++i) {
        z.next_in = zeros.data();
        z.avail_in = static_cast<uInt>(zeros.size());
        // A full output buffer means that deflate may have more to give for the same input, so it
        // is called again until some room is left. The last block is sent with Z_FINISH, which
        // also writes the end of the stream.
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, i == 69 ? Z_FINISH : Z_NO_FLUSH);
            stream.insert(stream.end(), out.data(), out.data() + (out.size() - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    // A stream this short keeps eight times its length under 1 MiB, so the buffers start at 1 MiB
    // as described above.
    ASSERT_LT(stream.size(), 131'072u);
    tamsel::testing::TempDir dir;
    tamsel::testing::writeFile(dir / "iTunesCDB", join({database({}, 188), stream}));
    auto memory = tamsel::testing::measureParseMemory(dir / "iTunesCDB", 16 * MiB);
    EXPECT_EQ(memory.outcome, tooBig);
    std::printf("peak growth during the parse: %lld KiB\n", memory.growthKiB);
    const long long bufferKiB = 64 * 1024, inputKiB = static_cast<long long>(stream.size() / 1024);
    // The allowance is 64 + 12 = 76 MiB plus the input. Keeping the filled 16 MiB buffer while the
    // next one fills would take 80 MiB and fail, so each buffer must be released before the larger
    // one is used.
    EXPECT_LE(memory.growthKiB, bufferKiB + inputKiB + 12 * 1024);
    EXPECT_GE(memory.growthKiB, bufferKiB / 2); // the measurement sees the buffer at all
}

// ---- Caps over the whole file ----

namespace {

// One number per playlist, in file order, which shows both how many playlists were read and where
// their children were cut off.
std::vector<std::size_t> entryCounts(const Database& db) {
    std::vector<std::size_t> out;
    for (const auto& p : db.playlists) out.push_back(p.trackIDs.size());
    return out;
}

Bytes items(std::initializer_list<std::uint32_t> ids) {
    Bytes out;
    for (std::uint32_t id : ids) append(out, item(id));
    return out;
}

} // namespace

// The record cap (lowered here to 3; a million in the files the reader meets) counts songs
// over every song list, playlists over every playlist list and children over every playlist,
// plain and compressed alike. One list per dataset under the cap is read whole.
TEST(ITunesDB, RecordCapCountsOverTheWholeFile) {
    const Bytes twoSongs = songs(2, join({song(1), song(2)}));
    const Bytes twoMoreSongs = songs(2, join({song(3), song(4)}));
    const Bytes twoLists = playlists(2, 2, join({playlist(false, {}), playlist(false, {})}));
    const Bytes listsOfTwoItems =
        playlists(2, 2, join({playlist(false, items({1, 2})), playlist(false, items({3, 4}))}));
    // Each case gives the datasets of one file and what is left of them when three records of each
    // kind may be read.
    struct Case {
        const char* name;
        Bytes datasets;
        // Reaching the cap is not an error; these are the ids of the songs read before it.
        std::vector<std::uint32_t> songIDs;
        std::vector<std::size_t> entries; // children read per playlist
    };
    const Case cases[] = {
        {"songs of two lists", join({twoSongs, twoMoreSongs}), {1, 2, 3}, {}},
        {"a list past the spent cap is skipped", join({twoSongs, twoMoreSongs, songs(1, song(9))}), {1, 2, 3}, {}},
        {"playlists of two lists", join({twoLists, twoLists}), {}, {0, 0, 0}},
        {"children of two playlists", listsOfTwoItems, {}, {2, 1}},
        {"songs and playlists count apart", join({twoSongs, listsOfTwoItems}), {1, 2}, {2, 1}},
    };
    ITunesDB::ParseOptions options;
    // With two lists of two songs, the second list may add one more song. Children work the same
    // way: the first playlist takes two and leaves one for the second, giving {2, 1}.
    options.limits.records = 3;
    for (const Case& c : cases) {
        for (bool compressed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (compressed ? " (compressed)" : ""));
            // The same datasets go in plain and deflated, and the results must be equal, so
            // compression cannot be a way round the cap.
            Bytes file = compressed ? join({database({}), deflated(c.datasets)}) : database(c.datasets);
            Database db = ITunesDB::parse(file, options);
            EXPECT_EQ(ids(db), c.songIDs);
            EXPECT_EQ(entryCounts(db), c.entries);
        }
    }
    // Under the cap nothing changes.
    options.limits.records = 4;
    // Four records under a cap of 4 are all read, so the limit itself is still allowed.
    EXPECT_EQ(ids(ITunesDB::parse(database(join({twoSongs, twoMoreSongs})), options)),
              (std::vector<std::uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(entryCounts(ITunesDB::parse(database(listsOfTwoItems), options)),
              (std::vector<std::size_t>{2, 2}));
}

// A caller's checkpoint runs every few records (data objects and datasets count too), and
// what it throws ends the parse: the scan's Cancel reaches a song list of a million songs.
TEST(ITunesDB, CheckpointRunsWhileReadingAndMayEndIt) {
    Bytes many;
    // A title on each song makes it count as two records, the song and its data object.
    for (std::uint32_t id = 1; id <= 20; ++id) append(many, song(id, text(1, utf8("T"))));
    const Bytes file = database(join({songs(20, many), playlists(2, 1, playlist(true, items({1, 2, 3})))}));
    ITunesDB::ParseOptions options;
    options.checkEvery = 5;
    int calls = 0;
    options.checkpoint = [&calls] { ++calls; };
    EXPECT_EQ(ITunesDB::parse(file, options).tracks.size(), 20u);
    // 2 datasets, 20 songs, 20 data objects, 1 playlist, 3 children: 46 records.
    EXPECT_EQ(calls, 46 / 5);

    // A type unrelated to DiskError, so the test shows that parse lets a caller's own exception
    // through unchanged.
    struct Stop {};
    calls = 0;
    options.checkpoint = [&calls] {
        if (++calls == 2) throw Stop{};
    };
    EXPECT_THROW(ITunesDB::parse(file, options), Stop);
    // No further call follows the one that threw, so the parse really ended there.
    EXPECT_EQ(calls, 2);
    // Compressed: asked before each inflating too.
    calls = 0;
    options.checkpoint = [&calls] { ++calls; };
    EXPECT_EQ(ITunesDB::parse(join({database({}), deflated(join({songs(20, many)}))}), options).tracks.size(), 20u);
    // One call comes before the single inflating. The 1 dataset, 20 songs and 20 data objects make
    // 41 records, which give 8 more calls at one per 5.
    EXPECT_EQ(calls, 1 + 41 / 5);
}

// What a parse holds is bounded too (lowered here; 128 MiB in use, where a million empty
// songs would hold 360 MB): exactly the limit reads, a byte more is too big.
TEST(ITunesDB, MemoryLimitOnTheRecordsRead) {
    // A song is charged its struct size plus the bytes of its texts, three here whether the text
    // is a title or an artist.
    const std::int64_t song3 = static_cast<std::int64_t>(sizeof(Track)) + 3;
    // A playlist is charged its struct, 4 bytes for "Name" and 4 bytes for each of its two ids.
    const std::int64_t list = static_cast<std::int64_t>(sizeof(ITunesDB::Playlist)) + 4 + 2 * 4;
    const Bytes twoSongs = songs(2, join({song(1, text(1, utf8("abc"))), song(2, text(4, utf8("xyz")))}));
    const Bytes oneList = playlists(2, 1, playlist(false, join({text(1, utf8("Name")), items({1, 2})})));
    struct Case {
        const char* name;
        Bytes datasets;
        // The exact charge for the records of this case, built from the sums above so that it
        // follows the struct sizes of the platform.
        std::int64_t held;
    };
    const Case cases[] = {
        {"songs of two lists", join({twoSongs, twoSongs}), 4 * song3},
        {"songs and a playlist", join({twoSongs, oneList}), 2 * song3 + list},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ITunesDB::ParseOptions options;
        options.limits.memory = c.held;
        // The plain file's own bytes are not charged, so the records alone may use up the whole
        // limit.
        EXPECT_NO_THROW(ITunesDB::parse(database(c.datasets), options));
        options.limits.memory = c.held - 1;
        EXPECT_EQ(parseError(database(c.datasets), options), DiskError::unsupported(tooBig));
        // Compressed, the inflated bytes are held too.
        const Bytes compressed = join({database({}), deflated(c.datasets)});
        const auto inflated = static_cast<std::int64_t>(c.datasets.size());
        // The inflated datasets stay in memory while records are built from them, so both are
        // charged together: the sum passes and one byte less fails.
        options.limits.memory = c.held + inflated;
        EXPECT_NO_THROW(ITunesDB::parse(compressed, options));
        options.limits.memory = c.held + inflated - 1;
        EXPECT_EQ(parseError(compressed, options), DiskError::unsupported(tooBig));
        // Now the limit is passed by the inflated bytes alone. The buffer may be one byte above
        // the limit, which is exactly their size, so it comes back full and the stream counts as
        // too big.
        options.limits.memory = inflated - 1;
        EXPECT_EQ(parseError(compressed, options), DiskError::unsupported(tooBig));
    }
}
