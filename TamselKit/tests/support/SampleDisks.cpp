/*
 * Builds one small HFS volume in memory from three generated files. The random contents use the
 * fixed seeds 9 and 10, so HFSBuilder gets the same input on each run.
 */
#include "support/SampleDisks.h"

#include "media/ResourceFork.h"
#include "samples/HFSBuilder.h"
#include "support/TestSupport.h"

namespace tamsel::testing {

Bytes sampleHFSDisk() {
    MacFile text;
    text.name = "Read Me";
    for (int i = 0; i < 2000; ++i)
        for (char c : "Line " + std::to_string(i) + " of a sample text file.\r")
            text.data.push_back(static_cast<std::uint8_t>(c));
    text.finder = FinderInfo::make(FourCC("TEXT"), FourCC("ttxt"));
    MacFile noise;
    noise.name = "Noise";
    noise.data = randomBytes(150000, 9);
    // A "STR " resource holds a Pascal string: the length byte 3, then three characters. Changing
    // the text means changing that byte too.
    noise.resource = ResourceFork::build({{FourCC("STR "), 128, "Note", {3, 'a', 'b', 'c'}}});
    noise.finder = FinderInfo::make(FourCC("BINA"), FourCC("????"));
    MacFile pieces;
    pieces.name = "Pieces";
    pieces.data = randomBytes(6000, 10);
    return HFSBuilder::build(
        "Sample Disk",
        {SampleItem::file(text),
         SampleItem::folder("Folder", {SampleItem::file(noise), SampleItem::file(pieces, true)})},
        800 * 1024);
}

} // namespace tamsel::testing
