// A whole song copy of the sample iPod as the scanner reads it: a song list, a "Play Counts"
// file, sixteen tagged songs (two of them protected purchases) and one song the list does not
// name. The copy is checked with Python's csv module, cmp and stat. The plain player's case
// lays the same songs out by hand.

#include "music/AudioTags.h"
#include "music/ITunesDB.h"
#include "music/ITunesDBBuilder.h"
#include "music/MusicExport.h"
#include "music/MusicScanner.h"
#include "samples/SampleIPod.h"
#include "samples/AudioSamples.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

using namespace tamsel;
using namespace std::chrono;
namespace ME = tamsel::MusicExport;
namespace tt = tamsel::testing;
namespace fs = std::filesystem;

namespace {

struct Song {
    const char *title, *artist, *album;
    int track, year;
    const char* genre;
    int plays, stars;
    const char* ext;
    const char* albumArtist = "";
    bool compilation = false;
    std::uint32_t mediaType = 1;
};

const std::vector<Song>& songs() {
    static const std::vector<Song> list = {
        {"Northern Coast", "Harbor Lights", "Northern Coast", 1, 2004, "Folk", 57, 5, "mp3"},
        {"Salt Wind", "Harbor Lights", "Northern Coast", 2, 2004, "Folk", 41, 4, "mp3"},
        {"Lantern Row", "Harbor Lights", "Northern Coast", 3, 2004, "Folk", 33, 4, "mp3"},
        {"Low Tide", "Harbor Lights", "Northern Coast", 4, 2004, "Folk", 12, 3, "mp3"},
        {"Static Summer", "The Wire Birds", "Static Summer", 1, 2006, "Rock", 88, 5, "m4a"},
        {"Copper Sky", "The Wire Birds", "Static Summer", 2, 2006, "Rock", 64, 5, "m4a"},
        {"Fuse Box", "The Wire Birds", "Static Summer", 3, 2006, "Rock", 29, 3, "m4a"},
        {"Last Bus", "The Wire Birds", "Static Summer", 4, 2006, "Rock", 22, 4, "m4a"},
        {"Quiet Rooms", "Ada Moss", "Quiet Rooms", 1, 2001, "Acoustic", 19, 4, "mp3"},
        {"Paper Boats", "Ada Moss", "Quiet Rooms", 2, 2001, "Acoustic", 102, 5, "mp3"},
        {"Window Seat", "Ada Moss", "Quiet Rooms", 3, 2001, "Acoustic", 15, 3, "mp3"},
        {"Glass City", "Neon Tide", "Glass City", 1, 2008, "Pop", 37, 4, "m4p"},
        {"Mirror Ball", "Neon Tide", "Glass City", 2, 2008, "Pop", 26, 4, "m4p"},
        {"Sunday Drive", "Kit Lane", "Sunday Mix", 1, 2007, "Pop", 45, 4, "mp3", "Various Friends", true},
        {"Backyard Lights", "Omar Bell", "Sunday Mix", 2, 2007, "Pop", 38, 4, "mp3", "Various Friends", true},
        {"Chapter One", "Lena Hart", "The Long Road", 1, 2005, "Audiobook", 3, 0, "m4b", "", false, 8},
    };
    return list;
}

const Song looseSong{"Open Field", "Ada Moss", "Field Notes", 1, 2002, "Acoustic", 0, 0, "mp3"};

const std::vector<std::pair<std::string, std::vector<int>>> playlistSongs = {
    {"Road Trip", {4, 5, 13, 14, 7, 0}}, {"Rainy Day", {9, 8, 10}}, {"Mixed Bag", {13, 11, 12, 5}}};

std::string fileName(int index) {
    static const char letters[] = "BCDFGHJKLMNPQRSTVWXZ";
    int x = 7919 * index + 1013;
    return {letters[x % 20], letters[x / 20 % 20], letters[x / 400 % 20], letters[x / 8000 % 20]};
}

AudioTags tags(const Song& song) {
    AudioTags t;
    t.title = song.title;
    t.artist = song.artist;
    t.album = song.album;
    t.albumArtist = song.albumArtist;
    t.genre = song.genre;
    t.year = song.year;
    t.track = song.track;
    t.compilation = song.compilation;
    t.lengthMs = 180'000;
    return t;
}

Bytes songBytes(const Song& song) {
    std::string ext = song.ext;
    if (ext == "mp3") return AudioSamples::mp3(tags(song), 3, 0, false, 3);
    return AudioSamples::m4a(tags(song), ext == "m4p", false);
}

// Every song file gets an old date, so a copy that keeps it shows.
void writeSong(const fs::path& path, const Bytes& bytes, int index) {
    fs::create_directories(path.parent_path());
    tt::writeFile(path, bytes);
    struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000 + 86'400 * index, 500}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Writes the folder and returns the player the scanner would report for it.
MusicPlayer layOutIPod(const fs::path& root) {
    fs::path control = root / "iPod_Control";
    std::vector<ITunesDB::Track> records;
    std::vector<ITunesDB::PlayCount> counts;
    for (int i = 0; i < static_cast<int>(songs().size()); ++i) {
        const Song& song = songs()[static_cast<std::size_t>(i)];
        char folder[8];
        std::snprintf(folder, sizeof folder, "F%02d", i % 4);
        std::string file = fileName(i) + "." + song.ext;
        Bytes bytes = songBytes(song);
        writeSong(control / "Music" / folder / file, bytes, i);
        ITunesDB::Track t;
        t.id = static_cast<std::uint32_t>(i + 100);
        t.title = song.title;
        t.artist = song.artist;
        t.album = song.album;
        t.albumArtist = song.albumArtist;
        t.genre = song.genre;
        t.location = std::string(":iPod_Control:Music:") + folder + ":" + file;
        t.track = song.track;
        t.year = song.year;
        t.lengthMs = 150'000 + 7'000 * i;
        t.size = static_cast<std::int64_t>(bytes.size());
        t.plays = std::max(song.plays - 2, 0);
        t.rating = song.stars * 20;
        t.lastPlayed = sys_seconds{seconds{1'230'000'000 + 3'600 * i}};
        t.added = sys_seconds{seconds{1'120'000'000 + 86'400 * i}};
        t.compilation = song.compilation;
        t.mediaType = song.mediaType;
        records.push_back(t);
        counts.push_back({std::min(song.plays, 2), std::nullopt, song.stars * 20, i % 3});
    }
    for (std::size_t i = 0; i < records.size(); ++i)
        records[i].trackCount = std::count_if(songs().begin(), songs().end(), [&](const Song& s) {
            return std::string(s.album) == songs()[i].album;
        });
    writeSong(control / "Music/F01/ZZZZ.mp3", AudioSamples::mp3(tags(looseSong), 3, 0, false, 3), 20);

    std::vector<ITunesDB::Playlist> lists;
    std::vector<std::uint32_t> all;
    for (const auto& r : records) all.push_back(r.id);
    lists.emplace_back("Sample iPod", all, true);
    for (const auto& [name, indexes] : playlistSongs) {
        std::vector<std::uint32_t> ids;
        for (int i : indexes) ids.push_back(static_cast<std::uint32_t>(i + 100));
        lists.emplace_back(name, ids, false);
    }
    fs::create_directories(control / "iTunes");
    tt::writeFile(control / "iTunes/iTunesDB", ITunesDBBuilder::build(records, lists, false, false, 388));
    tt::writeFile(control / "iTunes/Play Counts", ITunesDBBuilder::playCounts(counts));

    // What a scan reports: the song list read back with its play counts applied, then the
    // song only the walk finds.
    ITunesDB::Database database = ITunesDB::parse(tt::readFile(control / "iTunes/iTunesDB"));
    ITunesDB::apply(ITunesDB::playCounts(tt::readFile(control / "iTunes/Play Counts")),
                    database.tracks);
    MusicPlayer player;
    player.root = root;
    player.name = *database.name();
    player.kind = MusicPlayer::IPod{"iTunesDB"};
    std::map<std::uint32_t, std::int64_t> ids;
    for (const ITunesDB::Track& r : database.tracks) {
        std::string path = r.location.substr(1);
        std::replace(path.begin(), path.end(), ':', '/');
        MusicTrack track(static_cast<std::int64_t>(player.tracks.size()), path);
        ids[r.id] = track.id;
        track.size = r.size;
        track.title = r.title;
        track.artist = r.artist;
        track.album = r.album;
        track.albumArtist = r.albumArtist;
        track.genre = r.genre;
        track.track = r.track;
        track.trackCount = r.trackCount;
        track.year = r.year;
        track.lengthMs = r.lengthMs;
        track.plays = r.plays;
        track.skips = r.skips;
        track.stars = r.rating / 20;
        track.lastPlayed = r.lastPlayed;
        track.added = r.added;
        track.compilation = r.compilation;
        track.isProtected = track.fileExtension() == "m4p";
        track.kind = r.mediaType == 8 ? MusicTrack::Kind::audiobook : MusicTrack::Kind::song;
        track.origin = MusicTrack::Origin::database;
        player.tracks.push_back(track);
    }
    MusicTrack loose(static_cast<std::int64_t>(player.tracks.size()), "iPod_Control/Music/F01/ZZZZ.mp3");
    AudioTags looseTags = tags(looseSong);
    loose.title = looseTags.title;
    loose.artist = looseTags.artist;
    loose.album = looseTags.album;
    loose.genre = looseTags.genre;
    loose.year = looseTags.year;
    loose.track = looseTags.track;
    loose.lengthMs = looseTags.lengthMs;
    loose.size = static_cast<std::int64_t>(fs::file_size(root / loose.path));
    player.tracks.push_back(loose);
    for (const ITunesDB::Playlist& list : database.playlists) {
        if (list.isMaster) continue;
        MusicPlaylist playlist{static_cast<std::int64_t>(player.playlists.size()), list.name, {}};
        for (std::uint32_t id : list.trackIDs) playlist.trackIDs.push_back(ids.at(id));
        player.playlists.push_back(playlist);
    }
    return player;
}

// Files, sizes and dates below a folder, by relative path.
std::map<std::string, std::string> listing(const fs::path& folder, const fs::path& skip = {}) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path() == skip) {
            it.disable_recursion_pending();
            continue;
        }
        struct stat s {};
        ::lstat(it->path().c_str(), &s);
        out[it->path().lexically_relative(folder).string()] =
            S_ISDIR(s.st_mode) ? "folder"
                               : std::to_string(s.st_size) + " " + std::to_string(s.st_mtim.tv_sec) +
                                     "." + std::to_string(s.st_mtim.tv_nsec);
    }
    return out;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> out(1);
    for (char c : text) {
        if (c == separator) out.emplace_back();
        else out.back() += c;
    }
    return out;
}

std::string utcMinutes(const std::optional<Date>& date) {
    if (!date) return {};
    auto day = floor<days>(*date);
    year_month_day ymd{day};
    hh_mm_ss<seconds> time{*date - day};
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02ld:%02ld", int(ymd.year()),
                  unsigned(ymd.month()), unsigned(ymd.day()), long(time.hours().count()),
                  long(time.minutes().count()));
    return text;
}

std::string positiveText(std::int64_t n) { return n > 0 ? std::to_string(n) : std::string(); }

std::string minutesSeconds(std::int64_t ms) {
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(ms / 60'000),
                  static_cast<long long>(ms / 1000 % 60));
    return text;
}

// The table as Python's csv module reads it: rows joined by RS, cells by US. The script
// fails unless the file starts with the byte-order mark, ends every line with CR LF and
// has 16 cells in every row.
std::vector<std::vector<std::string>> readWithPython(const fs::path& table) {
    const char* script = R"(
import csv, io, sys
data = open(sys.argv[1], 'rb').read()
assert data.startswith(b'\xef\xbb\xbf'), 'no byte-order mark'
body = data[3:]
assert body.endswith(b'\r\n') and body.count(b'\n') == body.count(b'\r\n'), 'not CR LF'
rows = list(csv.reader(io.StringIO(body.decode('utf-8'), newline='')))
assert all(len(row) == 16 for row in rows), [len(row) for row in rows]
sys.stdout.write('\x1e'.join('\x1f'.join(row) for row in rows))
)";
    tt::RunResult result = tt::runOk({"/usr/bin/python3", "-c", script, table.string()});
    std::vector<std::vector<std::string>> rows;
    for (const std::string& row : split(result.outText(), '\x1e')) rows.push_back(split(row, '\x1f'));
    return rows;
}

struct Exported {
    MusicPlayer player;
    ME::Report report;
};

} // namespace

class MusicExportEndToEnd : public ::testing::TestWithParam<bool> {};

TEST_P(MusicExportEndToEnd, SampleIPod) {
    const bool includeProtected = GetParam();
    tt::TempDir dir;
    // The sample iPod as the scanner reads it.
    fs::path root = SampleIPod::write(dir.path(), "Sample iPod", "Sample iPod", false, false);
    MusicPlayer player = MusicScanner::open(root, {}, {});
    fs::path into = dir / "Exports";
    fs::create_directory(into);
    tt::writeFile(into / "Music from Sample iPod", std::string("in the way"));
    auto before = listing(dir.path());

    mode_t mask = ::umask(022);
    std::vector<std::int64_t> progress;
    ME::Report report = ME::run(player, player.tracks, into, ME::Options{includeProtected},
                                [&](std::int64_t n) { progress.push_back(n); }, [] { return false; });
    ::umask(mask);

    EXPECT_EQ(listing(dir.path(), report.folder), before);
    EXPECT_EQ(report.folder, into / "Music from Sample iPod 2");
    ASSERT_EQ(player.tracks.size(), 17u);
    EXPECT_EQ(progress.size(), 17u);
    EXPECT_EQ(report.filesCopied(), includeProtected ? 17 : 15);
    EXPECT_EQ(report.protectedSkipped.size(), includeProtected ? 0u : 2u);
    EXPECT_EQ(report.protectedCopied.size(), includeProtected ? 2u : 0u);
    EXPECT_TRUE(report.failures.empty());
    EXPECT_TRUE(report.duplicates.empty());
    std::vector<std::string> playlistFiles;
    for (const auto& list : SampleIPod::playlists()) playlistFiles.push_back(list.name + ".m3u8");
    EXPECT_EQ(report.playlists, playlistFiles);
    EXPECT_EQ(report.csv, "Play Counts and Ratings.csv");
    // A compilation goes under its album artist; the song only the walk found is copied too.
    const auto& compilation = SampleIPod::songs().at(13);
    ASSERT_TRUE(compilation.compilation);
    EXPECT_EQ(report.copied.at(13), "Various Artists/" + compilation.album + "/01 " + compilation.title + ".mp3");
    const auto& loose = SampleIPod::looseSong();
    EXPECT_EQ(report.copied.at(16), loose.artist + "/" + loose.album + "/01 " + loose.title + ".mp3");

    // Each copy: the same bytes (cmp), mode 0644 and the source's date (stat).
    std::int64_t bytes = 0;
    for (const auto& [id, relative] : report.copied) {
        fs::path source = player.root / player.tracks[static_cast<std::size_t>(id)].path;
        fs::path copy = report.folder / relative;
        tt::runOk({"cmp", source.string(), copy.string()});
        std::string sourceDate = tt::runOk({"stat", "-c", "%.9Y", source.string()}).outText();
        EXPECT_EQ(tt::runOk({"stat", "-c", "%a %.9Y", copy.string()}).outText(), "644 " + sourceDate)
            << relative;
        bytes += static_cast<std::int64_t>(fs::file_size(copy));
    }
    EXPECT_EQ(report.bytes, bytes);

    // Every "../" line of every playlist names a copied file.
    std::set<std::string> copiedPaths;
    for (const auto& [id, relative] : report.copied) copiedPaths.insert(relative);
    std::size_t entries = 0;
    for (const std::string& name : report.playlists) {
        Bytes raw = tt::readFile(report.folder / "Playlists" / name);
        std::istringstream lines(std::string(raw.begin(), raw.end()));
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("../", 0) != 0) continue;
            ++entries;
            EXPECT_TRUE(copiedPaths.contains(line.substr(3))) << name << ": " << line;
            EXPECT_TRUE(fs::is_regular_file(report.folder / "Playlists" / line)) << line;
        }
    }
    EXPECT_EQ(entries, includeProtected ? 13u : 11u);

    // The table, read by Python: a header and one row per track with its values.
    auto rows = readWithPython(report.folder / "Play Counts and Ratings.csv");
    ASSERT_EQ(rows.size(), 18u);
    EXPECT_EQ(rows[0][0], "Title");
    EXPECT_EQ(rows[0][15], "Note");
    for (std::size_t i = 0; i < player.tracks.size(); ++i) {
        const MusicTrack& t = player.tracks[i];
        auto copy = report.copied.find(t.id);
        std::string saved = copy == report.copied.end() ? "" : copy->second;
        std::string note = t.isProtected ? std::string(ME::protectedNote) + (saved.empty() ? " (not copied)" : "")
                                         : "";
        std::vector<std::string> expected = {
            t.title, t.artist, t.album, t.albumArtist, t.genre, positiveText(t.year),
            positiveText(t.track), positiveText(t.disc), minutesSeconds(t.lengthMs),
            std::to_string(t.plays), std::to_string(t.skips), std::to_string(t.stars),
            utcMinutes(t.lastPlayed), utcMinutes(t.added), saved, note};
        EXPECT_EQ(rows[i + 1], expected) << i;
    }
    // The play counts reached the table: 57 plays of the first song, split 55 + 2.
    EXPECT_EQ(rows[1][9], "57");
}

INSTANTIATE_TEST_SUITE_P(MusicExport, MusicExportEndToEnd, ::testing::Bool());

TEST(MusicExportEndToEndPlain, PlainPlayerGetsNoTable) {
    tt::TempDir dir;
    MusicPlayer player = layOutIPod(dir / "PLAYER");
    player.kind = MusicPlayer::Player{};
    player.playlists.clear();
    fs::create_directory(dir / "out");
    ME::Report report = ME::run(player, player.tracks, dir / "out", {}, nullptr, nullptr);
    EXPECT_EQ(report.filesCopied(), 15);
    EXPECT_FALSE(report.csv);
    EXPECT_FALSE(fs::exists(report.folder / "Play Counts and Ratings.csv"));
    EXPECT_FALSE(fs::exists(report.folder / "Playlists"));
}
