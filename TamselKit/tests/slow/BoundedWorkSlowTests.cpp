// Copying out forks of full size: a 300 MB data fork and a 6 MB resource fork, mostly in the
// zero gap of a .dmg, in each of the four forms. Labelled `slow`.
#include "support/LargeForks.h"

#include <gtest/gtest.h>

TEST(BoundedWorkSlow, LargeForksExtractInPiecesInEveryForm) {
    tamsel::testing::expectLargeForksExtractInPieces(300'000'000, 6'000'000);
}
