// Wall time and peak memory of opening and reading hostile images, each in a child process
// of its own (so one case's peak does not hide the next), and of opening a real CD-sized
// .dmg. Release build only:
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVANE_BENCH=ON -DMORVANE_TESTS=OFF
//   cmake --build build/bench --target HostileImages
//   ./build/bench/bench/HostileImages [--real]
//
// Goals: each hostile case under 2 s and 512 MB; the 4 GiB fork extracted under 256 MB.
// `--real` also builds a 650 MB-class ISO 9660 disc with genisoimage, wraps it in a zlib
// .dmg and reports what opening it costs against the opening ceilings.
#include "BenchScratch.h"
#include "bytes/FileSource.h"
#include "bytes/OpeningBudget.h"
#include "images/DiskImage.h"
#include "images/UDIFSource.h"
#include "media/PICT.h"
#include "support/HostileImages.h"
#include "wrappers/ForkWriter.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
namespace tt = tamsel::testing;
using namespace tamsel;

namespace {

using bench::save;
using bench::scratch;

// Opens the file and copies every file of every volume out in the native form, as
// extraction does; returns a line about what happened.
std::string openAndExtract(const fs::path& path) {
    // The outer try covers opening and listing, where an error ends the case. Exceptions other
    // than DiskError leave the function and end the child, which measure reports as a crash.
    try {
        DiskImage image = DiskImage::open(path);
        // This runs in the forked child, so the process number gives each case an output folder of
        // its own.
        fs::path out = scratch() / ("out-" + std::to_string(::getpid()));
        fs::create_directories(out);
        int files = 0, failed = 0;
        for (const auto& volume : image.volumes())
            for (const DiskNode& node : volume->root().allFiles()) {
                // Caught per file, so one damaged file adds to the failed count and the rest are
                // still extracted.
                try {
                    ForkWriter::write(*volume, node, out, ForkFormat::native);
                    ++files;
                } catch (const DiskError&) {
                    ++failed;
                }
            }
        fs::remove_all(out);
        return std::to_string(files) + " extracted, " + std::to_string(failed) + " failed, " +
               std::to_string(image.notes().size()) + " notes";
    } catch (const DiskError& e) {
        return std::string("error: ") + e.what();
    }
}

// Opens the file and reads every fork of every file whole; returns a line about it.
std::string readEveryFork(const fs::path& path) {
    try {
        DiskImage image = DiskImage::open(path);
        int forks = 0, failed = 0;
        std::int64_t bytes = 0;
        for (const auto& volume : image.volumes())
            for (const DiskNode& node : volume->root().allFiles())
                for (Fork fork : {Fork::data, Fork::resource}) {
                    // Caught per fork: a data fork that can't be read does not keep the resource
                    // fork of the same file from being tried.
                    try {
                        // The returned bytes are dropped at the end of this statement, so the
                        // forks do not pile up in memory here and the peak reflects single reads.
                        bytes += static_cast<std::int64_t>(volume->read(node, fork).size());
                        ++forks;
                    } catch (const DiskError&) {
                        ++failed;
                    }
                }
        return std::to_string(forks) + " forks read (" + std::to_string(bytes) + " bytes), " +
               std::to_string(failed) + " failed";
    } catch (const DiskError& e) {
        return std::string("error: ") + e.what();
    }
}

// The parent fills in both fields, but run is called only in the child. Work placed inside run
// therefore counts in the case's time and memory, including the building of its image.
struct Case {
    std::string name;
    std::function<std::string()> run;
};

// Forks, lets the child run the case and send its line through a pipe, then prints that line with
// the child's time and peak. It returns only after the child has ended, so cases run one at a
// time.
void measure(const Case& c) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return;
    auto start = std::chrono::steady_clock::now();
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        std::string line = c.run();
        (void)!::write(pipeFds[1], line.data(), line.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string line;
    char buffer[512];
    // Reads until the end of the pipe, which comes once the child has exited and the parent's own
    // write end is closed. Reading has to come before wait4: a child blocked on a full pipe would
    // not exit, and both would wait forever.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        line.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    // wait4 fills this with the usage of this one child. RUSAGE_CHILDREN would give the largest
    // peak of all children so far, and a small case after a big one would show the wrong figure.
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Linux gives ru_maxrss in KiB, so 262,144 prints as 256.0 MB. The line is shown only after a
    // normal exit; a child ended by a signal shows as crashed.
    std::printf("%-44s %8.2f s %9.1f MB  %s\n", c.name.c_str(), seconds,
                static_cast<double>(usage.ru_maxrss) / 1024.0,
                WIFEXITED(status) ? line.c_str() : "(crashed)");
    std::fflush(stdout);
}

// A 650 MB-class disc: 20,000 files in 400 folders, text-like and random contents.
void realDisc() {
    fs::path tree = scratch() / "disc";
    // The fixed seed gives the same sizes and contents on each run, so that results can be
    // compared.
    std::mt19937 rng(7);
    const std::int64_t target = 650LL * 1000 * 1000;
    std::int64_t total = 0;
    std::string words = "volume folder resource Finder sector catalog extent System ";
    for (int f = 0; f < 20000; ++f) {
        // 400 and 7 share no factor, so the remainders pair up into 2,800 inner folders of about
        // seven files each. File 401 goes to Folder 1/Sub 2.
        fs::path folder = tree / ("Folder " + std::to_string(f % 400)) / ("Sub " + std::to_string(f % 7));
        fs::create_directories(folder);
        // target / 20000 is 32,500, so sizes run from 16,250 to 48,749 and average about 32,500,
        // which brings the total near the target. File 0 is left empty as an edge case.
        std::int64_t size = f == 0 ? 0 : (target / 20000) / 2 + rng() % (target / 20000);
        std::string data(static_cast<std::size_t>(size), ' ');
        // Each third file is random and hardly compresses. The others step through the 59 letters
        // of words by 7, so they repeat every 59 bytes and compress well.
        for (std::int64_t i = 0; i < size; ++i)
            data[i] = (f % 3 == 0) ? static_cast<char>(rng()) : words[(i * 7 + f) % words.size()];
        std::ofstream(folder / ("File " + std::to_string(f) + ".txt"), std::ios::binary) << data;
        total += size;
    }
    fs::path iso = scratch() / "disc.iso";
    std::string cmd = "genisoimage -quiet -J -r -V REALDISC -o '" + iso.string() + "' '" +
                      tree.string() + "'";
    if (std::system(cmd.c_str()) != 0) {
        std::printf("genisoimage failed\n");
        return;
    }
    fs::remove_all(tree);
    Bytes disk = FileSource::open(iso)->all();
    // Rounds up to whole 512-byte sectors, the unit UDIF counts in: 1,000 bytes would become
    // 1,024, while 1,024 stays as it is.
    disk.resize((disk.size() + 511) / 512 * 512, 0);
    fs::remove(iso);
    fs::path dmg = save("disc.dmg", UDIFSource::build(disk, true, 2048));
    std::printf("real disc: %lld bytes of files, ISO %zu bytes, .dmg %lld bytes\n",
                static_cast<long long>(total), disk.size(),
                static_cast<long long>(fs::file_size(dmg)));
    // Freed before measure forks. The child starts with the parent's memory, and a disc still held
    // here would count in its peak.
    disk = {};
    measure({"650 MB-class ISO in a zlib .dmg: open", [dmg] {
                 OpeningBudget budget;
                 // The scope has to surround the opening, and the budget has to outlive it,
                 // because the line below reads the counts from budget afterwards.
                 OpeningBudget::Scope scope(budget);
                 DiskImage image = DiskImage::open(dmg);
                 auto totals = image.volumes()[0]->root().totals();
                 return std::to_string(totals.files) + " files, " +
                        std::to_string(totals.folders) + " folders, decoded " +
                        std::to_string(budget.decodedBytes() >> 20) + " MiB of " +
                        std::to_string(OpeningBudget::maxDecodedBytes >> 20) + ", folders " +
                        std::to_string(budget.folderBytes() >> 10) + " KiB of " +
                        std::to_string(OpeningBudget::maxFolderBytes >> 20) + " MiB, " +
                        std::to_string(image.notes().size()) + " notes";
             }});
}

} // namespace

int main(int argc, char** argv) {
    const fs::path corpus = fs::path(MORVANE_SOURCE_DIR) / "fuzz" / "corpus";
    std::vector<Case> cases;
    for (const char* name : {"hfs-fork-4gib-in-gap.dmg", "ndif-hfs-fork-4gib.bin",
                             "iso-folders-in-bzip2-chunks.dmg", "iso-folders-64mib-in-gap.dmg",
                             "lzfse-distance-before-output.dmg"}) {
        fs::path path = corpus / "ImageOpening" / name;
        // The path is captured by value, since the loop variable is gone by the time the case
        // runs.
        cases.push_back({name, [path] { return openAndExtract(path); }});
    }
    // 0x3FFF800 is 2,048 bytes short of 64 MiB.
    cases.push_back({"ISO: 100 folders of 64 MiB in the gap", [] {
                         return openAndExtract(save("folders.dmg", tt::udifISOFoldersInGap(100, 0x3FFF800)));
                     }});
    // Both forks claim 0xFFFFFFFF bytes but list a single extent, so the rest must be looked up in
    // the overflow records. Walking all 10,000 records anew for both forks of 6,000 copies would
    // take 120 million steps.
    cases.push_back({"HFS: 10,000 overflow records x 6,000 copies", [] {
                         tt::HFSShape shape;
                         shape.chainRecords = 10000;
                         tt::HFSFileRecord file;
                         file.dataLength = file.resourceLength = 0xFFFFFFFF;
                         file.dataExtents = file.resourceExtents = {{0, 1}};
                         file.copies = 6000;
                         shape.files = {file};
                         return openAndExtract(save("chain.img", tt::hostileHFS(shape)));
                     }});
    // The same with the most copies one catalog node holds, and the fuzzer's reproducer;
    // "every fork read" reads each fork whole (Volume::read), as previews do.
    for (int copies : {2000, 8000, 16000}) {
        tt::HFSShape shape;
        shape.chainRecords = 10000;
        tt::HFSFileRecord file;
        file.dataLength = file.resourceLength = 0xFFFFFFFF;
        file.dataExtents = file.resourceExtents = {{0, 1}};
        file.copies = copies;
        shape.files = {file};
        const std::string name = "HFS: 10,000 overflow records x " + std::to_string(copies) + " copies";
        cases.push_back({name + ", open", [shape] {
                             fs::path path = save("chain.img", tt::hostileHFS(shape));
                             return std::to_string(DiskImage::open(path).volumes()[0]->root().allFiles().size()) +
                                    " files";
                         }});
        // Only the largest count is also read whole: 16,000 copies with two forks each make 32,000
        // reads. The cases can share the name chain.img because measure finishes one before it
        // starts the next.
        if (copies == 16000)
            cases.push_back({name + ", every fork read", [shape] {
                                 return readEveryFork(save("chain.img", tt::hostileHFS(shape)));
                             }});
    }
    const fs::path reproducer = corpus / "HFSVolume" / "overflow-chain-10000x6000-copies.img";
    cases.push_back({"HFS: " + reproducer.filename().string() + ", open and extract",
                     [reproducer] { return openAndExtract(reproducer); }});
    cases.push_back({"HFS: " + reproducer.filename().string() + ", every fork read",
                     [reproducer] { return readEveryFork(reproducer); }});
    cases.push_back({"PICT: 36,000 BitsRect of empty rows", [] {
                         PICT::Result r = PICT::decode(tt::pictEmptyRows(36000));
                         return std::to_string(r.bitmapsDrawn) + " bitmaps drawn";
                     }});
    // The widths match the rows of measure: "%8.2f s" takes 10 columns and "%9.1f MB" takes 12.
    std::printf("%-44s %10s %12s\n", "case", "wall", "peak RSS");
    for (const Case& c : cases)
        measure(c);
    if (argc > 1 && std::string(argv[1]) == "--real") realDisc();
    fs::remove_all(scratch());
    return 0;
}
