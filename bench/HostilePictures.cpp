// Wall time and peak memory of large and hostile pictures on every picture path, each case in
// a child process of its own: morvane-preview, morvane-thumbnailer at 256 and 16384, the
// documents' thumbnailer, and the application's rendering and its PNG and PDF conversion. The
// pictures: a 74-byte PICT whose frame is 8000 × 8000, a 170-byte one of 16384 × 3906 that
// stretches one small image over its frame four times, 4096 × 4096 and 3072 × 3072 ones
// filled with noise (the most a preview and the application draw), and a real-sized one: a
// 600 dpi one-bit scan of a letter page, 5100 × 6600. Release build only:
//
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVANE_BENCH=ON
//   cmake --build build/release --target HostilePictures
//   ./build/release/bench/HostilePictures
//
// Each line gives wall time, CPU time (user and system) and peak resident memory.
// HOSTILE_ONLY=text in the environment runs only the cases whose name holds the text. Goal:
// each file under 1 MB within 2 s and 256 MB.
#include "BenchScratch.h"
#include "Converter.h"
#include "bytes/ByteWriter.h"
#include "bytes/DiskError.h"
#include "media/PICT.h"

#include <QGuiApplication>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace tamsel;

namespace {

using bench::save;
using bench::scratch;

fs::path buildDir() {
    return fs::canonical("/proc/self/exe").parent_path().parent_path();
}

void rect(ByteWriter& w, int top, int left, int bottom, int right) {
    for (int v : {top, left, bottom, right})
        w.u16(static_cast<std::uint16_t>(v));
}

// A version 2 picture of the given frame whose opcodes are `body`.
Bytes version2(int bottom, int right, const Bytes& body) {
    ByteWriter w;
    w.u16(0);
    rect(w, 0, 0, bottom, right);
    w.u16(0x0011);
    w.u16(0x02FF);
    w.append(body);
    w.pad(2);
    w.u16(0x00FF);
    return std::move(w).take();
}

// One 32-bit direct pixel map of `width` by `height` random pixels, stored plain (pack type
// 1), drawn at `dst`.
Bytes noiseImage(int width, int height, int top, int left, int bottom, int right,
                 std::uint32_t seed) {
    ByteWriter w;
    w.u16(0x009A);
    w.u32(0xFF);
    w.u16(static_cast<std::uint16_t>((width * 4) | 0x8000));
    rect(w, 0, 0, height, width);
    ByteWriter fields(36);
    fields.put16(1, 2);   // pack type: plain
    fields.put16(32, 18); // pixel size
    fields.put16(3, 20);  // components
    w.append(fields.bytes());
    rect(w, 0, 0, height, width);
    rect(w, top, left, bottom, right);
    w.u16(0);
    std::mt19937 random(seed);
    for (int i = 0; i < width * height; ++i)
        w.u32(random());
    return std::move(w).take();
}

// A frame of `side` × `side` covered by noise: four images of 200 × 200 random pixels, each
// over a quarter, so the canvas holds 160,000 different pixels in blocks.
Bytes noisePICT(int side) {
    Bytes body;
    const int half = side / 2;
    for (int q = 0; q < 4; ++q) {
        const int top = (q / 2) * half, left = (q % 2) * half;
        const Bytes image = noiseImage(200, 200, top, left, top + half, left + half, 7 + q);
        body.insert(body.end(), image.begin(), image.end());
    }
    return version2(side, side, body);
}

// A letter page scanned at 600 dpi in one bit: lines of word-like blocks.
Bytes scanPICT() {
    const int width = 5100, height = 6600, rowBytes = (width + 7) / 8 + 1;
    Bytes bits(std::size_t(rowBytes) * height, 0);
    std::mt19937 random(3);
    for (int line = 0; line < 90; ++line) {
        const int top = 600 + line * 60;
        int x = 600;
        while (x < 4500) {
            const int word = 60 + int(random() % 240);
            for (int y = top; y < top + 30; ++y)
                for (int i = x; i < std::min(x + word, 4500); ++i)
                    bits[std::size_t(y) * rowBytes + i / 8] |= std::uint8_t(0x80 >> (i % 8));
            x += word + 30;
        }
    }
    Bytes picture = PICT::encodeBits(width, height, bits, rowBytes);
    Bytes file(512, 0);
    file.insert(file.end(), picture.begin(), picture.end());
    return file;
}

// Runs in the child: the application's rendering of the file, then its conversion.
std::string renderAndExport(const fs::path& path, std::optional<OutputFormat> format) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "HostilePictures";
    static char* argv[] = {name, nullptr};
    QGuiApplication application(argc, argv);
    std::ifstream in(path, std::ios::binary);
    MacFile file;
    file.name = path.filename().string();
    file.data.assign(std::istreambuf_iterator<char>(in), {});
    const Rendered rendition = Converter::render(file);
    if (const auto* refused = std::get_if<rendered::Unsupported>(&rendition))
        return "refused: " + refused->reason;
    std::string line = summary(rendition);
    if (const auto* picture = std::get_if<rendered::Picture>(&rendition); picture && picture->note)
        line += " (" + *picture->note + ")";
    if (!format) return line;
    try {
        const Converter::Exported out = Converter::exportAs(rendition, *format);
        return std::to_string(out.bytes.size()) + " bytes";
    } catch (const DiskError& error) {
        return "not converted: " + error.text();
    }
}

struct Case {
    std::string name;
    std::size_t inputBytes;
    std::function<std::string()> run;      // in a forked child, or
    std::vector<std::string> program = {}; // a program to start
};

void measure(const Case& c) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        ::alarm(120);
        if (!c.program.empty()) {
            ::dup2(pipeFds[1], 1);
            ::dup2(pipeFds[1], 2);
            std::vector<char*> argv;
            for (const std::string& a : c.program)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        const std::string line = c.run();
        (void)!::write(pipeFds[1], line.data(), line.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string line;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        if (line.size() < 300) line.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    while (!line.empty() && (line.back() == '\n' || line.back() == ' '))
        line.pop_back();
    if (!c.program.empty())
        line = "exit " + std::to_string(WEXITSTATUS(status)) + (line.empty() ? "" : ": " + line);
    else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
        line = "(stopped after 120 s)";
    else if (!WIFEXITED(status))
        line = "(crashed)";
    const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("%-44s %7.1f KB %6.2f s %6.2f s %7.1f MB  %s\n", c.name.c_str(),
                double(c.inputBytes) / 1024.0, seconds, cpu,
                static_cast<double>(usage.ru_maxrss) / 1024.0, line.substr(0, 150).c_str());
    std::fflush(stdout);
}

Bytes readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

} // namespace

int main() {
    const fs::path preview = buildDir() / "bin/morvane-preview";
    const fs::path thumbnailer = buildDir() / "bin/morvane-thumbnailer";
    const fs::path documents = buildDir() / "libexec/morvane/morvane-thumbnailer-documents";
    const fs::path out = scratch() / "out.png";
    const fs::path data = fs::path(MORVANE_FIXTURES_DIR) / "pictures";

    struct Picture {
        std::string name;
        fs::path path;
    };
    const std::vector<Picture> pictures{
        {"8000 x 8000 frame", save("frame-8000.pict", readBytes(data / "pict-8000x8000-one.pict"))},
        {"16384 x 3906 stretched",
         save("stretch.pict", readBytes(data / "pict-16384x3906-stretch.pict"))},
        {"4096 x 4096 of noise", save("noise.pict", noisePICT(4096))},
        {"3072 x 3072 of noise", save("noise3072.pict", noisePICT(3072))},
        {"5100 x 6600 one-bit scan", save("scan.pict", scanPICT())},
    };
    std::vector<Case> cases;
    for (const Picture& p : pictures) {
        const std::size_t bytes = fs::file_size(p.path);
        const std::string in = p.path.string();
        cases.push_back({"preview, " + p.name, bytes, {}, {preview.string(), in, out.string()}});
        for (const char* size : {"256", "16384"})
            cases.push_back({std::string("thumbnail ") + size + ", " + p.name,
                             bytes,
                             {},
                             {thumbnailer.string(), "-s", size, in, out.string()}});
        cases.push_back({"documents' thumbnail 256, " + p.name,
                         bytes,
                         {},
                         {documents.string(), "-s", "256", in, out.string()}});
        cases.push_back({"shown in the application, " + p.name, bytes,
                         [path = p.path] { return renderAndExport(path, std::nullopt); }});
        cases.push_back({"PNG conversion, " + p.name, bytes,
                         [path = p.path] { return renderAndExport(path, OutputFormat::png); }});
        cases.push_back({"PDF conversion, " + p.name, bytes,
                         [path = p.path] { return renderAndExport(path, OutputFormat::pdf); }});
    }

    std::printf("%-44s %10s %8s %8s %10s\n", "case", "input", "time", "CPU", "peak RSS");
    const char* only = std::getenv("HOSTILE_ONLY");
    for (const Case& c : cases)
        if (!only || c.name.find(only) != std::string::npos) measure(c);
    fs::remove_all(scratch());
    return 0;
}
