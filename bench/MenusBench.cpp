// What the menus and sheets add to the window's start and to opening a sheet: building the
// File, View and Help menus, and building and laying out the help and acknowledgements sheets.
// Links: TamselAppMenus TamselHelpViews
#include "AcknowledgementsView.h"
#include "AppMenus.h"
#include "HelpView.h"

#include <QApplication>
#include <QMenuBar>

#include <benchmark/benchmark.h>

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "MenusBench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication application(argc, argv);
    return application;
}

struct NullModel : tamsel::AppMenuModel {
    tamsel::AppMenuState menuState() const override { return {}; }
    void setShowImporter(bool) override {}
    void chooseMusicPlayer() override {}
    void closeMusicPlayer() override {}
    void closeCurrent() override {}
    void copySongs() override {}
    void extract() override {}
    void convert() override {}
    void convertFolder() override {}
    void setShowInspector(bool) override {}
    void setShowAcknowledgements(bool) override {}
    void setShowHelp(bool) override {}
    void openSamples(bool) override {}
    void showAbout() override {}
    void quit() override {}
};

void BuildMenus(benchmark::State& state) {
    app();
    NullModel model;
    for (auto _ : state) {
        QMenuBar bar;
        tamsel::AppMenus menus(&bar, model);
        benchmark::DoNotOptimize(menus.action(tamsel::AppCommand::quit));
    }
}
BENCHMARK(BuildMenus)->Unit(benchmark::kMicrosecond);

void RefreshMenus(benchmark::State& state) {
    app();
    NullModel model;
    QMenuBar bar;
    tamsel::AppMenus menus(&bar, model);
    for (auto _ : state)
        menus.refresh();
}
BENCHMARK(RefreshMenus)->Unit(benchmark::kMicrosecond);

template <typename Sheet> void BuildSheet(benchmark::State& state) {
    app();
    for (auto _ : state) {
        Sheet sheet;
        sheet.ensurePolished();
        benchmark::DoNotOptimize(sheet.sizeHint());
        sheet.grab(); // lays out and paints once, as its first show does
    }
}
BENCHMARK(BuildSheet<tamsel::HelpView>)->Unit(benchmark::kMillisecond);
BENCHMARK(BuildSheet<tamsel::AcknowledgementsView>)->Unit(benchmark::kMillisecond);

} // namespace
