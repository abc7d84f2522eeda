// Opening an HFS volume (catalog read and tree built) and reading every fork of it, at two
// catalog sizes: the time per file should stay about the same.
//
// The images are made once with hfsutils (files of 100 to 1,500 bytes in folders of 1,000,
// a quarter of them with a resource fork) and kept in the temporary folder for later runs.
#include "bytes/FileSource.h"
#include "volumes/HFSVolume.h"
#include "wrappers/MacBinary.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace tamsel;

// File n goes to folder n / 1000, so 3,000 files fill folders 0 to 2. It also bounds how many
// paths one hcopy command line carries.
constexpr int filesPerFolder = 1000;

void shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error(command);
}

void writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::string numbered(std::string prefix, int n) {
    prefix += std::to_string(n);
    return prefix;
}

// Everything derives from n, so a rebuilt image gets the same files. The unsigned product wraps at
// 32 bits: n = 1 gives x = 2654435761, x % 1400 = 761 and so 861 data bytes; n = 0 gives 100 zero
// bytes.
MacFile sampleFile(int n) {
    std::uint32_t x = static_cast<std::uint32_t>(n) * 2654435761u;
    MacFile file;
    file.name = numbered("File ", n);
    file.data.resize(100 + x % 1400);
    for (std::size_t i = 0; i < file.data.size(); ++i)
        file.data[i] = static_cast<std::uint8_t>(x >> (i % 24));
    if (n % 4 == 0) file.resource.assign(200 + x % 600, static_cast<std::uint8_t>(n));
    file.finder = FinderInfo::make(FourCC("TEXT"), FourCC("ttxt"));
    return file;
}

// A failure to open gives -1, which equals no wanted count, so makeImage rebuilds an unreadable
// image instead of stopping.
std::int64_t fileCount(const fs::path& image) {
    try {
        return HFSVolume::open(FileSource::open(image))->root().totals().files;
    } catch (...) {
        return -1;
    }
}

fs::path makeImage(int files) {
    fs::path image = fs::temp_directory_path() / (numbered("morvane-bench-hfs-", files) + ".img");
    // Only the count is compared: after a change to sampleFile, delete the kept images or the old
    // contents are measured again.
    if (fs::exists(image) && fileCount(image) == files) return image;

    fs::path work = fs::temp_directory_path() / numbered("morvane-bench-hfs-work-", files);
    fs::remove_all(work);
    fs::create_directories(work);
    // hfsutils remember the current volume in a file under HOME. Pointing it at the work folder
    // lets hmkdir and hcopy find the volume hformat made and leaves the user's own state alone.
    std::string env = std::string("HOME=") + work.string() + " ";
    fs::remove(image);
    { std::ofstream(image, std::ios::binary); }
    fs::resize_file(image, files >= 10'000 ? 256u << 20 : 32u << 20);
    shell(env + "hformat -l Bench " + image.string() + " >/dev/null");
    for (int folder = 0; folder * filesPerFolder < files; ++folder) {
        fs::path staging = work / numbered("f", folder);
        fs::create_directory(staging);
        // With -m hcopy unpacks MacBinary, which carries both forks and the Finder info. One
        // command takes a whole folder of files, which saves a process per file.
        std::string copy = env + "hcopy -m";
        for (int i = 0; i < filesPerFolder && folder * filesPerFolder + i < files; ++i) {
            fs::path bin = staging / (numbered("", i) + ".bin");
            writeFile(bin, MacBinary::encode(sampleFile(folder * filesPerFolder + i)));
            copy += ' ';
            copy += bin.string();
        }
        std::string hfsFolder = numbered(":Folder ", folder);
        shell(env + "hmkdir '" + hfsFolder + "'");
        shell(copy + " '" + hfsFolder + ":'");
        fs::remove_all(staging);
    }
    fs::remove_all(work);
    if (fileCount(image) != files) throw std::runtime_error("the image holds the wrong files");
    return image;
}

// Adds to bytes without clearing it, so the caller sets the start value. A folder's children must
// not be null here.
void readAll(const HFSVolume& volume, const DiskNode& node, std::int64_t& bytes) {
    if (!node.isFolder) {
        bytes += static_cast<std::int64_t>(volume.read(node, Fork::data).size());
        bytes += static_cast<std::int64_t>(volume.read(node, Fork::resource).size());
        return;
    }
    for (const DiskNode& child : *node.children)
        readAll(volume, child, bytes);
}

void openVolume(benchmark::State& state) {
    int files = static_cast<int>(state.range(0));
    auto source = FileSource::open(makeImage(files));
    for (auto _ : state) {
        auto volume = HFSVolume::open(source);
        benchmark::DoNotOptimize(volume->root().children->size());
    }
    state.SetItemsProcessed(state.iterations() * files);
    // The inverted rate is time / (iterations * files * 1e-9), the nanoseconds per file: 30 ms for
    // 3,000 files shows as 10,000.
    state.counters["per_file_ns"] = benchmark::Counter(
        static_cast<double>(files) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(openVolume)->Arg(3'000)->Arg(30'000)->Unit(benchmark::kMillisecond);

void openAndReadEveryFork(benchmark::State& state) {
    int files = static_cast<int>(state.range(0));
    auto source = FileSource::open(makeImage(files));
    std::int64_t bytes = 0;
    for (auto _ : state) {
        auto volume = HFSVolume::open(source);
        // Cleared on each pass, so that after the loop it holds the bytes of one pass, which
        // SetBytesProcessed multiplies by the iterations.
        bytes = 0;
        readAll(*volume, volume->root(), bytes);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * files);
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(openAndReadEveryFork)->Arg(3'000)->Arg(30'000)->Unit(benchmark::kMillisecond);

} // namespace
