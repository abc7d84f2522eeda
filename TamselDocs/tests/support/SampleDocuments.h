#pragma once

#include "bytes/Bytes.h"
#include "volumes/MacFile.h"

#include <string>
#include <vector>

namespace tamsel::testing {

inline const std::string sampleTitle = "Harbour Notes";
inline const std::vector<std::string> sampleParagraphs{
    "Boats came in before noon.", "The fish market closed early, and the gulls stayed."};

// A MacPaint picture of a few black bars, as a file of type PNTG.
MacFile macPaintFile();
// A version 2 PICT of ten lines behind its 512-byte file header.
Bytes linesPICT();
// A file with only a data fork and no codes.
MacFile dataFile(std::string name, Bytes data);

} // namespace tamsel::testing
