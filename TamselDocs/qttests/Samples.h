#pragma once

#include "bytes/Bytes.h"
#include "volumes/MacFile.h"

#include <cstdint>
#include <string>

// Files of every kind the rendering tests need, made by our builders (the independent
// tools' files are made where they are used).
namespace tamsel::testing {

MacFile typed(std::string name, Bytes data, const char* type, const char* creator = "????");
// A sound file (type sfil) holding the given `snd ` resources; `good` decodable ones first.
MacFile soundFile(int good, int bad);
// A version 1 PICT of one 1-bit image with one line drawn over it.
Bytes bitmapAndLinePICT();
// A MacWrite document of `paragraphs` paragraphs, typed WORD/MACA.
MacFile macWrite(int paragraphs);
// A WordPerfect 5 document named letter.wp5.
MacFile wordPerfect5();
// A WordPerfect 5 document named report.wp5 with a header, a footer, a footnote, a table
// and an endnote.
MacFile wordPerfectNotes();
// A grayscale 1-bit PNG of the given size, every pixel white, made with zlib.
Bytes whitePNG(std::uint32_t width, std::uint32_t height);

} // namespace tamsel::testing
