/*
 * Makes two demonstration disks entirely from code and saves them to a folder. Small drawing
 * functions and text literals become file contents, makeFile attaches type, creator and dates, and
 * a volume builder lays the files out. One disk is an HFS volume with folders, wrapped as a Disk
 * Copy image; the other is a raw flat MFS floppy. The dates are constants rather than the current
 * time, which lets write compare a fresh build with the file on disk and leave a matching one
 * untouched.
 */
#include "samples/SampleDisks.h"

#include "bytes/DiskError.h"
#include "images/DiskCopy42.h"
#include "media/Bitmap.h"
#include "media/MacPaint.h"
#include "media/PICT.h"
#include "media/PackBits.h"
#include "samples/HFSBuilder.h"
#include "samples/MFSBuilder.h"
#include "samples/MacWriteBuilder.h"

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <system_error>

namespace tamsel::SampleDisks {

namespace {

using namespace std::chrono;

// Builds the time from a UTC day count, so the machine's time zone has no influence.
Date at(int y, unsigned m, unsigned d, int h, int min) {
    return Date{sys_days{year{y} / month{m} / day{d}}} + hours{h} + minutes{min};
}

// Fills the data fork only; the resource fork keeps whatever MacFile starts with. Type and creator
// are four-character codes.
MacFile makeFile(std::string name, Bytes data, const char* type, const char* creator, Date created,
                 Date modified) {
    MacFile file;
    file.name = std::move(name);
    file.data = std::move(data);
    file.finder.type = FourCC(type);
    file.finder.creator = FourCC(creator);
    file.created = created;
    file.modified = modified;
    return file;
}

// Bytes are copied without conversion to Mac OS Roman, so the literals passed in stay within
// ASCII.
Bytes textBytes(std::string_view text) {
    Bytes bytes(text.begin(), text.end());
    for (auto& b : bytes) {
        if (b == '\n') b = '\r'; // classic line ends
    }
    return bytes;
}

// A MacPaint document from a function that says which pixels are black.
Bytes macPaint(const std::function<bool(int x, int y)>& black) {
    // The document opens with a 512-byte header, left all zero here, and the picture rows follow
    // it.
    Bytes file(512, 0);
    for (int y = 0; y < MacPaint::height; ++y) {
        Bytes row(MacPaint::rowBytes, 0);
        for (int x = 0; x < MacPaint::width; ++x) {
            // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
            if (black(x, y)) row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
        // Each row is packed by itself, so no run reaches across a row's end.
        Bytes packed = PackBits::pack(row);
        file.insert(file.end(), packed.begin(), packed.end());
    }
    return file;
}

// The band lies inside the radius: radius 150 and width 4 cover distances 146 to 150 from the
// centre.
bool inRing(int x, int y, int cx, int cy, int radius, int width) {
    const double d = std::hypot(x - cx, y - cy);
    return d >= radius - width && d <= radius;
}

Bytes teapotSketch() {
    return macPaint([](int x, int y) {
        if (inRing(x, y, 288, 330, 150, 4)) return true;                 // the pot
        if (inRing(x, y, 288, 170, 30, 4)) return true;                  // its lid
        // The lower edge slopes down to the right, from y = 300 at x = 100 to y = 340 at x = 140,
        // where the spout meets the pot.
        if (x >= 100 && x <= 140 && y >= 280 && y <= 300 + (x - 100)) return true; // spout
        // The ring's left side would reach x = 400, well inside the pot, so only the part right of
        // 430 is drawn.
        if (inRing(x, y, 460, 330, 60, 5) && x > 430) return true;      // handle
        if (y > 520 && y < 528 && x > 80 && x < 500) return true;        // table edge
        return y > 528 && ((x + y) % 8 == 0);                            // table, hatched
    });
}

Bytes checkerSketch() {
    return macPaint([](int x, int y) {
        // Outside the board only the four border lines are black, and they run across the whole
        // page. Returning here also keeps the differences below from going negative.
        if (x < 48 || x >= 528 || y < 120 || y >= 600) return x == 47 || x == 528 || y == 119 || y == 600;
        // Squares of 60 pixels make 8 columns and 8 rows; the top left one is black because 0 + 0
        // is even.
        return ((x - 48) / 60 + (y - 120) / 60) % 2 == 0;
    });
}

Bytes wavesSketch() {
    return macPaint([](int x, int y) {
        for (int k = 0; k < 8; ++k) {
            // Eight curves lie 70 rows apart and swing 18 rows either way, so neighbours never
            // touch. The k * 40 term shifts each one sideways against the one above.
            const double base = 120 + k * 70 + 18 * std::sin((x + k * 40) / 36.0);
            if (std::abs(y - base) < 2.5) return true;
        }
        return false;
    });
}

Bytes sunsetPicture() {
    const int width = 160, height = 120;
    Bytes pixels(static_cast<std::size_t>(width * height * 4));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &pixels[static_cast<std::size_t>((y * width + x) * 4)];
            const bool sun = std::hypot(x - 80, y - 78) < 26;
            const bool sea = y >= 78;
            // Tested before the sun, whose centre lies on the horizon at y = 78, so the sea hides
            // its lower half.
            if (sea) {
                p[0] = 20;
                p[1] = static_cast<std::uint8_t>(60 + (y - 78));
                p[2] = static_cast<std::uint8_t>(120 + (y - 78));
            } else if (sun) {
                p[0] = 255;
                p[1] = 200;
                p[2] = 40;
            } else {
                // Sky rows run from 0 to 77, so red falls from 250 to 173 while green and blue
                // rise to 197 and 167; none leaves the byte range.
                p[0] = static_cast<std::uint8_t>(250 - y);
                p[1] = static_cast<std::uint8_t>(120 + y);
                p[2] = static_cast<std::uint8_t>(90 + y);
            }
            p[3] = 255;
        }
    }
    return PICT::encodeDirect(Bitmap(width, height, std::move(pixels)));
}

} // namespace

Bytes sampler() {
    const Date volumeDate = at(1994, 3, 12, 9, 30);
    std::vector<SampleItem> pictures = {
        SampleItem::file(makeFile("Teapot", teapotSketch(), "PNTG", "MPNT", at(1993, 11, 2, 14, 5),
                                  at(1994, 2, 20, 16, 40))),
        SampleItem::file(makeFile("Checkers", checkerSketch(), "PNTG", "MPNT", at(1993, 6, 7, 10, 0),
                                  at(1993, 6, 7, 10, 12))),
        SampleItem::file(makeFile("Sunset", sunsetPicture(), "PICT", "ttxt", at(1994, 1, 15, 18, 2),
                                  at(1994, 1, 15, 18, 2))),
    };
    // The letter passes through MacWriteBuilder to become a formatted document, while the recipe
    // stays plain text with carriage returns.
    std::vector<SampleItem> documents = {
        SampleItem::file(makeFile(
            "Letter to Aunt Ida",
            MacWriteBuilder::build("Letter to Aunt Ida",
                                   {"Dear Aunt Ida,",
                                    "Thank you for the sweater. It is very warm and the colour suits me.",
                                    "School starts again next week. I am drawing a lot on the new Mac.",
                                    "Love, Sam"}),
            "WORD", "MACA", at(1993, 12, 28, 11, 15), at(1994, 1, 3, 19, 45))),
        SampleItem::file(makeFile("Recipe - Pancakes",
                                  textBytes("Pancakes (serves 4)\n\n2 cups flour\n2 eggs\n1 1/2 cups "
                                            "milk\n1 spoon sugar\nA pinch of salt\n\nMix, rest ten "
                                            "minutes, fry in butter.\n"),
                                  "TEXT", "ttxt", at(1994, 2, 1, 8, 0), at(1994, 2, 6, 9, 10))),
    };
    std::vector<SampleItem> items = {
        SampleItem::file(makeFile("Read Me",
                                  textBytes("Welcome to the Sampler disk!\n\nThe Pictures folder holds "
                                            "MacPaint and PICT pictures; Documents holds a MacWrite "
                                            "letter and a SimpleText recipe.\n"),
                                  "TEXT", "ttxt", volumeDate, volumeDate)),
        SampleItem::folder("Pictures", std::move(pictures), at(1993, 6, 7, 9, 55)),
        SampleItem::folder("Documents", std::move(documents), at(1993, 12, 28, 11, 0)),
    };
    // 819,200 bytes are the 800K of a double-sided floppy. The volume is built bare first, then
    // wrapped with its image header.
    Bytes volume = HFSBuilder::build("Sampler", items, 819'200, volumeDate);
    return DiskCopy42::wrap(volume, "Sampler", {});
}

// The volume is flat, so the files go in as a plain list without folders. The result is returned
// as raw sectors, with no wrapper.
Bytes sketches1985() {
    const Date volumeDate = at(1985, 4, 18, 15, 20);
    std::vector<MacFile> files = {
        makeFile("Waves", wavesSketch(), "PNTG", "MPNT", at(1985, 4, 18, 15, 30), at(1985, 4, 19, 10, 5)),
        makeFile("Checkers", checkerSketch(), "PNTG", "MPNT", at(1985, 5, 2, 12, 0), at(1985, 5, 2, 12, 20)),
        makeFile("Note", textBytes("Sketches from spring 1985, drawn in MacPaint.\n"), "TEXT", "EDIT",
                 volumeDate, volumeDate),
    };
    return MFSBuilder::build("Sketches 1985", files, volumeDate);
}

// Both disks are built anew on each call.
std::vector<Disk> all() {
    return {{"Sampler.image", sampler()}, {"Sketches 1985.dsk", sketches1985()}};
}

void write(const std::filesystem::path& folder) {
    std::error_code error;
    // Passing an error code keeps the library from throwing its own exception, so a failure
    // reaches the caller as a DiskError. An existing folder is no error.
    std::filesystem::create_directories(folder, error);
    if (error) throw DiskError::io("The folder " + folder.string() + " couldn\u2019t be made.");
    for (const Disk& disk : all()) {
        // The inner scope closes the reading stream before the same path is opened for writing. A
        // file that can't be opened, as when it doesn't exist yet, goes straight on to being
        // written.
        const std::filesystem::path path = folder / disk.fileName;
        {
            std::ifstream existing(path, std::ios::binary);
            if (existing) {
                Bytes old((std::istreambuf_iterator<char>(existing)), std::istreambuf_iterator<char>());
                if (old == disk.bytes) continue; // keeps its date, so nothing rebuilds
            }
        }
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(disk.bytes.data()), static_cast<std::streamsize>(disk.bytes.size()));
        // The first failure ends the loop; a disk saved before it stays in the folder.
        if (!out) throw DiskError::io("The sample disk " + path.string() + " couldn\u2019t be written.");
    }
}

} // namespace tamsel::SampleDisks
