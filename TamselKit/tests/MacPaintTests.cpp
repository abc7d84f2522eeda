#include "bytes/ByteWriter.h"
#include "bytes/DiskError.h"
#include "media/MacPaint.h"
#include "media/PackBits.h"
#include "support/TestSupport.h"
#include "wrappers/MacBinary.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace tamsel;
namespace tt = tamsel::testing;

namespace {

// A picture of random bits with some long runs, so both literals and repeats occur.
Bytes samplePicture(std::uint32_t seed) {
    Bytes bits = tt::randomBytes(MacPaint::pictureBytes, seed);
    for (std::size_t i = 0; i < bits.size(); ++i)
        if ((i / 500) % 3 == 0) bits[i] = (i / 500) % 2 ? 0xFF : 0x00;
    return bits;
}

// A document whose packed rows expand to exactly `picture`, after a header of `version`.
Bytes documentOf(ByteSpan picture, std::uint32_t version = 0) {
    ByteWriter w;
    w.u32(version);
    w.zeros(508);
    w.append(PackBits::pack(picture));
    return std::move(w).take();
}

Bytes wrapped(const Bytes& document, const char* type) {
    MacFile file;
    file.name = "Painting";
    file.data = document;
    file.finder = FinderInfo::make(FourCC(type), FourCC("MPNT"));
    return MacBinary::encode(file);
}

Bytes pbm(ByteSpan bits) {
    std::string header = "P4\n576 720\n";
    Bytes out(header.begin(), header.end());
    out.insert(out.end(), bits.begin(), bits.end());
    return out;
}

// The raster of a raw 576 x 720 PBM; 576 columns fill whole bytes, so it is exactly
// MacPaint's bit layout.
Bytes rasterOfPBM(const Bytes& file) {
    std::string text(file.begin(), file.end());
    std::istringstream in(text);
    std::string magic;
    int w = 0, h = 0;
    in >> magic >> w >> h;
    EXPECT_EQ(magic, "P4");
    EXPECT_EQ(w, 576);
    EXPECT_EQ(h, 720);
    auto start = static_cast<std::ptrdiff_t>(in.tellg()) + 1;
    return Bytes(file.begin() + start, file.end());
}

DiskError::Kind kindOfFailure(ByteSpan bytes) {
    try {
        MacPaint::decodeBits(bytes);
    } catch (const DiskError& e) {
        EXPECT_EQ(e.text(), "MacPaint picture");
        return e.kind();
    }
    ADD_FAILURE() << "decoded";
    return DiskError::Kind::io;
}

} // namespace

TEST(MacPaint, DecodesWhatNetpbmWrites) {
    Bytes bits = samplePicture(5);
    tt::TempDir dir;
    tt::writeFile(dir / "in.pbm", pbm(bits));
    Bytes document = tt::runOk({"pbmtomacp", (dir / "in.pbm").string()}).out;
    EXPECT_TRUE(MacPaint::looksLike(document));
    EXPECT_EQ(MacPaint::decodeBits(document), bits);

    Bitmap bitmap = MacPaint::decode(document);
    ASSERT_EQ(bitmap.width, 576);
    ASSERT_EQ(bitmap.height, 720);
    for (auto [x, y] : {std::pair{0, 0}, {7, 0}, {575, 3}, {300, 400}, {8, 719}}) {
        bool black = bits[static_cast<std::size_t>(y * 72 + x / 8)] & (0x80 >> (x % 8));
        std::uint8_t v = black ? 0 : 255;
        EXPECT_EQ(bitmap.pixel(x, y), (Bitmap::RGBA{v, v, v, 255})) << x << "," << y;
    }
}

TEST(MacPaint, NetpbmReadsWhatWeWrite) {
    Bytes bits = samplePicture(6);
    Bytes document = MacPaint::encode(bits);
    tt::TempDir dir;
    tt::writeFile(dir / "in.mac", document);
    Bytes out = tt::runOk({"macptopbm", (dir / "in.mac").string()}).out;
    EXPECT_EQ(rasterOfPBM(out), bits);
    EXPECT_EQ(MacPaint::decodeBits(document), bits);
}

TEST(MacPaint, EncodedHeaderAndWhiteRows) {
    Bytes document = MacPaint::encode(Bytes(MacPaint::pictureBytes, 0));
    ASSERT_EQ(document.size(), 512u + 720 * 2);
    EXPECT_EQ(Bytes(document.begin(), document.begin() + 4), (Bytes{0, 0, 0, 2}));
    EXPECT_EQ(document[4 + 8 * 3 + 5], 21); // pattern 3 is filled with 7 * 3
    EXPECT_EQ(document[4 + 8 * 37], (7 * 37) % 256);
    EXPECT_TRUE(std::all_of(document.begin() + 308, document.begin() + 512,
                            [](std::uint8_t b) { return b == 0; }));
    for (std::size_t i = 512; i < document.size(); i += 2) {
        EXPECT_EQ(document[i], 0xB9);
        EXPECT_EQ(document[i + 1], 0x00);
    }
}

TEST(MacPaint, ShortAndDamagedDocuments) {
    EXPECT_EQ(kindOfFailure(Bytes(512, 0)), DiskError::Kind::truncated);
    EXPECT_EQ(kindOfFailure(Bytes(513, 0)), DiskError::Kind::corrupt);
    EXPECT_EQ(kindOfFailure({}), DiskError::Kind::truncated);
    Bytes half = tt::randomBytes(25919, 7);
    EXPECT_EQ(kindOfFailure(documentOf(half)), DiskError::Kind::corrupt);
    // Behind a MacPaint MacBinary header the picture starts at 640.
    EXPECT_EQ(kindOfFailure(wrapped(Bytes(512, 0), "PNTG")), DiskError::Kind::truncated);
}

TEST(MacPaint, APictureCutAfterItsFirstHalfEndsInWhite) {
    Bytes part = tt::randomBytes(30000, 8);
    for (auto& b : part)
        b |= 1; // every byte has a black pixel
    Bytes bits = MacPaint::decodeBits(documentOf(part));
    ASSERT_EQ(bits.size(), 51840u);
    EXPECT_TRUE(std::equal(part.begin(), part.end(), bits.begin()));
    EXPECT_TRUE(std::all_of(bits.begin() + 30000, bits.end(), [](auto b) { return b == 0; }));
    EXPECT_FALSE(MacPaint::looksLike(documentOf(part)));

    Bitmap bitmap = MacPaint::decode(documentOf(part));
    // Byte 30,000 is byte 48 of row 416: pixel 384 onward is white.
    EXPECT_EQ(bitmap.pixel(383, 416), (Bitmap::RGBA{0, 0, 0, 255}));
    EXPECT_EQ(bitmap.pixel(384, 416), (Bitmap::RGBA{255, 255, 255, 255}));
}

TEST(MacPaint, ARunPastTheLastRowIsCut) {
    Bytes bits = samplePicture(9);
    bits[bits.size() - 2] = bits[bits.size() - 1] = 0;
    // The last two bytes come from a run of 70 zeros: 68 more than the picture holds.
    Bytes document = documentOf(ByteSpan(bits).first(bits.size() - 2));
    document.push_back(0xBB);
    document.push_back(0x00);
    EXPECT_EQ(MacPaint::decodeBits(document), bits);
    // No writer leaves such a run, so the bytes alone don't make it a MacPaint document.
    EXPECT_FALSE(MacPaint::looksLike(document));
    EXPECT_TRUE(MacPaint::looksLike(document, FourCC("PNTG")));
}

TEST(MacPaint, MacBinaryWrapper) {
    Bytes bits = samplePicture(10);
    Bytes document = MacPaint::encode(bits);
    Bytes paint = wrapped(document, "PNTG");
    EXPECT_TRUE(MacPaint::looksLike(paint));
    EXPECT_EQ(MacPaint::decodeBits(paint), bits);

    // Any other type: the bytes are read as if unwrapped, from 512.
    Bytes other = wrapped(document, "TEXT");
    EXPECT_EQ(MacPaint::decodeBits(other),
              PackBits::expand(other, 512, MacPaint::pictureBytes).bytes);
    EXPECT_NE(MacPaint::decodeBits(other), bits);
}

TEST(MacPaint, Recognition) {
    Bytes bits = samplePicture(11);
    struct Case {
        Bytes bytes;
        std::optional<FourCC> type;
        bool expected;
    };
    Bytes v4 = documentOf(bits, 4);
    tt::TempDir dir;
    tt::writeFile(dir / "white.pbm", pbm(Bytes(MacPaint::pictureBytes, 0)));
    const Bytes whiteFromNetpbm = tt::runOk({"pbmtomacp", (dir / "white.pbm").string()}).out;
    Case cases[] = {
        {documentOf(bits, 0), std::nullopt, true},
        {documentOf(bits, 3), std::nullopt, true},
        {v4, std::nullopt, false},
        {v4, FourCC("PNTG"), true},
        {Bytes(1232, 0), std::nullopt, false},
        // 721 one-byte literals after the header: far from a whole picture.
        {Bytes(1233, 0), std::nullopt, false},
        {Bytes(3, 0xEE), FourCC("PNTG"), true},
        {documentOf(bits, 0), FourCC("TEXT"), true},
        // Zeros unpack to a white picture, one literal byte at a time, but are no document:
        // exactly that many, a blank 400K floppy, a blank 800K one.
        {Bytes(512 + 2 * MacPaint::pictureBytes, 0), std::nullopt, false},
        {Bytes(409600, 0), std::nullopt, false},
        {Bytes(819200, 0), std::nullopt, false},
        {Bytes(409600, 0), FourCC("PNTG"), true},
        // A white picture as writers pack it is one.
        {MacPaint::encode(Bytes(MacPaint::pictureBytes, 0)), std::nullopt, true},
        {whiteFromNetpbm, std::nullopt, true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(MacPaint::looksLike(cases[i].bytes, cases[i].type), cases[i].expected)
            << "case " << i;
    // Version 4 is not checked when decoding.
    EXPECT_EQ(MacPaint::decodeBits(v4), bits);
}
