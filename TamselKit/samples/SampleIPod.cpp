/*
 * Builds a small made-up iPod folder on disk from a song table held in code. A song's position in
 * that table decides its folder, file name, id, length and dates, and the playlists refer to songs
 * by the same position. The writing pass goes through the table once: each audio file comes first,
 * because its size goes into the track record, and one track and one play count are gathered per
 * song. The loose song, the song list with its playlists and the play counts follow. The tables
 * are built at first use and only read afterwards.
 */
#include "samples/SampleIPod.h"

#include "music/ITunesDB.h"
#include "music/ITunesDBBuilder.h"
#include "samples/AudioSamples.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>

namespace tamsel::SampleIPod {

namespace fs = std::filesystem;

namespace {

// Twenty letters serve as the digits of a base-20 number in fileName(), whose divisors 1, 20, 400
// and 8000 rest on this length.
constexpr std::string_view consonants = "BCDFGHJKLMNPQRSTVWXZ";
// lengthMs() gives no song this value, since 150,000 + 7,000 * i never equals 180,000, so a length
// that was read shows whether it came from the tags or from the song list.
constexpr std::int64_t songLengthInTags = 180'000;

[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// Creates or replaces the file with exactly these bytes.
void writeWhole(const fs::path& path, const Bytes& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) fail("cannot create the file", path, errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only part of the bytes, so the loop goes on from `done`; an interrupted
        // call is repeated.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // errno is saved before close() can overwrite it. A write that returns 0 sets no
            // errno, so it is reported as EIO.
            int error = n < 0 ? errno : EIO;
            ::close(fd);
            fail("cannot write the file", path, error);
        }
        done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close, so this result counts too.
    if (::close(fd) != 0) fail("cannot close the file", path, errno);
}

// Extends the file with zeros up to `size` without writing them: the file stays sparse.
void extend(const fs::path& path, std::int64_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) fail("cannot open the file", path, errno);
    // ftruncate sets the exact size, so it would also cut a file longer than `size`.
    if (::ftruncate(fd, size) != 0) {
        int error = errno;
        ::close(fd);
        fail("cannot extend the file", path, error);
    }
    if (::close(fd) != 0) fail("cannot close the file", path, errno);
}

Date unixSeconds(std::int64_t seconds) { return Date{std::chrono::seconds{seconds}}; }

std::string folderName(int index) {
    char name[8];
    // Songs go to F00 to F03 in turn: song 6 lands in F02.
    std::snprintf(name, sizeof name, "F%02d", index % 4);
    return name;
}

std::int64_t songsOnAlbum(const std::string& album) {
    // Albums are matched by title alone, so the two artists on "Summer Mixtape" count together and
    // give 2.
    return std::count_if(songs().begin(), songs().end(),
                         [&](const Song& song) { return song.album == album; });
}

Song song(std::string title, std::string artist, std::string album, int track, int year,
          std::string genre, int plays, int stars, std::string ext, std::string albumArtist = {},
          bool compilation = false, std::uint32_t mediaType = 1) {
    return Song{std::move(title), std::move(artist), std::move(album), track, year,
                std::move(genre), plays, stars, std::move(ext), std::move(albumArtist),
                compilation, mediaType};
}

} // namespace

const std::vector<Song>& songs() {
    static const std::vector<Song> list = [] {
        const std::string harbour = "Harbour Lights", tidewater = "The Tidewater Band";
        const std::string orchard = "Electric Orchard", foxes = "Neon Foxes";
        const std::string rooms = "Quiet Rooms", mara = "Mara Ellison";
        const std::string paper = "Paper Satellites", juno = "Juno Park";
        const std::string mixtape = "Summer Mixtape", various = "Various Artists";
        const std::string keeper = "The Lighthouse Keeper", edwin = "Edwin Hale";
        return std::vector<Song>{
            song(harbour, tidewater, harbour, 1, 2004, "Folk", 57, 5, "mp3"),
            song("Salt on the Wind", tidewater, harbour, 2, 2004, "Folk", 41, 4, "mp3"),
            song("Low Tide Waltz", tidewater, harbour, 3, 2004, "Folk", 33, 4, "mp3"),
            song("Ferry Home", tidewater, harbour, 4, 2004, "Folk", 12, 3, "mp3"),
            song(orchard, foxes, orchard, 1, 2006, "Rock", 88, 5, "m4a"),
            song("Static Bloom", foxes, orchard, 2, 2006, "Rock", 64, 5, "m4a"),
            song("Copper Rain", foxes, orchard, 3, 2006, "Rock", 29, 3, "m4a"),
            song("Midnight Cider", foxes, orchard, 4, 2006, "Rock", 22, 4, "m4a"),
            song(rooms, mara, rooms, 1, 2001, "Acoustic", 19, 4, "mp3"),
            song("Letters Unsent", mara, rooms, 2, 2001, "Acoustic", 102, 5, "mp3"),
            song("Window Seat", mara, rooms, 3, 2001, "Acoustic", 15, 3, "mp3"),
            song("Orbiting You", juno, paper, 1, 2008, "Pop", 37, 4, "m4p"),
            song("Fold and Fly", juno, paper, 2, 2008, "Pop", 26, 4, "m4p"),
            song("Open Roads", "Coastal Drive", mixtape, 1, 2007, "Pop", 45, 4, "mp3", various, true),
            song("Lemonade Skies", "Lena Marsh", mixtape, 2, 2007, "Pop", 38, 4, "mp3", various, true),
            song("Chapter One", edwin, keeper, 1, 2005, "Audiobook", 3, 0, "m4b", "", false, 8),
        };
    }();
    return list;
}

const Song& looseSong() {
    static const Song loose =
        song("Kitchen Window", "Mara Ellison", "Porch Sessions", 1, 2002, "Acoustic", 0, 0, "mp3");
    return loose;
}

const std::vector<Playlist>& playlists() {
    // The numbers are unchecked positions: {9, 8, 10} means "Letters Unsent", "Quiet Rooms",
    // "Window Seat". A song inserted earlier in the table would shift them.
    static const std::vector<Playlist> list{
        {"Road Trip", {4, 5, 13, 14, 7, 0}},
        {"Quiet Evenings", {9, 8, 10}},
        {"Favourites", {13, 11, 12, 5}},
    };
    return list;
}

std::string fileName(int index) {
    // 7919 shares no factor with 20, so the first 160,000 indexes give different names. For index
    // 1, x is 8932, whose base-20 digits from the lowest up are 12, 6, 2 and 1: "QJDC". The index
    // must not be negative, or a remainder could point before the first letter.
    std::int64_t x = 7919 * std::int64_t{index} + 1013;
    std::string name;
    for (std::int64_t place : {1, 20, 400, 8000}) name += consonants[(x / place) % 20];
    return name;
}

AudioTags tags(const Song& song) {
    // Plays, stars and media type are not copied here; write() puts them into the song list and
    // the play counts.
    AudioTags t;
    t.title = song.title;
    t.artist = song.artist;
    t.album = song.album;
    t.albumArtist = song.albumArtist;
    t.genre = song.genre;
    t.year = song.year;
    t.track = song.track;
    t.compilation = song.compilation;
    t.lengthMs = songLengthInTags;
    return t;
}

std::int64_t lengthMs(int index) {
    // The index is not checked and must lie within songs().
    if (songs()[static_cast<std::size_t>(index)].mediaType == 8) return 3'723'000;
    return 150'000 + 7'000 * std::int64_t{index};
}

fs::path write(const fs::path& into, std::string_view name, std::string_view ipodName,
               bool compressed, bool realSizes) {
    const fs::path root = into / fs::path(std::string(name));
    const fs::path control = root / "iPod_Control";
    fs::create_directories(control / "iTunes");

    std::vector<ITunesDB::Track> tracks;
    std::vector<ITunesDB::PlayCount> counts;
    for (int i = 0; i < static_cast<int>(songs().size()); ++i) {
        const Song& song = songs()[static_cast<std::size_t>(i)];
        const std::string folder = folderName(i);
        fs::create_directories(control / "Music" / folder);
        const std::string file = fileName(i) + "." + song.ext;
        const fs::path path = control / "Music" / folder / file;
        // Every extension but mp3 goes to the m4a builder, the audiobook's m4b included; only m4p
        // sets its first flag.
        Bytes bytes = song.ext == "mp3" ? AudioSamples::mp3(tags(song), 3, 0, false, 3)
                                        : AudioSamples::m4a(tags(song), song.ext == "m4p", false);
        writeWhole(path, bytes);
        std::int64_t size = static_cast<std::int64_t>(bytes.size());
        if (realSizes) {
            // The track record must state the size the file has on disk, so both change together:
            // song 0 becomes 150 * 16,000 = 2,400,000 bytes.
            size = realSize(i);
            extend(path, size);
        }

        ITunesDB::Track t;
        // The playlists below add the same 100 to a position to name a track, so the two offsets
        // must stay equal.
        t.id = static_cast<std::uint32_t>(i + 100);
        t.title = song.title;
        t.artist = song.artist;
        t.album = song.album;
        t.albumArtist = song.albumArtist;
        t.genre = song.genre;
        t.location = ":iPod_Control:Music:" + folder + ":" + file;
        t.track = song.track;
        t.trackCount = songsOnAlbum(song.album);
        t.year = song.year;
        t.lengthMs = lengthMs(i);
        t.size = size;
        // Plays are split between the song list and the play counts, and only the sum is the
        // song's total: 57 becomes 55 and 2, 3 becomes 1 and 2, 0 stays 0 in both.
        t.plays = std::max(song.plays - 2, 0);
        t.rating = song.stars * 20;
        t.lastPlayed = unixSeconds(1'230'000'000 + 3'600 * std::int64_t{i});
        t.added = unixSeconds(1'120'000'000 + 86'400 * std::int64_t{i});
        t.compilation = song.compilation;
        t.mediaType = song.mediaType;
        tracks.push_back(std::move(t));

        // No track id is set here, so an entry is tied to its track by position alone; each pass
        // must add exactly one to both vectors.
        ITunesDB::PlayCount count;
        count.plays = std::min(song.plays, 2);
        count.rating = song.stars * 20;
        count.skips = i % 3;
        counts.push_back(count);
    }

    // F01 exists by now because song 1 went there; writeWhole() makes no folders. None of the
    // listed songs gets the name ZZZZ, so no file of theirs is overwritten.
    writeWhole(control / "Music" / "F01" / "ZZZZ.mp3",
               AudioSamples::mp3(tags(looseSong()), 3, 0, false, 3));

    std::vector<ITunesDB::Playlist> lists;
    std::vector<std::uint32_t> all;
    for (const ITunesDB::Track& t : tracks) all.push_back(t.id);
    // The master playlist comes first and holds every listed track.
    lists.emplace_back(std::string(ipodName), all, true);
    for (const Playlist& p : playlists()) {
        std::vector<std::uint32_t> ids;
        for (int index : p.songs) ids.push_back(static_cast<std::uint32_t>(index + 100));
        lists.emplace_back(p.name, ids, false);
    }

    // A list left by an earlier run under the other name stays beside this one.
    writeWhole(control / "iTunes" / (compressed ? "iTunesCDB" : "iTunesDB"),
               ITunesDBBuilder::build(tracks, lists, false, compressed, 388));
    writeWhole(control / "iTunes" / "Play Counts", ITunesDBBuilder::playCounts(counts));
    return root;
}

} // namespace tamsel::SampleIPod
