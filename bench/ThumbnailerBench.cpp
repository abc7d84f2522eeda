// Thumbnails as a file manager makes them: one process per file, the program the entry of the
// file's type names (morvane-thumbnailer for pictures, morvane-thumbnailer-documents for
// documents). A MacPaint picture and a 640 x 480 PICT of ImageMagick's plasma fractal, each
// beside gdk-pixbuf-thumbnailer on a PNG of the same picture (the two programs run in turn,
// one pair an iteration; the counters are the medians of each side and their ratio, Morvane
// over the desktop's), a WordPerfect 5 letter (also handed on by morvane-thumbnailer, as for a
// letter of the wrong type), then a folder of 1,000 files each way. The counter "libraries"
// is the number of shared libraries the program maps for that file (the dynamic loader's
// list, as ldd prints it; the document program's for the letter).
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVANE_BENCH=ON
//   -DMORVANE_TESTS=OFF cmake --build build/bench --target ThumbnailerBench morvane-thumbnailer
//   taskset -c 0 build/bench/bench/ThumbnailerBench   # one processor, as the pairs were measured
// Links: TamselKit

#include "media/MacPaint.h"
#include "samples/WordPerfectBuilder.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace tamsel;

fs::path thumbnailer() {
    return fs::canonical("/proc/self/exe").parent_path().parent_path() / "bin/morvane-thumbnailer";
}

fs::path documentThumbnailer() {
    return thumbnailer().parent_path().parent_path() / "libexec/morvane/morvane-thumbnailer-documents";
}

// The shared libraries the dynamic loader maps for the program (vdso excluded).
int libraries(const fs::path& program) {
    const std::string command = "LD_TRACE_LOADED_OBJECTS=1 '" + program.string() + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    int count = 0;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe))
        if (std::string(line).find("linux-vdso") == std::string::npos) ++count;
    ::pclose(pipe);
    return count;
}

int run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void write(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

struct Files {
    fs::path dir;
    fs::path macPaint, letter, png, pict, pictPNG;
    Files() {
        dir = fs::temp_directory_path() / ("morvane-thumbnail-bench-" + std::to_string(getpid()));
        fs::create_directories(dir / "classic");
        fs::create_directories(dir / "png");
        fs::create_directories(dir / "out");
        Bytes bits(MacPaint::pictureBytes, 0);
        for (std::size_t i = 0; i < bits.size(); i += 3) bits[i] = 0x5A;
        macPaint = dir / "Picture.pntg";
        write(macPaint, MacPaint::encode(bits));
        letter = dir / "Letter.wp5";
        write(letter, WordPerfectBuilder::build(WordPerfectBuilder::Version::wp5, "Letter",
                                                {"A letter of a few lines, typed long ago.",
                                                 "A second paragraph with a little more text."}));
        // The same picture as a PNG, 576 x 720, for the thumbnailer every desktop has, made by
        // netpbm and ImageMagick.
        png = dir / "Picture.png";
        if (run({"sh", "-c",
                 "macptopbm '" + macPaint.string() + "' | convert pbm:- '" + png.string() + "'"}) !=
                0 ||
            !fs::exists(png))
            throw std::runtime_error("netpbm's macptopbm and ImageMagick's convert are needed");
        if (!fs::exists(thumbnailer()))
            throw std::runtime_error("morvane-thumbnailer is not built beside this benchmark");
        // ImageMagick's plasma fractal, as a PICT and as a PNG; the same seed each run.
        const fs::path plasma = dir / "Photo.ppm";
        pict = dir / "Photo.pict";
        pictPNG = dir / "Photo.png";
        if (run({"convert", "-seed", "1", "-size", "640x480", "plasma:fractal", plasma.string()}) !=
                0 ||
            run({"convert", plasma.string(), pict.string()}) != 0 ||
            run({"convert", plasma.string(), pictPNG.string()}) != 0)
            throw std::runtime_error("ImageMagick's convert failed on the plasma fractal");
        for (int i = 0; i < 1000; ++i) {
            const std::string n = std::to_string(i);
            fs::copy_file(i % 2 ? letter : macPaint, dir / "classic" / (n + (i % 2 ? ".wp5" : ".pntg")));
            fs::copy_file(png, dir / "png" / (n + ".png"));
        }
    }
    ~Files() { fs::remove_all(dir); }
};

Files& files() {
    static Files f;
    return f;
}

void one(benchmark::State& state, const std::vector<std::string>& argv) {
    for (auto _ : state)
        if (run(argv) != 0) state.SkipWithError("the thumbnailer failed");
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Morvane's thumbnailer on `classic` and the desktop's on `png`, in turn, each timed as a
// whole process.
void pair(benchmark::State& state, const fs::path& classic, const fs::path& png) {
    const std::vector<std::string> ours{thumbnailer().string(), "-s", "256", classic.string(),
                                        (files().dir / "out/a.png").string()};
    const std::vector<std::string> theirs{"gdk-pixbuf-thumbnailer", "-s", "256", png.string(),
                                          (files().dir / "out/c.png").string()};
    std::vector<double> morvane, desktop;
    auto timed = [&](const std::vector<std::string>& argv, std::vector<double>& into) {
        const auto start = std::chrono::steady_clock::now();
        if (run(argv) != 0) state.SkipWithError("a thumbnailer failed");
        into.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    };
    for (auto _ : state) {
        timed(ours, morvane);
        timed(theirs, desktop);
    }
    state.counters["morvane_ms"] = median(morvane);
    state.counters["desktop_ms"] = median(desktop);
    state.counters["ratio"] = median(morvane) / median(desktop);
    state.counters["libraries"] = libraries(thumbnailer());
}

void BM_Pair_MacPaint(benchmark::State& state) {
    pair(state, files().macPaint, files().png);
}
void BM_Pair_PICT(benchmark::State& state) {
    pair(state, files().pict, files().pictPNG);
}
// The letter as file managers draw it, through the documents' entry, and handed on by the
// picture program (a letter whose type the file manager got wrong).
void BM_Morvane_WordPerfect5(benchmark::State& state) {
    one(state, {documentThumbnailer().string(), "-s", "256", files().letter.string(), (files().dir / "out/b.png").string()});
    state.counters["libraries"] = libraries(documentThumbnailer());
}
void BM_Morvane_WordPerfect5_HandedOn(benchmark::State& state) {
    one(state, {thumbnailer().string(), "-s", "256", files().letter.string(), (files().dir / "out/b.png").string()});
}

void folder(benchmark::State& state, bool classic) {
    const fs::path in = files().dir / (classic ? "classic" : "png");
    std::vector<fs::path> entries(fs::directory_iterator(in), fs::directory_iterator{});
    for (auto _ : state) {
        int n = 0;
        for (const fs::path& file : entries) {
            const std::string out = (files().dir / "out" / (std::to_string(n++) + ".png")).string();
            const fs::path program = file.extension() == ".wp5" ? documentThumbnailer() : thumbnailer();
            const int status = classic ? run({program.string(), "-s", "256", file.string(), out})
                                       : run({"gdk-pixbuf-thumbnailer", "-s", "256", file.string(), out});
            if (status != 0) state.SkipWithError("a thumbnail failed");
        }
    }
    state.counters["files"] = double(entries.size());
}
void BM_Folder_Classic_Morvane(benchmark::State& state) { folder(state, true); }
void BM_Folder_PNG_GdkPixbuf(benchmark::State& state) { folder(state, false); }

BENCHMARK(BM_Pair_MacPaint)->Unit(benchmark::kMillisecond)->Iterations(41);
BENCHMARK(BM_Pair_PICT)->Unit(benchmark::kMillisecond)->Iterations(41);
BENCHMARK(BM_Morvane_WordPerfect5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Morvane_WordPerfect5_HandedOn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Folder_Classic_Morvane)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Folder_PNG_GdkPixbuf)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
