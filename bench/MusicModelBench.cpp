// The model over a synthetic player of 30,000 songs (300 artists, 10 albums each, 10 songs
// each), all on the GUI thread: applying a scan result (the rows rebuilt in the default
// order), a search keystroke, and the songs a copy with nothing selected would take.
// Links: TamselModel
#include "model/AppModel.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace tamsel;

void ensureApplication() {
    static int argc = 1;
    static char name[] = "MusicModelBench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

const MusicPlayer& synthetic() {
    static const MusicPlayer player = [] {
        MusicPlayer p;
        p.root = "/media/BIG";
        p.name = "BIG";
        p.kind = MusicPlayer::IPod{"iTunesDB"};
        const char* genres[] = {"Rock", "Jazz", "Pop", "Folk", "Électro"};
        std::int64_t id = 0;
        // Shuffled so the sort has work to do: artists are visited in a scrambled order.
        for (int a = 0; a < 300; ++a) {
            const int artist = (a * 7919) % 300;
            for (int album = 0; album < 10; ++album) {
                for (int song = 0; song < 10; ++song) {
                    MusicTrack t(id, "iPod_Control/Music/F" + std::to_string(id % 50) + "/" +
                                         std::to_string(id) + ".mp3");
                    t.title = "Song " + std::to_string(song + 1) + " of album " + std::to_string(album);
                    t.artist = (artist % 3 == 0 ? "the " : "") + std::string("Artist ") + std::to_string(artist);
                    t.album = "Album " + std::to_string(album) + " by " + std::to_string(artist);
                    t.genre = genres[id % 5];
                    t.track = song + 1;
                    t.trackCount = 10;
                    t.disc = 1;
                    t.lengthMs = 180'000 + id;
                    t.size = 4'000'000 + id;
                    p.tracks.push_back(std::move(t));
                    ++id;
                }
            }
        }
        return p;
    }();
    return player;
}

// The scan's completion writes the player; its hook rebuilds the rows.
void BM_ApplyScanResult(benchmark::State& state) {
    ensureApplication();
    AppModel model;
    for (auto _ : state) {
        state.PauseTiming();
        MusicPlayer copy = synthetic();
        model.setMusicPlayer(std::nullopt);
        state.ResumeTiming();
        model.setMusicPlayer(std::move(copy));
    }
    state.counters["rows"] = static_cast<double>(model.musicRows().size());
}
BENCHMARK(BM_ApplyScanResult)->Unit(benchmark::kMillisecond);

// One keystroke of a search that narrows the rows, then the next one.
void BM_SearchKeystroke(benchmark::State& state) {
    ensureApplication();
    AppModel model;
    model.setMusicPlayer(synthetic());
    bool flip = false;
    for (auto _ : state) {
        model.setSearchText(flip ? "artist 1" : "artist 12");
        flip = !flip;
    }
    state.counters["rows"] = static_cast<double>(model.musicRows().size());
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

// With nothing selected a copy takes every song, in the table's sort order.
void BM_SongsToCopy(benchmark::State& state) {
    ensureApplication();
    AppModel model;
    model.setMusicPlayer(synthetic());
    model.setSearchText("jazz");
    std::size_t songs = 0;
    for (auto _ : state) songs = model.songsToCopy().size();
    state.counters["songs"] = static_cast<double>(songs);
}
BENCHMARK(BM_SongsToCopy)->Unit(benchmark::kMillisecond);

} // namespace
