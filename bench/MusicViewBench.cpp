// The music window over a synthetic player of 20,000 songs on the offscreen platform: a click
// on a column header and a search keystroke, each as the whole round trip (the model re-sorts
// or filters its rows, the table takes them and paints), and the view's own part alone (the
// table taking rows that are already there and painting them), which must fit a 16 ms frame.
// Links: TamselWindows
#include "model/AppModel.h"
#include "windows/music/MusicView.h"

#include <QApplication>
#include <QHeaderView>

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace tamsel;

void ensureApplication() {
    static int argc = 1;
    static char name[] = "MusicViewBench";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance()) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

MusicPlayer synthetic() {
    MusicPlayer p;
    p.root = "/media/BIG";
    p.name = "BIG";
    p.kind = MusicPlayer::IPod{"iTunesDB"};
    for (std::int64_t id = 0; id < 20'000; ++id) {
        MusicTrack t(id, "iPod_Control/Music/F" + std::to_string(id % 50) + "/" + std::to_string(id) + ".mp3");
        const std::int64_t artist = (id * 7919) % 200;
        t.title = "Song " + std::to_string(id % 10 + 1) + " of album " + std::to_string(id / 10);
        t.artist = "Artist " + std::to_string(artist);
        t.album = "Album " + std::to_string(id / 10 % 10) + " by " + std::to_string(artist);
        t.track = id % 10 + 1;
        t.lengthMs = 180'000 + id;
        t.plays = id % 37;
        t.size = 4'000'000;
        p.tracks.push_back(std::move(t));
    }
    return p;
}

struct Window {
    AppModel model;
    MusicView view{model};
    Window() {
        model.setMusicPlayer(synthetic());
        model.setShowingMusic(true);
        view.resize(1000, 700);
        view.show();
        QApplication::processEvents();
    }
    void paint() { view.table()->viewport()->repaint(); }
};

void BM_HeaderClickRoundTrip(benchmark::State& state) {
    ensureApplication();
    Window w;
    int column = MusicTableModel::title;
    for (auto _ : state) {
        emit w.view.table()->horizontalHeader()->sectionClicked(column);
        w.paint();
        column = column == MusicTableModel::title ? MusicTableModel::time : MusicTableModel::title;
    }
}
BENCHMARK(BM_HeaderClickRoundTrip)->Unit(benchmark::kMillisecond);

void BM_SearchKeystrokeRoundTrip(benchmark::State& state) {
    ensureApplication();
    Window w;
    bool flip = false;
    for (auto _ : state) {
        w.model.setSearchText(flip ? "artist 1" : "artist 12");
        w.paint();
        flip = !flip;
    }
}
BENCHMARK(BM_SearchKeystrokeRoundTrip)->Unit(benchmark::kMillisecond);

// The view's share of either: the table takes the model's rows again and paints them.
void BM_ViewTakesRows(benchmark::State& state) {
    ensureApplication();
    Window w;
    for (auto _ : state) {
        w.view.tableModel()->reset();
        w.paint();
    }
}
BENCHMARK(BM_ViewTakesRows)->Unit(benchmark::kMillisecond);

} // namespace
