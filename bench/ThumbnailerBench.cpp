// Thumbnails as a file manager makes them: one process per file, the program the entry of the
// file's type names (morvane-thumbnailer for pictures, morvane-thumbnailer-documents for
// documents). A MacPaint picture, a 640 x 480 PICT and a WordPerfect 5 letter (also handed
// on by morvane-thumbnailer, as for a letter of the wrong type), beside gdk-pixbuf-thumbnailer
// on PNGs of the same pictures, then a folder of 1,000 files each way. The counter
// "libraries" is the number of shared libraries the program maps for that file (the dynamic
// loader's list, as ldd prints it; the document program's for the letter).
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVANE_BENCH=ON -DMORVANE_TESTS=OFF
//   cmake --build build/bench --target ThumbnailerBench morvane-thumbnailer
//   build/bench/bench/ThumbnailerBench
// Links: TamselKit

#include "media/MacPaint.h"
#include "media/PICT.h"
#include "samples/WordPerfectBuilder.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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
        // The same picture as a PNG, 576 x 720, for the thumbnailer every desktop has.
        png = dir / "Picture.png";
        if (run({thumbnailer().string(), "-s", "1024", macPaint.string(), png.string()}) != 0)
            throw std::runtime_error("morvane-thumbnailer is not built beside this benchmark");
        Bitmap photo(640, 480, 0xFF);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                photo.set(x, y, std::uint8_t(x * 255 / 639), std::uint8_t(y * 255 / 479), std::uint8_t((x ^ y) & 0xFF), 255);
        pict = dir / "Photo.pict";
        write(pict, PICT::encodeDirect(photo));
        pictPNG = dir / "Photo.png";
        if (run({thumbnailer().string(), "-s", "1024", pict.string(), pictPNG.string()}) != 0)
            throw std::runtime_error("morvane-thumbnailer failed on the PICT");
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

void BM_Morvane_MacPaint(benchmark::State& state) {
    one(state, {thumbnailer().string(), "-s", "256", files().macPaint.string(), (files().dir / "out/a.png").string()});
    state.counters["libraries"] = libraries(thumbnailer());
}
void BM_GdkPixbuf_PNG(benchmark::State& state) {
    one(state, {"gdk-pixbuf-thumbnailer", "-s", "256", files().png.string(), (files().dir / "out/c.png").string()});
}
void BM_Morvane_PICT(benchmark::State& state) {
    one(state, {thumbnailer().string(), "-s", "256", files().pict.string(), (files().dir / "out/d.png").string()});
    state.counters["libraries"] = libraries(thumbnailer());
}
void BM_GdkPixbuf_PICT_PNG(benchmark::State& state) {
    one(state, {"gdk-pixbuf-thumbnailer", "-s", "256", files().pictPNG.string(), (files().dir / "out/e.png").string()});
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

BENCHMARK(BM_Morvane_MacPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GdkPixbuf_PNG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Morvane_PICT)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GdkPixbuf_PICT_PNG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Morvane_WordPerfect5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Morvane_WordPerfect5_HandedOn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Folder_Classic_Morvane)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Folder_PNG_GdkPixbuf)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
