/*
 * Checks the low-level byte tools one by one against literal expected values: error texts, Mac
 * Roman text, four-character codes, Mac dates, and big- and little-endian reading and writing. The
 * tests share no state and can run in any order. Failing calls go through one helper that hands
 * back the thrown error, so kind and text are compared together. Text passes through Mac Roman in
 * the code and Pascal string tests too, which is why byte 0x8E stands for an accented e in several
 * of them.
 */
#include "bytes/ByteReader.h"
#include "bytes/ByteWriter.h"
#include "bytes/DiskError.h"
#include "bytes/FourCC.h"
#include "bytes/MacDate.h"
#include "bytes/MacRoman.h"

#include <gtest/gtest.h>

#include <functional>
#include <iconv.h>

using namespace tamsel;

namespace {

// Runs the call and returns the DiskError it throws, so that a test can compare it as a value. An
// exception of another type passes through and fails the test by itself.
template <typename F> DiskError errorOf(F&& f) {
    try {
        f();
    } catch (const DiskError& e) {
        return e;
    }
    // Reached only when the call threw nothing. The failure is recorded here, and the error
    // returned next merely satisfies the return type.
    ADD_FAILURE() << "no DiskError thrown";
    return DiskError::io("none");
}

// Since C++20 a u8 literal has the type const char8_t*, which std::string does not accept. The
// cast keeps the UTF-8 bytes as they are.
std::string u8(const char8_t* s) {
    return reinterpret_cast<const char*>(s);
}

} // namespace

TEST(DiskError, DisplayTextPerKind) {
    EXPECT_EQ(DiskError::truncated("data").errorDescription(),
              "The data ends early. The image may be incomplete.");
    EXPECT_EQ(DiskError::corrupt("disk image").errorDescription(), "The disk image is damaged.");
    EXPECT_EQ(DiskError::unsupported("No period").errorDescription(), "No period");
    EXPECT_EQ(DiskError::io("Read failed").errorDescription(), "Read failed");
    // The text from what() has to match the display text, because callers that catch a plain
    // exception see only that.
    EXPECT_STREQ(DiskError::corrupt("x").what(), "The x is damaged.");
}

TEST(DiskError, EqualityByKindAndText) {
    EXPECT_EQ(DiskError::truncated("image"), DiskError::truncated("image"));
    EXPECT_FALSE(DiskError::truncated("image") == DiskError::corrupt("image"));
    // Texts are compared with case, so "image" and "Image" make different errors.
    EXPECT_FALSE(DiskError::truncated("image") == DiskError::truncated("Image"));
}

TEST(MacRoman, EveryByteRoundTrips) {
    for (int b = 0; b < 256; ++b) {
        Bytes one{static_cast<std::uint8_t>(b)};
        // Going to UTF-8 and back has to give the same byte, which also proves that no two bytes
        // share one character: a shared one could return only one of them.
        EXPECT_EQ(MacRoman::bytes(MacRoman::string(one)), one) << "byte " << b;
    }
}

// glibc's MACINTOSH table is an independent copy of Apple's. It predates the euro sign (0xDB),
// maps 0xC6 to the Greek capital delta instead of U+2206 and the Apple logo (0xF0) to another
// private-use character.
TEST(MacRoman, AgreesWithIconv) {
    iconv_t cd = iconv_open("UTF-8", "MACINTOSH");
    // iconv_open reports failure as -1 cast to its handle type, not as null. The test stops here,
    // since the loop could not use such a handle.
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    for (int b = 0x20; b < 256; ++b) {
        if (b == 0x7F || b == 0xDB || b == 0xC6 || b == 0xF0) continue;
        char in[1] = {static_cast<char>(b)};
        char out[8] = {};
        char* inp = in;
        char* outp = out;
        // iconv moves both pointers and lowers both counts as it converts, so they are set afresh
        // for each byte.
        std::size_t inLeft = 1, outLeft = sizeof out;
        ASSERT_NE(iconv(cd, &inp, &inLeft, &outp, &outLeft), static_cast<std::size_t>(-1));
        Bytes one{static_cast<std::uint8_t>(b)};
        // After the call outp points just past the last byte written, so the range from out to
        // outp is exactly the UTF-8 form, one to three bytes for these characters.
        EXPECT_EQ(MacRoman::string(one), std::string(out, outp)) << "byte " << b;
    }
    iconv_close(cd);
    EXPECT_EQ(MacRoman::string(Bytes{0xDB}), u8(u8"\u20AC"));
    EXPECT_EQ(MacRoman::string(Bytes{0xF0}), u8(u8"\uF8FF"));
    EXPECT_EQ(MacRoman::string(Bytes{0xCA}), u8(u8"\u00A0"));
    EXPECT_EQ(MacRoman::string(Bytes{0xC6}), u8(u8"\u2206"));
}

TEST(MacRoman, StringKeepsZeroBytesAndLineEnds) {
    EXPECT_EQ(MacRoman::string(Bytes{0x41, 0x8E}), u8(u8"A\u00E9"));
    // The length is passed explicitly, because a string built from the literal alone would end at
    // its leading zero byte.
    EXPECT_EQ(MacRoman::string(Bytes{0x00, 0x41}), std::string("\0A", 2));
    EXPECT_EQ(MacRoman::string(Bytes{0x0D}), "\r");
}

TEST(MacRoman, TextMakesLineEndsUniform) {
    // CR followed by LF counts as one line end, while a lone CR or a lone LF counts as one each.
    // The eight bytes here therefore give three line feeds, not four.
    EXPECT_EQ(MacRoman::text(Bytes{0x41, 0x0D, 0x0A, 0x42, 0x0D, 0x43, 0x0A, 0x44}), "A\nB\nC\nD");
    EXPECT_EQ(MacRoman::text(Bytes{0x0D, 0x0D}), "\n\n");
}

TEST(MacRoman, BytesIsLossyNeverEmpty) {
    EXPECT_EQ(MacRoman::bytes(u8(u8"\u00E9")), Bytes{0x8E});
    EXPECT_EQ(MacRoman::bytes(u8(u8"e\u0301")), Bytes{0x8E}); // decomposed accent
    // A character without a Mac Roman code becomes a question mark instead of vanishing or
    // throwing, so a name made only of such characters is not left empty.
    EXPECT_EQ(MacRoman::bytes(u8(u8"\u4E2D")), Bytes{'?'});
    EXPECT_EQ(MacRoman::bytes(std::string("\xFF", 1)), Bytes{'?'}); // ill-formed UTF-8
}

TEST(FourCC, FromText) {
    EXPECT_EQ(FourCC("TEXT").value, 0x54455854u);
    // Short text is filled up with spaces (0x20), not zeros: "snd" becomes 73 6E 64 20. Longer
    // text is cut after four characters.
    EXPECT_EQ(FourCC("snd").value, 0x736E6420u);
    EXPECT_EQ(FourCC("").value, 0x20202020u);
    EXPECT_EQ(FourCC("ABCDE"), FourCC("ABCD"));
    EXPECT_EQ(FourCC(u8(u8"\u00E9tat")).bytes()[0], 0x8E);
}

TEST(FourCC, ZeroCodeDescription) {
    FourCC zero(0u);
    EXPECT_TRUE(zero.isZero());
    // An all-zero code differs from an empty text: it describes itself as four zero bytes, whereas
    // FourCC("") holds four spaces.
    EXPECT_EQ(zero.description(), std::string(4, '\0'));
    EXPECT_EQ(FourCC(0x736E6420u).description(), "snd ");
}

TEST(MacDate, DateFromSeconds) {
    using namespace std::chrono;
    // Zero seconds means that no date is set, so the first moment that can be expressed is one
    // second after the start of 1904.
    EXPECT_FALSE(MacDate::date(0));
    EXPECT_EQ(*MacDate::date(1), sys_days{1904y / 1 / 1} + 1s);
    // The largest 32-bit count, 4,294,967,295 seconds, is the last moment the format reaches.
    EXPECT_EQ(*MacDate::date(0xFFFFFFFF), sys_days{2040y / 2 / 6} + 6h + 28min + 15s);
}

TEST(MacDate, SecondsFromDate) {
    using namespace std::chrono;
    EXPECT_EQ(MacDate::seconds(std::nullopt), 0u);
    // Dates outside the range are clamped, not wrapped: those before 1904 give 0 and those after
    // February 2040 give the maximum. The epoch itself also gives 0 and so reads back as no date.
    EXPECT_EQ(MacDate::seconds(Date{sys_days{1903y / 12 / 31}}), 0u);
    EXPECT_EQ(MacDate::seconds(MacDate::epoch), 0u);
    EXPECT_EQ(MacDate::seconds(MacDate::epoch + 1s), 1u);
    EXPECT_EQ(MacDate::seconds(Date{sys_days{2041y / 1 / 1}}), 0xFFFFFFFFu);
    for (std::uint32_t s : {1u, 86400u, 3000000000u, 0xFFFFFFFFu})
        EXPECT_EQ(MacDate::seconds(MacDate::date(s)), s);
}

TEST(ByteReader, ReadsAndBounds) {
    ByteReader r(Bytes{1, 2, 3, 4});
    EXPECT_EQ(r.u8(3), 4);
    EXPECT_EQ(r.u16(2), 0x0304);
    EXPECT_EQ(r.u32(0), 0x01020304u);
    EXPECT_EQ(r.u32le(0), 0x04030201u);
    EXPECT_EQ(r.u16le(0), 0x0201);
    // Each call leaves the four bytes in its own way: a start past the end, a value that runs over
    // it (u16 at 3 needs byte 4), a negative offset or a negative count.
    const std::vector<std::function<void()>> failing = {
        [&] { r.u8(4); },       [&] { r.u16(3); },       [&] { r.u64(0); },    [&] { r.u8(-1); },
        [&] { r.u16(-1); },     [&] { r.u32(-1); },      [&] { r.u16le(-1); }, [&] { r.u32le(1); },
        [&] { r.slice(5, 0); }, [&] { r.slice(0, -1); }, [&] { r.size64(0); },
    };
    for (std::size_t i = 0; i < failing.size(); ++i)
        EXPECT_EQ(errorOf(failing[i]), DiskError::truncated("data")) << "case " << i;
    // An empty slice may start exactly at the end, offset 4 of 4, but not at 5.
    EXPECT_TRUE(r.slice(4, 0).empty());
    EXPECT_EQ(r.slice(0, 4), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(ByteReader(Bytes{0xFF, 0xFE}).i16(0), -2);
}

TEST(ByteReader, Size64) {
    // This is 2^50 - 1, the largest size accepted. One more, in the next check, is reported as a
    // corrupt image and not as truncated data, since all eight bytes are there.
    EXPECT_EQ(ByteReader(Bytes{0, 3, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}).size64(0),
              1125899906842623LL);
    EXPECT_EQ(errorOf([] {
                  ByteReader(Bytes{0, 4, 0, 0, 0, 0, 0, 0}).size64(0);
              }),
              DiskError::corrupt("disk image"));
    EXPECT_EQ(ByteReader(Bytes{0, 0, 0, 1, 0, 0, 0, 2}).u64(0), 0x100000002ull);
}

TEST(ByteReader, Pascal) {
    ByteReader r(Bytes{5, 'A', 'B', 'C', 'D', 'E'});
    EXPECT_EQ(r.pascal(0, 31), "ABCDE");
    // The second argument caps the length: the length byte says 5, but only three characters are
    // taken.
    EXPECT_EQ(r.pascal(0, 3), "ABC");
    // The length byte promises five characters and three follow, so the read fails instead of
    // returning a shorter string.
    EXPECT_EQ(errorOf([] {
                  ByteReader(Bytes{5, 'A', 'B', 'C'}).pascal(0, 31);
              }),
              DiskError::truncated("data"));
    EXPECT_EQ(ByteReader(Bytes{0}).pascal(0, 31), "");
    // Offset 6 is just past the six bytes, so even the length byte is missing.
    EXPECT_EQ(errorOf([&] { r.pascal(6, 3); }), DiskError::truncated("data"));
    EXPECT_EQ(ByteReader(Bytes{2, 0x8E, 0x41}).pascal(0, 31), u8(u8"\u00E9A"));
}

TEST(ByteWriter, Pascal) {
    struct Case {
        std::string text;
        std::int64_t field;
        Bytes expected;
    };
    // The field size includes the length byte. A field of 8 holds 4, the text and three zeros; a
    // field of 6 has room for five characters, so ten are cut to five and the length byte says 5.
    const Case cases[] = {
        {"ABCD", 8, {4, 'A', 'B', 'C', 'D', 0, 0, 0}},
        {"", 1, {0}},
        {"ABCDEFGHIJ", 6, {5, 'A', 'B', 'C', 'D', 'E'}},
    };
    for (const auto& c : cases) {
        ByteWriter w;
        w.pascal(c.text, c.field);
        EXPECT_EQ(w.bytes(), c.expected) << c.text;
    }
}

TEST(ByteWriter, AppendsPadsAndPatches) {
    ByteWriter w;
    w.u64((1ull << 32) + 2);
    EXPECT_EQ(w.bytes(), (Bytes{0, 0, 0, 1, 0, 0, 0, 2}));

    // A writer made with a count starts with that many bytes. Padding goes to the next multiple,
    // 130 to 256, and adds nothing when the count is already a multiple.
    ByteWriter p(130);
    p.pad(128);
    EXPECT_EQ(p.count(), 256);
    ByteWriter q(128);
    q.pad(128);
    EXPECT_EQ(q.count(), 128);

    ByteWriter z(4);
    // The put calls take the value first and then the offset, and overwrite bytes in place without
    // changing the count.
    z.put16(0xABCD, 2);
    EXPECT_EQ(z.bytes(), (Bytes{0, 0, 0xAB, 0xCD}));
    z.put32(0x01020304, 0);
    EXPECT_EQ(z.bytes(), (Bytes{1, 2, 3, 4}));
    // A negative or zero count adds nothing, so a caller may pass a computed difference without
    // checking its sign.
    z.zeros(-3);
    z.zeros(0);
    EXPECT_EQ(z.count(), 4);
    z.u16(0x0506);
    z.u32(0x0708090A);
    EXPECT_EQ(z.bytes(), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}
