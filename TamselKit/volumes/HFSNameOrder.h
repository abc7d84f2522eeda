#pragma once

#include "bytes/Bytes.h"

#include <cstdint>

namespace tamsel {

// The order of names in an HFS catalog, on their Mac OS Roman bytes: each byte has a sort
// weight (upper and lower case weigh the same, an accented letter sorts just after its base
// letter), names compare weight by weight, and a name that is a prefix of the other sorts
// first. Names of equal weights are the same name to the file system. Every reader of HFS
// looks names up in this order, so catalog keys must keep it.
namespace HFSNameOrder {

std::uint8_t weight(std::uint8_t byte);

// Negative when `a` sorts before `b`, zero when they are the same name, positive after.
int compare(ByteSpan a, ByteSpan b);

inline bool less(ByteSpan a, ByteSpan b) { return compare(a, b) < 0; }

} // namespace HFSNameOrder
} // namespace tamsel
