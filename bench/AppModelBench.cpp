// The model on a synthetic volume of 100,000 nodes (100 folders of 10 folders of 99 files):
// indexing it (on a worker in the program), adding it, rebuilding the rows for a search
// text, and re-sorting by another column, all on the GUI thread.
//
// The memory line compares what the model keeps for the volume (indexes and rows) with the
// heap bytes of the volume's own tree, counted by a replaced global allocator.
#include "model/AppModel.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

// Constant-initialized, so allocations made by other static constructors before main() are counted
// correctly. Atomic because any thread may allocate.
std::atomic<std::int64_t> liveBytes{0};

} // namespace

// Counts the usable size of the block, which can be larger than the size asked for; operator
// delete can read the same figure again, so the sum balances. A request for 0 bytes becomes 1, as
// malloc(0) may return null and would look like a failure. Memory taken from malloc directly is
// not counted.
void* operator new(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    liveBytes += static_cast<std::int64_t>(malloc_usable_size(p));
    return p;
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    if (!p) return;
    // The size must be read before free(), while the block is still valid.
    liveBytes -= static_cast<std::int64_t>(malloc_usable_size(p));
    std::free(p);
}
void operator delete[](void* p) noexcept {
    operator delete(p);
}
// The size passed in is ignored: it is the requested one, and subtracting it would leave the sum
// too high wherever malloc had rounded up.
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    operator delete(p);
}

namespace {

using namespace tamsel;

class SyntheticVolume final : public Volume {
  public:
    // Builds the same tree on each call, so runs can be compared: 1,100 folders and 99,000 files
    // below the root, with ids numbered in the order the nodes are made.
    SyntheticVolume() {
        root_.id = "root";
        root_.name = "Synthetic";
        root_.isFolder = true;
        root_.children.emplace();
        int n = 0;
        const char* words[] = {"Report", "Letter", "Invoice", "Picture", "Notes", "Budget", "Draft"};
        const char* types[] = {"TEXT", "PICT", "PNTG", "MWII", "APPL"};
        for (int a = 0; a < 100; ++a) {
            DiskNode top = folderNode(n++, "Project " + std::to_string(a));
            for (int b = 0; b < 10; ++b) {
                DiskNode mid = folderNode(n++, "Folder " + std::to_string(b));
                for (int c = 0; c < 99; ++c) {
                    DiskNode f;
                    // n is raised here, so the fields below use the id's number plus one. The
                    // first file is "n2", named "Report 0", and goes on with n = 3: 23,757 bytes
                    // of data, a resource fork of 1,024, type MWII, and a date of 600,000,183
                    // seconds.
                    f.id = "n" + std::to_string(n++);
                    f.name = std::string(words[(a + b + c) % 7]) + " " + std::to_string(c * 37 % 1000);
                    f.dataSize = (n * 7919) % 200000;
                    f.resourceSize = (n % 3) ? 0 : 1024;
                    // Every fourth file gets no Finder info and every fifth no date, so indexing
                    // and sorting also meet missing values.
                    if (n % 4) f.finder = FinderInfo::make(FourCC(types[n % 5]), FourCC("ttxt"));
                    if (n % 5) f.modified = Date{std::chrono::seconds{600'000'000LL + n * 61LL}};
                    mid.children->push_back(std::move(f));
                }
                top.children->push_back(std::move(mid));
            }
            root_.children->push_back(std::move(top));
        }
    }

    std::string name() const override { return "Synthetic"; }
    VolumeFormat format() const override { return VolumeFormat::hfs; }
    const DiskNode& root() const override { return root_; }
    std::int64_t capacity() const override { return 0; }
    // The benchmarks work on names and metadata alone; no fork has any content.
    Bytes read(const DiskNode&, Fork) const override { return {}; }

  private:
    static DiskNode folderNode(int n, std::string name) {
        DiskNode d;
        d.id = "n" + std::to_string(n);
        d.name = std::move(name);
        d.isFolder = true;
        // An engaged but empty list: the constructor adds to it through `->`, which needs the
        // optional to hold a value.
        d.children.emplace();
        return d;
    }
    DiskNode root_;
};

// QCoreApplication keeps references to argc and argv, so they are static and live as long as it
// does. The application is made on the first call and later calls do nothing.
void ensureApplication() {
    static int argc = 1;
    static char name[] = "AppModelBench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
}

struct Prepared {
    std::shared_ptr<const SyntheticVolume> volume = std::make_shared<const SyntheticVolume>();
    // The image holds the volume by shared pointer, so each call makes a new index over the same
    // tree without copying the nodes.
    IndexedImage indexed() const {
        return IndexedImage::make(DiskImage("Synthetic.img", DiskImage::Container::raw, {volume}, {}));
    }
};

const Prepared& prepared() {
    static const Prepared p;
    return p;
}

void BM_IndexVolume(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(prepared().indexed());
}
BENCHMARK(BM_IndexVolume)->Unit(benchmark::kMillisecond);

void BM_Add(benchmark::State& state) {
    ensureApplication();
    for (auto _ : state) {
        // add() consumes the index, so each round needs a fresh one. Making it, and destroying the
        // filled model afterwards, stays outside the measured time.
        state.PauseTiming();
        auto model = std::make_unique<AppModel>();
        IndexedImage indexed = prepared().indexed();
        state.ResumeTiming();
        model->add(std::move(indexed), std::nullopt, false, std::nullopt);
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Add)->Unit(benchmark::kMillisecond);

void BM_Search(benchmark::State& state) {
    ensureApplication();
    AppModel model;
    model.add(prepared().indexed(), std::nullopt, false, std::nullopt);
    bool flip = false;
    for (auto _ : state) {
        // The text alternates, so each round really changes the search and has rows to rebuild.
        // The "rows" counter below belongs to whichever text came last.
        model.setSearchText(flip ? "report 1" : "letter 2");
        flip = !flip;
    }
    state.counters["rows"] = static_cast<double>(model.rows().size());
}
BENCHMARK(BM_Search)->Unit(benchmark::kMillisecond);

void BM_Resort(benchmark::State& state) {
    ensureApplication();
    AppModel model;
    model.add(prepared().indexed(), std::nullopt, false, std::nullopt);
    bool flip = false;
    for (auto _ : state) {
        // Alternates the column for the same reason; the first round sorts by modified.
        model.setSortOrder({{flip ? NodeKey::size : NodeKey::modified, SortOrder::forward}});
        flip = !flip;
    }
}
BENCHMARK(BM_Resort)->Unit(benchmark::kMillisecond);

void BM_Memory(benchmark::State& state) {
    ensureApplication();
    for (auto _ : state) {
        // The order of the readings decides what is counted: the tree lies between the first two,
        // and the empty model is made before the third, so its own size is in neither figure.
        std::int64_t start = liveBytes;
        auto volume = std::make_shared<const SyntheticVolume>();
        std::int64_t tree = liveBytes - start;
        auto model = std::make_unique<AppModel>();
        std::int64_t beforeModel = liveBytes;
        model->add(IndexedImage::make(DiskImage("Synthetic.img", DiskImage::Container::raw, {volume}, {})),
                   std::nullopt, false, std::nullopt);
        // The temporary image and index are gone by the end of the add() statement, so this holds
        // just what the model kept. The tree was allocated earlier and is not counted again.
        std::int64_t kept = liveBytes - beforeModel;
        state.counters["treeMB"] = static_cast<double>(tree) / 1e6;
        state.counters["modelMB"] = static_cast<double>(kept) / 1e6;
        state.counters["ratio"] = static_cast<double>(kept) / static_cast<double>(tree);
    }
}
// One round is enough, as the result is the counters and not the time.
BENCHMARK(BM_Memory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
