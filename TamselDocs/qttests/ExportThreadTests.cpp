#include "Converter.h"
#include "DocumentWriter.h"
#include "PDFTools.h"
#include "Samples.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QThread>

#include <latch>
#include <memory>

using namespace tamsel;
using namespace tamsel::testing;

namespace {

const std::string drawing =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="2in" height="1in" viewBox="0 0 144 72">)"
    R"(<defs><marker id="m" markerWidth="6" markerHeight="6" refX="0" refY="3" orient="auto">)"
    R"(<path d="M0,0 L6,3 L0,6 z" fill="#00f"/></marker></defs>)"
    R"(<line x1="5" y1="36" x2="120" y2="36" stroke="#000" marker-end='url(#m)'/>)"
    R"(<text x="10" y="20" font-size="12">Harbour</text></svg>)";

// What `run` gives on each of `threads` threads at once, `rounds` times each. The threads
// are Qt's, as the application's workers are: text layout starts timers, which need them.
// Their results are handed over through a latch, which ThreadSanitizer sees (QThread::wait
// learns of a finished thread through Qt's own locks, which it does not).
template <typename Run>
std::vector<std::vector<std::vector<Bytes>>> onThreads(int threads, int rounds, const Run& run) {
    std::vector<std::vector<std::vector<Bytes>>> got(static_cast<std::size_t>(threads));
    std::latch finished(threads);
    std::vector<std::unique_ptr<QThread>> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back(QThread::create([&, t] {
            for (int round = 0; round < rounds; ++round)
                got[static_cast<std::size_t>(t)].push_back(run());
            finished.count_down();
        }));
        pool.back()->start();
    }
    finished.wait();
    for (auto& thread : pool) thread->wait();
    return got;
}

} // namespace

// The convert job and the batch conversion may write PDFs and rasterise drawings while a
// preview renders: each call gets the pages, text and pixels it gets alone.
TEST(RenderingThreads, ExportAndRasteriseAtOnce) {
    const Rendered document = Converter::render(macWrite(60));
    ASSERT_TRUE(std::holds_alternative<rendered::Document>(document));
    const Rendered text = rendered::Text{"one\ntwo\nthree"};
    const Rendered pages = rendered::Drawing{{drawing, drawing}, "MacDraw"};
    const Rendered notes = Converter::render(wordPerfectNotes());

    auto run = [&] {
        std::vector<Bytes> out;
        out.push_back(Converter::exportAs(document, OutputFormat::pdf).bytes);
        out.push_back(Converter::exportAs(text, OutputFormat::pdf).bytes);
        out.push_back(Converter::exportAs(pages, OutputFormat::pdf).bytes);
        out.push_back(Converter::exportAs(notes, OutputFormat::pdf).bytes);
        out.push_back(Converter::exportAs(pages, OutputFormat::png).bytes);
        out.push_back(Converter::exportAs(document, OutputFormat::txt).bytes);
        out.push_back(Converter::exportAs(notes, OutputFormat::txt).bytes);
        return out;
    };
    const std::vector<Bytes> alone = run();

    const auto got = onThreads(2, 2, run);

    // PDFs carry their time of making: compare what poppler reads out of them.
    for (const auto& perThread : got)
        for (const auto& result : perThread) {
            ASSERT_EQ(result.size(), alone.size());
            for (std::size_t i : {0u, 1u, 2u, 3u}) {
                EXPECT_EQ(pdfInfo(result[i]).at("Pages"), pdfInfo(alone[i]).at("Pages")) << i;
                EXPECT_EQ(pdfText(result[i]), pdfText(alone[i])) << i;
            }
            for (std::size_t i : {4u, 5u, 6u}) EXPECT_EQ(result[i], alone[i]) << i;
        }
}

// Word documents and Rich Text written on two threads at once: the bytes of one at a time.
TEST(RenderingThreads, WordAndRichTextAtOnce) {
    const Rendered document = Converter::render(macWrite(40));
    ASSERT_TRUE(std::holds_alternative<rendered::Document>(document));
    const Rendered text = rendered::Text{"one\ttab\ntwo \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"};
    const Rendered notes = Converter::render(wordPerfectNotes());
    auto run = [&] {
        std::vector<Bytes> out;
        for (const Rendered* r : {&document, &text, &notes})
            for (OutputFormat format : {OutputFormat::docx, OutputFormat::rtf})
                out.push_back(Converter::exportAs(*r, format).bytes);
        return out;
    };
    const std::vector<Bytes> alone = run();
    const auto got = onThreads(2, 3, run);
    for (const auto& perThread : got)
        for (const auto& result : perThread) EXPECT_EQ(result, alone);
}

// PDFs of text with characters no installed font has, on several threads at once, after
// the first made the font of boxes for them: each keeps their text.
TEST(RenderingThreads, PDFsWithMissingCharactersAtOnce) {
    const Rendered document = rendered::Document{"<p>one \u0378\u2FFF two \uE900 three</p>", "HTML"};
    auto run = [&] { return std::vector<Bytes>{Converter::exportAs(document, OutputFormat::pdf).bytes}; };
    const std::string alone = pdfText(run().front());
    ASSERT_NE(alone.find("\u0378\u2FFF"), std::string::npos) << alone;
    ASSERT_NE(alone.find("\uE900"), std::string::npos) << alone;

    for (const auto& perThread : onThreads(3, 2, run))
        for (const auto& result : perThread) EXPECT_EQ(pdfText(result.front()), alone);
}
