// The file browser over a synthetic volume of 100,000 files in 1,000 folders (100 of them
// open), in the main window on the offscreen platform:
//   ScrollPage      scrolling the table one page down and painting it
//   SortClick       a click on the Kind heading, then on Name again: the model's rebuild,
//                   and the view's own work (reset, re-opening folders, painting) alone
//   SearchKeystroke one more letter typed into the search, then one taken away
//   Memory          resident memory with the volume open against the empty window, per file
// The view's share is timed from the model's rowsChanged to the end of the paint; the whole
// round trip from the write to the end of the paint.
// Links: TamselWindows
#include "model/AppModel.h"
#include "windows/MainWindow.h"
#include "windows/browser/BrowserView.h"

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using namespace tamsel;

long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

class SyntheticVolume final : public Volume {
  public:
    SyntheticVolume(int folders, int filesPerFolder) {
        root_.id = "root";
        root_.name = "Big";
        root_.isFolder = true;
        root_.children.emplace();
        const char* types[] = {"TEXT", "PICT", "PNTG", "APPL", "MWII"};
        int n = 0;
        for (int f = 0; f < folders; ++f) {
            DiskNode folder;
            folder.id = "d" + std::to_string(f);
            folder.name = "Folder " + std::to_string(f);
            folder.isFolder = true;
            folder.children.emplace();
            for (int i = 0; i < filesPerFolder; ++i, ++n) {
                DiskNode file;
                file.id = "f" + std::to_string(n);
                file.name = "File " + std::to_string(n);
                file.dataSize = (n * 7919) % 400'000;
                file.resourceSize = n % 3 ? 0 : 1'024;
                file.finder = FinderInfo::make(FourCC(types[n % 5]), FourCC("ttxt"));
                file.modified = Date{std::chrono::seconds{500'000'000LL + n * 3600LL}};
                folder.children->push_back(std::move(file));
            }
            root_.children->push_back(std::move(folder));
        }
    }
    std::string name() const override { return "Big"; }
    VolumeFormat format() const override { return VolumeFormat::hfs; }
    const DiskNode& root() const override { return root_; }
    std::int64_t capacity() const override { return 2'000'000'000; }
    std::optional<std::int64_t> free() const override { return 500'000'000; }
    Bytes read(const DiskNode&, Fork) const override { return {}; }

  private:
    DiskNode root_;
};

struct Setup {
    QApplication* app;
    AppModel* model;
    MainWindow* window;
    BrowserView* browser;
    long emptyKB = 0;
    long openKB = 0;
    Clock::time_point rebuilt; // when the model announced new rows

    Setup() {
        static int argc = 1;
        static char name[] = "BrowserBench";
        static char* argv[] = {name, nullptr};
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app = new QApplication(argc, argv);
        model = new AppModel();
        // Connected before the views, so it runs first: the model's share ends here.
        QObject::connect(model, &AppModel::rowsChanged, [this] { rebuilt = Clock::now(); });
        window = new MainWindow(*model);
        window->show();
        QApplication::processEvents();
        emptyKB = residentKilobytes();
        model->add(DiskImage("Big.img", DiskImage::Container::raw, {std::make_shared<SyntheticVolume>(1000, 100)}, {}),
                   std::nullopt, false, std::nullopt);
        browser = window->findChild<BrowserView*>();
        for (int f = 0; f < 1000; f += 10)
            browser->table()->expand(browser->indexOf("d" + std::to_string(f)));
        paint();
        QApplication::processEvents();
        openKB = residentKilobytes();
    }
    void paint() { browser->table()->viewport()->repaint(); }
};

Setup& setup() {
    static Setup s;
    return s;
}

void ScrollPage(benchmark::State& state) {
    Setup& s = setup();
    QScrollBar* bar = s.browser->table()->verticalScrollBar();
    for (auto _ : state) {
        int next = bar->value() + bar->pageStep();
        if (next > bar->maximum()) next = 0;
        bar->setValue(next);
        s.paint();
    }
}
BENCHMARK(ScrollPage)->Unit(benchmark::kMillisecond);

// Alternates between two writes; reports the view's share as the manual time.
template <typename Write> void timed(benchmark::State& state, Write write, bool viewOnly) {
    Setup& s = setup();
    int i = 0;
    double reset = 0, painting = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        write(i++ % 2 == 0);
        const auto written = Clock::now();
        s.paint();
        const auto end = Clock::now();
        reset += std::chrono::duration<double, std::milli>(written - s.rebuilt).count();
        painting += std::chrono::duration<double, std::milli>(end - written).count();
        state.SetIterationTime(std::chrono::duration<double>(end - (viewOnly ? s.rebuilt : start)).count());
    }
    // The view's share split: resetting and re-opening folders, then laying out and painting.
    state.counters["resetMs"] = benchmark::Counter(reset, benchmark::Counter::kAvgIterations);
    state.counters["paintMs"] = benchmark::Counter(painting, benchmark::Counter::kAvgIterations);
}

void clickHeader(bool kind) {
    QHeaderView* header = setup().browser->table()->header();
    emit header->sectionClicked(kind ? BrowserModel::kind : BrowserModel::name);
}

void SortClickView(benchmark::State& state) { timed(state, clickHeader, true); }
void SortClickRoundTrip(benchmark::State& state) { timed(state, clickHeader, false); }
BENCHMARK(SortClickView)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SortClickRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond);

void keystroke(bool longer) { setup().model->setSearchText(longer ? QStringLiteral("file 12") : QStringLiteral("file 1")); }
void SearchKeystrokeView(benchmark::State& state) { timed(state, keystroke, true); }
void SearchKeystrokeRoundTrip(benchmark::State& state) { timed(state, keystroke, false); }
BENCHMARK(SearchKeystrokeView)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SearchKeystrokeRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond);

void Memory(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) benchmark::DoNotOptimize(s.openKB);
    state.counters["emptyKB"] = static_cast<double>(s.emptyKB);
    state.counters["openKB"] = static_cast<double>(s.openKB);
    state.counters["bytesPerFile"] = static_cast<double>(s.openKB - s.emptyKB) * 1024.0 / 100'000.0;
}
BENCHMARK(Memory)->Iterations(1);

} // namespace
