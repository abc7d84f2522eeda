// Reading a large iPod song list: our reader (file read plus ITunesDB::parse) against
// libgpod's itdb_parse_file on the same file. The file holds 50,000 songs with all seven
// texts in UTF-16, 388-byte song headers and a few playlists, written by our writer.
#include "music/ITunesDB.h"
#include "music/ITunesDBBuilder.h"

#include <benchmark/benchmark.h>
#include <gpod/itdb.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using tamsel::ITunesDB::Playlist;
using tamsel::ITunesDB::Track;

constexpr std::size_t songCount = 50'000;

// The number comes before the filler, so the cut keeps it and different values of i give different
// texts. The length counts UTF-8 bytes, not characters: the filler word takes 10 bytes, so
// padded("S", 7, 12) grows from 4 bytes to 14 and is cut back to 12.
std::string padded(const std::string& stem, std::size_t i, std::size_t length) {
    std::string text = stem + " " + std::to_string(i) + " ";
    while (text.size() < length) text += "Ünïcode ";
    return text.substr(0, length);
}

tamsel::Bytes songList() {
    std::vector<Track> tracks(songCount);
    for (std::size_t i = 0; i < songCount; ++i) {
        Track& t = tracks[i];
        t.id = static_cast<std::uint32_t>(i + 1);
        t.title = padded("Title", i, 60);
        // The remainders make songs share values: 900 artists over 50,000 songs give 55 or 56
        // songs each.
        t.artist = padded("Artist", i % 900, 40);
        t.album = padded("Album", i % 4000, 50);
        t.albumArtist = padded("Album Artist", i % 900, 40);
        t.genre = padded("Genre", i % 30, 20);
        t.composer = padded("Composer", i % 2000, 50);
        t.location = ":iPod_Control:Music:F" + std::to_string(i % 50) + ":" + padded("S", i, 12) + ".mp3";
        t.track = static_cast<std::int64_t>(i % 20);
        t.year = 1990 + static_cast<std::int64_t>(i % 30);
        t.size = 4'000'000;
        t.lengthMs = 200'000;
        t.rating = 60;
        t.mediaType = 1;
    }
    std::vector<Playlist> playlists;
    std::vector<std::uint32_t> all;
    for (const Track& t : tracks) all.push_back(t.id);
    playlists.emplace_back("Bench iPod", all, true);
    for (std::size_t k = 0; k < 4; ++k) {
        // List k takes 2,000 consecutive ids from position k × 5000, so the last one covers
        // positions 15,000 to 16,999 and songCount must not drop below 17,000.
        std::vector<std::uint32_t> some(all.begin() + static_cast<std::ptrdiff_t>(k * 5000),
                                        all.begin() + static_cast<std::ptrdiff_t>(k * 5000 + 2000));
        playlists.emplace_back("List " + std::to_string(k), some, false);
    }
    // The header size passed here is also the step of the patch loop below; change both together.
    tamsel::Bytes file = tamsel::ITunesDBBuilder::build(tracks, playlists, false, false, 388);
    // libgpod slows down sharply when every song's 64-bit id at offset 112 is the same, as
    // our writer leaves it; give each song its own (our reader ignores the field).
    std::uint64_t dbid = 0x1000;
    for (std::size_t at = 0; at + 4 <= file.size(); ++at) {
        if (std::memcmp(file.data() + at, "mhit", 4) != 0) continue;
        ++dbid;
        // Stored low byte first: the first song gets 0x1001, written as 01 10 and six zero bytes.
        for (int b = 0; b < 8; ++b) file[at + 112 + b] = static_cast<std::uint8_t>(dbid >> (8 * b));
        // With the loop's own increment this moves on 388 bytes, past the header just patched, so
        // its contents are not searched for the mark.
        at += 388 - 1;
    }
    return file;
}

// The static's initialiser runs on the first call only, so both benchmarks read one file. The
// stream is a temporary that closes, flushing the file, before the path is returned.
const std::filesystem::path& benchFile() {
    static const std::filesystem::path path = [] {
        auto p = std::filesystem::temp_directory_path() / "morvane-itunesdb-bench";
        tamsel::Bytes bytes = songList();
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        std::fprintf(stderr, "song list: %zu songs, %zu bytes\n", songCount, bytes.size());
        return p;
    }();
    return path;
}

void ours(benchmark::State& state) {
    // Called before the loop, so building the file stays out of the timing.
    const auto& path = benchFile();
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        tamsel::Bytes bytes(std::filesystem::file_size(path));
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        auto db = tamsel::ITunesDB::parse(bytes);
        if (db.tracks.size() != songCount) state.SkipWithError("wrong song count");
        benchmark::DoNotOptimize(db);
    }
}
BENCHMARK(ours)->Unit(benchmark::kMillisecond)->MinTime(3);

void libgpod(benchmark::State& state) {
    const auto& path = benchFile();
    for (auto _ : state) {
        GError* error = nullptr;
        Itdb_iTunesDB* db = itdb_parse_file(path.c_str(), &error);
        // The null check comes first because a failed parse gives no track list to count. Freeing
        // db is timed too, as the destruction of db is in ours.
        if (!db || g_list_length(db->tracks) != songCount) state.SkipWithError("libgpod failed");
        if (db) itdb_free(db);
        if (error) g_error_free(error);
    }
}
BENCHMARK(libgpod)->Unit(benchmark::kMillisecond)->MinTime(3);

} // namespace
