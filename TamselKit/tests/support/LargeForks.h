#pragma once

#include <cstdint>

namespace tamsel::testing {

// Builds an HFS volume of 64 KiB blocks inside a .dmg whose zero gap it mostly lies in, with
// one file whose data fork (`dataLength` bytes) starts with one block of the volume's own
// bytes and goes on in the gap, and whose resource fork (`resourceLength` bytes, over
// 64 KiB) lies in the gap; then copies the file out in each of the four forms and checks
// the sizes, the bytes, that the zeros became holes and that no read took more than one
// piece. Reports through GoogleTest's expectations. The data fork fits in 4,900 blocks.
void expectLargeForksExtractInPieces(std::int64_t dataLength, std::int64_t resourceLength);

} // namespace tamsel::testing
