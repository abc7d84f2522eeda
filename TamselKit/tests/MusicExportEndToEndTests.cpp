// A whole song copy of the sample iPod as the scanner reads it: a song list, a "Play Counts"
// file, sixteen tagged songs (two of them protected purchases) and one song the list does not
// name. The copy is checked with Python's csv module, cmp and stat.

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

// Minutes and seconds, with the hours in front from an hour on: 4:05, 1:02:03.
std::string playingTime(std::int64_t ms) {
    char text[48];
    if (ms < 3'600'000)
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(ms / 60'000),
                      static_cast<long long>(ms / 1000 % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(ms / 3'600'000),
                      static_cast<long long>(ms / 60'000 % 60), static_cast<long long>(ms / 1000 % 60));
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
            positiveText(t.track), positiveText(t.disc), playingTime(t.lengthMs),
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
    fs::path root = SampleIPod::write(dir.path(), "PLAYER", "Sample iPod", false, false);
    MusicPlayer player = MusicScanner::open(root, {}, {});
    player.kind = MusicPlayer::Player{};
    player.playlists.clear();
    fs::create_directory(dir / "out");
    ME::Report report = ME::run(player, player.tracks, dir / "out", {}, nullptr, nullptr);
    EXPECT_EQ(report.filesCopied(), 15);
    EXPECT_FALSE(report.csv);
    EXPECT_FALSE(fs::exists(report.folder / "Play Counts and Ratings.csv"));
    EXPECT_FALSE(fs::exists(report.folder / "Playlists"));
}
