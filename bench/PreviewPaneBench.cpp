// What the preview pane costs to show the largest content it is given: from the model's
// new preview to the first paint of the pane (built, laid out and painted once), for a
// table of 500 rows × 40 columns and a text of 200,000 characters.
// Links: TamselWindows
#include "model/AppModel.h"
#include "windows/preview/PreviewPane.h"

#include <QApplication>
#include <QPixmap>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "PreviewPaneBench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication application(argc, argv);
    return application;
}

tamsel::NodeRef file() {
    tamsel::DiskNode node;
    node.id = "f";
    node.name = "Ledger";
    node.dataSize = 400000;
    return std::make_shared<const tamsel::DiskNode>(node);
}

// From setting the preview to the pane's first paint.
void firstPaint(benchmark::State& state, const tamsel::PreviewContent& content) {
    app();
    tamsel::AppModel model;
    tamsel::PreviewPane pane(model);
    pane.resize(380, 900);
    pane.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        model.setPreview(tamsel::previewstate::Empty{});
        model.setPreview(tamsel::previewstate::Ready{file(), content, {}});
        QPixmap shot = pane.grab();
        benchmark::DoNotOptimize(shot);
    }
}

void table500x40(benchmark::State& state) {
    std::vector<std::vector<QString>> rows(500);
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (int c = 0; c < 40; ++c) rows[r].push_back(QStringLiteral("R%1 C%2 value").arg(r).arg(c));
    firstPaint(state, tamsel::preview::Table{rows, QStringLiteral("Excel"), 1, true});
}

void text200000(benchmark::State& state) {
    const QString line = QStringLiteral("The quick brown fox jumps over the lazy dog, again and again. ").repeated(1) +
                         QLatin1Char('\n');
    QString text;
    while (text.size() < 200000) text += line;
    text.truncate(200000);
    firstPaint(state, tamsel::preview::Text{text});
}

} // namespace

BENCHMARK(table500x40)->Unit(benchmark::kMillisecond);
BENCHMARK(text200000)->Unit(benchmark::kMillisecond);
