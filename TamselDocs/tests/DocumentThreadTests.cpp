/*
 * Parses a MacWrite and a WordPerfect sample once on the main thread to get reference results,
 * then repeats both parses on two concurrent threads and counts the rounds that differ. The inputs
 * and references are complete before the threads start and are only read afterwards, so the atomic
 * counter is the one variable of the test that both threads write.
 */
#include "core/ClassicDocuments.h"
#include "core/WordPerfect.h"
#include "samples/MacWriteBuilder.h"
#include "samples/WordPerfectBuilder.h"
#include "support/SampleDocuments.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

using namespace tamsel;
using namespace tamsel::testing;

namespace {

// 500 rounds a thread; MORVANE_THREAD_ROUNDS lowers it for slow checkers such as helgrind.
int rounds() {
    // An unset variable, text that isn't a number, zero and negative values all end up as 500,
    // while "50" gives 50.
    const char* text = std::getenv("MORVANE_THREAD_ROUNDS");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : 500;
}

} // namespace

// Two threads parse different documents at the same time, through libmwaw and libwpd,
// and each gets what a single thread gets.
TEST(DocumentThreads, ConcurrentParsesMatchSingleThreaded) {
    MacFile macWrite = dataFile("notes", MacWriteBuilder::build(sampleTitle, sampleParagraphs));
    macWrite.finder.type = FourCC("WORD");
    macWrite.finder.creator = FourCC("MACA");
    const MacFile wordPerfect = dataFile(
        "notes.wp5", WordPerfectBuilder::build(WordPerfectBuilder::Version::wp5, sampleTitle, sampleParagraphs));
    const std::string macWriteHTML = ClassicDocuments::html(macWrite);
    const std::string wordPerfectHTML = WordPerfect::html(wordPerfect);
    const auto macWriteInfo = ClassicDocuments::identify(macWrite);
    const auto wordPerfectInfo = WordPerfect::identify(wordPerfect);

    const int n = rounds();
    std::atomic<int> mismatches{0};
    std::thread first([&] {
        // A round adds at most one mismatch, because a differing identification skips the HTML
        // comparison.
        for (int i = 0; i < n; ++i)
            if (ClassicDocuments::identify(macWrite) != macWriteInfo ||
                ClassicDocuments::html(macWrite) != macWriteHTML)
                ++mismatches;
    });
    std::thread second([&] {
        for (int i = 0; i < n; ++i)
            if (WordPerfect::identify(wordPerfect) != wordPerfectInfo ||
                WordPerfect::html(wordPerfect) != wordPerfectHTML)
                ++mismatches;
    });
    // Both threads use the locals by reference and must be joined before these go out of scope;
    // destroying a joinable std::thread ends the program.
    first.join();
    second.join();
    EXPECT_EQ(mismatches.load(), 0);
}
