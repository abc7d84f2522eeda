/*
 * Makes repeatable random songs and playlists and turns them into tab-separated lines and back.
 * Playlists pick from the ids of the songs passed in, so the songs must be made first. gpodLines
 * writes a T line for each song and then a P line for each playlist, and fromGpodLines reads the
 * fields back by position. Both must agree on the order and on the counts, 24 fields for a song
 * and 5 for a playlist. Texts are written without escaping, so they must hold no tab or line
 * break.
 */
#include "support/SongLists.h"

#include <iterator>
#include <random>
#include <sstream>

namespace tamsel::testing {

namespace {

// Covers UTF-8 sequences of one to four bytes; the emoji also need two units each in UTF-16. A new
// piece must hold no tab or newline, or the line format breaks.
const char* const pieces[] = {"Love", "Café", "Straße", "東京", "夜の歌", "🎸", "Song", "Über",
                              "Ça", "ß", "rock & roll", "ノルウェイの森", "😀 Smile", "x"};

// Draws up to four pieces and joins them with single spaces. With allowEmpty the count may be 0,
// which gives an empty string.
std::string randomText(std::mt19937& random, bool allowEmpty) {
    std::uniform_int_distribution<int> words(allowEmpty ? 0 : 1, 4);
    std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
    std::string text;
    int n = words(random);
    for (int i = 0; i < n; ++i) {
        if (i) text += ' ';
        text += pieces[piece(random)];
    }
    return text;
}

// Both ends are included, so a max of 4 has five outcomes. max must not be negative.
std::int64_t randomNumber(std::mt19937& random, std::int64_t max) {
    return std::uniform_int_distribution<std::int64_t>(0, max)(random);
}

// One draw in five gives no date.
std::optional<Date> randomDate(std::mt19937& random) {
    if (randomNumber(random, 4) == 0) return std::nullopt;
    // The offset runs from 1 to 0xFFFFFFFF seconds: it fits an unsigned 32-bit field and is never
    // 0, so no date falls on the epoch itself.
    return MacDate::epoch + std::chrono::seconds{randomNumber(random, 0xFFFFFFFFLL - 1) + 1};
}

// Keeps empty fields, which the positions depend on: "a", two tabs and "b" give three fields, the
// middle one empty. An empty line gives one empty field.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t tab = line.find('\t', start);
        // For the last field tab is npos; the huge length that results is cut by substr to what is
        // left of the line.
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return fields;
}

// A missing date is written as 0, which fromUnix turns back into no date.
std::int64_t unixSeconds(const std::optional<Date>& date) {
    return date ? date->time_since_epoch().count() : 0;
}

// Throws when the text does not start with a number, an empty field included.
std::optional<Date> fromUnix(const std::string& text) {
    long long value = std::stoll(text);
    if (value == 0) return std::nullopt;
    return Date{std::chrono::seconds{value}};
}

} // namespace

// All values come from one generator in a fixed order, so adding, removing or moving a draw
// changes the values after it for the same seed. The standard leaves the distributions' algorithms
// open, so another standard library may give other songs.
std::vector<ITunesDB::Track> randomTracks(std::uint32_t seed, std::size_t count) {
    std::mt19937 random(seed);
    std::vector<ITunesDB::Track> tracks;
    for (std::size_t i = 0; i < count; ++i) {
        ITunesDB::Track t;
        t.id = static_cast<std::uint32_t>(1000 + i);
        t.title = randomText(random, true);
        t.artist = randomText(random, true);
        t.album = randomText(random, true);
        t.albumArtist = randomText(random, true);
        t.genre = randomText(random, true);
        t.composer = randomText(random, true);
        // Folders cycle from F0 to F49: song 53 lands in F3. The name part is never empty, though
        // two songs may share a location.
        t.location = ":iPod_Control:Music:F" + std::to_string(i % 50) + ":" +
                     randomText(random, false) + ".mp3";
        t.track = randomNumber(random, 30);
        t.trackCount = randomNumber(random, 30);
        t.disc = randomNumber(random, 3);
        t.discCount = randomNumber(random, 3);
        t.year = randomNumber(random, 2100);
        // Lengths stay within 31 bits, while sizes below use the full unsigned 32-bit range.
        t.lengthMs = randomNumber(random, 0x7FFFFFFF);
        t.size = randomNumber(random, 0xFFFFFFFFLL);
        t.plays = randomNumber(random, 100000);
        t.skips = randomNumber(random, 1000);
        // Gives 0, 20, 40, 60, 80 or 100.
        t.rating = 20 * randomNumber(random, 5);
        t.lastPlayed = randomDate(random);
        t.added = randomDate(random);
        t.compilation = randomNumber(random, 1) == 1;
        t.mediaType = static_cast<std::uint32_t>(randomNumber(random, 8));
        // About one song in four draws an id; the others get 0 and make no second draw.
        t.drmUserID = randomNumber(random, 3) == 0 ? static_cast<std::uint32_t>(randomNumber(random, 0xFFFFFFFFLL)) : 0;
        tracks.push_back(std::move(t));
    }
    return tracks;
}

std::vector<ITunesDB::Playlist> randomPlaylists(std::uint32_t seed,
                                                const std::vector<ITunesDB::Track>& tracks,
                                                std::size_t count) {
    // Mixing the seed keeps this sequence apart from that of randomTracks when a test passes both
    // the same seed.
    std::mt19937 random(seed ^ 0x5eed);
    std::vector<ITunesDB::Playlist> lists;
    std::vector<std::uint32_t> all;
    for (const auto& t : tracks) all.push_back(t.id);
    // The master list comes first and keeps the songs in their given order.
    lists.emplace_back("iPod of Zoë 🎧", all, true);
    for (std::size_t i = 0; i < count; ++i) {
        std::vector<std::uint32_t> ids;
        // Without songs there is nothing to pick from, and the upper bound below would be -1, so
        // the lists stay empty. Otherwise a list gets 0 to 20 picks, and the same song may come up
        // more than once.
        std::int64_t n = tracks.empty() ? 0 : randomNumber(random, 20);
        for (std::int64_t k = 0; k < n; ++k)
            ids.push_back(tracks[static_cast<std::size_t>(randomNumber(random, static_cast<std::int64_t>(tracks.size()) - 1))].id);
        lists.emplace_back(randomText(random, false), ids, false);
    }
    return lists;
}

std::string gpodLines(const std::vector<ITunesDB::Track>& tracks,
                      const std::vector<ITunesDB::Playlist>& playlists) {
    std::ostringstream out;
    for (const ITunesDB::Track& t : tracks) {
        out << "T\t" << t.id << '\t' << t.title << '\t' << t.artist << '\t' << t.album << '\t'
            << t.albumArtist << '\t' << t.genre << '\t' << t.composer << '\t' << t.location
            << '\t' << t.track << '\t' << t.trackCount << '\t' << t.disc << '\t' << t.discCount
            << '\t' << t.year << '\t' << t.lengthMs << '\t' << t.size << '\t' << t.plays << '\t'
            << t.skips << '\t' << t.rating << '\t' << unixSeconds(t.lastPlayed) << '\t'
            << unixSeconds(t.added) << '\t' << (t.compilation ? 1 : 0) << '\t' << t.mediaType
            << '\t' << t.drmUserID << '\n';
    }
    for (const ITunesDB::Playlist& p : playlists) {
        out << "P\t" << p.name << '\t' << (p.isMaster ? 1 : 0) << '\t' << (p.isPodcasts ? 1 : 0)
            << '\t';
        // The ids share one field, joined by commas. An empty list still leaves its tab, so the
        // line splits into five fields.
        for (std::size_t i = 0; i < p.trackIDs.size(); ++i)
            out << (i ? "," : "") << p.trackIDs[i];
        out << '\n';
    }
    return out.str();
}

ITunesDB::Database fromGpodLines(const std::string& text) {
    ITunesDB::Database db;
    std::istringstream in(text);
    std::string line;
    // A line whose letter and field count match neither kind is skipped without an error. In a
    // matching line, a numeric field that does not start with a number throws.
    while (std::getline(in, line)) {
        std::vector<std::string> f = split(line);
        if (f.size() == 24 && f[0] == "T") {
            ITunesDB::Track t;
            t.id = static_cast<std::uint32_t>(std::stoul(f[1]));
            t.title = f[2];
            t.artist = f[3];
            t.album = f[4];
            t.albumArtist = f[5];
            t.genre = f[6];
            t.composer = f[7];
            t.location = f[8];
            t.track = std::stoll(f[9]);
            t.trackCount = std::stoll(f[10]);
            t.disc = std::stoll(f[11]);
            t.discCount = std::stoll(f[12]);
            t.year = std::stoll(f[13]);
            t.lengthMs = std::stoll(f[14]);
            t.size = std::stoll(f[15]);
            t.plays = std::stoll(f[16]);
            t.skips = std::stoll(f[17]);
            t.rating = std::stoll(f[18]);
            t.lastPlayed = fromUnix(f[19]);
            t.added = fromUnix(f[20]);
            t.compilation = f[21] != "0";
            t.mediaType = static_cast<std::uint32_t>(std::stoul(f[22]));
            t.drmUserID = static_cast<std::uint32_t>(std::stoul(f[23]));
            db.tracks.push_back(std::move(t));
        } else if (f.size() == 5 && f[0] == "P") {
            // The list starts without ids; they are added one by one from the last field.
            ITunesDB::Playlist p(f[1], {}, f[2] == "1");
            p.isPodcasts = f[3] == "1";
            std::istringstream ids(f[4]);
            std::string id;
            // An empty field gives no pass through this loop, so the playlist stays empty.
            while (std::getline(ids, id, ','))
                if (!id.empty()) p.trackIDs.push_back(static_cast<std::uint32_t>(std::stoul(id)));
            db.playlists.push_back(std::move(p));
        }
    }
    return db;
}

} // namespace tamsel::testing
