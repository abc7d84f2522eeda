/*
 * Feeds damaged sample documents and random bytes to the document bridge and to the readers built
 * on it. The test makes its seed documents once per shard, then passes them with one generator
 * through all rounds, so each round's input depends on the draws before it. A round fails if an
 * exception leaves it, and the first failing round ends its shard.
 */
#include "DocumentBridge.h"
#include "bytes/DiskError.h"
#include "core/ClassicDocuments.h"
#include "core/WordPerfect.h"
#include "samples/MacWriteBuilder.h"
#include "samples/WordPerfectBuilder.h"
#include "support/SampleDocuments.h"

#include <gtest/gtest.h>

#include <random>

using namespace tamsel;
using namespace tamsel::testing;

namespace {

// Builder documents with a few bytes changed, or plain random bytes: every bridge function
// and reader on each. Results are freed through the release functions, so LeakSanitizer
// sees anything the bridge keeps.
void oneRound(std::mt19937& rng, const std::vector<Bytes>& seeds) {
    Bytes bytes;
    if (rng() % 2 == 0) {
        // Lengths run from 0 to 599, so empty input is covered too.
        bytes.resize(rng() % 600);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    } else {
        bytes = seeds[rng() % seeds.size()];
        // Makes one to eight writes, which may hit the same byte twice or store the value already
        // there. The emptiness test keeps the modulus from being zero.
        for (int flips = 1 + static_cast<int>(rng() % 8); flips > 0 && !bytes.empty(); --flips)
            bytes[rng() % bytes.size()] = static_cast<std::uint8_t>(rng());
        // About a quarter of these documents are cut. The added 1 lets the full length be drawn
        // and keeps the modulus above zero.
        if (rng() % 4 == 0) bytes.resize(rng() % (bytes.size() + 1));
    }
    const std::uint8_t* p = bytes.data();
    const std::size_t n = bytes.size();

    (void)tsm_mwaw_identify(p, n);
    (void)tsm_wpd_confidence(p, n);
    int32_t status = 0, count = 0;
    tsm_mwaw_free(tsm_mwaw_text_html(p, n, &status));
    tsm_mwaw_free(tsm_wpd_text_html(p, n, &status));
    char** pages = tsm_mwaw_svg_pages(p, n, &count, &status);
    // The count goes with its array to the release function, so this must happen before the next
    // call overwrites both.
    tsm_mwaw_free_pages(pages, count);
    pages = tsm_mwaw_csv_sheets(p, n, &count, &status);
    tsm_mwaw_free_pages(pages, count);

    MacFile file;
    // The extension makes the file a WordPerfect candidate even when its bytes have no header.
    file.name = "random.wpd";
    file.data = bytes;
    (void)ClassicDocuments::identify(file);
    (void)WordPerfect::identify(file);
    // A DiskError is an accepted refusal here. Other exceptions, and any from the two identify
    // calls above, reach ASSERT_NO_THROW.
    try {
        (void)WordPerfect::html(file);
    } catch (const DiskError&) {
    }
}

} // namespace

// 10,000 rounds in four shards of 2,500, so ctest runs them side by side.
class DocumentBridgeRandomInput : public ::testing::TestWithParam<int> {};

TEST_P(DocumentBridgeRandomInput, NeitherThrowsNorLeaks) {
    std::vector<Bytes> seeds{MacWriteBuilder::build(sampleTitle, sampleParagraphs), linesPICT(),
                             ClassicDocuments::input(macPaintFile())};
    for (auto v : WordPerfectBuilder::allCases)
        seeds.push_back(WordPerfectBuilder::build(v, sampleTitle, sampleParagraphs));
    // A fixed seed per shard makes a failure repeatable, and adding the parameter gives each shard
    // its own sequence.
    std::mt19937 rng(20261217u + static_cast<unsigned>(GetParam()));
    for (int round = 0; round < 2500; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_THROW(oneRound(rng, seeds));
    }
}

// Range excludes its end, so the shards are 0, 1, 2 and 3.
INSTANTIATE_TEST_SUITE_P(Shards, DocumentBridgeRandomInput, ::testing::Range(0, 4));
