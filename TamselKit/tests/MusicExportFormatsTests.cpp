/*
 * Checks the text a music export produces, byte for byte: playlist files, the table of play
 * counts, playing times, line and quoting rules, dates and notes. The tracks are built in memory
 * by song() and handed to the text functions, and the tests themselves open no file. Table tests
 * go through row(), which checks and strips the byte-order mark and the header, so that a test
 * compares its data row alone. The date test changes the time zone of the whole process for its
 * own length through a scoped object.
 */
#include "music/MusicExport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

using namespace tamsel;
namespace ME = tamsel::MusicExport;
using namespace std::chrono;

namespace {

// Fields not set here keep the defaults of MusicTrack, and the bare row further down relies on
// these being empty or zero.
MusicTrack song(std::int64_t id, std::string title, std::string artist, std::int64_t lengthMs) {
    MusicTrack track(id, "Music/F00/" + std::to_string(id) + ".mp3");
    track.title = std::move(title);
    track.artist = std::move(artist);
    track.lengthMs = lengthMs;
    return track;
}

// Compared byte for byte at the start of a table, so a renamed or moved column fails the table
// tests here together.
const std::string header = "\xEF\xBB\xBF"
                           "Title,Artist,Album,Album Artist,Genre,Year,Track,Disc,Time,Plays,"
                           "Skips,Rating (stars),Last Played,Date Added,Saved As,Note\r\n";

// The one data row of a table of `track`.
std::string row(const MusicTrack& track, const ME::Report& report = {}) {
    // A wrong header is only recorded as a failure and the function goes on; substr throws if the
    // text is shorter than the header.
    std::string text = ME::csv({track}, report);
    EXPECT_EQ(text.compare(0, header.size(), header), 0);
    return text.substr(header.size());
}

// Sets TZ for the life of the object.
class TimeZone {
  public:
    explicit TimeZone(const char* zone) {
        // The old value is copied because setenv may invalidate the pointer that getenv returned.
        // An empty optional means TZ was not set at all, which differs from set but empty.
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Restores or removes TZ, then has the C library read it again; without the second step the
    // old zone would stay in force for later tests.
    ~TimeZone() {
        if (old_) ::setenv("TZ", old_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

  private:
    std::optional<std::string> old_;
};

} // namespace

TEST(MusicExportFormats, PlaylistText) {
    struct Case {
        MusicTrack track;
        std::string extinf;
    };
    // Lengths are cut down to whole seconds, so 245,300 ms gives 245 and 999 ms gives 0. Zero and
    // negative lengths give -1, the playlist format's mark for an unknown length. Each line-break
    // character becomes one space, so CR LF leaves two.
    const Case cases[] = {
        {song(1, "Song", "Artist", 245'300), "#EXTINF:245,Artist - Song"},
        {song(2, "Alone", "", 1000), "#EXTINF:1,Alone"},
        {song(3, "Two\r\nLines", "A\nB", 60'000), "#EXTINF:60,A B - Two  Lines"},
        {song(4, "Zero", "X", 0), "#EXTINF:-1,X - Zero"},
        {song(5, "Short", "X", 999), "#EXTINF:0,X - Short"},
        {song(6, "Negative", "X", -5), "#EXTINF:-1,X - Negative"},
    };
    for (const Case& c : cases) {
        std::string text = ME::m3u8({{c.track, "Artist/Album/01 Song.mp3"}});
        EXPECT_EQ(text, "#EXTM3U\n" + c.extinf + "\n../Artist/Album/01 Song.mp3\n") << c.extinf;
    }
    const MusicTrack a = song(1, "A", "", 1000), b = song(2, "B", "", 2000);
    std::string two = ME::m3u8({{a, "x/y/a.mp3"}, {b, "x/y/b.mp3"}});
    EXPECT_EQ(two, "#EXTM3U\n#EXTINF:1,A\n../x/y/a.mp3\n#EXTINF:2,B\n../x/y/b.mp3\n");
}

TEST(MusicExportFormats, DurationText) {
    struct Case {
        std::int64_t ms;
        std::string text;
    };
    // Nothing known (zero or below) is empty, while 1 ms already counts as a time of 0:00.
    // 3,723,000 ms is 3,600 + 120 + 3 seconds, hence 1:02:03. Hours don't wrap into days:
    // 360,000,000 ms is 100 hours.
    const Case cases[] = {
        {-1, ""},          {0, ""},         {1, "0:00"},          {999, "0:00"},
        {245'300, "4:05"}, {600'000, "10:00"}, {3'599'999, "59:59"}, {3'600'000, "1:00:00"},
        {3'723'000, "1:02:03"}, {36'000'000 * 10, "100:00:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(ME::durationText(c.ms), c.text) << c.ms;
}

TEST(MusicExportFormats, SingleLineAndQuotingRules) {
    EXPECT_EQ(ME::singleLine("a\r\nb\nc\rd"), "a  b c d");
    struct Case {
        std::string text;
        bool quoted;
    };
    // Only commas, quotes and line breaks call for quoting here; a tab or an empty cell does not.
    const Case cases[] = {{"plain", false}, {"a,b", true}, {"say \"hi\"", true}, {"a\nb", true},
                          {"a\rb", true},   {"tab\tx", false}, {"", false}};
    for (const Case& c : cases) EXPECT_EQ(ME::needsQuoting(c.text), c.quoted) << c.text;
}

TEST(MusicExportFormats, TableCellsAreGuardedAndQuoted) {
    struct Case {
        std::string title;
        std::string cell;
    };
    // A leading =, +, -, @, tab or CR gets an apostrophe in front so a spreadsheet takes the cell
    // as text, not as a formula. Guarding comes before quoting: "+1,2" first becomes '+1,2 and is
    // then wrapped for its comma. A sign further in, as in a=b, is left alone.
    const Case cases[] = {
        {"=SUM(A1)", "'=SUM(A1)"},
        {"-5", "'-5"},
        {"@cmd", "'@cmd"},
        {"\tx", "'\tx"},
        {"\rx", "\"'\rx\""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"+1,2", "\"'+1,2\""},
        {"two\nlines", "\"two\nlines\""},
        {"a=b", "a=b"},
    };
    for (const Case& c : cases) {
        MusicTrack track = song(1, c.title, "", 0);
        std::string line = row(track);
        // The title is the first cell, and the comma after it is compared too, so a cell with
        // extra text at its end fails.
        EXPECT_EQ(line.substr(0, c.cell.size() + 1), c.cell + ",") << c.title;
    }
}

TEST(MusicExportFormats, TableRowHasSixteenCellsInOrder) {
    MusicTrack track = song(7, "Song", "Artist", 245'300);
    track.album = "Album";
    track.albumArtist = "Band";
    track.genre = "Rock";
    track.year = 1999;
    track.track = 3;
    track.disc = 2;
    track.plays = 12;
    track.skips = 1;
    track.stars = 4;
    // The 59 seconds show that times are cut to the minute, not rounded up to 13:46.
    track.lastPlayed = sys_days{2005y / 1 / 1} + 13h + 45min + 59s;
    track.added = sys_days{2004y / 12 / 31} + 23h + 59min;
    ME::Report report;
    // Keyed by the track's id, 7, and not by its place in the table.
    report.copied[7] = "Band/Album/2-03 Song.mp3";
    EXPECT_EQ(row(track, report), "Song,Artist,Album,Band,Rock,1999,3,2,4:05,12,1,4,"
                                  "2005-01-01 13:45,2004-12-31 23:59,Band/Album/2-03 Song.mp3,\r\n");

    // Year, track, disc and time are left empty at zero, but plays, skips and stars are written as
    // 0. With no entry in the report the row says "not copied".
    MusicTrack bare = song(8, "Bare", "", 0);
    EXPECT_EQ(row(bare), "Bare,,,,,,,,,0,0,0,,,,not copied\r\n");
}

TEST(MusicExportFormats, DatesAreUniversalWhateverTheZone) {
    // Auckland is 13 hours ahead in January, so a local reading of 13:45 would move the first date
    // to the next day; in July it is 12 hours ahead and 00:30 would show as 12:30.
    TimeZone zone("Pacific/Auckland");
    MusicTrack track = song(1, "T", "", 0);
    track.lastPlayed = sys_days{2005y / 1 / 1} + 13h + 45min + 59s;
    track.added = sys_days{2026y / 7 / 1} + 0h + 30min;
    EXPECT_NE(row(track).find(",2005-01-01 13:45,2026-07-01 00:30,"), std::string::npos)
        << row(track);
}

TEST(MusicExportFormats, NotesForProtectedAndCopiedTracks) {
    struct Case {
        bool isProtected, copied;
        std::string note;
    };
    const std::string note(ME::protectedNote);
    const Case cases[] = {
        {true, true, note},
        {true, false, note + " (not copied)"},
        {false, true, ""},
        {false, false, "not copied"},
    };
    for (const Case& c : cases) {
        MusicTrack track = song(1, "T", "", 0);
        track.isProtected = c.isProtected;
        ME::Report report;
        if (c.copied) report.copied[1] = "A/B/T.m4p";
        std::string line = row(track, report);
        // The 3 stands for the comma in front of the note and the CR LF behind it. Including that
        // comma proves the note fills the whole cell, and for an empty note that the cell is
        // empty.
        EXPECT_EQ(line.substr(line.size() - c.note.size() - 3), "," + c.note + "\r\n")
            << c.isProtected << c.copied;
    }
    // Pins the wording itself, since the cases above compare against the constant and would follow
    // a change to it.
    EXPECT_EQ(note, "protected: plays only in Apple\u2019s apps with the original account");
}

TEST(MusicExportFormats, EmptyTableIsMarkHeaderAndOneLineEnd) {
    EXPECT_EQ(ME::csv({}, {}), header);
}
