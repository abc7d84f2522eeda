#pragma once

// MacPaint and PICT files made at test time by independent tools (netpbm's ppmtopict and
// pbmtomacp, ImageMagick's convert) and by our own writer, with the pixels an independent
// reader sees in each: ImageMagick for PICT (Debian's netpbm has no picttoppm), macptopbm for
// MacPaint. Header-only, for every test binary that shows pictures.

#include "bytes/Bytes.h"
#include "media/MacPaint.h"
#include "support/TestSupport.h"
#include "volumes/MacFile.h"
#include "wrappers/MacBinary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace tamsel::testing {

// An RGB raster as netpbm writes it (P6, or P4/P5 widened), or an empty one.
struct Raster {
    int width = 0;
    int height = 0;
    Bytes rgb; // width * height * 3

    bool operator==(const Raster&) const = default;
};

// Reads a raw PPM, PGM or PBM (P6, P5, P4) of maxval 255 (or a bitmap).
inline Raster rasterOf(const Bytes& file) {
    std::string text(file.begin(), file.end());
    std::istringstream in(text);
    std::string magic;
    Raster raster;
    int maxval = 1;
    in >> magic >> raster.width >> raster.height;
    if (magic != "P4") in >> maxval;
    if (!in || (magic != "P4" && maxval != 255)) return {};
    std::size_t at = static_cast<std::size_t>(in.tellg()) + 1;
    const std::size_t pixels = static_cast<std::size_t>(raster.width) * raster.height;
    raster.rgb.reserve(pixels * 3);
    if (magic == "P6") {
        if (file.size() < at + pixels * 3) return {};
        raster.rgb.assign(file.begin() + static_cast<std::ptrdiff_t>(at),
                          file.begin() + static_cast<std::ptrdiff_t>(at + pixels * 3));
    } else if (magic == "P5") {
        if (file.size() < at + pixels) return {};
        for (std::size_t i = 0; i < pixels; ++i) raster.rgb.insert(raster.rgb.end(), 3, file[at + i]);
    } else if (magic == "P4") {
        const std::size_t rowBytes = (static_cast<std::size_t>(raster.width) + 7) / 8;
        if (file.size() < at + rowBytes * raster.height) return {};
        for (int y = 0; y < raster.height; ++y)
            for (int x = 0; x < raster.width; ++x) {
                const bool black = file[at + y * rowBytes + x / 8] & (0x80 >> (x % 8));
                raster.rgb.insert(raster.rgb.end(), 3, black ? 0 : 255);
            }
    } else {
        return {};
    }
    return raster;
}

// A PNG as netpbm's pngtopam reads it, alpha dropped.
inline Raster rasterOfPNG(const std::filesystem::path& png) {
    return rasterOf(runOk({"pngtopam", png.string()}).out);
}

// An opaque bitmap's colours.
inline Raster rasterOf(const Bitmap& bitmap) {
    Raster raster{static_cast<int>(bitmap.width), static_cast<int>(bitmap.height), {}};
    for (std::size_t i = 0; i + 3 < bitmap.pixels.size(); i += 4)
        raster.rgb.insert(raster.rgb.end(), bitmap.pixels.begin() + static_cast<std::ptrdiff_t>(i),
                          bitmap.pixels.begin() + static_cast<std::ptrdiff_t>(i + 3));
    return raster;
}

struct PictureFixture {
    std::string label;
    std::string name;    // the file's name, extension included
    Bytes bytes;         // the data fork
    bool pict = false;   // a PICT, else a MacPaint picture
    Raster expected;     // what the independent reader sees
    // False where the file itself is ambiguous: ImageMagick packs a row of a 1-pixel-wide
    // direct image, which QuickDraw stores unpacked under 8 bytes, and reads it back as
    // neither; only the size is compared then.
    bool pixelsAgreed = true;
};

// Whether the raster is what the fixture's independent reader sees (its size alone where
// the pixels are ambiguous).
inline bool matches(const Raster& raster, const PictureFixture& fixture) {
    if (!fixture.pixelsAgreed)
        return raster.width == fixture.expected.width && raster.height == fixture.expected.height;
    return raster == fixture.expected;
}

// A picture of 16 colours (so that ppmtopict keeps every one) with edges in both directions.
inline Bytes patternPPM(int width, int height) {
    const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    Bytes out(header.begin(), header.end());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int colour = (x / 7 + (y / 5) * 3) % 16;
            out.push_back(static_cast<std::uint8_t>(colour * 17));
            out.push_back(static_cast<std::uint8_t>(255 - colour * 13));
            out.push_back(static_cast<std::uint8_t>((colour * 71) % 256));
        }
    return out;
}

// A 576 x 720 MacPaint raster (or a smaller one that pbmtomacp pads) of stripes and text-like
// blocks, as raw PBM.
inline Bytes patternPBM(int width, int height) {
    const std::string header = "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
    Bytes out(header.begin(), header.end());
    const int rowBytes = (width + 7) / 8;
    for (int y = 0; y < height; ++y)
        for (int b = 0; b < rowBytes; ++b) {
            std::uint8_t byte = 0;
            if ((y / 24) % 3 == 0) byte = static_cast<std::uint8_t>(0x0F << (b % 4));
            else if (b < rowBytes / 2 && y % 9 < 6) byte = static_cast<std::uint8_t>(0xA5 ^ (y * 7 + b));
            out.push_back(byte);
        }
    return out;
}

// The fixtures: PICTs from ppmtopict and ImageMagick at four sizes, MacPaint pictures from
// pbmtomacp (whole, padded, and behind a MacBinary header) and from MacPaint::encode.
inline std::vector<PictureFixture> pictureFixtures(const TempDir& dir) {
    std::vector<PictureFixture> out;
    for (auto [width, height] : {std::pair{320, 241}, {640, 480}, {2000, 100}, {1, 1}}) {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        const auto source = dir / ("source-" + size + ".ppm");
        writeFile(source, patternPPM(width, height));
        const auto convertFile = dir / ("convert-" + size + ".pict");
        runOk({"convert", source.string(), convertFile.string()});
        std::vector<std::pair<std::string, Bytes>> made{{"convert", readFile(convertFile)}};
        // ppmtopict keeps every colour of the 16, but wants 8 pixels of width at least.
        if (width >= 8) made.emplace_back("ppmtopict", runOk({"ppmtopict", source.string()}).out);
        for (const auto& [tool, bytes] : made) {
            const auto path = dir / (tool + "-" + size + ".pict");
            writeFile(path, bytes);
            // ImageMagick's reading of the very file.
            Raster expected = rasterOf(runOk({"convert", path.string(), "ppm:-"}).out);
            if (tool == "ppmtopict") EXPECT_EQ(expected, rasterOf(readFile(source))) << size << " lost colours";
            out.push_back({tool + " " + size, "Picture " + size + ".pict", bytes, true, expected, width >= 8});
        }
    }

    auto paint = [&](std::string label, std::string name, const Bytes& pbm, bool wrap) {
        const auto path = dir / ("paint-" + std::to_string(out.size()) + ".pbm");
        writeFile(path, pbm);
        Bytes bytes = runOk({"pbmtomacp", path.string()}).out;
        writeFile(dir / "made.mac", bytes);
        Raster expected = rasterOf(runOk({"macptopbm", (dir / "made.mac").string()}).out);
        if (wrap) {
            MacFile file;
            file.name = "Painting";
            file.data = bytes;
            file.finder.type = FourCC("PNTG");
            file.finder.creator = FourCC("MPNT");
            bytes = MacBinary::encode(file);
        }
        out.push_back({std::move(label), std::move(name), std::move(bytes), false, expected});
    };
    paint("pbmtomacp", "Painting.mac", patternPBM(576, 720), false);
    paint("pbmtomacp padded", "Small.mac", patternPBM(300, 200), false);
    paint("pbmtomacp in MacBinary", "Painting.bin", patternPBM(576, 720), true);

    Bytes bits(MacPaint::pictureBytes, 0);
    for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<std::uint8_t>((i / 72) % 5 ? 0 : 0xF0);
    const Bytes ours = MacPaint::encode(bits);
    writeFile(dir / "ours.mac", ours);
    out.push_back({"MacPaint::encode", "Ours.mac", ours, false,
                   rasterOf(runOk({"macptopbm", (dir / "ours.mac").string()}).out)});
    return out;
}

} // namespace tamsel::testing
