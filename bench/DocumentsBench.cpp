// Identifying and rendering a long document through the bridge: a MacWrite and a
// WordPerfect 5 document of about 50 pages (500 paragraphs of 400 characters, some 2,500
// lines of 80 characters). The figures are mostly libmwaw's and libwpd's own time.
#include "core/ClassicDocuments.h"
#include "core/WordPerfect.h"
#include "samples/MacWriteBuilder.h"
#include "samples/WordPerfectBuilder.h"

#include <benchmark/benchmark.h>

namespace {

// Times identification and conversion to HTML together, for one document in each of two formats.
// Both are built from the same paragraphs() text and wrapped by file() before the timed loop
// starts, so building them isn't counted. The throughput is in bytes of the source document, not
// of the HTML.
std::vector<std::string> paragraphs() {
    const std::string words = "The harbour master counted the boats that came in before noon and wrote "
                              "each name in the book by the door. ";
    std::vector<std::string> out;
    for (int i = 0; i < 500; ++i) {
        std::string p = std::to_string(i + 1) + ". ";
        while (p.size() < 400) p += words;
        // The loop adds whole sentences and overshoots, so the end is cut: paragraph 1 grows from
        // 3 to 431 characters and is trimmed to 400.
        p.resize(400);
        out.push_back(p);
    }
    return out;
}

tamsel::MacFile file(std::string name, tamsel::Bytes data) {
    tamsel::MacFile f;
    f.name = std::move(name);
    f.data = std::move(data);
    return f;
}

void macWrite(benchmark::State& state) {
    auto f = file("long", tamsel::MacWriteBuilder::build("A Long Document", paragraphs()));
    // file() sets only name and data, so the Finder type and creator are added here; the
    // WordPerfect file below goes without.
    f.finder.type = tamsel::FourCC("WORD");
    f.finder.creator = tamsel::FourCC("MACA");
    for (auto _ : state) {
        auto info = tamsel::ClassicDocuments::identify(f);
        auto html = tamsel::ClassicDocuments::html(f);
        benchmark::DoNotOptimize(info);
        // Keeps the conversion from being optimised away as unused.
        benchmark::DoNotOptimize(html.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(f.data.size()) * state.iterations());
}

void wordPerfect5(benchmark::State& state) {
    const auto f = file("long.wp5", tamsel::WordPerfectBuilder::build(tamsel::WordPerfectBuilder::Version::wp5,
                                                                        "A Long Document", paragraphs()));
    for (auto _ : state) {
        auto info = tamsel::WordPerfect::identify(f);
        auto html = tamsel::WordPerfect::html(f);
        benchmark::DoNotOptimize(info);
        benchmark::DoNotOptimize(html.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(f.data.size()) * state.iterations());
}

} // namespace

BENCHMARK(macWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(wordPerfect5)->Unit(benchmark::kMillisecond);
