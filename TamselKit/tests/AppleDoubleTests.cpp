/*
 * Checks the AppleSingle and AppleDouble encoder and decoder from both sides. Round trips through
 * encode and decode show which fields survive, while fixed offsets into the encoded bytes pin the
 * layout itself, so a mistake made alike in both directions still shows. Rules of the decoder that
 * need unusual input are tested on files that layout builds from hand-picked entries.
 */
#include "bytes/ByteReader.h"
#include "bytes/ByteWriter.h"
#include "support/TestSupport.h"
#include "wrappers/AppleDouble.h"

#include <gtest/gtest.h>

using namespace tamsel;
namespace tt = tamsel::testing;
using namespace std::chrono;

namespace {

// The values strain the format: a name with an accent, a creation date before the epoch, so that
// its stored seconds are negative, and flags 0x2101, where bits 0 and 8 are set besides 0x2000.
MacFile sampleFile() {
    MacFile f;
    f.name = "Caf\u00e9 Menu";
    f.data = tt::randomBytes(333, 7);
    f.resource = tt::randomBytes(90, 8);
    f.finder = FinderInfo::make(FourCC("APPL"), FourCC("CAFE"), 0x2101, 5, 6, 7);
    f.created = AppleDouble::epoch + seconds{-86400 * 365};
    f.modified = AppleDouble::epoch + seconds{123456789};
    return f;
}

// An AppleSingle/AppleDouble file laid out by hand: entries (id, bytes) in the given order.
Bytes layout(std::uint32_t magic, const std::vector<std::pair<std::uint32_t, Bytes>>& entries) {
    ByteWriter w;
    w.u32(magic);
    w.u32(0x00020000);
    w.zeros(16);
    w.u16(static_cast<std::uint16_t>(entries.size()));
    // The header takes 4 + 4 + 16 + 2 = 26 bytes and each descriptor 12, so with three entries the
    // first bytes of content lie at 62.
    std::uint32_t offset = 26 + 12 * static_cast<std::uint32_t>(entries.size());
    for (const auto& [id, bytes] : entries) {
        w.u32(id);
        w.u32(offset);
        w.u32(static_cast<std::uint32_t>(bytes.size()));
        offset += static_cast<std::uint32_t>(bytes.size());
    }
    // The offsets written above hold only because the contents follow in the same order and
    // without gaps.
    for (const auto& e : entries)
        w.append(e.second);
    return std::move(w).take();
}

Bytes be32s(std::initializer_list<std::uint32_t> values) {
    ByteWriter w;
    for (auto v : values)
        w.u32(v);
    return std::move(w).take();
}

} // namespace

TEST(AppleDouble, SingleRoundTripKeepsEverything) {
    MacFile f = sampleFile();
    auto back = AppleDouble::decode(AppleDouble::encode(f, true), "fallback", {});
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, f.name);
    EXPECT_EQ(back->data, f.data);
    EXPECT_EQ(back->resource, f.resource);
    EXPECT_EQ(back->finder.type, FourCC("APPL"));
    EXPECT_EQ(back->finder.creator, FourCC("CAFE"));
    EXPECT_EQ(back->finder.flags, 0x2000); // bits 0 and 8 are never written
    EXPECT_EQ(back->created, f.created);
    EXPECT_EQ(back->modified, f.modified);
}

TEST(AppleDouble, DoubleHeaderLayout) {
    MacFile f = sampleFile();
    f.resource.clear();
    Bytes out = AppleDouble::encode(f, false);
    ByteReader r(out);
    EXPECT_EQ(r.u32(0), 0x00051607u);
    EXPECT_EQ(r.u32(4), 0x00020000u);
    // The descriptor reads below assume three entries, so a wrong count ends the test here.
    ASSERT_EQ(r.u16(24), 3);
    // Dates, Finder information, then the resource fork, listed even when empty.
    EXPECT_EQ(be32s({r.u32(26), r.u32(30), r.u32(34)}), be32s({8, 62, 16}));
    // Each entry starts where the one before it ends: 62 + 16 = 78 and 78 + 32 = 110. With an
    // empty resource fork 110 is also the size of the whole file.
    EXPECT_EQ(be32s({r.u32(38), r.u32(42), r.u32(46)}), be32s({9, 78, 32}));
    EXPECT_EQ(be32s({r.u32(50), r.u32(54), r.u32(58)}), be32s({2, 110, 0}));
    EXPECT_EQ(out.size(), 110u);
    // Backup is unknown; access repeats the modification date.
    EXPECT_EQ(r.u32(70), 0x80000000u);
    EXPECT_EQ(r.u32(74), r.u32(66));
    EXPECT_EQ(r.u32(66), 123456789u);
    // Dates are signed seconds from the epoch, so a year before it is read back through a signed
    // cast.
    EXPECT_EQ(static_cast<std::int32_t>(r.u32(62)), -86400 * 365);

    // The companion keeps the data fork and name of the file beside it.
    Bytes data = tt::randomBytes(10, 1);
    auto back = AppleDouble::decode(out, "Menu", data);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, "Menu");
    EXPECT_EQ(back->data, data);
    EXPECT_TRUE(back->resource.empty());
    EXPECT_EQ(back->finder.type, FourCC("APPL"));
}

TEST(AppleDouble, MissingDatesTravelAsUnknown) {
    MacFile f = sampleFile();
    f.created.reset();
    f.modified.reset();
    Bytes out = AppleDouble::encode(f, false);
    ByteReader r(out);
    // The four dates (creation, modification, backup, access) fill the 16 bytes from offset 62.
    // Without a modification date the access date has nothing to repeat and is unknown too.
    for (std::int64_t at : {62, 66, 70, 74})
        EXPECT_EQ(r.u32(at), 0x80000000u) << at;
    auto back = AppleDouble::decode(out, "x", {});
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->created);
    EXPECT_FALSE(back->modified);
}

TEST(AppleDouble, DatesAtTheLimits) {
    struct Case {
        std::optional<Date> date;
        std::uint32_t stored;
        std::optional<Date> readBack;
    };
    // Three billion seconds do not fit in a signed 32-bit value. They are held at the nearest
    // storable date instead of wrapping: -3,000,000,000 becomes -2147483647, stored as 0x80000001.
    Date early = AppleDouble::epoch + seconds{-3'000'000'000LL};
    Date late = AppleDouble::epoch + seconds{3'000'000'000LL};
    Date earliest = AppleDouble::epoch + seconds{-2147483647};
    Date latest = AppleDouble::epoch + seconds{2147483647};
    Case cases[] = {
        {AppleDouble::epoch, 0, AppleDouble::epoch},
        {early, 0x80000001u, earliest}, // the lowest value means "unknown", so never written
        {late, 0x7FFFFFFFu, latest},
        {std::nullopt, 0x80000000u, std::nullopt},
    };
    for (const auto& c : cases) {
        MacFile f;
        f.created = c.date;
        Bytes out = AppleDouble::encode(f, false);
        EXPECT_EQ(ByteReader(out).u32(62), c.stored);
        EXPECT_EQ(AppleDouble::decode(out, "", {})->created, c.readBack);
    }
}

TEST(AppleDouble, DecodeCases) {
    const Bytes fallbackData = {1, 2, 3};
    // 0xFFFFFFFF is -1 as a signed value, which puts the modification date one second before the
    // epoch.
    Bytes dates0 = be32s({0, 0xFFFFFFFFu, 0, 0});
    Bytes finder(32, 0);
    finder[0] = 'T', finder[1] = 'E', finder[2] = 'X', finder[3] = 'T';

    // No entries: only the fallbacks.
    auto empty = AppleDouble::decode(layout(0x00051600, {}), "Fallback", fallbackData);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->name, "Fallback");
    EXPECT_EQ(empty->data, fallbackData);
    EXPECT_TRUE(empty->resource.empty());
    EXPECT_EQ(empty->finder, FinderInfo{});
    EXPECT_FALSE(empty->created);
    EXPECT_FALSE(empty->modified);

    // A later name entry wins; unknown ids are passed over; short Finder info is padded.
    auto two =
        AppleDouble::decode(layout(0x00051600, {{3, {'A'}},
                                                {99, {9, 9}},
                                                {3, {'B', 0x8E}},
                                                {8, dates0},
                                                {9, Bytes(finder.begin(), finder.begin() + 4)}}),
                            "x", {});
    ASSERT_TRUE(two);
    // 0x8E is the letter é in Mac OS Roman, the encoding of the name entry.
    EXPECT_EQ(two->name, "B\u00e9");
    EXPECT_EQ(two->created, AppleDouble::epoch);
    EXPECT_EQ(two->modified, AppleDouble::epoch - seconds{1});
    EXPECT_EQ(two->finder.type, FourCC("TEXT"));

    // A dates entry shorter than 8 bytes is ignored.
    auto shortDates = AppleDouble::decode(layout(0x00051607, {{8, {0, 0, 0, 0}}}), "x", {});
    ASSERT_TRUE(shortDates);
    EXPECT_FALSE(shortDates->created);
}

TEST(AppleDouble, RefusesWhatIsNotWhole) {
    // Three descriptors end at 26 + 36 = 62 and the contents add 16 + 32 + 5, so the whole file is
    // 115 bytes. It must decode, or the refusals below would prove nothing.
    Bytes good = layout(0x00051607, {{8, Bytes(16, 0)}, {9, Bytes(32, 0)}, {2, Bytes(5, 1)}});
    ASSERT_TRUE(AppleDouble::decode(good, "x", {}));

    Bytes wrongMagic = good;
    wrongMagic[3] = 0x01;
    // 56 bytes hold two full descriptors and half of the third, which would end at 62.
    Bytes cutInThirdDescriptor(good.begin(), good.begin() + 26 + 24 + 6);
    // The last entry runs from 110 to 115, so dropping one byte leaves it incomplete.
    Bytes entryPastEnd(good.begin(), good.end() - 1);
    // The entry count occupies bytes 24 and 25; at 25 bytes its second half is missing.
    Bytes headerOnly(good.begin(), good.begin() + 25);
    Bytes hugeOffset = good;
    hugeOffset[26 + 4] = 0xFF; // offset near 4 GiB, length 16: must not wrap around
    // The last sample is too short even for the four-byte magic number.
    for (const Bytes& bad : {wrongMagic, cutInThirdDescriptor, entryPastEnd, headerOnly, hugeOffset,
                             Bytes{0, 5, 0x16}})
        EXPECT_FALSE(AppleDouble::decode(bad, "x", {}));
}
