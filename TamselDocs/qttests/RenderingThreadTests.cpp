/*
 * Renders a fixed set of files one at a time, then again from four threads at once, and requires
 * each concurrent result to equal the sequential one. What Converter says of a file is flattened
 * into a single string, so the check is a plain string comparison. The expected strings are
 * complete before any thread starts. Each thread writes only its own row of results, which the
 * main thread reads once the latch has opened and the threads are joined.
 */
#include "Converter.h"
#include "Samples.h"

#include "support/SampleDocuments.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QThread>

#include <latch>
#include <memory>

using namespace tamsel;
using namespace tamsel::testing;

namespace {

// Everything a rendition holds, as one text to compare.
std::string contents(const Rendered& r) {
    std::string out = summary(r) + "|";
    for (OutputFormat f : formats(r)) out += std::string(id(f)) + ",";
    // std::visit needs an overload for every alternative, so a new kind of rendition must be added
    // here before this compiles.
    struct Visit {
        std::string operator()(const rendered::Picture& p) const {
            // The iterators copy zero bytes too. The picture's width and height are not repeated
            // here because the summary already carries them.
            return std::string(p.bitmap.pixels.begin(), p.bitmap.pixels.end()) + p.note.value_or("");
        }
        std::string operator()(const rendered::Document& d) const { return d.html; }
        std::string operator()(const rendered::Drawing& d) const {
            std::string s;
            for (const auto& page : d.svg) s += page;
            return s;
        }
        std::string operator()(const rendered::Text& t) const { return t.text; }
        std::string operator()(const rendered::Table& t) const {
            std::string s;
            for (const auto& sheet : t.csv) s += sheet;
            return s;
        }
        std::string operator()(const rendered::Sounds& s) const {
            std::string out;
            for (const auto& n : s.sounds) out += n.name + (n.sound ? "+" : "-");
            return out;
        }
        std::string operator()(const rendered::Audio& a) const { return std::string(a.bytes.begin(), a.bytes.end()); }
        std::string operator()(const rendered::Unsupported& u) const { return u.reason; }
    };
    return out + std::visit(Visit{}, r);
}

// Converter is asked three separate questions, so rendering, detection and the list of formats all
// run concurrently in the test.
std::string everything(const MacFile& file) {
    std::string s = contents(Converter::render(file)) + "|" + Converter::detectedFormat(file) + "|";
    for (OutputFormat f : Converter::formats(file)) s += std::string(id(f)) + ",";
    return s;
}

} // namespace

// Preview, convert job and batch conversion may render at the same time.
TEST(RenderingThreads, FourThreadsGetTheOneAtATimeResults) {
    TempDir dir;
    runOk({"convert", "-size", "9x4", "gradient:red-blue", (dir / "g.png").string()});
    runOk({"convert", "-size", "9x4", "gradient:red-blue", (dir / "g.gif").string()});
    const std::vector<MacFile> files{
        macPaintFile(),
        typed("lines", linesPICT(), "PICT"),
        typed("bits", bitmapAndLinePICT(), "PICT"),
        dataFile("g.png", readFile(dir / "g.png")),
        dataFile("g.gif", readFile(dir / "g.gif")),
        macWrite(4),
        wordPerfect5(),
        wordPerfectNotes(),
        soundFile(1, 1),
        dataFile("notes", Bytes{'a', 'b', '\r', 'c'}),
        dataFile("blob", randomBytes(500, 3)),
    };
    std::vector<std::string> expected;
    for (const auto& f : files) expected.push_back(everything(f));

    constexpr int threads = 4, rounds = 2;
    // The rows exist before the threads start, so no thread resizes the outer vector while another
    // uses it.
    std::vector<std::vector<std::string>> got(threads);
    // Qt's threads, as the application's workers are; their results are handed over through
    // a latch, which ThreadSanitizer sees (QThread::wait goes through Qt's own locks).
    std::latch finished(threads);
    std::vector<std::unique_ptr<QThread>> pool;
    for (int t = 0; t < threads; ++t) {
        // `t` is captured by value because the loop changes it; the rest is captured by reference
        // and outlives the threads, which are joined below.
        pool.emplace_back(QThread::create([&, t] {
            for (int round = 0; round < rounds; ++round)
                for (std::size_t i = 0; i < files.size(); ++i) {
                    // Each thread starts three files after the one before: of the 11 files, thread
                    // 3 takes 9, 10, 0 and so on, so different kinds of file are rendered side by
                    // side.
                    const std::size_t k = (i + static_cast<std::size_t>(t) * 3) % files.size();
                    got[t].push_back(std::to_string(k) + everything(files[k]));
                }
            finished.count_down();
        }));
        pool.back()->start();
    }
    finished.wait();
    // The latch opens just before a thread's function returns, and a QThread must not be destroyed
    // while it still runs.
    for (auto& thread : pool) thread->wait();
    for (int t = 0; t < threads; ++t) {
        ASSERT_EQ(got[t].size(), files.size() * rounds);
        for (std::size_t j = 0; j < got[t].size(); ++j) {
            // The thread's order worked out again from the position: for thread 1, entry 13 is 13
            // % 11 + 3 = 5, the MacWrite file.
            const std::size_t k = (j % files.size() + static_cast<std::size_t>(t) * 3) % files.size();
            EXPECT_EQ(got[t][j], std::to_string(k) + expected[k]) << "thread " << t << " file " << k;
        }
    }
}
