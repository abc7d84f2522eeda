// The music scan against the tools a Debian user would reach for, on 20,000 tagged MP3s in
// 50 folders, warm cache. A plain program (its own main); prints seconds, best of 3:
//   (a) walk and sort            vs  find <root> -type f -printf '%s %p\n' > /dev/null
//   (b) scan as a plain player   vs  mutagen's ID3 reader over the same files
//   (c) the same files as an iPod with a 20,000-song list
//   ./build/bench/bench/MusicScanBench [scratch folder]
#include "music/ITunesDBBuilder.h"
#include "music/MusicScanner.h"
#include "samples/AudioSamples.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

using namespace tamsel;
namespace fs = std::filesystem;
namespace MS = tamsel::MusicScanner;

namespace {

// Writes the same generated MP3s into two trees, artist folders under Player and an iPod layout
// with its iTunesDB under Pod, then times scans of both. Building the trees is not timed, and a
// find over the whole scratch folder warms the cache before the first measurement. Each measured
// step goes through best, and the outside tools run through a shell, so their times include
// starting a process. The scratch folder is deleted on entry and again at the end, so a path given
// as argument must hold nothing worth keeping.
constexpr int folders = 50;
constexpr int perFolder = 400;

// Reports no folder as a mount root and gives no label, so these answers do not depend on what is
// mounted on the machine.
class NoMounts final : public MS::Volumes {
  public:
    bool isMountRoot(const fs::path&) const override { return false; }
    std::optional<std::string> label(const fs::path&) const override { return std::nullopt; }
};

// Keeps the smallest time, since other load on the machine can only add to a run. The work runs in
// full each time, so a count it stores comes from the last run.
double best(const std::function<void()>& work, int runs = 3) {
    double fastest = 1e9;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        work();
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        fastest = std::min(fastest, took.count());
    }
    return fastest;
}

void writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// A failing command is reported on stderr but its time still counts, so a ratio means something
// only when no "failed:" line was printed.
void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
}

} // namespace

int main(int argc, char** argv) {
    fs::path scratch = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "morvane-music-bench";
    fs::remove_all(scratch);
    const fs::path player = scratch / "Player";
    const fs::path pod = scratch / "Pod";
    const fs::path music = pod / "iPod_Control/Music";

    std::vector<ITunesDB::Track> tracks;
    for (int f = 0; f < folders; ++f) {
        char name[8];
        std::snprintf(name, sizeof name, "F%02d", f);
        fs::create_directories(player / ("Artist " + std::to_string(f)) / "Album");
        fs::create_directories(music / name);
        for (int i = 0; i < perFolder; ++i) {
            AudioTags tags;
            tags.title = "Song " + std::to_string(f * perFolder + i);
            tags.artist = "Artist " + std::to_string(f);
            tags.album = "Album " + std::to_string(f);
            tags.genre = "Rock";
            // Years cycle through 1990 to 2019; folder 49 gets 1990 + 19 = 2009.
            tags.year = 1990 + f % 30;
            tags.track = i + 1;
            tags.lengthMs = 200'000;
            Bytes bytes = AudioSamples::mp3(tags, 3, 1, true, 3);
            std::string file = "S" + std::to_string(i) + ".mp3";
            writeFile(player / ("Artist " + std::to_string(f)) / "Album" / file, bytes);
            writeFile(music / name / file, bytes);
            ITunesDB::Track t;
            // Taken before the push, so ids run from 1 to 20,000 without gaps.
            t.id = static_cast<std::uint32_t>(tracks.size() + 1);
            t.title = tags.title;
            t.artist = tags.artist;
            t.album = tags.album;
            // Must name the file just written under Pod, with colons for slashes: folder 7, song 3
            // gives ":iPod_Control:Music:F07:S3.mp3".
            t.location = std::string(":iPod_Control:Music:") + name + ":" + file;
            t.mediaType = 1;
            tracks.push_back(std::move(t));
        }
    }
    fs::create_directories(pod / "iPod_Control/iTunes");
    std::vector<std::uint32_t> all;
    for (const auto& t : tracks) all.push_back(t.id);
    writeFile(pod / "iPod_Control/iTunes/iTunesDB",
              ITunesDBBuilder::build(tracks, {ITunesDB::Playlist("Bench", all, true)}, false, false, 388));

    // Warm the cache.
    run("find " + quoted(scratch) + " -type f -printf '%s %p\\n' > /dev/null");

    NoMounts volumes;
    MS::Options options;
    // The options hold only a pointer, so volumes must outlive the scans below.
    options.volumes = &volumes;
    std::size_t found = 0;
    double walk = best([&] {
        found = MS::sortedFiles(MS::collectAudioFiles(player, "", MS::skippedFolders(), {})).size();
    });
    double find = best([&] { run("find " + quoted(player) + " -type f -printf '%s %p\\n' > /dev/null"); });

    std::size_t scanned = 0;
    double scan = best([&] { scanned = MS::open(player, {}, {}, options).tracks.size(); });
    const fs::path script = scratch / "mutagen_read.py";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before Python reads it.
    std::ofstream(script) << "import os, sys\nfrom mutagen.id3 import ID3\n"
                             "for top, _, names in os.walk(sys.argv[1]):\n"
                             "    for n in names:\n"
                             "        if n.endswith('.mp3'): ID3(os.path.join(top, n))\n";
    // The full path picks the system's Python whatever PATH says; its start-up and the import of
    // mutagen are part of the time.
    double mutagen = best([&] { run("/usr/bin/python3 " + quoted(script) + " " + quoted(player)); });

    std::size_t podTracks = 0;
    double ipod = best([&] { podTracks = MS::open(pod, {}, {}, options).tracks.size(); });

    // 50 × 400 = 20,000 files were written to each tree, so a smaller count means the timing
    // covered less work than intended.
    std::printf("files: %zu walked, %zu scanned, %zu on the iPod\n", found, scanned, podTracks);
    std::printf("(a) walk and sort %.3f s   find %.3f s   ratio %.2f (goal <= 1.5)\n", walk, find,
                walk / find);
    std::printf("(b) plain player scan %.3f s   mutagen %.3f s   ratio %.2f (goal <= 0.33)\n", scan,
                mutagen, scan / mutagen);
    std::printf("(c) iPod with a 20,000-song list %.3f s\n", ipod);
    fs::remove_all(scratch);
    return 0;
}
