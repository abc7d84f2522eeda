// The convert sheet's list at its largest: 2,000 files. Times a reset of the list (every row
// replaced, then the visible rows painted) and one page of scrolling (scrolled and painted),
// each of which should fit in a 16 ms frame. Runs on the offscreen platform unless another
// is set:
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVANE_BENCH=ON
//   cmake --build build/bench --target ConvertList && ./build/bench/bench/ConvertList
#include "model/AppModel.h"
#include "windows/sheets/ConvertSheet.h"

#include <QApplication>
#include <QScrollBar>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace tamsel;

struct Fixture {
    std::shared_ptr<std::vector<DiskNode>> nodes = std::make_shared<std::vector<DiskNode>>();
    std::vector<ConvertItem> items;
    AppModel model{Services{}};
    ConvertSheet* sheet = nullptr;

    Fixture() {
        for (int i = 0; i < 2000; ++i) {
            DiskNode node;
            node.id = std::to_string(i);
            node.name = "Letter " + std::to_string(i);
            node.dataSize = 1000 + i;
            node.finder = FinderInfo::make(FourCC("TEXT"), FourCC("ttxt"));
            nodes->push_back(std::move(node));
        }
        for (const DiskNode& node : *nodes) {
            ConvertItem item;
            item.node = NodeRef(nodes, &node);
            item.path = QStringLiteral("Documents \u25B8 Old \u25B8 ") + QString::fromStdString(node.name);
            item.formats = {OutputFormat::txt, OutputFormat::rtf, OutputFormat::docx, OutputFormat::pdf};
            item.format = OutputFormat::txt;
            items.push_back(item);
        }
        sheet = new ConvertSheet(model);
        sheet->show();
        model.setConvertItems(items);
        QApplication::processEvents();
    }
    ~Fixture() { delete sheet; }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void ResetList(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        f.model.setConvertItems({});
        f.model.setConvertItems(f.items);
        f.sheet->list()->viewport()->repaint();
    }
}
BENCHMARK(ResetList)->Unit(benchmark::kMillisecond);

void ScrollPage(benchmark::State& state) {
    Fixture& f = fixture();
    QScrollBar* bar = f.sheet->list()->verticalScrollBar();
    for (auto _ : state) {
        int next = bar->value() + bar->pageStep();
        if (next > bar->maximum()) next = 0;
        bar->setValue(next);
        f.sheet->list()->viewport()->repaint();
    }
}
BENCHMARK(ScrollPage)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
