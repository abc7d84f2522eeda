// Wall time and peak memory of the music paths on hostile and on large song lists, each
// case in a child process of its own (so one case's peak does not hide the next). The
// inputs come from the generators in bench/hostile-media/. Release build only:
//
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVANE_BENCH=ON
//         -DMORVANE_TESTS=OFF   (one command)
//   cmake --build build/release --target HostileMedia
//   ./build/release/bench/HostileMedia
//
// Goal: each hostile case (a song list of at most 1 MB) under 2 s and 256 MB. The two
// player-sized cases show what copying one song costs beside the scan that comes before it.
#include "BenchScratch.h"
#include "bytes/DiskError.h"
#include "bytes/FileSource.h"
#include "music/ITunesDB.h"
#include "music/MusicExport.h"
#include "music/MusicScanner.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace tamsel;

namespace {

using bench::save;
using bench::scratch;

const fs::path generators = fs::path(MORVANE_SOURCE_DIR) / "bench" / "hostile-media";

// Runs in the parent while the cases are being collected, so the generator's time and memory stay
// out of the figures. A failure ends the program at once, as the cases would have no input.
// Callers quote the paths inside arguments themselves.
void generate(const std::string& script, const std::string& arguments) {
    std::string command = "python3 '" + (generators / script).string() + "' " + arguments + " >/dev/null";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "%s failed\n", command.c_str());
        std::exit(1);
    }
}

// A song list of `datasets` song lists of `songs` minimal songs, compressed.
fs::path songList(int datasets, int songs) {
    // Both counts are part of the name, so the lists for 2 and 5 datasets lie side by side until
    // their cases run: cdb-2x1000000 and cdb-5x1000000.
    fs::path path = scratch() / ("cdb-" + std::to_string(datasets) + "x" + std::to_string(songs));
    generate("make-cdb-songs.py", "'" + path.string() + "' " + std::to_string(datasets) + " " +
                                      std::to_string(songs));
    return path;
}

// An iPod folder of `files` songs and `lists` playlists of `entries` items each.
fs::path pod(const std::string& name, int files, int lists, int entries, const std::string& target) {
    fs::path root = scratch() / name;
    generate("make_playlist_pod.py", "'" + root.string() + "' " + std::to_string(files) + " " +
                                         std::to_string(lists) + " " + std::to_string(entries) + " " +
                                         target);
    return root;
}

// Answers that no path is a mount root and that none has a label, so the scan of a scratch folder
// does not depend on what the machine has mounted.
class NoMounts final : public MusicScanner::Volumes {
  public:
    bool isMountRoot(const fs::path&) const override { return false; }
    std::optional<std::string> label(const fs::path&) const override { return std::nullopt; }
};

MusicPlayer scan(const fs::path& root) {
    // Options keeps only a pointer to this object. Being static, it outlives the call and whatever
    // is returned from it.
    static const NoMounts volumes;
    MusicScanner::Options options;
    options.volumes = &volumes;
    return MusicScanner::open(root, {}, {}, options);
}

std::string scanLine(const MusicPlayer& player) {
    // Counts the IDs with repeats, so a player of 2 songs can still show millions of entries: 4
    // playlists of 999,999 make 3,999,996.
    std::size_t entries = 0;
    for (const auto& playlist : player.playlists) entries += playlist.trackIDs.size();
    return std::to_string(player.tracks.size()) + " songs, " + std::to_string(player.playlists.size()) +
           " playlists of " + std::to_string(entries) + " entries";
}

// Besides making the line it deletes the exported folder, so call it once per report and as the
// last use of the files. The sizes are added up first because they are read from that folder.
std::string exportLine(const MusicExport::Report& report) {
    std::uintmax_t bytes = 0;
    for (const std::string& name : report.playlists)
        bytes += fs::file_size(report.folder / "Playlists" / name);
    std::string line = std::to_string(report.filesCopied()) + " copied, " +
                       std::to_string(report.playlists.size()) + " playlist files of " +
                       std::to_string(bytes >> 10) + " KiB, " + std::to_string(report.notes.size()) +
                       " notes";
    fs::remove_all(report.folder);
    return line;
}

// Copies the songs `pick` chooses from the scanned player.
std::string copy(const fs::path& root,
                 const std::function<std::vector<MusicTrack>(const MusicPlayer&)>& pick) {
    // Scans afresh instead of taking a player from outside, so the case pays for scan and copy
    // together. Subtracting the scan-only row above it in the table leaves roughly the cost of the
    // copy.
    MusicPlayer player = scan(root);
    fs::path into = scratch() / ("out-" + std::to_string(::getpid()));
    fs::create_directories(into);
    MusicExport::Report report = MusicExport::run(player, pick(player), into, {}, {}, {});
    return scanLine(player) + "; " + exportLine(report);
}

struct Case {
    std::string name;
    std::function<std::string()> run;
};

// Runs the case in a forked child that sends back one line. The parent reads the pipe to its end
// before it waits, so a long line can't block the child, and takes time, CPU and peak memory from
// that child alone.
void measure(const Case& c) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return;
    auto start = std::chrono::steady_clock::now();
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        std::string line;
        // A DiskError is an expected answer to a hostile list, so it becomes the case's text and
        // the child exits normally. Other exceptions end the child by a signal and show as a
        // crash.
        try {
            line = c.run();
        } catch (const DiskError& e) {
            line = std::string("error: ") + e.what();
        }
        (void)!::write(pipeFds[1], line.data(), line.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string line;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        line.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Turns seconds and microseconds into one number: 1 s and 250,000 µs give 1.25. User and
    // system time are added below. Wall time well above the sum means waiting, for instance on the
    // disk.
    auto cpu = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    std::printf("%-50s %7.2f s %7.2f s %8.1f MB  %s\n", c.name.c_str(), seconds,
                cpu(usage.ru_utime) + cpu(usage.ru_stime), static_cast<double>(usage.ru_maxrss) / 1024.0,
                WIFEXITED(status) ? line.c_str() : "(crashed)");
    // Shows each row as soon as its case is done, even when the output goes to a file or a pipe.
    std::fflush(stdout);
}

// Rounds down, so 2,047 bytes read as 1 KiB. The file must exist already, which is why main asks
// for sizes only after the generator has run.
std::string kib(const fs::path& path) { return std::to_string(fs::file_size(path) >> 10) + " KiB"; }

} // namespace

int main() {
    std::vector<Case> cases;
    for (int datasets : {2, 5}) {
        fs::path list = songList(datasets, 1'000'000);
        cases.push_back({"parse: " + std::to_string(datasets) + " lists of 1M songs (" + kib(list) + ")", [list] {
                             // Calls the parser directly on the whole file, without the scanner,
                             // so this row shows the cost of parsing alone.
                             ITunesDB::Database db = ITunesDB::parse(FileSource::open(list)->all());
                             return std::to_string(db.tracks.size()) + " songs";
                         }});
    }
    // The song list names only 2 songs but 4 × 999,999 playlist entries, so nearly all the work
    // lies in the entries.
    fs::path four = pod("four", 2, 4, 999'999, "first");
    const std::string fourSize = kib(four / "iPod_Control/iTunes/iTunesCDB");
    cases.push_back({"scan: 2 songs, 4 playlists of 999,999 (" + fourSize + ")", [four] { return scanLine(scan(four)); }});
    cases.push_back({"scan and copy all of them", [four] {
                         return copy(four, [](const MusicPlayer& p) { return p.tracks; });
                     }});
    fs::path many = pod("many", 12'000, 2, 999'999, "last");
    const std::string manySize = kib(many / "iPod_Control/iTunes/iTunesCDB");
    cases.push_back({"scan: 12,000 songs, 2 playlists of 999,999 (" + manySize + ")", [many] { return scanLine(scan(many)); }});
    cases.push_back({"scan and copy the first song", [many] {
                         // front() needs at least one song in the scanned player; the folder is
                         // generated with 12,000.
                         return copy(many, [](const MusicPlayer& p) { return std::vector<MusicTrack>{p.tracks.front()}; });
                     }});
    // The large but ordinary case: 10 playlists of 20,000 make 200,000 entries, a tenth of the
    // 1,999,998 in the folder before, with more songs.
    fs::path real = pod("real", 20'000, 10, 20'000, "all");
    const std::string realSize = kib(real / "iPod_Control/iTunes/iTunesCDB");
    cases.push_back({"scan: 20,000 songs, 10 full playlists (" + realSize + ")", [real] { return scanLine(scan(real)); }});
    cases.push_back({"scan and copy the first song", [real] {
                         return copy(real, [](const MusicPlayer& p) { return std::vector<MusicTrack>{p.tracks.front()}; });
                     }});
    std::printf("%-50s %9s %9s %11s\n", "case", "wall", "CPU", "peak RSS");
    for (const Case& c : cases) measure(c);
    // Comes after the last case, because the children read their inputs from this folder and write
    // their copies into it.
    fs::remove_all(scratch());
    return 0;
}
