// Extracting a 1,000-file HFS volume (built by HFSBuilder, read from memory) into a scratch
// folder, in the native form: the model's extract loop, the same loop behind the model's job
// (task pool, progress posted to the GUI thread after every file, summary), and the plain
// calls it is made of — Volume::file then ForkWriter::write — for the same files.
//
// Links: TamselModel
#include "bytes/ByteSource.h"
#include "model/AppModel.h"
#include "samples/HFSBuilder.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <time.h>

#include <filesystem>
#include <stop_token>
#include <thread>

namespace {

using namespace tamsel;
namespace fs = std::filesystem;

struct Prepared {
    std::shared_ptr<const DiskImage> image;
    VolumePtr volume;
    std::vector<DiskNode> files; // depth first, as the plan orders them
    fs::path scratch;

    Prepared() {
        std::vector<SampleItem> folders;
        int n = 0;
        for (int f = 0; f < 10; ++f) {
            std::vector<SampleItem> files;
            for (int i = 0; i < 100; ++i, ++n) {
                MacFile file;
                file.name = "File " + std::to_string(n);
                file.data.assign(static_cast<std::size_t>(512 + (n * 97) % 3000),
                                 static_cast<std::uint8_t>(n));
                if (n % 4 == 0) file.resource.assign(300, static_cast<std::uint8_t>(n + 1));
                file.finder = FinderInfo::make(FourCC("TEXT"), FourCC("ttxt"));
                files.push_back(SampleItem::file(std::move(file)));
            }
            folders.push_back(SampleItem::folder("Folder " + std::to_string(f), std::move(files)));
        }
        Bytes disk = HFSBuilder::build("Thousand", folders, 8 * 1024 * 1024);
        image = std::make_shared<const DiskImage>(
            DiskImage::open(std::make_shared<DataSource>(std::move(disk)), "Thousand.img", std::nullopt));
        volume = image->volumes().front();
        files = volume->root().allFiles();
        scratch = fs::temp_directory_path() / "morvane-extract-bench";
    }

    fs::path freshFolder() const {
        fs::remove_all(scratch);
        fs::create_directories(scratch);
        return scratch;
    }
};

const Prepared& prepared() {
    static const Prepared p;
    return p;
}

std::vector<NodeRef> topLevel(const Prepared& p) {
    std::vector<NodeRef> nodes;
    for (const DiskNode& child : *p.volume->root().children)
        nodes.emplace_back(p.volume, &child);
    return nodes;
}

void BM_ExtractLoop(benchmark::State& state) {
    const Prepared& p = prepared();
    const auto steps = AppModel::extractPlan(topLevel(p), false);
    for (auto _ : state) {
        state.PauseTiming();
        fs::path out = p.freshFolder();
        state.ResumeTiming();
        int progressed = 0;
        auto result = AppModel::runExtract(steps, *p.volume, ForkFormat::native, out,
                                           ExtendedAttributes::host(), std::stop_token(),
                                           [&](int done) { progressed = done; });
        if (result.filesWritten != 1000 || progressed != 1000) state.SkipWithError("files missing");
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ExtractLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same loop on a thread of its own while this one waits, as the job runs it.
void BM_ExtractLoopOnThread(benchmark::State& state) {
    const Prepared& p = prepared();
    double workerSeconds = 0;
    const auto steps = AppModel::extractPlan(topLevel(p), false);
    for (auto _ : state) {
        state.PauseTiming();
        fs::path out = p.freshFolder();
        state.ResumeTiming();
        int written = 0;
        std::thread([&] {
            written = AppModel::runExtract(steps, *p.volume, ForkFormat::native, out,
                                           ExtendedAttributes::host(), std::stop_token(), {})
                          .filesWritten;
            timespec cpu{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
            workerSeconds += static_cast<double>(cpu.tv_sec) + cpu.tv_nsec / 1e9;
        }).join();
        if (written != 1000) state.SkipWithError("files missing");
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    // CPU time of the thread that ran the loop: what the real time above adds beyond it is
    // waiting for a core.
    state.counters["worker_cpu_ms"] = 1000 * workerSeconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ExtractLoopOnThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DirectCalls(benchmark::State& state) {
    const Prepared& p = prepared();
    for (auto _ : state) {
        state.PauseTiming();
        fs::path out = p.freshFolder();
        state.ResumeTiming();
        int written = 0;
        for (const DiskNode& node : p.files) {
            MacFile file = p.volume->file(node);
            written += static_cast<int>(ForkWriter::write(file, out, ForkFormat::native).written.size());
        }
        if (written != 1000) state.SkipWithError("files missing");
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_DirectCalls)->Unit(benchmark::kMillisecond)->UseRealTime();

void ensureApplication() {
    static int argc = 1;
    static char name[] = "ExtractBench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
}

// The whole job as the window starts it: plan, pool, one progress post per file, summary.
void BM_ExtractJob(benchmark::State& state) {
    ensureApplication();
    const Prepared& p = prepared();
    AppModel model;
    model.add(IndexedImage::make(DiskImage("Thousand.img", DiskImage::Container::raw, {p.volume}, {})),
              std::nullopt, false, std::nullopt);
    model.setKeepFolders(false);
    for (auto _ : state) {
        state.PauseTiming();
        fs::path out = p.freshFolder();
        model.setJobSummary(std::nullopt);
        state.ResumeTiming();
        model.startExtract(out);
        while (!model.jobSummary())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (*model.jobSummary() != "1000 files extracted.") state.SkipWithError("files missing");
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ExtractJob)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
