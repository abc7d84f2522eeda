/*
 * Builds in memory the files that the tests render, with text and sizes known beforehand so that
 * results can be compared exactly. Finder codes are added on top of a plain data file, and the
 * sound and MacWrite files are made that way. The PNG is written chunk by chunk, with zlib
 * supplying both the compression and the checksums.
 */
#include "Samples.h"

#include "bytes/ByteWriter.h"
#include "media/PICT.h"
#include "media/ResourceFork.h"
#include "samples/MacWriteBuilder.h"
#include "samples/SoundBuilder.h"
#include "samples/WordPerfectBuilder.h"
#include "support/SampleDocuments.h"

#include <zlib.h>

namespace tamsel::testing {

MacFile typed(std::string name, Bytes data, const char* type, const char* creator) {
    MacFile file = dataFile(std::move(name), std::move(data));
    file.finder.type = FourCC(type);
    file.finder.creator = FourCC(creator);
    return file;
}

MacFile soundFile(int good, int bad) {
    std::vector<ResourceFork::Resource> resources;
    // The ids run on through both loops, so none repeats: two good sounds and a bad one get 128,
    // 129 and 130.
    std::int16_t id = 128;
    for (int i = 0; i < good; ++i)
        resources.push_back({FourCC("snd "), id++, "Chime",
                             SoundBuilder::build(SoundBuilder::chime({440.0}, 0.05, 11025), 11025)});
    for (int i = 0; i < bad; ++i)
        resources.push_back({FourCC("snd "), id++, "Broken", Bytes{0, 9, 0, 0}});
    // The data fork is empty; the sounds are all in the resource fork.
    MacFile file = typed("Sounds", {}, "sfil", "movr");
    file.resource = ResourceFork::build(resources);
    return file;
}

Bytes bitmapAndLinePICT() {
    const int width = 16, height = 8, rowBytes = 2;
    // 0xAA is 10101010 in binary, so every other pixel of each row is set.
    Bytes bits(static_cast<std::size_t>(rowBytes * height), 0xAA);
    Bytes pict = PICT::encodeBits(width, height, bits, rowBytes);
    // A version 1 line opcode (from 1,1 to 6,14) just before the end opcode.
    const Bytes line{0x20, 0, 1, 0, 1, 0, 6, 0, 14};
    // The end opcode of a version 1 PICT is a single byte, hence `end() - 1`; drawing placed after
    // it would not be read.
    pict.insert(pict.end() - 1, line.begin(), line.end());
    return pict;
}

MacFile macWrite(int paragraphs) {
    std::vector<std::string> text;
    // The two sample paragraphs take turns in coming first: paragraph 1 has them as 0 then 1,
    // paragraph 2 as 1 then 0. WordRichTextTests.cpp builds the same sentences for comparison, so
    // both must change together.
    for (int i = 0; i < paragraphs; ++i)
        text.push_back("Paragraph " + std::to_string(i + 1) + ": " + sampleParagraphs[i % 2] + " " +
                       sampleParagraphs[(i + 1) % 2]);
    return typed("Harbour", MacWriteBuilder::build(sampleTitle, text), "WORD", "MACA");
}

MacFile wordPerfect5() {
    return dataFile("letter.wp5", WordPerfectBuilder::build(WordPerfectBuilder::Version::wp5, sampleTitle,
                                                            sampleParagraphs));
}

MacFile wordPerfectNotes() {
    using K = WordPerfectBuilder::Piece::Kind;
    using Paragraph = WordPerfectBuilder::Paragraph;
    // The footnote stands in the middle of a sentence, so the text has to carry on after it, while
    // the endnote closes its paragraph.
    WordPerfectBuilder::Layout layout;
    layout.header = "Harbour report";
    layout.footer = "Page footer";
    layout.blocks = {Paragraph{{K::text, sampleTitle}},
                     Paragraph{{K::text, "Boats came in"}, {K::footnote, "All of them."}, {K::text, " early."}},
                     WordPerfectBuilder::Table{{Paragraph{{K::text, "Boat"}}, Paragraph{{K::text, "Catch"}}},
                                               {Paragraph{{K::text, "Mary"}}, Paragraph{{K::text, "40"}}}},
                     Paragraph{{K::text, "The nets were mended"}, {K::endnote, "By the crews."}}};
    return dataFile("report.wp5", WordPerfectBuilder::build5(layout));
}

namespace {

// Writes one PNG chunk: length, type, data, CRC. The length counts the data alone, but the CRC
// covers the type as well, which is why the two are joined first. An empty chunk such as IEND has
// length 0 and a CRC over its four letters.
void chunk(ByteWriter& w, const char* type, const Bytes& data) {
    w.u32(static_cast<std::uint32_t>(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    w.append(body);
    w.u32(static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

} // namespace

Bytes whitePNG(std::uint32_t width, std::uint32_t height) {
    ByteWriter header;
    header.u32(width);
    header.u32(height);
    header.append(Bytes{1, 0, 0, 0, 0}); // 1-bit grayscale, deflate, no filter, no interlace
    // A filter byte, then the pixels rounded up to whole bytes: a width of 9 gives 1 + 2 = 3 bytes
    // a row.
    const std::size_t row = 1 + (width + 7) / 8;
    // Set bits are white in grayscale. The fill also covers the filter bytes, so the loop below
    // has to clear them afterwards.
    Bytes raw(row * height, 0xFF);
    for (std::size_t y = 0; y < height; ++y) raw[y * row] = 0; // filter: none
    // compressBound gives the largest size the result can take. compress2 then puts the real
    // length in `size`, and the buffer is cut to it.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(size);
    compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
    packed.resize(size);

    ByteWriter w;
    w.append(Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
    // IHDR has to come first and IEND last for a PNG reader to accept the file.
    chunk(w, "IHDR", std::move(header).take());
    chunk(w, "IDAT", packed);
    chunk(w, "IEND", {});
    return std::move(w).take();
}

} // namespace tamsel::testing
