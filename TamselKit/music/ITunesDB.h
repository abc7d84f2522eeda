#pragma once

#include "bytes/Bytes.h"
#include "bytes/MacDate.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The iPod's song list ("iTunesDB", or "iTunesCDB" with everything after the database
// header in one zlib stream) and its "Play Counts" file. Little-endian chunks "mhbd",
// "mhsd", "mhlt"/"mhit", "mhlp"/"mhyp"/"mhip" and "mhod"; the big-endian form is refused.
namespace tamsel::ITunesDB {

// One song of the song list.
struct Track {
    std::uint32_t id = 0; // what playlists refer to
    std::string title;
    std::string artist;
    std::string album;
    std::string albumArtist;
    std::string genre;
    std::string composer;
    std::string location; // path on the iPod, components separated by ":"
    std::int64_t track = 0;
    std::int64_t trackCount = 0;
    std::int64_t disc = 0;
    std::int64_t discCount = 0;
    std::int64_t year = 0;
    std::int64_t lengthMs = 0;
    std::int64_t size = 0;
    std::int64_t plays = 0;
    std::int64_t skips = 0;
    std::int64_t rating = 0; // 0 to 100, 20 a star
    std::optional<Date> lastPlayed;
    std::optional<Date> added;
    bool compilation = false;
    std::uint32_t mediaType = 0;
    std::uint32_t drmUserID = 0; // non-zero: a protected store purchase

    bool operator==(const Track&) const = default;
};

struct Playlist {
    std::string name;
    std::vector<std::uint32_t> trackIDs; // song ids in playlist order
    bool isMaster = false;               // the master playlist carries the iPod's name
    bool isPodcasts = false;

    Playlist() = default;
    Playlist(std::string name, std::vector<std::uint32_t> trackIDs, bool isMaster)
        : name(std::move(name)), trackIDs(std::move(trackIDs)), isMaster(isMaster) {}

    bool operator==(const Playlist&) const = default;
};

struct Database {
    std::vector<Track> tracks;       // in file order
    std::vector<Playlist> playlists; // in file order
    bool compressed = false;         // read from the compressed form

    // The first master playlist's name.
    std::optional<std::string> name() const;

    bool operator==(const Database&) const = default;
};

// One record of the "Play Counts" file, belonging to the song at the same index.
struct PlayCount {
    std::int64_t plays = 0;
    std::optional<Date> lastPlayed;
    std::optional<std::int64_t> rating; // 0 to 100 when present
    std::int64_t skips = 0;

    bool operator==(const PlayCount&) const = default;
};

// Same shape as carchive_inflate: (source, count, destination, capacity) to bytes written
// or -1.
using Inflate = std::function<std::int64_t(const std::uint8_t*, std::int64_t, std::uint8_t*,
                                           std::int64_t)>;

// The caps that bound the work on any file. Tests lower them; the defaults are the format's.
// `records` holds for the whole file, not for each list: a file of many song lists or many
// playlists reads at most that many songs over all its song lists, that many playlists and
// that many playlist children over all its playlists; what lies past a spent cap is skipped.
// `memory` bounds what a parse holds: the inflated bytes of a compressed song list and the
// records read (a song's record and its texts, a playlist's and four bytes a child). The
// largest iPods list some 40,000 songs in about 25 MB of records, while a million empty
// songs would hold 360 MB. Past it the list is too big to read.
struct Limits {
    std::int64_t records = 1'000'000;       // songs, playlists, playlist children
    std::int64_t memory = 134'217'728;      // inflated bytes and records held
    std::int64_t dataObjects = 256;         // data objects read per song
    std::int64_t stream = 134'217'728;      // compressed bytes
    std::int64_t growBuffer = 268'435'456;  // a full buffer at most this big grows fourfold
};

struct ParseOptions {
    Inflate inflate; // empty: carchive_inflate
    Limits limits;
    // Called on the parsing thread every `checkEvery` records (songs, data objects, playlists
    // and playlist children together) so that a caller can end a long parse by throwing from
    // it; the exception leaves parse as it is. May be empty.
    std::function<void()> checkpoint;
    std::int64_t checkEvery = 4096;
};

// The whole file in, every song and playlist out. Throws DiskError: truncated or corrupt
// with "iPod song list", "iPod song", "iPod playlists", "iPod playlist" or
// "iPod song list (iTunesCDB)", unsupported for the big-endian form and for a compressed
// stream too big to read. Nothing partial is returned.
Database parse(ByteSpan bytes, const ParseOptions& options = {});

// The records of a "Play Counts" file, in file order; a missing or malformed header gives
// none and a file that ends inside a record gives the records before it. Never throws.
std::vector<PlayCount> playCounts(ByteSpan bytes, std::int64_t limit = 1'000'000);

// Adds plays and skips of record i to track i and replaces its last-played time and rating
// when the record has them. Extra records or tracks are left alone.
void apply(const std::vector<PlayCount>& records, std::vector<Track>& tracks);

} // namespace tamsel::ITunesDB
