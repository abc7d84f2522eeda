#pragma once

// Disks for the image container tests.

#include "bytes/Bytes.h"

namespace tamsel::testing {

// An 800 KB HFS volume made by HFSBuilder: a text file and, in a folder, a file of random
// bytes with a resource fork and a small fragmented one; the rest is empty space.
Bytes sampleHFSDisk();

} // namespace tamsel::testing
