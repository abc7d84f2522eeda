// Reading the tags of 10,000 MP3 files (an ID3v2.3 tag of six frames plus an ID3v1 tag,
// in 50 folders), warm cache, against mutagen's ID3 reader on the same files in one Python
// process that times itself. Best of five passes each.
//
//     ./build/bench/bench/AudioTagBench [folder]
//
// The files are written to the folder given (default: a fresh one in the temporary folder,
// removed at the end).
#include "music/AudioTagReader.h"
#include "samples/AudioSamples.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tamsel;

// Measures three ways of getting through the same set of tagged files and prints them side by
// side. main has writeFiles create the files, then hands the one list of paths to bareSeconds and
// ourSeconds, and to mutagenSeconds as a text file, so the list must be complete before Python
// starts. Each timer goes over all the files six times, drops the first pass and returns its
// quickest in seconds. mutagenSeconds returns -1 when it gets no figure, and main tests for that
// before it divides.
constexpr int folders = 50;
constexpr int filesPerFolder = 200;
// The script in mutagenSeconds has its own count, range(6), which is this number plus the warm-up
// pass; change both together.
constexpr int passes = 5;

std::vector<fs::path> writeFiles(const fs::path& root) {
    std::vector<fs::path> paths;
    for (int f = 0; f < folders; ++f) {
        fs::path folder = root / ("Artist " + std::to_string(f));
        fs::create_directories(folder);
        for (int i = 0; i < filesPerFolder; ++i) {
            AudioTags tags;
            tags.title = "Song " + std::to_string(i);
            tags.artist = "Artist " + std::to_string(f);
            tags.album = "Album " + std::to_string(f % 7);
            tags.genre = "Rock";
            // Runs from 1 to 20, so it stays within the track count: file 19 is track 20 and file
            // 20 is track 1 again.
            tags.track = i % 20 + 1;
            tags.trackCount = 20;
            tags.year = 1990 + f % 20;
            Bytes bytes = AudioSamples::mp3(tags, 3, 0, true, 20);
            fs::path path = folder / ("song " + std::to_string(i) + ".mp3");
            // The stream is a temporary, so the file is flushed and closed by the end of this
            // statement.
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            paths.push_back(path);
        }
    }
    return paths;
}

double ourSeconds(const std::vector<fs::path>& paths) {
    double best = 1e9;
    std::size_t titled = 0;
    for (int pass = 0; pass <= passes; ++pass) { // pass 0 warms the cache
        // Reset for each pass, so the check after the loop speaks for the last pass alone.
        titled = 0;
        auto start = std::chrono::steady_clock::now();
        for (const auto& path : paths)
            titled += !AudioTagReader::read(path).title.empty();
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (pass > 0) best = std::min(best, took.count());
    }
    // A shortfall is only reported; the time is still returned.
    if (titled != paths.size()) std::fprintf(stderr, "only %zu of %zu files read\n", titled, paths.size());
    return best;
}

// The floor: opening each file and reading its ID3v2 header, tag and ID3v1 block.
double bareSeconds(const std::vector<fs::path>& paths) {
    double best = 1e9;
    // Also the cap on the tag read below: of a tag longer than 65,536 bytes only that much is
    // read.
    std::vector<char> buffer(64 * 1024);
    for (int pass = 0; pass <= passes; ++pass) {
        auto start = std::chrono::steady_clock::now();
        for (const auto& path : paths) {
            int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat st {};
            ::fstat(fd, &st);
            // A failed open ends here too, since pread on descriptor -1 returns -1.
            if (::pread(fd, buffer.data(), 10, 0) != 10) std::abort();
            // The tag size is four bytes of seven bits each, highest first: 0, 0, 2, 1 gives 2 <<
            // 7 | 1 = 257. It leaves out the ten header bytes, hence the offset of 10 in the next
            // read.
            std::size_t size = std::size_t(buffer[6] & 0x7F) << 21 | std::size_t(buffer[7] & 0x7F) << 14 |
                               std::size_t(buffer[8] & 0x7F) << 7 | std::size_t(buffer[9] & 0x7F);
            if (::pread(fd, buffer.data(), std::min(size, buffer.size()), 10) < 0) std::abort();
            if (::pread(fd, buffer.data(), 128, st.st_size - 128) != 128) std::abort();
            ::close(fd);
        }
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (pass > 0) best = std::min(best, took.count());
    }
    return best;
}

double mutagenSeconds(const fs::path& list) {
    const char* script = R"(
import sys, time
from mutagen.id3 import ID3
paths = open(sys.argv[1], encoding='utf-8').read().splitlines()
best = 1e9
for n in range(6):
    start = time.perf_counter()
    for p in paths:
        ID3(p)
    took = time.perf_counter() - start
    if n > 0:
        best = min(best, took)
print(best)
)";
    // Beside the list, so it goes away with the folder when the folder is removed.
    fs::path scriptPath = list.parent_path() / "mutagen-bench.py";
    std::ofstream(scriptPath) << script;
    std::string command = "/usr/bin/python3 '" + scriptPath.string() + "' '" + list.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    double seconds = -1;
    // Without Python or mutagen the script prints no number, and the result stays -1.
    if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = -1;
    ::pclose(pipe);
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    bool own = argc < 2;
    fs::path root = own ? fs::temp_directory_path() / ("morvane-tag-bench-" + std::to_string(::getpid()))
                        : fs::path(argv[1]);
    std::vector<fs::path> paths = writeFiles(root);
    fs::path list = root / "files.txt";
    {
        // The enclosing block closes this stream, so the whole list is on file before Python opens
        // it.
        std::ofstream out(list);
        for (const auto& p : paths)
            out << p.string() << '\n';
    }
    double bare = bareSeconds(paths);
    double ours = ourSeconds(paths);
    double theirs = mutagenSeconds(list);
    std::printf("files: %zu\n", paths.size());
    std::printf("open, fstat, three reads:   %.3f s (%.1f us a file)\n", bare, bare * 1e6 / double(paths.size()));
    std::printf("AudioTagReader::read(path): %.3f s (%.1f us a file)\n", ours, ours * 1e6 / double(paths.size()));
    if (theirs > 0) {
        std::printf("mutagen.id3.ID3:            %.3f s (%.1f us a file)\n", theirs,
                    theirs * 1e6 / double(paths.size()));
        std::printf("ratio: %.3f of mutagen's time\n", ours / theirs);
    } else {
        std::printf("mutagen could not be timed (is python3-mutagen installed?)\n");
    }
    // A folder named on the command line is kept, with the samples, files.txt and the script in
    // it.
    if (own) fs::remove_all(root);
    return 0;
}
