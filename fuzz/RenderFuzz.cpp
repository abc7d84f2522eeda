// Renders random forks under random type codes and names. The first byte picks the type
// code, the second the name, the third how much of the rest goes to the resource fork.
#include "Converter.h"

#include "OffscreenQt.h"

#include <array>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    startQt();
    static const std::array<const char*, 16> types{"\0\0\0\0", "PNTG", "PICT", "TEXT", "JPEG", "PNGf", "GIFf",
                                                   "TIFF", "sfil", "AIFF", "AIFC", "WORD", "CWSS", "CWGR",
                                                   "WPD1", "BINA"};
    static const std::array<const char*, 16> names{"file", "a.mac", "a.pict", "a.txt", "a.jpg", "a.png",
                                                   "a.gif", "a.tif", "a.aiff", "a.wp5", "a.cwk", "a.bmp",
                                                   "a.wpd", "a.mw", "a.doc", "a.text"};
    // Three selector bytes are needed; with exactly three, both forks are empty.
    if (size < 3) return 0;
    tamsel::MacFile file;
    const char* type = types[data[0] % types.size()];
    // Packs the four characters with the first one highest, so "PNTG" becomes 0x504E5447. The
    // casts to uint8_t keep a signed char from spreading its sign bit into the other bytes.
    file.finder.type = tamsel::FourCC(std::uint32_t(std::uint8_t(type[0])) << 24 |
                                      std::uint32_t(std::uint8_t(type[1])) << 16 |
                                      std::uint32_t(std::uint8_t(type[2])) << 8 | std::uint8_t(type[3]));
    file.name = names[data[1] % names.size()];
    const std::size_t rest = size - 3;
    // Scales the remainder by data[2] / 255: with 100 bytes and a value of 51, 20 go to the
    // resource fork and 80 to the data fork. 0 leaves the resource fork empty and 255 the data
    // fork.
    const std::size_t resource = rest * data[2] / 255;
    file.resource.assign(data + 3, data + 3 + resource);
    file.data.assign(data + 3 + resource, data + size);

    // No try block surrounds these calls, so an exception that escapes them ends the run as a
    // failure.
    const tamsel::Rendered r = tamsel::Converter::render(file);
    if (tamsel::summary(r).empty()) __builtin_trap();
    (void)tamsel::Converter::formats(file);
    if (tamsel::Converter::detectedFormat(file).empty()) __builtin_trap();
    return 0;
}
