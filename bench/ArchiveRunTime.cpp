// A batch conversion of 200 floppies built by HFSBuilder, each holding a MacWrite and a
// WordPerfect document, a MacPaint picture, a PICT, a text file, a sound and a file nothing
// converts, with the default options. Prints the files handled per second and the longest
// step the GUI thread took (the time the run held it between two turns of the event loop).
// A plain program, built with -DMORVANE_BENCH=ON:
//   ./build/bench/bench/ArchiveRunTime [images]
#include "ArchiveBatch.h"
#include "media/MacPaint.h"
#include "media/PICT.h"
#include "media/ResourceFork.h"
#include "samples/HFSBuilder.h"
#include "samples/MacWriteBuilder.h"
#include "samples/SoundBuilder.h"
#include "samples/WordPerfectBuilder.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace tamsel;
using Clock = std::chrono::steady_clock;

namespace {

// Fills the data fork and the Finder codes only; a file with a resource fork, such as the sound
// below, gets it from the caller.
MacFile typed(std::string name, Bytes data, const char* type, const char* creator) {
    MacFile file;
    file.name = std::move(name);
    file.data = std::move(data);
    file.finder.type = FourCC(type);
    file.finder.creator = FourCC(creator);
    return file;
}

Bytes floppy(int n) {
    const std::vector<std::string> paragraphs = {
        "The harbour was quiet that morning, and the boats lay still on the water.",
        "By noon the wind had turned, and every mast in the bay leaned the same way."};
    // 72 bytes for each of 720 rows, 576 dots across. Every seventh byte is set, and as 72 is not
    // a multiple of 7 the pattern shifts from row to row: the second row starts at byte 77, its
    // column 5. The value varies with the disk, and the cast keeps its low 8 bits, so from disk
    // 171 on it starts again at 0.
    Bytes paint(72 * 720, 0);
    for (std::size_t i = 0; i < paint.size(); i += 7)
        paint[i] = static_cast<std::uint8_t>(0x55 + n);
    // 16 rows of 2 bytes, one bit per dot, which matches the row length of 2 passed to
    // encodeBits().
    Bytes bits(2 * 16, 0xAA);
    MacFile sound = typed("Chime", {}, "sfil", "movr");
    // The sound is in the resource fork, as a 'snd ' resource, and the data fork stays empty.
    sound.resource = ResourceFork::build(
        {{FourCC("snd "), 128, "Chime", SoundBuilder::build(SoundBuilder::chime({440.0}, 0.2, 11025), 11025)}});
    std::vector<SampleItem> items = {
        SampleItem::file(typed("Letter", MacWriteBuilder::build("Letter " + std::to_string(n), paragraphs), "WORD", "MACA")),
        SampleItem::file(typed("Report.wp5", WordPerfectBuilder::build(WordPerfectBuilder::Version::wp5, "Report", paragraphs),
                               "\0\0\0\0", "\0\0\0\0")),
        SampleItem::file(typed("Painting", MacPaint::encode(paint), "PNTG", "MPNT")),
        SampleItem::file(typed("Drawing", PICT::encodeBits(16, 16, bits, 2), "PICT", "ttxt")),
        SampleItem::file(typed("Read Me", Bytes(paragraphs[0].begin(), paragraphs[0].end()), "TEXT", "ttxt")),
        SampleItem::file(sound),
        SampleItem::file(typed("Preferences", Bytes(600, 7), "pref", "zzzz")),
    };
    return HFSBuilder::build("Floppy " + std::to_string(n), items, 800 * 1024);
}

// Pieces on one worker thread; each end timed as it runs on the GUI thread.
class TimedExecutor : public Archive::Executor {
  public:
    // Destroying a std::thread that has not been joined ends the program, so the last one is
    // waited for here.
    ~TimedExecutor() override {
        for (auto& t : threads_)
            t.join();
    }
    // `work` runs on a new thread, which then posts `done` to the application's thread. There it
    // runs inside processEvents(), so `steps` and `longest` are touched by one thread only and
    // need no lock. The posted call uses `this`, so the executor must outlive it.
    void run(std::function<void()> work, std::function<void()> done) override {
        threads_.emplace_back([this, work = std::move(work), done = std::move(done)]() mutable {
            work();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [this, done = std::move(done)] {
                    // The time covers all that `done` does, including a run() it may call to hand
                    // out the next piece.
                    auto start = Clock::now();
                    done();
                    steps.push_back(Clock::now() - start);
                    longest = std::max(longest, steps.back());
                },
                Qt::QueuedConnection);
        });
        // Threads are joined at the end; the run never has two pieces out at once.
        if (threads_.size() > 1) {
            // The oldest thread is joined once a newer one exists, so at most one is left in the
            // list after each call, however many pieces the batch has.
            threads_.front().join();
            threads_.erase(threads_.begin());
        }
    }
    Clock::duration longest{};
    std::vector<Clock::duration> steps;

  private:
    std::vector<std::thread> threads_;
};

} // namespace

int main(int argc, char** argv) {
    // Must come before the application is made, which is when Qt picks its platform. The 0 keeps a
    // value the caller has already set.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 200;
    // The process id keeps two runs at the same time out of each other's folders.
    const fs::path root = fs::temp_directory_path() / ("archive-bench-" + std::to_string(::getpid()));
    fs::create_directories(root / "Source");
    fs::create_directories(root / "Out");
    for (int i = 0; i < count; ++i) {
        Bytes disk = floppy(i);
        // The stream is a temporary, closed at the end of the statement, so each image is complete
        // on disk before findImages() looks. All of this happens before the clock starts.
        std::ofstream(root / "Source" / ("Floppy " + std::to_string(i) + ".img"), std::ios::binary)
            .write(reinterpret_cast<const char*>(disk.data()), static_cast<std::streamsize>(disk.size()));
    }

    auto executor = std::make_shared<TimedExecutor>();
    Archive::Run::Setup setup;
    setup.images = Archive::findImages(root / "Source", std::nullopt);
    setup.source = root / "Source";
    setup.output = root / "Out";
    bool ended = false;
    ArchiveReport report;
    // Captures locals of main() by reference, which holds because main() does not go on until
    // `ended` is set.
    setup.finished = [&](ArchiveReport r) {
        report = std::move(r);
        ended = true;
    };
    const auto start = Clock::now();
    const auto first = Clock::now();
    Archive::Run::start(std::move(setup), executor);
    // start() is called directly and not through the executor, so the time it holds the GUI thread
    // is taken here and joined with the executor's longest step below.
    const auto startStep = Clock::now() - first;
    // Sleeps until an event arrives, such as a posted `done`. If the run has already ended inside
    // start(), the loop is not entered and cannot wait for an event that never comes.
    while (!ended)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const auto longest = std::max(executor->longest, startStep);

    const std::size_t files = report.entries.size();
    std::printf("%d images, %zu files in %.2f s: %.1f files/s\n", count, files, seconds, files / seconds);
    std::printf("longest GUI-thread step: %.3f ms (the start: %.3f ms)\n",
                std::chrono::duration<double, std::milli>(longest).count(),
                std::chrono::duration<double, std::milli>(startStep).count());
    std::vector<Clock::duration> steps = executor->steps;
    // Sorted on a copy for the median and percentile. With 200 steps these are the entries at
    // index 100 and 198; with a single step both are index 0. The index stays below the size, but
    // an empty list has no entry to read, hence the check.
    std::sort(steps.begin(), steps.end());
    if (!steps.empty())
        std::printf("GUI-thread steps: %zu, median %.3f ms, 99th percentile %.3f ms\n", steps.size(),
                    std::chrono::duration<double, std::milli>(steps[steps.size() / 2]).count(),
                    std::chrono::duration<double, std::milli>(steps[steps.size() * 99 / 100]).count());
    std::printf("%s\n", report.summary().c_str());
    for (auto outcome : allArchiveOutcomes)
        std::printf("  %s: %d\n", std::string(title(outcome)).c_str(), report.count(outcome));
    // Removes the source images along with the converted output; only the printed figures remain.
    fs::remove_all(root);
    return 0;
}
