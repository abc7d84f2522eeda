#include "bytes/ByteWriter.h"
#include "bytes/DiskError.h"
#include "media/PICT.h"
#include "media/PackBits.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

using namespace tamsel;
namespace tt = tamsel::testing;

namespace {

// --- pictures built by hand ---

void rect(ByteWriter& w, int top, int left, int bottom, int right) {
    for (int v : {top, left, bottom, right})
        w.u16(static_cast<std::uint16_t>(v));
}

// A version 2 picture without file header: frame, then the given opcode bytes.
Bytes version2(int top, int left, int bottom, int right, const Bytes& body, bool end = true) {
    ByteWriter w;
    w.u16(0);
    rect(w, top, left, bottom, right);
    w.u16(0x0011);
    w.u16(0x02FF);
    w.append(body);
    if (end) {
        w.pad(2);
        w.u16(0x00FF);
    }
    return std::move(w).take();
}

Bytes version1(int bottom, int right, const Bytes& body) {
    ByteWriter w;
    w.u16(0);
    rect(w, 0, 0, bottom, right);
    w.u8(0x11);
    w.u8(0x01);
    w.append(body);
    w.u8(0xFF);
    return std::move(w).take();
}

struct Rect {
    int top, left, bottom, right;
};

// A plain (unpacked) bit image or indexed pixel map record, opcode included (version 2).
Bytes bitsOpcode(int pixelSize, const Rect& bounds, const Rect& src, const Rect& dst, int mode,
                 const std::vector<Bytes>& rows, int rowBytes,
                 const std::vector<std::array<int, 4>>& table = {}, bool indexTable = false,
                 int opcode = 0x90) {
    ByteWriter w;
    w.u16(static_cast<std::uint16_t>(opcode));
    bool pixmap = pixelSize != 0;
    w.u16(static_cast<std::uint16_t>(rowBytes | (pixmap ? 0x8000 : 0)));
    rect(w, bounds.top, bounds.left, bounds.bottom, bounds.right);
    if (pixmap) {
        ByteWriter fields(36);
        fields.put16(static_cast<std::uint16_t>(pixelSize), 18);
        w.append(fields.bytes());
        w.u32(0);
        w.u16(indexTable ? 0x8000 : 0);
        w.u16(static_cast<std::uint16_t>(table.size() - 1));
        for (auto [value, r, g, b] : table) {
            w.u16(static_cast<std::uint16_t>(value));
            w.u16(static_cast<std::uint16_t>(r << 8 | r));
            w.u16(static_cast<std::uint16_t>(g << 8 | g));
            w.u16(static_cast<std::uint16_t>(b << 8 | b));
        }
    }
    rect(w, src.top, src.left, src.bottom, src.right);
    rect(w, dst.top, dst.left, dst.bottom, dst.right);
    w.u16(static_cast<std::uint16_t>(mode));
    for (const auto& row : rows)
        w.append(row);
    return std::move(w).take();
}

// A direct pixel map record (opcode 0x9A or 0x9B) whose rows are given already encoded.
Bytes directOpcode(int pixelSize, int packType, int components, int rowBytes, const Rect& r,
                   const Bytes& rowData, bool region = false) {
    ByteWriter w;
    w.u16(region ? 0x9B : 0x9A);
    w.u32(0xFF);
    w.u16(static_cast<std::uint16_t>(rowBytes | 0x8000));
    rect(w, r.top, r.left, r.bottom, r.right);
    ByteWriter fields(36);
    fields.put16(static_cast<std::uint16_t>(packType), 2);
    fields.put16(static_cast<std::uint16_t>(pixelSize), 18);
    fields.put16(static_cast<std::uint16_t>(components), 20);
    w.append(fields.bytes());
    rect(w, r.top, r.left, r.bottom, r.right);
    rect(w, r.top, r.left, r.bottom, r.right);
    w.u16(0);
    if (region) {
        w.u16(10);
        rect(w, 0, 0, 1, 1);
    }
    w.append(rowData);
    return std::move(w).take();
}

Bitmap::RGBA px(const Bitmap& b, int x, int y) {
    return b.pixel(x, y);
}
const Bitmap::RGBA white{255, 255, 255, 255}, black{0, 0, 0, 255};

// --- netpbm files ---

Bytes ppm(const Bitmap& b) {
    std::string head =
        "P6\n" + std::to_string(b.width) + " " + std::to_string(b.height) + "\n255\n";
    Bytes out(head.begin(), head.end());
    for (std::size_t i = 0; i < b.pixels.size(); i += 4)
        out.insert(out.end(), b.pixels.begin() + static_cast<std::ptrdiff_t>(i),
                   b.pixels.begin() + static_cast<std::ptrdiff_t>(i + 3));
    return out;
}

// Reads P6 (maxval 255) or P4 output of netpbm and ImageMagick into an opaque bitmap.
Bitmap readPnm(const Bytes& file) {
    std::size_t at = 0;
    auto token = [&] {
        while (at < file.size() && (isspace(file[at]) || file[at] == '#')) {
            if (file[at] == '#')
                while (at < file.size() && file[at] != '\n')
                    ++at;
            else
                ++at;
        }
        std::string t;
        while (at < file.size() && !isspace(file[at]))
            t.push_back(static_cast<char>(file[at++]));
        return t;
    };
    std::string magic = token();
    int w = std::stoi(token()), h = std::stoi(token());
    if (magic == "P6") token();
    ++at;
    Bitmap b(w, h, std::uint8_t{255});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (magic == "P6") {
                std::size_t o = at + (static_cast<std::size_t>(y) * w + x) * 3;
                b.set(x, y, file.at(o), file.at(o + 1), file.at(o + 2), 255);
            } else {
                std::size_t o = at + static_cast<std::size_t>(y) * ((w + 7) / 8) + x / 8;
                bool set = (file.at(o) >> (7 - x % 8)) & 1;
                std::uint8_t v = set ? 0 : 255;
                b.set(x, y, v, v, v, 255);
            }
        }
    return b;
}

Bitmap randomPalettePicture(int w, int h, int colours, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::array<std::uint8_t, 3>> palette(static_cast<std::size_t>(colours));
    for (auto& c : palette)
        c = {static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
             static_cast<std::uint8_t>(rng())};
    Bitmap b(w, h, std::uint8_t{255});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Runs of one colour so that the packer meets repeats as well as literals.
            auto& c = palette[(rng() % 4 == 0 ? rng() : static_cast<unsigned>(x / 3 + y)) %
                              palette.size()];
            b.set(x, y, c[0], c[1], c[2], 255);
        }
    return b;
}

} // namespace

TEST(PICT, PictureStart) {
    EXPECT_FALSE(PICT::pictureStart(Bytes(13, 0)));
    Bytes both = version2(0, 0, 1, 1, {});
    both.resize(600, 0);
    std::copy(both.begin(), both.begin() + 14, both.begin() + 512);
    EXPECT_EQ(PICT::pictureStart(both), 512);
    EXPECT_EQ(PICT::pictureStart(version1(1, 1, {0x00})), 0);
    EXPECT_TRUE(PICT::looksLike({}, FourCC("PICT")));
    EXPECT_FALSE(PICT::looksLike(Bytes(20, 0), std::nullopt));
    try {
        PICT::decode(Bytes(20, 0));
        FAIL();
    } catch (const DiskError& e) {
        EXPECT_EQ(e, DiskError::unsupported("This doesn\u2019t look like a PICT picture."));
    }
}

TEST(PICT, FrameLimits) {
    struct Case {
        Rect frame;
        bool accepted;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, false},      {{0, 0, 1, 16385}, false},  {{0, 0, 8001, 8000}, false},
        {{0, 0, 8000, 8000}, true}, {{-10, -10, 10, 10}, true},
    };
    for (const auto& c : cases) {
        Bytes pict = version2(c.frame.top, c.frame.left, c.frame.bottom, c.frame.right, {});
        if (c.accepted) {
            auto r = PICT::decode(pict);
            EXPECT_EQ(r.bitmap.width, c.frame.right - c.frame.left);
            EXPECT_EQ(r.bitmap.pixel(0, 0), white);
        } else {
            try {
                PICT::decode(pict);
                ADD_FAILURE() << "accepted " << c.frame.bottom << "x" << c.frame.right;
            } catch (const DiskError& e) {
                EXPECT_EQ(e, DiskError::corrupt("PICT frame"));
            }
        }
    }
}

TEST(PICT, DrawingOpcodesAreCountedNotDrawn) {
    ByteWriter body;
    body.u16(0x0020); // line
    rect(body, 0, 0, 5, 5);
    body.u16(0x0031); // paint rect
    rect(body, 1, 1, 4, 4);
    body.u16(0x0028); // long text
    body.u32(0);
    body.u8(3);
    body.append(Bytes{'a', 'b', 'c'});
    body.pad(2);
    body.u16(0x00A1); // long comment of odd length
    body.u16(100);
    body.u16(3);
    body.append(Bytes{1, 2, 3});
    body.pad(2);
    body.u16(0x0022); // short line, read at the next even offset
    body.zeros(6);
    auto r = PICT::decode(version2(0, 0, 6, 6, body.bytes()));
    EXPECT_EQ(r.drawingOps, 4);
    EXPECT_EQ(r.bitmapsDrawn, 0);
    EXPECT_EQ(r.version, 2);
    EXPECT_EQ(r.bitmap, Bitmap(6, 6, std::uint8_t{255}));
}

TEST(PICT, TransferModesOfPlainBitImages) {
    // A black 4x1 bar, then a 1-bit image with bits 1010 over it.
    auto bar = bitsOpcode(0, {0, 0, 1, 8}, {0, 0, 1, 4}, {0, 0, 1, 4}, 0, {{0xF0, 0}}, 2);
    for (int mode : {0, 1, 3, 9}) {
        Bytes body = bar;
        auto top = bitsOpcode(0, {0, 0, 1, 8}, {0, 0, 1, 4}, {0, 0, 1, 4}, mode, {{0xA0, 0}}, 2);
        body.insert(body.end(), top.begin(), top.end());
        auto r = PICT::decode(version2(0, 0, 1, 4, body));
        EXPECT_EQ(r.bitmapsDrawn, 2);
        bool transparent = mode % 8 == 1 || mode % 8 == 3;
        EXPECT_EQ(px(r.bitmap, 0, 0), black) << mode;
        EXPECT_EQ(px(r.bitmap, 1, 0), transparent ? black : white) << mode;
    }
}

TEST(PICT, ColourTables) {
    // 8-bit pixels 3, 7 (missing from the table), 0 (missing) and 5.
    auto op = bitsOpcode(8, {0, 0, 1, 4}, {0, 0, 1, 4}, {0, 0, 1, 4}, 0, {{3, 7, 0, 5}}, 4,
                         {{3, 200, 100, 50}, {5, 1, 2, 3}});
    auto r = PICT::decode(version2(0, 0, 1, 4, op));
    EXPECT_EQ(px(r.bitmap, 0, 0), (Bitmap::RGBA{200, 100, 50, 255}));
    EXPECT_EQ(px(r.bitmap, 1, 0), black);
    EXPECT_EQ(px(r.bitmap, 2, 0), white);
    EXPECT_EQ(px(r.bitmap, 3, 0), (Bitmap::RGBA{1, 2, 3, 255}));

    // With bit 15 of the flags, entry i is pixel value i whatever the entries say.
    auto indexed =
        bitsOpcode(2, {0, 0, 1, 4}, {0, 0, 1, 4}, {0, 0, 1, 4}, 0, {{0b00011011}}, 1,
                   {{9, 10, 10, 10}, {9, 20, 20, 20}, {9, 30, 30, 30}, {9, 40, 40, 40}}, true);
    auto r2 = PICT::decode(version2(0, 0, 1, 4, indexed));
    for (int x = 0; x < 4; ++x) {
        auto v = static_cast<std::uint8_t>(10 * (x + 1));
        EXPECT_EQ(px(r2.bitmap, x, 0), (Bitmap::RGBA{v, v, v, 255})) << x;
    }
}

TEST(PICT, ScalingAndClipping) {
    // A 10x10 8-bit image whose pixel (c, r) has value r * 10 + c, a grey of that value.
    std::vector<Bytes> rows;
    std::vector<std::array<int, 4>> table;
    for (int v = 0; v < 100; ++v)
        table.push_back({v, v, v, v});
    for (int r = 0; r < 10; ++r) {
        Bytes row;
        for (int c = 0; c < 10; ++c)
            row.push_back(static_cast<std::uint8_t>(r * 10 + c));
        rows.push_back(row);
    }
    auto grey = [](int v) {
        auto g = static_cast<std::uint8_t>(v);
        return Bitmap::RGBA{g, g, g, 255};
    };
    auto up = PICT::decode(version2(
        0, 0, 20, 20,
        bitsOpcode(8, {0, 0, 10, 10}, {0, 0, 10, 10}, {0, 0, 20, 20}, 0, rows, 10, table)));
    EXPECT_EQ(px(up.bitmap, 0, 0), grey(0));
    EXPECT_EQ(px(up.bitmap, 1, 1), grey(0));
    EXPECT_EQ(px(up.bitmap, 3, 2), grey(11));
    EXPECT_EQ(px(up.bitmap, 19, 19), grey(99));

    auto down = PICT::decode(
        version2(0, 0, 5, 5,
                 bitsOpcode(8, {0, 0, 10, 10}, {0, 0, 10, 10}, {0, 0, 5, 5}, 0, rows, 10, table)));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(px(down.bitmap, x, y), grey(20 * y + 2 * x));

    // Partly off the frame: only the inside is drawn, and it still counts.
    auto off = PICT::decode(version2(
        0, 0, 10, 10,
        bitsOpcode(8, {0, 0, 10, 10}, {0, 0, 10, 10}, {-5, 5, 5, 15}, 0, rows, 10, table)));
    EXPECT_EQ(off.bitmapsDrawn, 1);
    EXPECT_EQ(px(off.bitmap, 5, 0), grey(50));
    EXPECT_EQ(px(off.bitmap, 9, 4), grey(94));
    EXPECT_EQ(px(off.bitmap, 4, 0), white);
    EXPECT_EQ(px(off.bitmap, 5, 5), white);

    auto empty = PICT::decode(
        version2(0, 0, 10, 10,
                 bitsOpcode(8, {0, 0, 10, 10}, {0, 0, 10, 10}, {0, 0, 10, 0}, 0, rows, 10, table)));
    EXPECT_EQ(empty.bitmapsDrawn, 0);
}

TEST(PICT, SixteenBitPixels) {
    Bytes row = {0x7F, 0xFF, 0x7C, 0x00, 0x00, 0x00};
    auto r = PICT::decode(version2(0, 0, 1, 3, directOpcode(16, 1, 3, 6, {0, 0, 1, 3}, row)));
    EXPECT_EQ(px(r.bitmap, 0, 0), white);
    EXPECT_EQ(px(r.bitmap, 1, 0), (Bitmap::RGBA{255, 0, 0, 255}));
    EXPECT_EQ(px(r.bitmap, 2, 0), black);

    // Packed in 16-bit units: rowBytes 8 (4 pixels), one repeat of 0x03E0 (green).
    Bytes packedRow = {3, 0xFD, 0x03, 0xE0};
    auto g = PICT::decode(version2(0, 0, 1, 4, directOpcode(16, 0, 3, 8, {0, 0, 1, 4}, packedRow)));
    EXPECT_EQ(px(g.bitmap, 3, 0), (Bitmap::RGBA{0, 255, 0, 255}));
}

TEST(PICT, ThirtyTwoBitPackTypes) {
    // Two pixels: (10, 20, 30) and (40, 50, 60), width 2, rowBytes 8.
    struct Case {
        const char* what;
        int packType, components;
        Bytes row;
        bool region;
    };
    const Case cases[] = {
        {"pack type 1, pad byte", 1, 3, {0, 10, 20, 30, 0, 40, 50, 60}, false},
        {"pack type 2, 24-bit", 2, 3, {10, 20, 30, 40, 50, 60}, false},
        {"pack type 4, planes", 4, 3, {7, 5, 10, 40, 20, 50, 30, 60}, false},
        {"pack type 4, alpha plane", 4, 4, {10, 8, 99, 99, 10, 40, 20, 50, 30, 60}, false},
        {"pack type 4 with a mask region", 4, 3, {7, 5, 10, 40, 20, 50, 30, 60}, true},
    };
    for (const auto& c : cases) {
        auto r = PICT::decode(
            version2(0, 0, 1, 2,
                     directOpcode(32, c.packType, c.components, 8, {0, 0, 1, 2}, c.row, c.region)));
        EXPECT_EQ(r.bitmapsDrawn, 1) << c.what;
        EXPECT_EQ(px(r.bitmap, 0, 0), (Bitmap::RGBA{10, 20, 30, 255})) << c.what;
        EXPECT_EQ(px(r.bitmap, 1, 0), (Bitmap::RGBA{40, 50, 60, 255})) << c.what;
    }
}

TEST(PICT, RefusedPixmapsEndTheWalkKeepingWhatWasDrawn) {
    auto first = bitsOpcode(0, {0, 0, 1, 8}, {0, 0, 1, 4}, {0, 0, 1, 4}, 0, {{0xF0, 0}}, 2);
    // Packed bits with 32-bit pixels is refused.
    auto refused = bitsOpcode(32, {0, 0, 1, 4}, {0, 0, 1, 4}, {0, 0, 1, 4}, 0, {Bytes(16, 0)}, 16,
                              {{0, 0, 0, 0}}, false, 0x98);
    auto after = bitsOpcode(0, {0, 0, 1, 8}, {0, 0, 1, 4}, {0, 0, 1, 4}, 0, {{0x00, 0}}, 2);
    Bytes body = first;
    body.insert(body.end(), refused.begin(), refused.end());
    body.insert(body.end(), after.begin(), after.end());
    auto r = PICT::decode(version2(0, 0, 1, 4, body));
    EXPECT_EQ(r.bitmapsDrawn, 1);
    EXPECT_EQ(px(r.bitmap, 3, 0), black);

    // Cut inside the second image: the first stays.
    Bytes cut = first;
    cut.insert(cut.end(), after.begin(), after.end() - 3);
    auto c = PICT::decode(version2(0, 0, 1, 4, cut, false));
    EXPECT_EQ(c.bitmapsDrawn, 1);
    EXPECT_EQ(px(c.bitmap, 0, 0), black);
}

TEST(PICT, OddTrailingByteEndsQuietly) {
    auto image = bitsOpcode(0, {0, 0, 1, 8}, {0, 0, 1, 4}, {0, 0, 1, 4}, 0, {{0xF0, 0}}, 2);
    Bytes even = version2(0, 0, 1, 4, image, false);
    Bytes odd = even;
    odd.push_back(0x00);
    odd.push_back(0x00);
    odd.push_back(0x00); // a no-op, then one stray byte where an opcode should start
    for (const Bytes* pict : {&even, &odd}) {
        auto r = PICT::decode(*pict);
        EXPECT_EQ(r.bitmapsDrawn, 1);
        EXPECT_EQ(px(r.bitmap, 0, 0), black);
    }
}

TEST(PICT, RowCountWidthRule) {
    // Packed rows of 7 bytes are stored plain; rows of 251 bytes carry a 16-bit count.
    auto r7 = PICT::decode(version1(1, 56, [] {
        Bytes body = {0x98};
        ByteWriter w;
        w.u16(7);
        rect(w, 0, 0, 1, 56);
        rect(w, 0, 0, 1, 56);
        rect(w, 0, 0, 1, 56);
        w.u16(0);
        w.append(Bytes{0xFF, 0, 0, 0, 0, 0, 0x01});
        body.insert(body.end(), w.bytes().begin(), w.bytes().end());
        return body;
    }()));
    EXPECT_EQ(px(r7.bitmap, 0, 0), black);
    EXPECT_EQ(px(r7.bitmap, 55, 0), black);
    EXPECT_EQ(px(r7.bitmap, 54, 0), white);

    Bytes bits(251, 0);
    bits[250] = 0x01;
    auto wide = PICT::decode(PICT::encodeBits(2008, 1, bits, 251));
    EXPECT_EQ(px(wide.bitmap, 2007, 0), black);
    EXPECT_EQ(px(wide.bitmap, 2006, 0), white);
}

TEST(PICT, WritersRoundTrip) {
    Bitmap b(3, 2, std::uint8_t{0});
    for (int i = 0; i < 6; ++i)
        b.set(i % 3, i / 3, static_cast<std::uint8_t>(40 * i), static_cast<std::uint8_t>(200 - i),
              static_cast<std::uint8_t>(i), 255);
    auto r = PICT::decode(PICT::encodeDirect(b));
    EXPECT_EQ(r.bitmap, b);
    EXPECT_EQ(r.version, 2);

    Bitmap narrow(1, 3, std::uint8_t{255});
    narrow.set(0, 1, 1, 2, 3, 255);
    EXPECT_EQ(PICT::decode(PICT::encodeDirect(narrow)).bitmap, narrow);

    for (int rowBytes : {2, 8}) {
        Bytes bits = tt::randomBytes(static_cast<std::size_t>(rowBytes * 5), 9);
        auto d = PICT::decode(PICT::encodeBits(rowBytes * 8, 5, bits, rowBytes));
        EXPECT_EQ(d.version, 1);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < rowBytes * 8; ++x) {
                bool set =
                    (bits[static_cast<std::size_t>(y * rowBytes + x / 8)] >> (7 - x % 8)) & 1;
                ASSERT_EQ(px(d.bitmap, x, y), set ? black : white) << x << "," << y;
            }
    }
}

// netpbm's ppmtopict writes 8-bit packed pixel maps on its own. It switches to two-byte row
// counts from width 202 where the format says "rows over 250 bytes", so widths 202 to 250 are
// left out.
TEST(PICT, DecodesPpmtopictOutput) {
    tt::TempDir dir;
    struct Case {
        int w, h, colours;
    };
    for (Case c : {Case{9, 5, 2}, Case{33, 9, 16}, Case{101, 13, 200}, Case{301, 6, 256}}) {
        Bitmap source = randomPalettePicture(c.w, c.h, c.colours, static_cast<std::uint32_t>(c.w));
        tt::writeFile(dir / "in.ppm", ppm(source));
        auto out = tt::runOk({"ppmtopict", (dir / "in.ppm").string()});
        auto r = PICT::decode(out.out);
        EXPECT_EQ(r.bitmapsDrawn, 1) << c.w;
        EXPECT_EQ(r.bitmap, source) << "width " << c.w;
    }
}

// ImageMagick reads the direct pixel maps we write. Its reader picks the row-count size from the
// packed length, which goes wrong for true-colour widths 63 to 83 and one-pixel-wide pictures: left
// out.
TEST(PICT, ImageMagickReadsOurPictures) {
    tt::TempDir dir;
    for (auto [w, h] : {std::pair{3, 2}, std::pair{40, 7}, std::pair{130, 9}}) {
        Bitmap source = randomPalettePicture(w, h, 64, static_cast<std::uint32_t>(w * 7));
        tt::writeFile(dir / "direct.pict", PICT::encodeDirect(source));
        auto out =
            tt::runOk({"/usr/bin/convert", "pict:" + (dir / "direct.pict").string(), "ppm:-"});
        EXPECT_EQ(readPnm(out.out), source) << w << "x" << h;
    }
    // ImageMagick 6 composites only pixel maps and direct pixels onto its canvas and leaves
    // plain bit images undrawn, so encodeBits output is checked by the round trip instead.
}

namespace {

Bytes quickTime(const Bytes& jpeg) {
    ByteWriter w;
    w.u16(0x8200);
    w.u32(static_cast<std::uint32_t>(jpeg.size() + 68));
    w.zeros(68); // the image description the decoder searches past
    w.append(jpeg);
    return std::move(w).take();
}

Bytes makeJpeg(const tt::TempDir& dir, const Bitmap& b) {
    tt::writeFile(dir / "j.ppm", ppm(b));
    return tt::runOk({"cjpeg", "-quality", "90", (dir / "j.ppm").string()}).out;
}

} // namespace

TEST(PICT, EmbeddedJpeg) {
    tt::TempDir dir;
    Bitmap source = randomPalettePicture(24, 16, 8, 3);
    Bytes jpeg = makeJpeg(dir, source);
    tt::writeFile(dir / "j.jpg", jpeg);
    Bitmap expected = readPnm(tt::runOk({"djpeg", "-dct", "int", (dir / "j.jpg").string()}).out);

    auto r = PICT::decode(version2(0, 0, 100, 100, quickTime(jpeg)));
    EXPECT_EQ(r.bitmapsDrawn, 1);
    EXPECT_EQ(r.bitmap, expected);

    // With a pixel image as well, the canvas wins.
    Bytes body = quickTime(jpeg);
    auto image = bitsOpcode(0, {0, 0, 1, 8}, {0, 0, 1, 4}, {0, 0, 1, 4}, 0, {{0xF0, 0}}, 2);
    body.insert(body.end(), image.begin(), image.end());
    auto both = PICT::decode(version2(0, 0, 10, 10, body));
    EXPECT_EQ(both.bitmap.width, 10);
    EXPECT_EQ(both.bitmapsDrawn, 1);
}

TEST(PICT, HugeJpegHeaderIsIgnored) {
    tt::TempDir dir;
    Bytes jpeg = makeJpeg(dir, randomPalettePicture(8, 8, 2, 4));
    // Patch the frame header to claim 65,535 x 65,535 pixels.
    for (std::size_t i = 0; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC1)) {
            jpeg[i + 5] = jpeg[i + 6] = jpeg[i + 7] = jpeg[i + 8] = 0xFF;
            break;
        }
    }
    auto r = PICT::decode(version2(0, 0, 10, 10, quickTime(jpeg)));
    EXPECT_EQ(r.bitmapsDrawn, 0);
    EXPECT_EQ(r.bitmap, Bitmap(10, 10, std::uint8_t{255}));
}

TEST(PICT, HostilePicturesEnd) {
    // Thousands of images each aimed at a 65,535-square destination stop at the pixel budget.
    Bytes body;
    for (int i = 0; i < 30000; ++i) {
        Bytes op;
        op.push_back(0x90);
        ByteWriter w;
        w.u16(2);
        rect(w, 0, 0, 1, 8);
        rect(w, 0, 0, 1, 8);
        rect(w, -32768, -32768, 32767, 32767);
        w.u16(0);
        w.append(Bytes{0xFF, 0xFF});
        op.insert(op.end(), w.bytes().begin(), w.bytes().end());
        body.insert(body.end(), op.begin(), op.end());
    }
    auto r = PICT::decode(version1(200, 200, body));
    EXPECT_GT(r.bitmapsDrawn, 0);
    EXPECT_LT(r.bitmapsDrawn, 30000);
    EXPECT_EQ(r.bitmap.pixel(199, 199), black);

    // A million no-ops come before the image, which is never reached.
    Bytes noops(1'000'000, 0x00);
    Bytes image = {0x90, 0, 2, 0, 0, 0, 0, 0, 1, 0, 8, 0, 0, 0,    0,   0,
                   1,    0, 8, 0, 0, 0, 0, 0, 1, 0, 8, 0, 0, 0xFF, 0xFF};
    noops.insert(noops.end(), image.begin(), image.end());
    auto quiet = PICT::decode(version1(1, 8, noops));
    EXPECT_EQ(quiet.bitmapsDrawn, 0);
    EXPECT_EQ(quiet.bitmap, Bitmap(8, 1, std::uint8_t{255}));
}

// A picture drawn within fewer pixels than its frame holds is the whole picture sampled at
// the centre of each new pixel, as ImageMagick's -sample reads it, its frame scaled by one
// factor each way; within as many pixels as it holds, it is drawn whole.
TEST(PICT, DrawnWithinABudgetAsSampling) {
    tt::TempDir dir;
    struct Case {
        std::string label;
        Bytes pict;
        std::int64_t budget;
        int width, height; // of the canvas
    };
    auto fromPpm = [&](const Bitmap& source) {
        tt::writeFile(dir / "in.ppm", ppm(source));
        return tt::runOk({"ppmtopict", (dir / "in.ppm").string()}).out;
    };
    const Bytes wide = fromPpm(randomPalettePicture(2000, 100, 40, 21));
    const Bytes small = fromPpm(randomPalettePicture(40, 30, 40, 22));
    // Two direct images at an offset, partly outside the frame, one of them enlarged.
    Bytes body = directOpcode(32, 4, 3, 400, {10, 20, 40, 120}, [] {
        Bytes rows;
        for (int y = 0; y < 30; ++y) {
            Bytes row(300);
            for (std::size_t i = 0; i < row.size(); ++i)
                row[i] = std::uint8_t(i * 7 + y * 13);
            Bytes packed = PackBits::pack(row);
            rows.push_back(static_cast<std::uint8_t>(packed.size() >> 8));
            rows.push_back(static_cast<std::uint8_t>(packed.size()));
            rows.insert(rows.end(), packed.begin(), packed.end());
        }
        return rows;
    }());
    const Bytes second = bitsOpcode(8, {0, 0, 4, 8}, {0, 0, 4, 8}, {50, -30, 110, 90}, 0,
                                    {tt::randomBytes(8, 1), tt::randomBytes(8, 2),
                                     tt::randomBytes(8, 3), tt::randomBytes(8, 4)},
                                    8, [] {
                                        std::vector<std::array<int, 4>> table;
                                        for (int v = 0; v < 256; ++v)
                                            table.push_back({v, v, 255 - v, v / 2});
                                        return table;
                                    }());
    body.insert(body.end(), second.begin(), second.end());
    const Bytes offset = version2(0, 0, 100, 150, body);
    const Case cases[] = {
        {"40 x 30 in a quarter", small, 300, 20, 15},
        {"40 x 30 in one pixel less", small, 1199, 39, 29},
        {"40 x 30 in as many", small, 1200, 40, 30},
        {"2000 x 100 in 5,000", wide, 5000, 316, 15},
        {"150 x 100 with offset images in 3,000", offset, 3000, 67, 44},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const PICT::Result whole = PICT::decode(c.pict);
        const PICT::Result drawn = PICT::decode(c.pict, c.budget);
        ASSERT_EQ(drawn.bitmap.width, c.width);
        ASSERT_EQ(drawn.bitmap.height, c.height);
        EXPECT_LE(drawn.bitmap.width * drawn.bitmap.height, c.budget);
        EXPECT_EQ(drawn.fullWidth, whole.bitmap.width);
        EXPECT_EQ(drawn.fullHeight, whole.bitmap.height);
        EXPECT_EQ(drawn.bitmapsDrawn, whole.bitmapsDrawn);
        // ImageMagick draws only pixel maps and direct pixels that fill the frame: the
        // pictures of ppmtopict are read by it, the hand-made one by our own whole decode.
        tt::writeFile(dir / "pict.ppm", ppm(whole.bitmap));
        if (c.pict != offset) {
            tt::writeFile(dir / "in.pict", c.pict);
            EXPECT_EQ(readPnm(tt::runOk({"convert", (dir / "in.pict").string(), "ppm:-"}).out),
                      whole.bitmap);
        }
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height) + "!";
        const Bitmap sampled = readPnm(
            tt::runOk({"convert", (dir / "pict.ppm").string(), "-sample", size, "ppm:-"}).out);
        EXPECT_EQ(drawn.bitmap, sampled);
    }
}

// The 74-byte picture whose frame is 8000 x 8000 and the 170-byte one that stretches a small
// image over 16384 x 3906 four times: drawn within the budget, each image still drawn.
TEST(PICT, HugeFramesDrawWithinTheBudget) {
    struct Case {
        const char* file;
        std::int64_t budget;
        int width, height, drawn;
    };
    for (const Case& c : {Case{"pictures/pict-8000x8000-one.pict", 10'000, 100, 100, 1},
                          Case{"pictures/pict-16384x3906-stretch.pict", 100'000, 647, 154, 4}}) {
        SCOPED_TRACE(c.file);
        const PICT::Result r = PICT::decode(tt::readFile(tt::fixture(c.file)), c.budget);
        EXPECT_EQ(r.bitmap.width, c.width);
        EXPECT_EQ(r.bitmap.height, c.height);
        EXPECT_EQ(r.bitmapsDrawn, c.drawn);
        EXPECT_EQ(r.bitmap.pixels.size(), std::size_t(c.width) * c.height * 4);
    }
}

// An embedded JPEG larger than the budget is decoded at the largest of libjpeg-turbo's scales
// that fits, as djpeg -scale gives it.
TEST(PICT, EmbeddedJpegWithinABudget) {
    tt::TempDir dir;
    const Bytes jpeg = makeJpeg(dir, randomPalettePicture(48, 32, 8, 5));
    tt::writeFile(dir / "j.jpg", jpeg);
    const Bytes pict = version2(0, 0, 10, 10, quickTime(jpeg));
    struct Case {
        std::int64_t budget;
        const char* scale;
        int width, height;
    };
    for (const Case& c : {Case{48 * 32, "1/1", 48, 32}, Case{48 * 32 - 1, "7/8", 42, 28},
                          Case{24 * 16, "1/2", 24, 16}, Case{40, "1/8", 6, 4}}) {
        SCOPED_TRACE(c.scale);
        const PICT::Result r = PICT::decode(pict, c.budget);
        EXPECT_EQ(r.bitmapsDrawn, 1);
        EXPECT_EQ(r.fullWidth, 48);
        EXPECT_EQ(r.fullHeight, 32);
        const Bitmap expected = readPnm(
            tt::runOk({"djpeg", "-dct", "int", "-scale", c.scale, (dir / "j.jpg").string()}).out);
        EXPECT_EQ(expected.width, c.width);
        EXPECT_EQ(r.bitmap, expected);
    }
    // Below the smallest scale nothing is decoded, and the canvas stays.
    EXPECT_EQ(PICT::decode(pict, 23).bitmapsDrawn, 0);
}
