// Rendering through Converter: a MacWrite document of about 50 pages (500 paragraphs of 400
// characters; the WordPerfect probe, libmwaw's identification and its HTML), a MacPaint
// picture, and the offered formats of a WordPerfect 5 document of the same length.
#include "Converter.h"
#include "media/MacPaint.h"
#include "samples/MacWriteBuilder.h"
#include "samples/WordPerfectBuilder.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

namespace {

// Builds each input file in memory before its loop, so that only Converter's work is timed: render
// for the MacWrite and MacPaint files, formats for the WordPerfect one. The text comes from
// numbered paragraphs cut to an exact length; the first is "1. " and four copies of the
// 107-character sentence, 431 characters cut to 400. The program has its own main because a
// QGuiApplication must exist before the benchmarks run.
std::vector<std::string> paragraphs() {
    const std::string words = "The harbour master counted the boats that came in before noon and wrote "
                              "each name in the book by the door. ";
    std::vector<std::string> out;
    for (int i = 0; i < 500; ++i) {
        std::string p = std::to_string(i + 1) + ". ";
        while (p.size() < 400) p += words;
        p.resize(400);
        out.push_back(p);
    }
    return out;
}

// Without a type the Finder type keeps its default. The WordPerfect file is made that way, so
// Converter gets just its name and data to go by.
tamsel::MacFile file(std::string name, tamsel::Bytes data, const char* type = nullptr) {
    tamsel::MacFile f;
    f.name = std::move(name);
    f.data = std::move(data);
    if (type) f.finder.type = tamsel::FourCC(type);
    return f;
}

void renderMacWrite(benchmark::State& state) {
    const auto f = file("long", tamsel::MacWriteBuilder::build("A Long Document", paragraphs()), "WORD");
    for (auto _ : state) {
        auto r = tamsel::Converter::render(f);
        benchmark::DoNotOptimize(r);
    }
}

void renderMacPaint(benchmark::State& state) {
    tamsel::Bytes bits(tamsel::MacPaint::pictureBytes, 0);
    // Sets every third byte and leaves the rest zero; the cast keeps the low eight bits, so i = 39
    // gives 273 - 256 = 17.
    for (std::size_t i = 0; i < bits.size(); i += 3) bits[i] = static_cast<std::uint8_t>(i * 7);
    const auto f = file("picture", tamsel::MacPaint::encode(bits), "PNTG");
    for (auto _ : state) {
        auto r = tamsel::Converter::render(f);
        benchmark::DoNotOptimize(r);
    }
}

void formatsWordPerfect5(benchmark::State& state) {
    const auto f = file("long.wp5", tamsel::WordPerfectBuilder::build(tamsel::WordPerfectBuilder::Version::wp5,
                                                                        "A Long Document", paragraphs()));
    for (auto _ : state) {
        auto formats = tamsel::Converter::formats(f);
        benchmark::DoNotOptimize(formats);
    }
}

} // namespace

BENCHMARK(renderMacWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(renderMacPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(formatsWordPerfect5)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    // Must come before the application object, which reads the platform when it is constructed;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
