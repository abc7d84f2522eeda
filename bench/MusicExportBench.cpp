// Copying songs off a player: MusicExport::run on 500 songs of 2 MB each (1 GB) beside
// `cp -r --reflink=never` of the same music folder, in the same run and on the same disk.
// Both report bytes per second. Each round writes into a fresh folder, removed untimed.
#include "music/MusicExport.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using tamsel::MusicPlayer;
using tamsel::MusicTrack;

namespace {

constexpr int songCount = 500;
constexpr std::size_t songBytes = 2'000'000;

// Holds the songs on disk and the MusicPlayer that describes them. The benchmarks' output also
// goes under base, so the destructor's one removal clears everything.
struct Folder {
    fs::path base;
    MusicPlayer player;
    std::int64_t totalBytes = 0;

    Folder() {
        std::string pattern = (fs::temp_directory_path() / "morvane-export-bench-XXXXXX").string();
        // mkdtemp replaces the six X's in place, so it needs the writable buffer that
        // pattern.data() gives.
        base = ::mkdtemp(pattern.data());
        player.root = base / "IPOD";
        player.name = "Bench";
        player.kind = MusicPlayer::IPod{"iTunesDB"};
        std::mt19937 random(7);
        std::vector<char> bytes(songBytes);
        for (int i = 0; i < songCount; ++i) {
            std::string folder = "iPod_Control/Music/F" + std::to_string(i % 20);
            fs::create_directories(player.root / folder);
            // The buffer is refilled for each song, so the files differ and hardly compress; the
            // fixed seed repeats the same contents in each run.
            for (char& b : bytes) b = static_cast<char>(random());
            MusicTrack track(i, folder + "/S" + std::to_string(i) + ".mp3");
            std::ofstream(player.root / track.path, std::ios::binary).write(bytes.data(), bytes.size());
            track.title = "Song " + std::to_string(i);
            track.artist = "Artist " + std::to_string(i % 25);
            track.album = "Album " + std::to_string(i % 50);
            track.track = i % 12 + 1;
            track.lengthMs = 200'000;
            track.size = static_cast<std::int64_t>(songBytes);
            totalBytes += track.size;
            player.tracks.push_back(track);
        }
        player.playlists.push_back({1, "Half", {}});
        // Track ids equal the loop index, so this lists the even ids from 0 to 498, 250 songs.
        for (int i = 0; i < songCount; i += 2) player.playlists.back().trackIDs.push_back(i);
    }
    ~Folder() { fs::remove_all(base); }
};

// Built on the first call and then shared. Each benchmark calls it before its loop, so writing the
// songs is not timed.
Folder& folder() {
    static Folder shared;
    return shared;
}

// A fresh destination, and no dirty pages of the last round left to slow this one down.
void clear(const fs::path& path) {
    // The removal matters to CopyWithCp: if its target "copy" still existed, cp would put the
    // music folder inside it instead of creating it afresh.
    fs::remove_all(path);
    fs::create_directory(path);
    ::sync();
}

void MusicExportRun(benchmark::State& state) {
    Folder& f = folder();
    fs::path into = f.base / "out";
    for (auto _ : state) {
        state.PauseTiming();
        clear(into);
        state.ResumeTiming();
        auto report = tamsel::MusicExport::run(f.player, f.player.tracks, into, {}, nullptr, nullptr);
        benchmark::DoNotOptimize(report.bytes);
    }
    // The rate is based on the size of the source, not on report.bytes, so it has the same base as
    // the one for cp.
    state.SetBytesProcessed(state.iterations() * f.totalBytes);
}

void CopyWithCp(benchmark::State& state) {
    Folder& f = folder();
    fs::path into = f.base / "out";
    for (auto _ : state) {
        state.PauseTiming();
        clear(into);
        state.ResumeTiming();
        pid_t child = ::fork();
        if (child == 0) {
            ::execlp("cp", "cp", "-r", "--reflink=never", f.player.root.c_str(),
                     (into / "copy").c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Waiting here keeps the whole run of cp inside the timing. If cp cannot be started, the
        // child exits with 127, which the check below turns into an error.
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("cp failed");
    }
    state.SetBytesProcessed(state.iterations() * f.totalBytes);
}

} // namespace

// Real time is used because cp works in a child process, which this process's CPU time would leave
// out. The two are registered in turn, twice, so each has an early and a late result to compare.
BENCHMARK(CopyWithCp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(MusicExportRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(CopyWithCp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(MusicExportRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
