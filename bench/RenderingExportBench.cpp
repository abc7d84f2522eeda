// Export: a MacWrite document of about 50 pages (500 paragraphs of 400 characters) written
// as PDF, DOCX and RTF from its HTML, one letter-size drawing page rasterised at scale 2, and a drawing of
// 20 such pages written as PDF; and plain text of 100,000 lines, past the 2000-page limit.
#include "Converter.h"
#include "DocumentWriter.h"
#include "samples/MacWriteBuilder.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

namespace {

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

// A page as librevenge writes a drawing: inches outside, points inside, with shapes, a
// pattern-free gradient of greys, a marker and some text.
std::string letterPage(int number) {
    std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="8.5in" height="11in" viewBox="0 0 612 792">)"
                      R"(<defs><marker id="a" markerWidth="8" markerHeight="8" refX="0" refY="4" orient="auto">)"
                      R"(<path d="M0,0 L8,4 L0,8 z"/></marker></defs>)";
    for (int i = 0; i < 60; ++i) {
        const int x = 20 + (i * 37) % 540, y = 20 + (i * 53) % 720;
        svg += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
               "\" width=\"40\" height=\"30\" fill=\"#" + std::string(i % 2 ? "cccccc" : "888888") +
               "\" stroke=\"#000\"/>";
        svg += "<line x1=\"" + std::to_string(x) + "\" y1=\"" + std::to_string(y) + "\" x2=\"" +
               std::to_string(x + 60) + "\" y2=\"" + std::to_string(y + 40) + "\" stroke=\"#000\" marker-end='url(#a)'/>";
    }
    svg += "<text x=\"72\" y=\"60\" font-size=\"24\">Page " + std::to_string(number) + "</text></svg>";
    return svg;
}

void macWriteToPDF(benchmark::State& state) {
    tamsel::MacFile file;
    file.name = "long";
    file.data = tamsel::MacWriteBuilder::build("A Long Document", paragraphs());
    file.finder.type = tamsel::FourCC("WORD");
    const tamsel::Rendered document = tamsel::Converter::render(file);
    int pages = 0;
    for (auto _ : state) {
        auto pdf = tamsel::DocumentWriter::paginatedPDF(
            tamsel::DocumentWriter::attributedString(std::get<tamsel::rendered::Document>(document).html));
        pages = pdf.pages;
        benchmark::DoNotOptimize(pdf);
    }
    state.counters["pages"] = pages;
}

// The same document as a Word document and as Rich Text, the HTML import included.
void macWriteTo(benchmark::State& state, tamsel::OutputFormat format) {
    tamsel::MacFile file;
    file.name = "long";
    file.data = tamsel::MacWriteBuilder::build("A Long Document", paragraphs());
    file.finder.type = tamsel::FourCC("WORD");
    const tamsel::Rendered document = tamsel::Converter::render(file);
    std::size_t size = 0;
    for (auto _ : state) {
        auto bytes = tamsel::Converter::exportAs(document, format).bytes;
        size = bytes.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = static_cast<double>(size);
}

void rasteriseLetterPage(benchmark::State& state) {
    const std::string page = letterPage(1);
    for (auto _ : state) {
        auto bitmap = tamsel::DocumentWriter::bitmap(page, 2);
        benchmark::DoNotOptimize(bitmap);
    }
}

void drawingToPDF(benchmark::State& state) {
    std::vector<std::string> pages;
    for (int i = 1; i <= 20; ++i) pages.push_back(letterPage(i));
    for (auto _ : state) {
        auto pdf = tamsel::DocumentWriter::pdf(pages);
        benchmark::DoNotOptimize(pdf);
    }
}

// Plain text past the page limit: 2000 pages drawn, the rest left out and said so.
void textPastPageLimit(benchmark::State& state) {
    std::string text;
    for (int i = 1; i <= 100000; ++i) text += "Line " + std::to_string(i) + "\n";
    const tamsel::Rendered rendition = tamsel::rendered::Text{text};
    for (auto _ : state) {
        auto exported = tamsel::Converter::exportAs(rendition, tamsel::OutputFormat::pdf);
        if (!exported.remark) state.SkipWithError("the text was not cut");
        benchmark::DoNotOptimize(exported);
    }
}

} // namespace

BENCHMARK(textPastPageLimit)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(macWriteToPDF)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(macWriteTo, docx, tamsel::OutputFormat::docx)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(macWriteTo, rtf, tamsel::OutputFormat::rtf)->Unit(benchmark::kMillisecond);
BENCHMARK(rasteriseLetterPage)->Unit(benchmark::kMillisecond);
BENCHMARK(drawingToPDF)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
