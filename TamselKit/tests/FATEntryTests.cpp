/*
 * Builds raw 32-byte directory entries in memory and checks what the parser makes of them: short
 * and long names, attributes, clusters, sizes and dates. A test fills an Entry, entryBytes turns
 * it into stored bytes, join lays the pieces out in on-disk order, and FATEntry::parse reads them
 * back. Long names arrive as pieces ahead of the short entry they belong to, tied to it by a
 * checksum over its stored name. DOS dates carry no zone, so a test that compares them with UTC
 * moments sets a ScopedTimeZone before it parses.
 */
#include "bytes/CodePage437.h"
#include "support/FATImages.h"
#include "volumes/FATEntry.h"

#include <gtest/gtest.h>

#include <iconv.h>

using namespace tamsel;
using namespace tamsel::testing::fat;
using namespace std::chrono;

namespace {

// In C++20 a u8 literal is made of char8_t and does not convert to std::string. Its bytes are
// already UTF-8, so viewing them as char is enough; the copy ends at the first zero.
std::string u8(const char8_t* s) {
    return reinterpret_cast<const char*>(s);
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Adds no padding, so callers spell out the blanks of an 11-byte stored name themselves.
Bytes nameBytes(std::string_view name) {
    return Bytes(name.begin(), name.end());
}

Date utc(int y, unsigned m, unsigned d, int h = 0, int min = 0, int s = 0) {
    return sys_days{year{y} / month{m} / day{d}} + hours{h} + minutes{min} + seconds{s};
}

// Packs the years since 1980 from bit 9 up, the month in bits 5 to 8 and the day in bits 0 to 4:
// 2001-02-03 becomes 0x2A43. Nothing is range-checked, which lets the tests below store February
// 30.
std::uint16_t dosDate(int y, int m, int d) {
    return static_cast<std::uint16_t>(((y - 1980) << 9) | (m << 5) | d);
}

// Seconds are kept in steps of two, so an odd second is lost: 04:05:06 becomes 0x20A3, whose low
// five bits hold 3. A value of 62 still fits, as 31.
std::uint16_t dosTime(int h, int m, int s) {
    return static_cast<std::uint16_t>((h << 11) | (m << 5) | (s / 2));
}

// The stored form: eight base bytes and three extension bytes with no dot between them. Parsed, it
// reads LONGNA~1.TXT.
const std::string shortLong = "LONGNA~1TXT";

} // namespace

// glibc's table is an independent copy of the code page.
TEST(CodePage437, AgreesWithIconv) {
    iconv_t cd = iconv_open("UTF-8", "CP437");
    // iconv_open reports failure as -1 cast to its handle type, so stop here before using such a
    // handle.
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    for (int b = 0; b < 256; ++b) {
        char in[1] = {static_cast<char>(b)};
        char out[8] = {};
        // iconv moves both pointers and lowers both counts as it converts, so they are set up anew
        // for each byte.
        char* inPtr = in;
        char* outPtr = out;
        std::size_t inLeft = 1, outLeft = sizeof out;
        ASSERT_NE(iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<std::size_t>(-1));
        // The length comes from how far the output pointer moved. Byte 0 converts to a single zero
        // byte, which a C string would lose.
        std::string expected(out, static_cast<std::size_t>(outPtr - out));
        Bytes one{static_cast<std::uint8_t>(b)};
        EXPECT_EQ(CodePage437::string(one), expected) << "byte " << b;
    }
    iconv_close(cd);
}

TEST(FATEntry, ShortNames) {
    struct Case {
        std::string stored;
        std::string name;
    };
    // Literals are split after some escapes because \x takes every hex digit that follows:
    // "\x05BC" would be read as one number, not as three characters.
    const Case cases[] = {
        {"README  TXT", "README.TXT"},
        {"NOEXT      ", "NOEXT"},
        {"A B     C  ", "A B.C"},
        {"lower   txt", "lower.txt"},
        {"\x05"
         "BC     TXT",
         u8(u8"\u03C3BC.TXT")}, // 0x05 stands for 0xE5
        {"\xE5"
         "BC     TXT",
         u8(u8"\u03C3BC.TXT")}, // as the shortNameOf argument only
        {"CAF\x90    TXT", u8(u8"CAF\u00C9.TXT")},
        {"NAME\xFF\xFF\xFF\xFF"
         "A\xFF ",
         "NAME.A"}, // 0xFF is the no-break space
        {"\tTAB    \t  ", "TAB"},
        {"        EXT", ".EXT"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FATEntry::shortNameOf(nameBytes(c.stored)), c.name) << c.stored;
}

TEST(FATEntry, ParsesFieldsInOnDiskOrder) {
    // In this zone the stored local times and the utc() values below name the same moments.
    ScopedTimeZone zone("UTC0");
    Entry file;
    file.name = "DATA    BIN";
    file.attributes = 0x21;
    file.cluster = 0x00010203; // both halves count, even on FAT12 and FAT16
    // Four different bytes, so a wrong byte order would change the value.
    file.size = 0x01020304;
    file.date = dosDate(2001, 2, 3);
    file.time = dosTime(4, 5, 6);
    file.createdDate = dosDate(1999, 12, 31);
    file.createdTime = dosTime(23, 59, 58);
    Entry folder;
    folder.name = "FOLDER     ";
    folder.attributes = 0x10;
    folder.cluster = 7;
    Entry label;
    label.name = "MY DISK    ";
    label.attributes = 0x08;

    auto entries = FATEntry::parse(join({entryBytes(file), entryBytes(folder), entryBytes(label)}));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].shortName, "DATA.BIN");
    EXPECT_EQ(entries[0].longName, std::nullopt);
    EXPECT_EQ(entries[0].attributes, 0x21);
    EXPECT_EQ(entries[0].cluster, 0x00010203u);
    EXPECT_EQ(entries[0].size, 0x01020304u);
    EXPECT_EQ(entries[0].modified, utc(2001, 2, 3, 4, 5, 6));
    EXPECT_EQ(entries[0].created, utc(1999, 12, 31, 23, 59, 58));
    EXPECT_FALSE(entries[0].isDirectory());
    EXPECT_TRUE(entries[1].isDirectory());
    EXPECT_EQ(entries[1].shortName, "FOLDER");
    // The folder was given no date, so it must have none rather than the start of the DOS
    // calendar.
    EXPECT_EQ(entries[1].modified, std::nullopt);
    // A label is one 11-character text, not a base and an extension.
    EXPECT_TRUE(entries[2].isVolumeLabel());
    EXPECT_EQ(entries[2].shortName, "MY DISK");
}

TEST(FATEntry, EndsAtZeroAndSkipsDeletedEntries) {
    Entry a;
    a.name = "A          ";
    Entry b;
    b.name = "B          ";
    Bytes deleted = entryBytes(a);
    deleted[0] = 0xE5;
    Bytes end(32, 0);
    // The zero entry ends the directory, so the second B behind it must not show up; 0xE5 in the
    // first byte drops just its own entry. Of five entries two remain.
    Bytes dir = join({entryBytes(a), deleted, entryBytes(b), end, entryBytes(b)});
    auto entries = FATEntry::parse(dir);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].shortName, "A");
    EXPECT_EQ(entries[1].shortName, "B");

    // A tail shorter than an entry is ignored; the limit stops parsing early.
    Bytes withTail = join({entryBytes(a), entryBytes(b), Bytes(31, 'C')});
    EXPECT_EQ(FATEntry::parse(withTail).size(), 2u);
    EXPECT_EQ(FATEntry::parse(withTail, 1).size(), 1u);
    EXPECT_TRUE(FATEntry::parse(Bytes(31, 'C')).empty());
}

TEST(FATEntry, LongNames) {
    // Long-name pieces count only when they carry the checksum of the short name that follows
    // them, so the cases start from the right value and then spoil it.
    const std::uint8_t sum = FATEntry::checksum(nameBytes(shortLong));
    Entry shortEntry;
    shortEntry.name = shortLong;
    // Closes every case below, so there is one entry to find even where the long name in front of
    // it is refused.
    const Bytes tail = entryBytes(shortEntry);
    Bytes deleted = tail;
    deleted[0] = 0xE5;
    // Twenty units do not fit in one piece of 13, so this name takes two, holding 13 and 7.
    const std::u16string name20 = u"A long file name.txt";

    struct Case {
        const char* what;
        Bytes pieces;
        std::optional<std::string> longName;
    };
    // The first byte of a piece is its number, with 0x40 added on the highest one, which is stored
    // first: 0x43 followed by 0x01 therefore lacks piece 2. In the split-pair case twelve digits
    // put the high surrogate in unit 13 and the low one in the next piece, so decoding has to wait
    // until the pieces are joined.
    const Case cases[] = {
        {"two pieces", longNamePieces(name20, sum), "A long file name.txt"},
        {"one piece, exactly 13 units, no terminator", longNamePieces(u"Thirteen.char", sum),
         "Thirteen.char"},
        {"piece 2 missing",
         join({longNamePiece(0x43, sum, u"ccc"), longNamePiece(0x01, sum, u"aaaaaaaaaaaaa")}),
         std::nullopt},
        {"a piece with another checksum",
         join({longNamePiece(0x42, sum, u"tail"),
               longNamePiece(0x01, static_cast<std::uint8_t>(sum + 1), u"aaaaaaaaaaaaa")}),
         std::nullopt},
        {"checksum of another short name",
         longNamePieces(name20, static_cast<std::uint8_t>(sum ^ 0x80)), std::nullopt},
        {"deleted entry before the short entry", join({longNamePieces(name20, sum), deleted}),
         std::nullopt},
        {"piece numbered 0", longNamePiece(0x40, sum, u"zero"), std::nullopt},
        {"no opening piece", longNamePiece(0x01, sum, u"orphan"), std::nullopt},
        {"stored in the wrong order",
         join({longNamePiece(0x01, sum, u"aaaaaaaaaaaaa"), longNamePiece(0x42, sum, u"b")}),
         std::nullopt},
        {"first unit 0", longNamePiece(0x41, sum, u""), std::nullopt},
        {"unpaired surrogate",
         longNamePieces(u"a\xD800"
                        u"b",
                        sum),
         u8(u8"a\uFFFDb")},
        {"surrogate pair split between pieces", longNamePieces(u"123456789012\U0001F600x", sum),
         u8(u8"123456789012\U0001F600x")},
        {"cut at 0xFFFF",
         longNamePiece(0x41, sum,
                       u"ab\xFFFF"
                       u"cd"),
         "ab"},
        {"a new sequence drops the old one",
         join({longNamePieces(u"old name that is long", sum), longNamePieces(u"new", sum)}), "new"},
        {"CJK and accents", longNamePieces(u"日本語のファイル名 Café.txt", sum),
         u8(u8"日本語のファイル名 Café.txt")},
    };
    for (const auto& c : cases) {
        auto entries = FATEntry::parse(join({c.pieces, tail}));
        ASSERT_EQ(entries.size(), 1u) << c.what;
        EXPECT_EQ(entries[0].longName, c.longName) << c.what;
        EXPECT_EQ(entries[0].shortName, "LONGNA~1.TXT") << c.what;
        // name() prefers the long name and falls back to the short one.
        EXPECT_EQ(entries[0].name(), c.longName.value_or("LONGNA~1.TXT")) << c.what;
    }
}

TEST(FATEntry, LongNameBelongsToTheNextShortEntryOnly) {
    const std::uint8_t sum = FATEntry::checksum(nameBytes(shortLong));
    Entry first;
    first.name = shortLong;
    // Both short entries have the same bytes, so the checksum fits the second as well. Only
    // forgetting the long name after its first use keeps it from being applied twice.
    auto entries =
        FATEntry::parse(join({longNamePieces(u"Long", sum), entryBytes(first), entryBytes(first)}));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].longName, "Long");
    EXPECT_EQ(entries[1].longName, std::nullopt);
}

// The checksum covers the name bytes as stored, so a stored 0x05 is summed as 0x05.
TEST(FATEntry, ChecksumOfTheStoredBytes) {
    std::string stored = "\x05"
                         "BCDEF~1TXT";
    Entry e;
    e.name = stored;
    // Swaps in the byte that 0x05 stands for. A checksum taken over this form must not match the
    // entry, which still stores 0x05.
    std::string swapped = stored;
    swapped[0] = '\xE5';
    auto good = FATEntry::parse(
        join({longNamePieces(u"sigma", FATEntry::checksum(nameBytes(stored))), entryBytes(e)}));
    auto bad = FATEntry::parse(
        join({longNamePieces(u"sigma", FATEntry::checksum(nameBytes(swapped))), entryBytes(e)}));
    EXPECT_EQ(good.at(0).longName, "sigma");
    EXPECT_EQ(bad.at(0).longName, std::nullopt);
    // Values that mtools stored next to these names, and one worked by hand.
    EXPECT_EQ(FATEntry::checksum(nameBytes("MIXED   TXT")), 0x46);
    EXPECT_EQ(FATEntry::checksum(nameBytes("EMOJI_~1TXT")), 0xF5);
    // For each byte the sum is rotated right by one bit and the byte is added. The leading 1 gives
    // 1, and ten more rotations take it through 0x80 down to 1 again, then to 0x80 and 0x40.
    EXPECT_EQ(FATEntry::checksum(Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 0x40);
}

TEST(FATEntry, HiddenAndSystemEntriesAreInvisible) {
    for (int attributes : {0x00, 0x01, 0x02, 0x04, 0x06, 0x10, 0x12, 0x20, 0x24}) {
        FATEntry e;
        e.attributes = static_cast<std::uint8_t>(attributes);
        auto info = e.finderInfo();
        // 0x02 is the hidden bit and 0x04 the system bit; either is enough. So 0x24 yields Finder
        // info and 0x20 yields none.
        if (attributes & 0x06) {
            ASSERT_TRUE(info) << attributes;
            FinderInfo expected;
            expected.flags = 0x4000;
            // Compares the whole record, so no field besides the invisible flag may be set.
            EXPECT_EQ(*info, expected);
        } else {
            EXPECT_FALSE(info) << attributes;
        }
    }
}

TEST(DOSDate, InvalidFieldsGiveNoDate) {
    ScopedTimeZone zone("UTC0");
    struct Case {
        std::uint16_t date, time;
    };
    // The bit fields can hold more than a calendar allows: four bits reach month 15, five reach
    // hour 31 and six reach minute 63. Such values must give no date.
    const Case cases[] = {
        {0, 0},
        {0, dosTime(12, 0, 0)},
        {static_cast<std::uint16_t>((1 << 9) | (0 << 5) | 1), 0},  // month 0
        {static_cast<std::uint16_t>((1 << 9) | (13 << 5) | 1), 0}, // month 13
        {static_cast<std::uint16_t>((1 << 9) | (1 << 5) | 0), 0},  // day 0
        {dosDate(1990, 1, 1), static_cast<std::uint16_t>(24 << 11)},
        {dosDate(1990, 1, 1), static_cast<std::uint16_t>(60 << 5)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DOSDate::date(c.date, c.time), std::nullopt) << c.date << " " << c.time;
    EXPECT_TRUE(DOSDate::date(0xFF9F, 0xBF7D)); // 2107-12-31 23:59:58, the last one
}

TEST(DOSDate, ReadInTheCurrentZone) {
    struct Case {
        const char* zone;
        std::uint16_t date, time;
        Date expected;
    };
    // In these zone strings a positive offset lies west of UTC, so JST-9 is nine hours ahead:
    // 08:00 on February 29 is 23:00 UTC the day before. EST5EDT is five hours behind in January
    // and four in July. The date 0x0021 is 1980-01-01.
    const Case cases[] = {
        {"UTC0", 0x0021, 0, utc(1980, 1, 1)},
        {"EST5EDT,M3.2.0,M11.1.0", 0x0021, 0, utc(1980, 1, 1, 5)},
        {"EST5EDT,M3.2.0,M11.1.0", dosDate(2000, 7, 4), dosTime(12, 30, 10),
         utc(2000, 7, 4, 16, 30, 10)},
        {"JST-9", dosDate(2024, 2, 29), dosTime(8, 0, 0), utc(2024, 2, 28, 23)},
        // Components that name no real moment roll over.
        {"UTC0", dosDate(1981, 2, 30), 0, utc(1981, 3, 2)},
        {"UTC0", dosDate(1981, 1, 1), dosTime(0, 0, 62), utc(1981, 1, 1, 0, 1, 2)},
    };
    for (const auto& c : cases) {
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(DOSDate::date(c.date, c.time), c.expected) << c.zone << " " << c.date;
    }

    // The parser reads the zone at parse time.
    Entry e;
    e.date = 0x0021;
    {
        // Midnight on the first DOS day, nine hours ahead of UTC, falls in 1979. The same bytes
        // give another moment in the next block, where this zone has ended.
        ScopedTimeZone zone("JST-9");
        EXPECT_EQ(FATEntry::parse(entryBytes(e)).at(0).modified, utc(1979, 12, 31, 15));
    }
    {
        ScopedTimeZone zone("UTC0");
        EXPECT_EQ(FATEntry::parse(entryBytes(e)).at(0).modified, utc(1980, 1, 1));
    }
}
