/*
 * Checks BinHex encoding and decoding from three sides: a round trip through both, exchanges with
 * the hfsutils and macutils command-line tools, and inputs assembled by hand. A hand-made input
 * starts in stream, which lays out header, forks and checksums, passes through escaped, which
 * protects the run mark, and ends in hqx, which calls sixBits for the characters and adds the
 * marker line and colons. These helpers do not call BinHex::encode, so a mistake shared by encoder
 * and decoder cannot hide behind a round trip. Failures are compared by full message text, and the
 * last test also bounds memory use.
 */
#include "bytes/ByteWriter.h"
#include "bytes/DiskError.h"
#include "support/TestSupport.h"
#include "wrappers/BinHex.h"
#include "wrappers/MacBinary.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

using namespace tamsel;
namespace tt = tamsel::testing;

namespace {

// A character's position is its six-bit value, so the order matters as much as the set: '!' is 0
// and 'r' is 63. The 64 entries cover every index sixBits can form.
const std::string alphabet = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
const std::string endsEarly =
    "This BinHex file ends early; the download may be incomplete. Try downloading it again.";

std::string damaged(const std::string& reason) {
    return "This BinHex file is damaged: " + reason + ". Try downloading it again.";
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// The character layer alone, written independently of the encoder under test.
std::string sixBits(const Bytes& coded) {
    std::string out;
    std::size_t bits = coded.size() * 8;
    for (std::size_t at = 0; at < bits; at += 6) {
        int value = 0;
        for (std::size_t i = at; i < at + 6; ++i) {
            // Bits come from the most significant end of each byte, and positions past the input
            // count as 0, which pads the last character on the right. The single byte 0xFF gives
            // 111111 and then 110000, values 63 and 48, so "r`".
            int bit = i < bits ? (coded[i / 8] >> (7 - i % 8)) & 1 : 0;
            value = value << 1 | bit;
        }
        out += alphabet[static_cast<std::size_t>(value)];
    }
    return out;
}

// Expects bytes that are already run-length coded, so a plain stream must go through escaped first
// unless it holds no 0x90 or its run marks are deliberate.
Bytes hqx(const Bytes& coded) {
    return text("(This file must be converted with BinHex 4.0)\r:" + sixBits(coded) + ":\r");
}

// A decoded stream (before run-length coding) laid out by hand.
Bytes stream(const std::string& name, const Bytes& data, const Bytes& resource,
             std::uint16_t flags = 0) {
    ByteWriter w;
    // The length field is one byte, so names must stay under 256 bytes. The header before its
    // checksum is the name length plus 20 bytes, and the offsets computed in the tests below
    // depend on that.
    w.u8(static_cast<std::uint8_t>(name.size()));
    w.append(text(name));
    w.u8(0);
    w.append(FourCC("TEXT").bytes());
    w.append(FourCC("ttxt").bytes());
    w.u16(flags);
    w.u32(static_cast<std::uint32_t>(data.size()));
    w.u32(static_cast<std::uint32_t>(resource.size()));
    // This checksum covers everything written so far, so it has to follow both lengths and precede
    // the first fork. Each fork's checksum covers that fork alone, and an empty fork still gets
    // its two bytes.
    w.u16(MacBinary::crc(w.bytes()));
    w.append(data);
    w.u16(MacBinary::crc(data));
    w.append(resource);
    w.u16(MacBinary::crc(resource));
    return std::move(w).take();
}

// Where 0x90 appears literally, the run-length layer needs it escaped.
Bytes escaped(const Bytes& plain) {
    Bytes out;
    for (auto b : plain) {
        out.push_back(b);
        // The pair 0x90 0x00 stands for one literal 0x90. Repeated bytes are not shortened here,
        // so the result grows by one byte for each mark.
        if (b == 0x90) out.push_back(0);
    }
    return out;
}

// Only a thrown DiskError yields a message. A successful decode and an empty result both give "(no
// error)", so a case that expects a message fails on either.
std::string decodeError(const Bytes& input) {
    try {
        BinHex::decode(input);
    } catch (const DiskError& e) {
        EXPECT_EQ(e.kind(), DiskError::Kind::unsupported);
        return e.text();
    }
    return "(no error)";
}

// Forks with runs of every length the coder treats differently, and the run mark itself.
MacFile sampleFile() {
    MacFile f;
    f.name = "Sample \u00c4pfel";
    f.data = tt::randomBytes(700, 3);
    // Each insertion lies beyond the end of the one before, so no earlier run is split. The 300
    // zeros fill offsets 10 to 309, for example, and the next run starts at 400. Runs of 300 and
    // 700 exceed what a one-byte count can hold and need more than one run code.
    f.data.insert(f.data.begin() + 10, 300, 0);
    f.data.insert(f.data.begin() + 400, 2, 0x90);
    f.data.insert(f.data.begin() + 500, 3, 0x90);
    f.data.insert(f.data.begin() + 600, 700, 0x90);
    f.data.insert(f.data.end(), 2, 7);
    f.resource = tt::randomBytes(256, 4);
    // 255 is the largest total a one-byte count can express, so this run sits right at the limit.
    f.resource.insert(f.resource.begin(), 255, 0x41);
    f.resource.push_back(0x90);
    f.finder = FinderInfo::make(FourCC("APPL"), FourCC("MOOF"), 0x2101, 3, 4, 5);
    return f;
}

// An 800 KiB HFS volume with one file copied in as MacBinary, made and read by hfsutils.
struct HfsVolume {
    // The destructor body runs before any member is destroyed, so humount still has the directory
    // and options it needs.
    tt::TempDir dir;
    tt::RunOptions options;
    std::filesystem::path image;

    HfsVolume() {
        // hfsutils records the current volume in a file under HOME. A private HOME keeps the mount
        // apart from the user's own, and every later command must get the same options to find the
        // volume.
        options.env["HOME"] = dir.path().string();
        options.cwd = dir.path();
        image = dir / "vol.img";
        tt::writeFile(image, Bytes(800 * 1024, 0));
        tt::runOk({"hformat", "-l", "Test", image.string()}, options);
        tt::runOk({"hmount", image.string()}, options);
    }
    ~HfsVolume() { tt::run({"humount"}, options); }
};

} // namespace

TEST(BinHex, RoundTrip) {
    MacFile f = sampleFile();
    auto back = BinHex::decode(BinHex::encode(f));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, f.name);
    EXPECT_EQ(back->data, f.data);
    EXPECT_EQ(back->resource, f.resource);
    // Of the flags 0x2101 only 0x2000 survives, and the position and folder values 3, 4 and 5 come
    // back as defaults. The format has no room for dates either, so both stay unset.
    EXPECT_EQ(back->finder, FinderInfo::make(FourCC("APPL"), FourCC("MOOF"), 0x2000));
    EXPECT_FALSE(back->created);
    EXPECT_FALSE(back->modified);
}

TEST(BinHex, NamesThatNeedCare) {
    struct Case {
        std::string name, expected;
    };
    // The limit is 63 characters, so 70 are cut to the first 63. Only the encode and decode pair
    // is checked, not which of the two makes the change.
    Case cases[] = {{"", "Untitled"}, {std::string(70, 'n'), std::string(63, 'n')}, {"a", "a"}};
    for (const auto& c : cases) {
        MacFile f;
        f.name = c.name;
        auto back = BinHex::decode(BinHex::encode(f));
        ASSERT_TRUE(back) << c.name;
        EXPECT_EQ(back->name, c.expected);
    }
}

TEST(BinHex, LineLayout) {
    bool saw63 = false, saw64 = false;
    for (std::size_t size = 0; size < 120; ++size) {
        MacFile f;
        f.name = "L";
        f.data = tt::randomBytes(size, 9);
        Bytes out = BinHex::encode(f);
        std::string all(out.begin(), out.end());
        // The splitting loop below relies on this final line feed. Without it, find would return
        // npos, end + 1 would wrap to 0 and the loop would never finish.
        ASSERT_EQ(all.back(), '\n');
        std::vector<std::string> lines;
        for (std::size_t start = 0, end; start < all.size(); start = end + 1) {
            end = all.find('\n', start);
            lines.push_back(all.substr(start, end - start));
        }
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], "(This file must be converted with BinHex 4.0)");
        EXPECT_EQ(lines[1][0], ':');
        for (std::size_t i = 1; i + 1 < lines.size(); ++i)
            EXPECT_EQ(lines[i].size(), 64u);
        EXPECT_EQ(lines.back().back(), ':');
        EXPECT_LE(lines.back().size(), 65u);
        // Takes away the first line, one line feed for each line and the two colons, leaving just
        // the coded characters.
        std::size_t characters = all.size() - lines[0].size() - lines.size() - 2;
        // The opening colon counts towards the 64 columns but the closing one does not force a
        // break: 1 + 63 fills the line and the last colon makes it 65. One more character moves to
        // a line of its own, followed by the colon. The flags prove that both sizes really
        // occurred.
        if (characters == 63) {
            saw63 = true;
            EXPECT_EQ(lines.size(), 2u);
            EXPECT_EQ(lines[1].size(), 65u);
        }
        if (characters == 64) {
            saw64 = true;
            ASSERT_EQ(lines.size(), 3u);
            EXPECT_EQ(lines[2], std::string(1, lines[2][0]) + ":");
        }
    }
    EXPECT_TRUE(saw63);
    EXPECT_TRUE(saw64);
}

TEST(BinHex, DecodesWhatHfsutilsWrites) {
    MacFile f = sampleFile();
    HfsVolume vol;
    tt::writeFile(vol.dir / "in.bin", MacBinary::encode(f));
    tt::runOk({"hcopy", "-m", (vol.dir / "in.bin").string(), ":"}, vol.options);
    // On the volume the name is in Mac Roman, where 0x80 is the letter that sampleFile writes as
    // U+00C4. Comparing the names below therefore also checks the conversion back.
    tt::runOk({"hcopy", "-b", ":" + std::string("Sample \x80pfel"), "out.hqx"}, vol.options);
    auto back = BinHex::decode(tt::readFile(vol.dir / "out.hqx"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, f.name);
    EXPECT_EQ(back->data, f.data);
    EXPECT_EQ(back->resource, f.resource);
    EXPECT_EQ(back->type(), FourCC("APPL"));
    EXPECT_EQ(back->creator(), FourCC("MOOF"));
}

TEST(BinHex, DecodesWhatMacutilsWrites) {
    MacFile f = sampleFile();
    f.name = "Macutils";
    tt::TempDir dir;
    tt::writeFile(dir / "in.bin", MacBinary::encode(f));
    auto out = tt::runOk({"binhex", (dir / "in.bin").string()}).out;
    // Its first line is a joke of its own, not the usual marker: decode from the colon.
    auto lineEnd = std::find(out.begin(), out.end(), '\n');
    ASSERT_NE(lineEnd, out.end());
    // The slice keeps the line feed, so the opening colon still follows a line end. Decoding works
    // without the marker, although detect rejects the whole output.
    Bytes data(lineEnd, out.end());
    EXPECT_FALSE(BinHex::detect(out));
    auto back = BinHex::decode(data);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, "Macutils");
    EXPECT_EQ(back->data, f.data);
    EXPECT_EQ(back->resource, f.resource);
    EXPECT_EQ(back->type(), FourCC("APPL"));
}

TEST(BinHex, MacutilsReadsWhatWeWrite) {
    MacFile f = sampleFile();
    tt::TempDir dir;
    tt::writeFile(dir / "our.hqx", BinHex::encode(f));
    tt::RunOptions options;
    // hexbin writes its files into the current directory, so it has to run inside the temporary
    // one. With -3 each fork gets its own file.
    options.cwd = dir.path();
    auto r = tt::runOk({"hexbin", "-3", "-l", "-n", "out", "our.hqx"}, options);
    EXPECT_NE(r.err.find("type=APPL, author=MOOF"), std::string::npos) << r.err;
    EXPECT_EQ(tt::readFile(dir / "out.data"), f.data);
    EXPECT_EQ(tt::readFile(dir / "out.rsrc"), f.resource);
}

TEST(BinHex, Detect) {
    // Sixteen coded characters after the colon are the least that detect accepts without the
    // marker. Blanks between them are skipped but not counted, so 15 characters and 60 spaces
    // fail.
    std::string colonData = ":" + std::string(16, 'A');
    struct Case {
        std::string text;
        bool expected;
    };
    Case cases[] = {
        {"junk\n(This file must be converted with BinHex 4.0)\n", true},
        {" \t\r\n" + colonData, true},
        {":" + std::string(15, 'A') + std::string(60, ' '), false},
        {":AAAA AAAA\nAAAA\r\nAAAA", true},
        {":AAAAAAAA:AAAAAAAAAAAA", false},
        {":AAAAAAAAAAAAAAAAAAAAA7", false}, // 7 is not in the alphabet
        {"x" + colonData, false},
        {"   \n\t", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BinHex::detect(text(c.text)), c.expected) << c.text;
    // Only the first 8192 bytes are looked at.
    EXPECT_FALSE(BinHex::detect(text(std::string(8192, ' ') + colonData)));
    // Here 8174 blanks and the 17 bytes of colonData make 8191 bytes, so all of it falls inside
    // the window.
    EXPECT_TRUE(BinHex::detect(text(std::string(8191 - 17, ' ') + colonData)));
    // Text that is not BinHex at all gives an empty result and no exception.
    EXPECT_FALSE(BinHex::decode(text("plain text")));
}

TEST(BinHex, LineEndsAndBlanksDoNotMatter) {
    Bytes coded = escaped(stream("Lines", tt::randomBytes(100, 5), {}));
    std::string chars = sixBits(coded);
    for (std::string lineEnd : {"\n", "\r", "\r\n", " \t\n"}) {
        // Width 1 breaks after every character, while 1000 exceeds the whole text and leaves it on
        // one line. The closing colon always comes after a line end here.
        for (std::size_t width : {1, 7, 64, 1000}) {
            std::string body;
            for (std::size_t i = 0; i < chars.size(); i += width)
                body += chars.substr(i, width) + lineEnd;
            auto back = BinHex::decode(
                text("(This file must be converted with BinHex 4.0)" + lineEnd + ":" + body + ":"));
            ASSERT_TRUE(back);
            EXPECT_EQ(back->name, "Lines");
        }
    }
}

TEST(BinHex, RunLengthLayer) {
    // Streams whose data fork is given run-length coded, with the expected fork.
    struct Case {
        Bytes codedFork;
        Bytes fork;
    };
    // The count is the total length of the run, including the byte already written: 0x41 0x90 0x05
    // gives five bytes and a count of 1 adds none. A second run repeats the last byte again, so
    // counts 2 and 2 give 2 + 1 = 3.
    Case cases[] = {
        {{0x90, 0x00}, {0x90}},
        {{0x90, 0x00, 0x90, 0x03}, {0x90, 0x90, 0x90}},
        {{0x41, 0x90, 0x05}, {0x41, 0x41, 0x41, 0x41, 0x41}},
        {{0x41, 0x90, 0x01}, {0x41}},
        {{0x41, 0x90, 0x02, 0x90, 0x02}, {0x41, 0x41, 0x41}},
    };
    for (const auto& c : cases) {
        Bytes full = stream("R", c.fork, {});
        // The 4 bytes are the data checksum and that of the empty resource fork. With a five-byte
        // fork the stream has 32 bytes and the fork starts at 23. Only the fork is swapped for its
        // coded form; the checksums still cover the expanded bytes.
        std::size_t forkAt = full.size() - c.fork.size() - 4;
        Bytes coded = escaped(Bytes(full.begin(), full.begin() + static_cast<long>(forkAt)));
        coded.insert(coded.end(), c.codedFork.begin(), c.codedFork.end());
        Bytes tail = escaped(Bytes(full.end() - 4, full.end()));
        coded.insert(coded.end(), tail.begin(), tail.end());
        auto back = BinHex::decode(hqx(coded));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->data, c.fork);
    }
}

TEST(BinHex, ErrorsComeFromTheirCases) {
    Bytes good = escaped(stream("Err", {1, 2, 3}, {4, 5}));
    // Changes one byte and leaves the checksums as they were, so a changed header or fork byte no
    // longer matches.
    auto withByte = [&](std::size_t at, std::uint8_t value) {
        Bytes b = good;
        b[at] = value;
        return hqx(b);
    };
    std::string goodChars = sixBits(good);
    Bytes cutChars = text("(This file must be converted with BinHex 4.0)\n:" + goodChars);
    Bytes badCharacter =
        text("(This file must be converted with BinHex 4.0)\n:" + goodChars.substr(0, 30) + "7" +
             goodChars.substr(30) + ":");
    Bytes spaceBeforeColon =
        text("(This file must be converted with BinHex 4.0)\n :" + goodChars + ":\n");
    Bytes cutStream(good.begin(), good.end() - 1);
    Bytes runFirst = good;
    runFirst.insert(runFirst.begin(), {0x90, 0x04});
    // Length byte, three name bytes and 21 more up to the end of the header checksum put the data
    // at 25; three data bytes and a checksum put the resource fork at 30. The offsets index the
    // escaped bytes, so they hold only while no 0x90 comes earlier.
    std::size_t dataAt = 1 + 3 + 21;
    std::size_t resourceAt = dataAt + 3 + 2;
    // The data fork is wrong and the resource fork too: the data fork is named.
    Bytes bothForks = good;
    bothForks[dataAt] ^= 1;
    bothForks[resourceAt] ^= 1;

    struct Case {
        std::string label;
        Bytes input;
        std::string expected;
    };
    Case cases[] = {
        {"no colon after a line end", spaceBeforeColon, damaged("its data never starts")},
        {"stray character", badCharacter, damaged("it has a character BinHex never uses")},
        {"cut before the closing colon", cutChars, endsEarly},
        {"only blanks after the data", text(":" + goodChars + " \r\n\t"), endsEarly},
        {"run with nothing to repeat", hqx(runFirst), damaged("a run has nothing to repeat")},
        {"empty stream", text("(This file must be converted with BinHex 4.0)\n::"), endsEarly},
        {"name length 0", withByte(0, 0), endsEarly},
        {"name length 64", withByte(0, 64), endsEarly},
        {"stream cut short", hqx(cutStream), endsEarly},
        {"header checksum", withByte(5, 'X'),
         damaged("its header doesn\u2019t match its checksum")},
        {"data fork checksum", withByte(dataAt, 9),
         damaged("its data fork doesn\u2019t match its checksum")},
        {"both fork checksums", hqx(bothForks),
         damaged("its data fork doesn\u2019t match its checksum")},
        {"resource fork checksum", withByte(resourceAt, 9),
         damaged("its resource fork doesn\u2019t match its checksum")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeError(c.input), c.expected) << c.label;

    // Bytes after the last checksum are ignored, and a lone run mark at the end is dropped.
    Bytes trailing = good;
    trailing.insert(trailing.end(), {1, 2, 3, 0x90});
    EXPECT_TRUE(BinHex::decode(hqx(trailing)));
}

namespace {

// The value is a high-water mark that never falls, so only the difference between two readings
// says anything. Linux reports it in KiB.
long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// About 1 MiB of text whose run-length layer would expand to about 100 MB.
Bytes bomb(std::uint32_t declaredData) {
    Bytes coded = stream("Bomb", {}, {});
    coded.resize(4 + 20); // up to the header checksum, recomputed below
    // The data length is stored high byte first, at offset 16 for this four-letter name. The
    // stream is not escaped afterwards, so neither the header nor its checksum may contain 0x90.
    coded[4 + 12] = static_cast<std::uint8_t>(declaredData >> 24);
    coded[4 + 13] = static_cast<std::uint8_t>(declaredData >> 16);
    coded[4 + 14] = static_cast<std::uint8_t>(declaredData >> 8);
    coded[4 + 15] = static_cast<std::uint8_t>(declaredData);
    std::uint16_t c = MacBinary::crc(coded);
    coded.push_back(static_cast<std::uint8_t>(c >> 8));
    coded.push_back(static_cast<std::uint8_t>(c));
    coded.push_back('A');
    // Each pair takes two bytes and adds 254 more copies of 'A', so 390,000 pairs stand for
    // 99,060,000 bytes.
    for (int i = 0; i < 390'000; ++i)
        coded.insert(coded.end(), {0x90, 0xFF});
    return hqx(coded);
}

} // namespace

TEST(BinHex, RunLengthBombStopsAtTheDeclaredLength) {
    Bytes small = bomb(16);
    Bytes huge = bomb(0xFFFFFFF0u);
    ASSERT_GT(small.size(), 1'000'000u);
    // Both inputs are built before this reading, so their own memory is not charged to decoding.
    // The limit below is 32 MiB, far less than the expanded runs would take.
    long before = peakKiB();
    // The declared 16 bytes are all there; what the runs would add after them is never made.
    EXPECT_EQ(decodeError(small), damaged("its data fork doesn\u2019t match its checksum"));
    // A fork larger than the runs could ever make is refused before anything is allocated.
    EXPECT_EQ(decodeError(huge), endsEarly);
    EXPECT_LT(peakKiB() - before, 32 * 1024);
}
