// The preview's two halves for three large renditions: a 500-row table (of a 2,000-row
// sheet), a drawing of 20 Letter pages and a 1 MB HTML document.
//
// BM_Make* is the worker's share, AppModel::previewContent. BM_Apply* is what the GUI
// thread does when the finished preview comes back: the sounds and the ready state stored
// and announced, and the previous content let go. The 100,000-node volume's tables, made on
// the worker when an image is read, are AppModelBench's BM_IndexVolume.
// Links: TamselModel
#include "model/AppModel.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace tamsel;

void ensureApplication() {
    static int argc = 1;
    static char name[] = "PreviewBench";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
}

Rendered table() {
    std::string csv;
    for (int row = 0; row < 2000; ++row) {
        for (int column = 0; column < 8; ++column) {
            if (column) csv += ',';
            csv += "\"cell " + std::to_string(row) + ":" + std::to_string(column) + "\"";
        }
        csv += '\n';
    }
    return rendered::Table{{csv, csv}, "ClarisWorks"};
}

Rendered drawing() {
    std::vector<std::string> pages;
    for (int page = 0; page < 20; ++page) {
        std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="612pt" height="792pt">)";
        for (int i = 0; i < 40; ++i)
            svg += "<rect x=\"" + std::to_string(20 + i * 13) + "\" y=\"" + std::to_string(30 + i * 17) +
                   "\" width=\"40\" height=\"25\" fill=\"#" + (i % 2 ? "336699" : "cc3300") + "\"/>";
        svg += "<text x=\"72\" y=\"72\" font-size=\"24\">Page " + std::to_string(page + 1) + "</text></svg>";
        pages.push_back(std::move(svg));
    }
    return rendered::Drawing{std::move(pages), "MacDraw"};
}

Rendered document() {
    std::string html = "<html><body>";
    for (int i = 0; html.size() < 1'000'000; ++i)
        html += "<p>Paragraph " + std::to_string(i) +
                ": <b>the quick</b> brown fox <i>jumps over</i> the lazy dog, and keeps on running "
                "through the field until the evening comes.</p>\n";
    html += "</body></html>";
    return rendered::Document{std::move(html), "MacWrite"};
}

const Rendered& rendition(int which) {
    static const std::vector<Rendered> all = {table(), drawing(), document()};
    return all[static_cast<std::size_t>(which)];
}

NodeRef previewedNode() {
    static const NodeRef node = std::make_shared<const DiskNode>(DiskNode{});
    return node;
}

void BM_Make(benchmark::State& state) {
    ensureApplication();
    for (auto _ : state) benchmark::DoNotOptimize(AppModel::previewContent(rendition(int(state.range(0)))));
}
BENCHMARK(BM_Make)->Arg(0)->Arg(1)->Arg(2)->ArgNames({"table|drawing|document"})->Unit(benchmark::kMillisecond);

void BM_Apply(benchmark::State& state) {
    ensureApplication();
    AppModel model;
    for (auto _ : state) {
        state.PauseTiming();
        PreviewContent content = AppModel::previewContent(rendition(int(state.range(0))));
        state.ResumeTiming();
        // The completion's two writes; the previous iteration's content goes here too.
        model.setPreviewSounds({});
        model.setPreview(previewstate::Ready{previewedNode(), std::move(content), {}});
    }
}
BENCHMARK(BM_Apply)->Arg(0)->Arg(1)->Arg(2)->ArgNames({"table|drawing|document"})->Unit(benchmark::kMillisecond);

} // namespace
