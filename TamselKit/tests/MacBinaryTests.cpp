/*
 * Checks the MacBinary encoder and decoder from both sides: files go through encode and come back
 * through decode, and hand-edited or hand-built headers test what header accepts. The two readers
 * differ in strictness, which several tests rely on: header tolerates missing fork bytes, while
 * decode returns nothing unless both forks are there in full. Forks start on 128-byte boundaries
 * after a 128-byte header, and the expected sizes and offsets follow from that. The last test
 * exchanges files with hfsutils, so a mistake shared by encode and decode would still show.
 */
#include "bytes/ByteWriter.h"
#include "bytes/MacRoman.h"
#include "support/TestSupport.h"
#include "wrappers/MacBinary.h"

#include <gtest/gtest.h>

using namespace tamsel;
namespace tt = tamsel::testing;

namespace {

// Fixed seeds give the same forks on each call. Neither 300 nor 129 is a multiple of 128, so both
// forks need padding, and both dates are above 2147483647, so they survive only as unsigned 32-bit
// values.
MacFile sampleFile() {
    MacFile f;
    f.name = "Read Me";
    f.data = tt::randomBytes(300, 1);
    f.resource = tt::randomBytes(129, 2);
    f.finder = FinderInfo::make(FourCC("TEXT"), FourCC("ttxt"), 0x4101, 12, -34, 7);
    f.created = MacDate::date(3000000000u);
    f.modified = MacDate::date(3100000000u);
    return f;
}

// A header as MacBinary I writers left it: no checksum, bytes 99 to 125 zero.
Bytes macBinaryOne(std::uint32_t dataLength, std::uint32_t resourceLength) {
    ByteWriter w(128);
    w.put8(5, 1);
    w.put(Bytes{'H', 'e', 'l', 'l', 'o'}, 2);
    w.put32(FourCC("TEXT").value, 65);
    w.put32(FourCC("EDIT").value, 69);
    // Byte 73 is the high byte of the Finder flags, so 0x41 here reads back as 0x4100.
    w.put8(0x41, 73);
    w.put32(dataLength, 83);
    w.put32(resourceLength, 87);
    return w.data();
}

// Shortens the bytes to `size` (erase, not resize, keeps GCC's overflow check quiet).
void cut(Bytes& b, std::size_t size) {
    b.erase(b.begin() + static_cast<std::ptrdiff_t>(size), b.end());
}

// Stores the checksum of bytes 0 to 123 high byte first in bytes 124 and 125, so the header needs
// at least 126 bytes. Call it after the last change to those bytes, or the checksum is stale.
void setCrc(Bytes& header) {
    std::uint16_t c = MacBinary::crc(ByteSpan(header).first(124));
    header[124] = static_cast<std::uint8_t>(c >> 8);
    header[125] = static_cast<std::uint8_t>(c);
}

} // namespace

TEST(MacBinary, Crc) {
    std::string digits = "123456789";
    EXPECT_EQ(MacBinary::crc(ByteSpan(reinterpret_cast<const std::uint8_t*>(digits.data()), 9)),
              0x31C3);
    // No input leaves the starting value, 0.
    EXPECT_EQ(MacBinary::crc({}), 0);
}

TEST(MacBinary, RoundTrip) {
    MacFile f = sampleFile();
    Bytes encoded = MacBinary::encode(f);
    // 300 data bytes pad to 384 and 129 resource bytes to 256, so the whole file is 768 bytes.
    EXPECT_EQ(encoded.size(), 128u + 384 + 256);
    EXPECT_EQ(encoded[122], 130);
    EXPECT_EQ(encoded[123], 129);
    EXPECT_EQ(Bytes(encoded.begin() + 102, encoded.begin() + 106), (Bytes{'m', 'B', 'I', 'N'}));
    auto back = MacBinary::decode(encoded);
    ASSERT_TRUE(back);
    MacFile expected = f;
    expected.finder.flags = 0x4000; // bits 0 and 8 are not written
    EXPECT_EQ(*back, expected);
}

TEST(MacBinary, ResourceForkFollowsPaddedData) {
    MacFile f = sampleFile();
    f.data = tt::randomBytes(129, 3);
    Bytes encoded = MacBinary::encode(f);
    // 129 data bytes pad to 256, which puts the resource fork at 128 + 256 = 384. An empty data
    // fork takes no block at all, so below it starts at 128.
    EXPECT_TRUE(std::equal(f.resource.begin(), f.resource.end(), encoded.begin() + 384));
    f.data.clear();
    encoded = MacBinary::encode(f);
    EXPECT_TRUE(std::equal(f.resource.begin(), f.resource.end(), encoded.begin() + 128));
    EXPECT_EQ(MacBinary::decode(encoded)->resource, f.resource);
}

TEST(MacBinary, NamesAreCutOrReplaced) {
    MacFile f = sampleFile();
    f.name = std::string(70, 'n');
    Bytes encoded = MacBinary::encode(f);
    // Byte 1 holds the name length, at most 63, so the last 7 of the 70 characters are dropped.
    EXPECT_EQ(encoded[1], 63);
    EXPECT_EQ(MacBinary::decode(encoded)->name, std::string(63, 'n'));
    // A file without a name still reads back.
    f.name = "";
    auto back = MacBinary::decode(MacBinary::encode(f));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, "Untitled");
}

TEST(MacBinary, HeaderAcceptAndRefuse) {
    Bytes good = MacBinary::encode(sampleFile());
    struct Case {
        const char* what;
        std::function<void(Bytes&)> change;
        bool accepted;
    };
    const Case cases[] = {
        {"as written", [](Bytes&) {}, true},
        {"byte 0 set",
         [](Bytes& b) {
             b[0] = 1;
             // The checksum is renewed so that the changed byte alone decides the result; the
             // other field cases do the same.
             setCrc(b);
         },
         false},
        {"byte 74 set",
         [](Bytes& b) {
             b[74] = 1;
             setCrc(b);
         },
         false},
        {"byte 82 set",
         [](Bytes& b) {
             b[82] = 1;
             setCrc(b);
         },
         false},
        {"name length 0",
         [](Bytes& b) {
             b[1] = 0;
             setCrc(b);
         },
         false},
        {"name length 64",
         [](Bytes& b) {
             b[1] = 64;
             setCrc(b);
         },
         false},
        {"name length 63",
         [](Bytes& b) {
             b[1] = 63;
             setCrc(b);
         },
         true},
        {"wrong checksum", [](Bytes& b) { b[125] ^= 1; }, false},
        {"checksum 0 with a byte in 99..123", [](Bytes& b) { b[124] = 0, b[125] = 0; }, false},
        {"cut 254 bytes short", [](Bytes& b) { cut(b, b.size() - 128 - 126); }, true},
        {"cut 255 bytes short", [](Bytes& b) { cut(b, 128 + 384 + 256 - 128 - 255 - 126); }, false},
        {"shorter than a header", [](Bytes& b) { cut(b, 127); }, false},
    };
    for (const auto& c : cases) {
        // Each case edits its own copy, so changes don't add up.
        Bytes b = good;
        c.change(b);
        EXPECT_EQ(MacBinary::header(b).has_value(), c.accepted) << c.what;
    }
}

TEST(MacBinary, CutForksDecodeToNothing) {
    MacFile f = sampleFile();
    f.data = tt::randomBytes(200, 5);
    f.resource = tt::randomBytes(200, 6);
    Bytes b = MacBinary::encode(f);
    // The resource fork starts at 128 + 256 = 384, so a cut at 484 keeps 100 of its 200 bytes.
    cut(b, 128 + 256 + 100); // resource fork cut off, within the header's tolerance
    EXPECT_TRUE(MacBinary::header(b));
    EXPECT_FALSE(MacBinary::decode(b));
}

TEST(MacBinary, HeaderAloneAndMacBinaryOne) {
    Bytes alone = macBinaryOne(1000, 1000);
    EXPECT_TRUE(MacBinary::header(alone));
    EXPECT_FALSE(MacBinary::decode(alone));
    Bytes empty = macBinaryOne(0, 0);
    auto file = MacBinary::decode(empty);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->data.empty() && file->resource.empty());

    Bytes one = macBinaryOne(3, 0);
    // The last fork may end without padding: 3 bytes follow the header, not 128.
    one.insert(one.end(), {'a', 'b', 'c'});
    auto h = MacBinary::header(one);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->finder.flags, 0x4100); // no low byte without a checksum
    EXPECT_EQ(h->name, "Hello");
    EXPECT_EQ(MacBinary::decode(one)->data, (Bytes{'a', 'b', 'c'}));
}

// hfsutils writes MacBinary II on its own; what it exports must decode to what went in.
TEST(MacBinary, DecodesHfsutilsExport) {
    tt::TempDir dir;
    // hfsutils remembers the current volume in a file under HOME, so the commands share this
    // directory and leave the user's own state alone.
    tt::RunOptions hfs{.cwd = dir.path(), .env = {{"HOME", dir.path().string()}}, .input = {}};
    MacFile f = sampleFile();
    f.name = "Caf\u00e9 Notes";
    f.finder.flags = 0;
    tt::writeFile(dir / "in.bin", MacBinary::encode(f));
    Bytes blank(800 * 1024, 0);
    tt::writeFile(dir / "disk.hfs", blank);
    tt::runOk({"hformat", "-l", "Test", (dir / "disk.hfs").string()}, hfs);
    tt::runOk({"hcopy", "-m", (dir / "in.bin").string(), ":"}, hfs);
    // On the volume the name is in MacRoman, where 0x8E is the accented e; decode must turn it
    // back into UTF-8.
    std::string macName = std::string(":") + "Caf\x8E Notes";
    // The new type and creator differ from those in in.bin, so finding them in out.bin shows they
    // came from the volume.
    tt::runOk({"hattrib", "-t", "WDBN", "-c", "MSWD", macName}, hfs);
    tt::runOk({"hcopy", "-m", macName, (dir / "out.bin").string()}, hfs);
    tt::runOk({"humount"}, hfs);

    auto back = MacBinary::decode(tt::readFile(dir / "out.bin"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, f.name);
    EXPECT_EQ(back->type(), FourCC("WDBN"));
    EXPECT_EQ(back->creator(), FourCC("MSWD"));
    EXPECT_EQ(back->data, f.data);
    EXPECT_EQ(back->resource, f.resource);
}
