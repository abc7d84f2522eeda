/*
 * Checks the reader of ID3v1, ID3v2 and MP4 tags against bytes put together by small helpers, so
 * that each rule meets the exact input that triggers it. The helpers nest: a text body goes into a
 * frame and frames into a tag, or an item goes into a movie box and that into a file. Special byte
 * sources stand in for huge files and for failing reads. The tests go from tag values and the
 * choice of reader through the ID3v2, ID3v1 and MP4 rules to damaged input, where the reader must
 * return without throwing.
 */
#include "music/AudioTagReader.h"
#include "samples/AudioSamples.h"
#include "support/CountingSource.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

using namespace tamsel;
namespace tt = tamsel::testing;
namespace R = tamsel::AudioTagReader;
namespace S = tamsel::AudioSamples;

namespace {

Bytes ascii(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

void append(Bytes& to, const Bytes& more) {
    to.insert(to.end(), more.begin(), more.end());
}

Bytes be32(std::uint32_t v) {
    return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}

// Seven bits go in each byte, high part first, and the top bit stays clear: 255 becomes 00 00 01
// 7F. Values of 2^28 or more lose their upper bits.
Bytes syncsafe(std::uint32_t v) {
    return {std::uint8_t((v >> 21) & 0x7F), std::uint8_t((v >> 14) & 0x7F),
            std::uint8_t((v >> 7) & 0x7F), std::uint8_t(v & 0x7F)};
}

// A UTF-8 text frame body.
Bytes utf8(std::string_view s) {
    return cat({{0x03}, ascii(s)});
}

// A version 3 (or 4 with syncsafe size) frame.
Bytes frame(std::string_view id, const Bytes& body, std::uint8_t flags = 0, int version = 3) {
    return cat({ascii(id), version == 4 ? syncsafe(std::uint32_t(body.size())) : be32(std::uint32_t(body.size())),
                {0x00, flags}, body});
}

// A version 2 frame has a three-letter identifier, a 24-bit size and no flags, which makes its
// header 6 bytes instead of 10.
Bytes frame2(std::string_view id, const Bytes& body) {
    auto n = body.size();
    return cat({ascii(id), {std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)}, body});
}

// The size counts what follows the 10-byte header, not the header itself. The tag flags are
// written as given, so a caller that sets 0x80 or 0x40 must supply a body in that form.
Bytes tag(int version, const Bytes& body, std::uint8_t flags = 0) {
    return cat({ascii("ID3"), {std::uint8_t(version), 0, flags}, syncsafe(std::uint32_t(body.size())), body});
}

AudioTags readBytes(Bytes bytes, std::string_view ext = "mp3") {
    return R::read(DataSource(std::move(bytes)), ext);
}

// The texts are copied without a length check and must fit their fields: 30 bytes for title and
// artist, 4 for the year. Byte 126 is a track number only when byte 125 is zero, so both are
// arguments.
Bytes v1Block(std::string_view title, std::string_view artist, std::string_view year,
              std::uint8_t b125, std::uint8_t b126, std::uint8_t genre) {
    Bytes b = ascii("TAG");
    b.resize(128, 0);
    std::copy(title.begin(), title.end(), b.begin() + 3);
    std::copy(artist.begin(), artist.end(), b.begin() + 33);
    std::copy(year.begin(), year.end(), b.begin() + 93);
    b[125] = b125;
    b[126] = b126;
    b[127] = genre;
    return b;
}

// A source of `size` bytes that are zero except where bytes were placed: large files
// without holding them.
class SparseSource final : public ByteSource {
  public:
    explicit SparseSource(std::int64_t size) : size_(size) {}
    // A second call with the same offset replaces the first bytes. Nothing checks that the range
    // lies inside the size, and read does not return what lies past the end.
    void place(std::int64_t at, Bytes bytes) { parts_[at] = std::move(bytes); }
    std::int64_t size() const override { return size_; }
    Bytes read(std::int64_t offset, std::int64_t count) const override {
        // Comparing the count with size_ - offset avoids the sum offset + count, which could
        // overflow.
        if (offset < 0 || count < 0 || offset > size_ || count > size_ - offset)
            throw std::runtime_error("read past the end");
        Bytes out(static_cast<std::size_t>(count), 0);
        // Each placed part is cut to its overlap with the requested range. For a part outside the
        // range from is not below to, and the inner loop does nothing.
        for (const auto& [at, bytes] : parts_) {
            std::int64_t from = std::max(at, offset);
            std::int64_t to = std::min<std::int64_t>(at + std::int64_t(bytes.size()), offset + count);
            for (std::int64_t i = from; i < to; ++i)
                out[std::size_t(i - offset)] = bytes[std::size_t(i - at)];
        }
        return out;
    }

  private:
    std::int64_t size_;
    std::map<std::int64_t, Bytes> parts_;
};

// Bytes in memory whose reads fail when they touch [badFrom, badTo).
class FailingSource final : public ByteSource {
  public:
    FailingSource(Bytes bytes, std::int64_t badFrom, std::int64_t badTo)
        : data_(std::move(bytes)), badFrom_(badFrom), badTo_(badTo) {}
    std::int64_t size() const override { return data_.size(); }
    Bytes read(std::int64_t offset, std::int64_t count) const override {
        // The test is for overlap of two half-open ranges. With [34, 35) bad, a read of 32 to 37
        // fails, while reads that end at 34 or start at 35 succeed.
        if (offset < badTo_ && offset + count > badFrom_) throw std::runtime_error("unreadable");
        return data_.read(offset, count);
    }

  private:
    DataSource data_;
    std::int64_t badFrom_, badTo_;
};

AudioTags titled(std::string title) {
    AudioTags t;
    t.title = std::move(title);
    return t;
}

} // namespace

// --- Tags value, sets and genres --------------------------------------------------------

TEST(AudioTags, EmptyAndFillBlanks) {
    AudioTags a;
    EXPECT_TRUE(a.isEmpty());
    a.genre = "Rock";
    a.year = 1999;
    EXPECT_TRUE(a.isEmpty()); // only title, artist and album count
    a.album = "X";
    EXPECT_FALSE(a.isEmpty());

    AudioTags mine;
    mine.title = "Mine";
    // A number and its count are filled separately: track 3 stays although the other tags have 9,
    // yet the missing count is taken from them.
    mine.track = 3;
    AudioTags other;
    other.title = "Theirs";
    other.artist = "Artist";
    other.track = 9;
    other.trackCount = 12;
    other.lengthMs = 5000;
    other.compilation = true;
    other.isProtected = true;
    mine.fillBlanks(other);
    EXPECT_EQ(mine.title, "Mine");
    EXPECT_EQ(mine.artist, "Artist");
    EXPECT_EQ(mine.track, 3);
    EXPECT_EQ(mine.trackCount, 12);
    EXPECT_EQ(mine.lengthMs, 5000);
    // The two flags have no blank state, so a true on the other side is taken over.
    EXPECT_TRUE(mine.compilation);
    EXPECT_TRUE(mine.isProtected);
}

TEST(AudioTagReader, ExtensionSets) {
    EXPECT_EQ(R::mediaExtensions().size(), 22u);
    EXPECT_EQ(R::videoExtensions(), (R::ExtensionSet{"m4v", "mp4", "mov"}));
    EXPECT_EQ(R::protectedExtensions(), (R::ExtensionSet{"m4p", "aa", "aax"}));
    EXPECT_EQ(R::mp4Extensions().size(), 8u);
    EXPECT_EQ(R::id3Extensions(), (R::ExtensionSet{"mp3", "mp2", "aac"}));
    // The narrower sets must lie within the media set, so a new extension has to be added in both
    // places.
    for (const auto* set : {&R::videoExtensions(), &R::protectedExtensions(), &R::mp4Extensions(),
                            &R::id3Extensions()})
        for (const auto& ext : *set)
            EXPECT_TRUE(R::mediaExtensions().contains(ext)) << ext;
}

TEST(AudioTagReader, GenresMatchId3v2ToolExceptPsychadelic) {
    auto listing = tt::runOk({"/usr/bin/id3v2", "-L"}).outText();
    std::map<int, std::string> tool;
    std::size_t pos = 0;
    while (pos < listing.size()) {
        // On a last line without a newline eol is npos. The substr call then takes the rest, and
        // the next assignment ends the loop.
        std::size_t eol = listing.find('\n', pos);
        std::string line = listing.substr(pos, eol - pos);
        pos = eol == std::string::npos ? listing.size() : eol + 1;
        auto colon = line.find(": ");
        // Lines without a number and a colon are not genres, and stoi would throw on some of them.
        if (colon == std::string::npos) continue;
        tool[std::stoi(line.substr(0, colon))] = line.substr(colon + 2);
    }
    ASSERT_GE(tool.size(), 80u);
    for (int code = 0; code < 80; ++code) {
        // Genre 67 is expected in the spelling that the reader uses, which differs from the
        // tool's. A number absent from the listing gives an empty string here and so fails the
        // comparison.
        std::string expected = code == 67 ? "Psychadelic" : tool[code];
        EXPECT_EQ(R::genres()[std::size_t(code)], expected) << code;
    }
}

TEST(AudioTagReader, ConcurrentFirstUse) {
    std::vector<std::thread> threads;
    // The vector has its full size before any thread starts, and each thread writes only its own
    // element, so the threads need no lock.
    std::vector<std::size_t> seen(8);
    Bytes song = S::mp3(titled("T"), 3, 0, true, 1);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // The index is captured by value because the loop goes on changing it while the threads
        // run.
        threads.emplace_back([&, i] {
            seen[i] = R::mediaExtensions().size() + R::genres().size() +
                      R::id3Extensions().size() + R::mp4Extensions().size() +
                      R::protectedExtensions().size() + R::videoExtensions().size();
            EXPECT_EQ(readBytes(song).title, "T");
        });
    }
    for (auto& t : threads)
        t.join();
    // The sum is read only after the joins. A thread that saw a half-built set would give another
    // total than 119.
    for (std::size_t n : seen)
        EXPECT_EQ(n, 22u + 80 + 3 + 8 + 3 + 3);
}

// --- Choosing the reader ----------------------------------------------------------------

TEST(AudioTagReader, ExtensionDecidesThenFirstBytes) {
    // Each sample could satisfy two readers, and the title tells which one was chosen.
    Bytes moov = S::m4a(titled("From MP4"), false, false);
    Bytes id3 = cat({tag(3, frame("TIT2", utf8("From ID3"))), moov});
    Bytes ftypThenV1 = cat({moov, v1Block("From V1", "", "", 0, 0, 0)});
    Bytes freeFirst = cat({S::box("free", Bytes(8, 0)), v1Block("From V1", "", "", 0, 0, 0)});

    EXPECT_EQ(readBytes(ftypThenV1, "mp3").title, "From V1");  // mp3 never goes to MP4
    EXPECT_EQ(readBytes(moov, "bin").title, "From MP4");       // ftyp at offset 4
    EXPECT_EQ(readBytes(freeFirst, "bin").title, "From V1");   // "free" is not an MP4 mark
    EXPECT_EQ(readBytes(id3, "m4a"), AudioTags());             // m4a never goes to ID3
    EXPECT_EQ(readBytes(id3, "bin").title, "From ID3");

    AudioTags onlyProtected;
    onlyProtected.isProtected = true;
    // For the protected extensions the name alone sets the flag, even when the content cannot be
    // read or is empty.
    EXPECT_EQ(readBytes(ascii("not an mp4 file at all"), "m4p"), onlyProtected);
    EXPECT_EQ(readBytes({}, "aa"), onlyProtected);
    EXPECT_TRUE(readBytes(moov, "aax").isProtected);

    // Eight bytes are enough: a size, which is not examined, and the type at offset 4. With seven
    // bytes the type is incomplete.
    EXPECT_TRUE(R::looksLikeMP4(DataSource(ascii("1234ftyp"))));
    EXPECT_FALSE(R::looksLikeMP4(DataSource(ascii("1234fty"))));
    EXPECT_FALSE(R::looksLikeMP4(DataSource(ascii("1234free"))));
    for (const char* t : {"1234moov", "1234wide", "1234mdat"})
        EXPECT_TRUE(R::looksLikeMP4(DataSource(ascii(t)))) << t;
}

TEST(AudioTagReader, MissingFileGivesEmptyTags) {
    tt::TempDir dir;
    EXPECT_EQ(R::read(dir / "nothing.mp3"), AudioTags());
    // A directory is no readable file either and must give empty tags, not an error.
    EXPECT_EQ(R::read(dir.path()), AudioTags());
    Bytes song = S::mp3(titled("Upper"), 3, 0, false, 1);
    tt::writeFile(dir / "SONG.MP3", song);
    // Extensions are compared without regard to case, here for the choice of reader and below for
    // the protection flag.
    EXPECT_EQ(R::read(dir / "SONG.MP3").title, "Upper");
    tt::writeFile(dir / "Song.M4P", S::m4a(titled("P"), false, false));
    EXPECT_TRUE(R::read(dir / "Song.M4P").isProtected);
}

// --- ID3v2 frames -----------------------------------------------------------------------

TEST(AudioTagReader, ID3v2FrameRules) {
    struct Case {
        const char* name;
        Bytes frames;
        AudioTags expected;
    };
    // Starts from empty tags and sets only the named fields, so each expected value also says that
    // the other fields stay blank.
    auto with = [](auto set) {
        AudioTags t;
        set(t);
        return t;
    };
    // Texts keep their first non-empty value, while TRCK, TLEN and TCMP take the last. A later
    // TRCK replaces both numbers, so "1/10" followed by "2" leaves no count. TLEN uses at most
    // nine digits: 1234567890 gives 123456789. A year counts from 1000 to 2999, and an unusable
    // one leaves room for a later frame. An identifier with a lower-case letter ends the walk, but
    // an empty or compressed frame is only passed over.
    const Case cases[] = {
        {"first TIT2 wins", cat({frame("TIT2", utf8("A")), frame("TIT2", utf8("B"))}),
         with([](AudioTags& t) { t.title = "A"; })},
        {"last TRCK wins, both fields", cat({frame("TRCK", utf8("1/10")), frame("TRCK", utf8("2"))}),
         with([](AudioTags& t) { t.track = 2; })},
        {"TPOS pair", frame("TPOS", utf8(" 2 / 3 ")), with([](AudioTags& t) { t.disc = 2, t.discCount = 3; })},
        {"genre code", frame("TCON", utf8("(17)")), with([](AudioTags& t) { t.genre = "Rock"; })},
        {"genre refined", frame("TCON", utf8("(17)Rock and Roll")),
         with([](AudioTags& t) { t.genre = "Rock and Roll"; })},
        {"remix", frame("TCON", utf8("(RX)")), with([](AudioTags& t) { t.genre = "Remix"; })},
        {"80 stays", frame("TCON", utf8("80")), with([](AudioTags& t) { t.genre = "80"; })},
        {"(255) stays", frame("TCON", utf8("(255)")), with([](AudioTags& t) { t.genre = "(255)"; })},
        {"Blues stays", frame("TCON", utf8("Blues")), with([](AudioTags& t) { t.genre = "Blues"; })},
        {"bad TYER lets TDRC", cat({frame("TYER", utf8("99")), frame("TDRC", utf8("1999-05-01"))}),
         with([](AudioTags& t) { t.year = 1999; })},
        {"year 3000", frame("TYER", utf8("3000")), AudioTags()},
        {"year 2999", frame("TYER", utf8("2999")), with([](AudioTags& t) { t.year = 2999; })},
        {"year 1000", frame("TORY", utf8("1000")), with([](AudioTags& t) { t.year = 1000; })},
        {"year 999", frame("TDOR", utf8("999")), AudioTags()},
        {"first good year wins", cat({frame("TYER", utf8("2001")), frame("TDRC", utf8("2002"))}),
         with([](AudioTags& t) { t.year = 2001; })},
        {"TLEN 9 digits", frame("TLEN", utf8("123456789")), with([](AudioTags& t) { t.lengthMs = 123456789; })},
        {"TLEN 10 digits", frame("TLEN", utf8("1234567890")), with([](AudioTags& t) { t.lengthMs = 123456789; })},
        {"TLEN abc clears", cat({frame("TLEN", utf8("5000")), frame("TLEN", utf8("abc"))}), AudioTags()},
        {"compilation", frame("TCMP", utf8("1")), with([](AudioTags& t) { t.compilation = true; })},
        {"compilation off", cat({frame("TCMP", utf8("1")), frame("TCMP", utf8("yes"))}), AudioTags()},
        {"UTF-16 with mark stops at zero",
         frame("TIT2", {0x01, 0xFF, 0xFE, 0x41, 0x00, 0x42, 0x00, 0x00, 0x00, 0x43, 0x00}),
         with([](AudioTags& t) { t.title = "AB"; })},
        {"UTF-16BE without mark", frame("TIT2", {0x02, 0x00, 0x41}), with([](AudioTags& t) { t.title = "A"; })},
        {"UTF-16 without mark is LE", frame("TIT2", {0x01, 0x41, 0x00}), with([](AudioTags& t) { t.title = "A"; })},
        {"Latin 1", frame("TIT2", {0x00, 0xE9}), with([](AudioTags& t) { t.title = "\u00E9"; })},
        {"code page 1252", frame("TIT2", {0x00, 0x80, 0x41}), with([](AudioTags& t) { t.title = "\u20ACA"; })},
        {"unassigned byte: all Latin 1", frame("TIT2", {0x00, 0x80, 0x81}),
         with([](AudioTags& t) { t.title = "\u0080\u0081"; })},
        {"unknown encoding", frame("TIT2", {0x04, 0x41}), AudioTags()},
        {"empty text leaves room", cat({frame("TIT2", {0x00, ' ', '\n'}), frame("TIT2", utf8("B"))}),
         with([](AudioTags& t) { t.title = "B"; })},
        {"trimmed, first value only", frame("TPE1", {0x03, ' ', 'A', 0xC2, 0xA0, 0x00, 'B'}),
         with([](AudioTags& t) { t.artist = "A"; })},
        {"bad UTF-8 replaced", frame("TALB", {0x03, 'A', 0xFF}), with([](AudioTags& t) { t.album = "A\uFFFD"; })},
        {"other fields", cat({frame("TPE2", utf8("AA")), frame("TCOM", utf8("C")), frame("TXXX", utf8("x"))}),
         with([](AudioTags& t) { t.albumArtist = "AA", t.composer = "C"; })},
        {"lower-case id ends the walk", cat({frame("TiT2", utf8("A")), frame("TPE1", utf8("B"))}), AudioTags()},
        {"zero-size frame skipped", cat({frame("TIT2", {}), frame("TIT2", utf8("B"))}),
         with([](AudioTags& t) { t.title = "B"; })},
        {"compressed v3 frame skipped", cat({frame("TIT2", utf8("A"), 0x80), frame("TPE1", utf8("B"))}),
         with([](AudioTags& t) { t.artist = "B"; })},
        {"grouping v3 drops a byte", frame("TIT2", cat({{0x07}, utf8("G")}), 0x20),
         with([](AudioTags& t) { t.title = "G"; })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases are wrapped in a version 3 tag, so frame sizes are plain 32-bit numbers and
        // the flag bits have their version 3 meaning.
        auto tags = R::readID3v2(DataSource(tag(3, c.frames)));
        ASSERT_TRUE(tags.has_value());
        EXPECT_EQ(*tags, c.expected);
    }
}

TEST(AudioTagReader, ID3v2Versions) {
    // Version 2: three-letter identifiers and 24-bit sizes.
    auto v2 = R::readID3v2(DataSource(tag(2, cat({frame2("TT2", utf8("Two")), frame2("TYE", utf8("1984")),
                                                   frame2("TIT2", utf8("never"))}))));
    ASSERT_TRUE(v2);
    // The third frame has a four-letter identifier, so in version 2 its letter "2" falls into the
    // size: 0x320000 bytes, far more than the tag holds.
    EXPECT_EQ(v2->title, "Two");
    EXPECT_EQ(v2->year, 1984);
    // Version 2 compression flag: no tag at all.
    EXPECT_FALSE(R::readID3v2(DataSource(tag(2, frame2("TT2", utf8("X")), 0x40))));
    // A version 4 identifier in a version 3 tag counts.
    auto v3 = R::readID3v2(DataSource(tag(3, frame("TDRC", utf8("2010")))));
    EXPECT_EQ(v3->year, 2010);

    // Version 4 frame flags: data length indicator, grouping, unsynchronisation, skips.
    Bytes ff = {0x01, 0xFF, 0xFE, 0x41, 0x00};
    // Flag 0x01 puts a four-byte length before the text and 0x40 a group byte before that. The
    // first length says 5 although 4 bytes follow, and the title is still read whole. Compressed
    // (0x08) and encrypted (0x04) frames are skipped. The TCON frame has nothing left after its
    // length and gives no genre. The year at the end shows that the walk went on past all of them.
    Bytes v4 = cat({frame("TIT2", cat({{0, 0, 0, 5}, utf8("Len")}), 0x01, 4),
                    frame("TPE1", cat({{9}, {0, 0, 0, 3}, utf8("GL")}), 0x41, 4),
                    frame("TALB", S::unsynchronised(ff), 0x02, 4),
                    frame("TCOM", utf8("zip"), 0x08, 4), frame("TPE2", utf8("lock"), 0x04, 4),
                    frame("TCON", {0, 0, 0, 1}, 0x01, 4), frame("TYER", utf8("2004"), 0x00, 4)});
    auto four = R::readID3v2(DataSource(tag(4, v4)));
    ASSERT_TRUE(four);
    EXPECT_EQ(four->title, "Len");
    EXPECT_EQ(four->artist, "GL");
    EXPECT_EQ(four->album, "A");
    EXPECT_EQ(four->composer, "");
    EXPECT_EQ(four->albumArtist, "");
    EXPECT_EQ(four->genre, "");
    EXPECT_EQ(four->year, 2004);
}

TEST(AudioTagReader, ID3v2HeaderChecks) {
    Bytes frames = frame("TIT2", utf8("T"));
    // The tag is 22 bytes long: 10 of header and one frame of 12. The cases below each spoil a
    // single byte of it.
    Bytes good = tag(3, frames);
    EXPECT_TRUE(R::readID3v2(DataSource(good)));
    struct Case {
        const char* name;
        std::size_t at;
        std::uint8_t value;
    };
    // The version must be 2, 3 or 4, and a syncsafe size may not have the top bit set in a byte.
    for (const Case& c : {Case{"not ID3", 0, 'X'}, Case{"version 1", 3, 1}, Case{"version 5", 3, 5},
                          Case{"size byte with high bit", 8, 0x80}}) {
        Bytes b = good;
        b[c.at] = c.value;
        EXPECT_FALSE(R::readID3v2(DataSource(b))) << c.name;
    }
    EXPECT_FALSE(R::readID3v2(DataSource(Bytes(good.begin(), good.begin() + 9))));
    // A tag of size zero counts as no tag, unlike one whose frames are all skipped.
    EXPECT_FALSE(R::readID3v2(DataSource(tag(3, {}))));
    // A revision byte is ignored.
    Bytes revised = good;
    revised[4] = 7;
    EXPECT_EQ(R::readID3v2(DataSource(revised))->title, "T");
    // The tag may claim more than the file holds: what is there is read.
    Bytes claimsMore = good;
    // The size becomes 127 * 128 + 12 = 16268, while only 12 bytes follow the header.
    claimsMore[8] = 0x7F;
    EXPECT_TRUE(R::readID3v2(DataSource(claimsMore)));
}

TEST(AudioTagReader, ID3v2WinsOverID3v1FieldByField) {
    // The two tags share only the title. The other fields can come from the ID3v1 block alone, and
    // the 100 bytes between show that the block is found from the end of the file.
    Bytes file = cat({tag(3, frame("TIT2", utf8("Two"))), Bytes(100, 0), v1Block("One", "Artist", "1987", 0, 4, 17)});
    AudioTags tags = readBytes(file);
    EXPECT_EQ(tags.title, "Two");
    EXPECT_EQ(tags.artist, "Artist");
    EXPECT_EQ(tags.year, 1987);
    EXPECT_EQ(tags.track, 4);
    EXPECT_EQ(tags.genre, "Rock");

    // A broken ID3v2 header: ID3v1 alone.
    Bytes broken = file;
    broken[7] = 0x80;
    EXPECT_EQ(readBytes(broken).title, "One");
    // A version 3 tag whose frames are all compressed gives empty tags, which ID3v1 fills.
    Bytes compressed = cat({tag(3, frame("TIT2", utf8("Z"), 0x80)), v1Block("One", "", "", 0, 0, 0)});
    // Empty tags are not the same as no tag: the optional holds a value here, and its blank fields
    // are what ID3v1 fills.
    EXPECT_EQ(R::readID3v2(DataSource(compressed)), AudioTags());
    EXPECT_EQ(readBytes(compressed).title, "One");
}

TEST(AudioTagReader, ExtendedHeaders) {
    Bytes frames = frame("TIT2", utf8("Ext"));
    // In version 3 the size of the extended header leaves out its own four bytes, so 4 + 6 = 10
    // bytes are skipped before the first frame.
    Bytes v3 = tag(3, cat({be32(6), Bytes(6, 0xEE), frames}), 0x40);
    EXPECT_EQ(R::readID3v2(DataSource(v3))->title, "Ext");
    // In version 4 the size is syncsafe and counts itself: the four size bytes and two more make
    // 6.
    Bytes v4 = tag(4, cat({syncsafe(6), {1, 0}, frame("TIT2", utf8("Ext"), 0, 4)}), 0x40);
    EXPECT_EQ(R::readID3v2(DataSource(v4))->title, "Ext");
    // Unsynchronised version 3: the extended header sits at the start of the copy.
    Bytes v3u = tag(3, S::unsynchronised(cat({be32(2), {0xFF, 0xFF}, frames})), 0xC0);
    EXPECT_EQ(R::readID3v2(DataSource(v3u))->title, "Ext");
    // An extended header that claims more than the tag: no frames, still a tag.
    Bytes huge = tag(3, cat({be32(0x7FFFFFFF), frames}), 0x40);
    EXPECT_EQ(R::readID3v2(DataSource(huge)), AudioTags());
}

TEST(AudioTagReader, Version4AmbiguousFrameSize) {
    // Size bytes 00 00 01 7F: plain 383, syncsafe 255.
    Bytes body255 = cat({{0x03}, Bytes(254, 'a')});
    // The bodies differ in letter and length, so the title shows which reading of the size was
    // taken.
    Bytes body383 = cat({{0x03}, Bytes(382, 'b')});
    // The header is written by hand because both readings must come from the same four size bytes;
    // the last two zeros are the flags.
    auto sized = [](const Bytes& body) { return cat({ascii("TIT2"), {0, 0, 1, 0x7F, 0, 0}, body}); };
    struct Case {
        const char* name;
        Bytes frames;
        std::string title;
        std::string artist;
    };
    // The reading that is followed by a frame, by padding or by the end of the tag is chosen, and
    // the syncsafe one goes first. With 200 zero bytes after the shorter body both readings land
    // in padding, and 255 wins. In the fourth case both land among the x bytes, at 0 and at 128 of
    // 140, so 255 is the fallback and the walk then stops before the artist.
    const Case cases[] = {
        {"frame after 255", cat({sized(body255), frame("TPE1", utf8("X"), 0, 4)}), std::string(254, 'a'), "X"},
        {"padding after 255", cat({sized(body255), Bytes(200, 0)}), std::string(254, 'a'), ""},
        {"frame after 383 only", cat({sized(body383), frame("TPE1", utf8("Y"), 0, 4)}), std::string(382, 'b'), "Y"},
        {"nothing fits: 255", cat({sized(body255), Bytes(140, 'x'), frame("TPE1", utf8("Z"), 0, 4)}),
         std::string(254, 'a'), ""},
        {"tag ends at 255", sized(body255), std::string(254, 'a'), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tags = R::readID3v2(DataSource(tag(4, c.frames)));
        ASSERT_TRUE(tags);
        EXPECT_EQ(tags->title, c.title);
        EXPECT_EQ(tags->artist, c.artist);
    }
}

TEST(AudioTagReader, FailingReadsOnlySkipWhatTheyTouch) {
    Bytes frames = cat({frame("TIT2", utf8("A")), frame("TPE1", utf8("BBBB")), frame("TALB", utf8("C"))});
    Bytes file = cat({tag(3, frames), Bytes(100, 0), v1Block("V1", "", "", 0, 0, 0)});
    // The data of the second frame cannot be read: that frame alone is lost.
    std::int64_t tpe1Data = 10 + 12 + 10;
    auto tags = R::readID3v2(FailingSource(file, tpe1Data + 2, tpe1Data + 3));
    ASSERT_TRUE(tags);
    EXPECT_EQ(tags->title, "A");
    EXPECT_EQ(tags->artist, "");
    EXPECT_EQ(tags->album, "C");
    // A header that cannot be read: no tag; the ID3v1 block still counts.
    EXPECT_FALSE(R::readID3v2(FailingSource(file, 0, 1)));
    EXPECT_EQ(R::read(FailingSource(file, 0, 1), "mp3").title, "V1");
    // An unreadable end: no ID3v1 block.
    std::int64_t end = std::int64_t(file.size());
    EXPECT_FALSE(R::readID3v1(FailingSource(file, end - 1, end)));
    EXPECT_EQ(R::read(FailingSource(file, end - 1, end), "mp3").title, "A");
    // MP4: an unreadable box header or movie box gives nothing, and nothing is thrown.
    Bytes m4a = S::m4a(titled("M"), false, false);
    // The ftyp box is 28 bytes long, so byte 30 lies in the header of the box after it.
    EXPECT_FALSE(R::readMP4(FailingSource(m4a, 30, 31)));
    EXPECT_FALSE(R::readMP4(FailingSource(m4a, 0, 1)));
    EXPECT_EQ(R::read(FailingSource(m4a, 0, 1), "bin"), AudioTags());
}

// --- Limits -----------------------------------------------------------------------------

TEST(AudioTagReader, FrameCountAndSizeLimits) {
    // The title comes after the junk. With maxFrames - 1 frames before it, it is the last one
    // allowed; with maxFrames it is one too many. Ignored TXXX frames count as well.
    for (int junk : {R::maxFrames - 1, R::maxFrames}) {
        Bytes frames;
        for (int i = 0; i < junk; ++i)
            append(frames, frame("TXXX", utf8("x")));
        append(frames, frame("TIT2", utf8("last")));
        EXPECT_EQ(R::readID3v2(DataSource(tag(3, frames)))->title, junk < R::maxFrames ? "last" : "") << junk;
    }
    // The limit applies to the frame body with its encoding byte, so the longest title has one
    // character fewer. A frame over the limit is passed over by its size, and the artist behind it
    // is still read.
    for (std::int64_t size : {R::maxFrameSize, R::maxFrameSize + 1}) {
        Bytes body = cat({{0x03}, Bytes(std::size_t(size - 1), 'q')});
        auto tags = R::readID3v2(DataSource(tag(3, cat({frame("TIT2", body), frame("TPE1", utf8("after"))}))));
        EXPECT_EQ(tags->title.size(), size <= R::maxFrameSize ? std::size_t(size - 1) : 0u) << size;
        EXPECT_EQ(tags->artist, "after");
    }
}

TEST(AudioTagReader, UnsynchronisedCopyLimit) {
    // A frame whose end lies exactly at the 8 MiB cut, and one that ends a byte past it.
    for (std::int64_t excess : {0, 1}) {
        // The title frame ends at 10 + filler + 10 + 12: two frame headers, the filler and a body
        // of 11 letters and the encoding byte. This makes maxUnsynchronisedTag + excess.
        std::int64_t filler = R::maxUnsynchronisedTag - 10 - 10 - 12 + excess;
        // No byte here is FF, so the flag 0x80 changes no length and the sum holds in the copy
        // too. The padding makes the tag longer than the limit in both cases.
        Bytes frames = cat({frame("TXXX", Bytes(std::size_t(filler), 'f')), frame("TIT2", utf8("Inside.....")),
                            Bytes(64, 0)});
        ASSERT_EQ(frames.size(), std::size_t(R::maxUnsynchronisedTag + excess + 64));
        auto tags = R::readID3v2(DataSource(tag(3, frames, 0x80)));
        ASSERT_TRUE(tags);
        EXPECT_EQ(tags->title, excess == 0 ? "Inside....." : "") << excess;
    }
}

TEST(AudioTagReader, ReadsOnlyTheTags) {
    const std::int64_t audio = 50'000'000;
    Bytes id3 = S::id3v2(3, S::frames(titled("Big")), 1, false, false, 64, 0);
    // The artist stands only in this block, so finding it proves that the end of the file was read
    // as well.
    Bytes v1 = S::id3v1("Big", "Artist", "", 2000, 1, 0);
    auto sparse = std::make_shared<SparseSource>(std::int64_t(id3.size()) + audio + 128);
    sparse->place(0, id3);
    sparse->place(sparse->size() - 128, v1);
    tt::CountingSource counted(sparse);
    AudioTags tags = R::read(counted, "mp3");
    EXPECT_EQ(tags.title, "Big");
    EXPECT_EQ(tags.artist, "Artist");
    // The limits allow the tag, the 128-byte block at the end and 8 bytes more. Reading even a
    // small part of the 50 MB between them would go past this.
    EXPECT_LE(counted.bytes.load(), std::int64_t(id3.size()) + 128 + 8);
    EXPECT_LE(counted.reads.load(), 4);

    Bytes head = S::m4a(titled("Movie"), false, true);
    // ftyp, then a 50 MB mdat, then moov.
    Bytes ftyp(head.begin(), head.begin() + 28);
    // The built file has 28 bytes of ftyp, then 264 of mdat (8 of header and 256 of data), and the
    // movie box is the rest.
    Bytes moov(head.begin() + 28 + 264, head.end());
    auto m4a = std::make_shared<SparseSource>(28 + 8 + audio + std::int64_t(moov.size()));
    m4a->place(0, ftyp);
    // Only the mdat header is placed. Its size of 50,000,008 must lead the reader straight to the
    // movie box, because the bytes between are plain zeros.
    m4a->place(28, cat({be32(std::uint32_t(8 + audio)), ascii("mdat")}));
    m4a->place(28 + 8 + audio, moov);
    tt::CountingSource countedM4a(m4a);
    EXPECT_EQ(R::read(countedM4a, "m4a").title, "Movie");
    // Three top-level boxes at no more than 16 header bytes each, and the movie box itself.
    EXPECT_LE(countedM4a.bytes.load(), 3 * 16 + std::int64_t(moov.size()));
}

// --- ID3v1 ------------------------------------------------------------------------------

TEST(AudioTagReader, ID3v1) {
    // The first sample is one byte short of a block; the second has the right length but lacks the
    // letters TAG.
    EXPECT_FALSE(R::readID3v1(DataSource(Bytes(127, 'T'))));
    EXPECT_FALSE(R::readID3v1(DataSource(Bytes(128, 0))));
    auto only = R::readID3v1(DataSource(v1Block("Title", "Artist ", "2001", 0, 7, 17)));
    ASSERT_TRUE(only);
    EXPECT_EQ(only->title, "Title");
    EXPECT_EQ(only->artist, "Artist");
    EXPECT_EQ(only->year, 2001);
    EXPECT_EQ(only->track, 7);
    EXPECT_EQ(only->genre, "Rock");
    struct Case {
        Bytes block;
        int track;
        std::string genre;
        int year;
    };
    // In the second case byte 125 is 1, so the 5 after it belongs to the comment and is no track.
    // Genre numbers stop at 79, so 80 and 255 give no name. A year needs four digits and must lie
    // below 3000.
    const Case cases[] = {
        {v1Block("", "", "1999", 0, 0, 255), 0, "", 1999},
        {v1Block("", "", "999", 1, 5, 80), 0, "", 0},
        {v1Block("", "", "19x9", 0, 255, 79), 255, "Hard Rock", 0},
        {v1Block("", "", "3000", 0, 1, 0), 1, "Blues", 0},
    };
    for (const auto& c : cases) {
        // Ten bytes in front make sure that the block is looked for from the end, not from the
        // start.
        auto tags = R::readID3v1(DataSource(cat({Bytes(10, 1), c.block})));
        ASSERT_TRUE(tags);
        EXPECT_EQ(tags->track, c.track);
        EXPECT_EQ(tags->genre, c.genre);
        EXPECT_EQ(tags->year, c.year);
    }
    // Fields end at their first zero byte and are read as code page 1252.
    Bytes block = v1Block("Caf\xE9\x80", "", "", 0, 0, 0);
    block[10] = 0;
    block[11] = 'Z';
    EXPECT_EQ(R::readID3v1(DataSource(block))->title, "Caf\u00E9\u20AC");
}

// --- Values -----------------------------------------------------------------------------

TEST(AudioTagReader, ParseGenre) {
    // A number counts with or without brackets, and text after the brackets replaces the name
    // unless it is blank. What is not a known code comes back unchanged, including an unclosed
    // bracket and a number too large for an integer. A plus sign is accepted, but "-1" stays text.
    const std::pair<const char*, const char*> cases[] = {
        {"(17)", "Rock"}, {"(17)Rock and Roll", "Rock and Roll"}, {"(17) \t", "Rock"},
        {"(RX)", "Remix"}, {"RX", "Remix"}, {"(CR)", "Cover"}, {"0", "Blues"}, {"79", "Hard Rock"},
        {"80", "80"}, {"(255)", "(255)"}, {"Blues", "Blues"}, {"+17", "Rock"}, {"-1", "-1"},
        {"(17", "(17"}, {"(", "("}, {"99999999999999999999999", "99999999999999999999999"},
        {"(67)", "Psychadelic"}, {"()", "()"},
    };
    for (const auto& [text, genre] : cases)
        EXPECT_EQ(R::parseGenre(text), genre) << text;
}

TEST(AudioTagReader, ParseNumberPair) {
    // Slashes at the start are dropped, and then the text is split once. What follows the split
    // must be a number as a whole: "3/12/5" leaves "12/5" and "3//12" leaves "/12", so both give
    // no count. Negative numbers count as 0, and a number is cut to six digits, so 1234567 becomes
    // 123456.
    const std::tuple<const char*, int, int> cases[] = {
        {"3/12", 3, 12}, {"7", 7, 0}, {"/12", 12, 0}, {"3/12/5", 3, 0}, {"//12", 12, 0},
        {"3//12", 3, 0}, {" 4 /\t9 ", 4, 9}, {"-3/5", 0, 5}, {"1234567", 123456, 0}, {"123456", 123456, 0},
        {"x/2", 0, 2}, {"", 0, 0}, {"/", 0, 0}, {"+5/+6", 5, 6},
    };
    for (const auto& [text, number, count] : cases)
        EXPECT_EQ(R::parseNumberPair(text), std::make_pair(number, count)) << text;
}

TEST(AudioTagReader, CodePage1252MatchesIconv) {
    // Every byte on its own line through glibc's converter, against ours byte by byte.
    const std::set<int> unassigned = {0x81, 0x8D, 0x8F, 0x90, 0x9D};
    tt::RunOptions options;
    std::vector<int> order;
    for (int b = 1; b < 256; ++b) {
        // A newline separates the samples and cannot be one itself. The unassigned bytes would
        // make the converter fail for the whole input, so they are tested one at a time below.
        if (b == '\n' || unassigned.contains(b)) continue;
        order.push_back(b);
        options.input.push_back(std::uint8_t(b));
        options.input.push_back('\n');
    }
    auto converted = tt::runOk({"/usr/bin/iconv", "-f", "CP1252", "-t", "UTF-8"}, options).outText();
    std::size_t pos = 0;
    // The list of bytes sent keeps the output lines matched to their inputs despite the ones left
    // out.
    for (int b : order) {
        std::size_t eol = converted.find('\n', pos);
        ASSERT_NE(eol, std::string::npos);
        EXPECT_EQ(R::latin1Text(Bytes{std::uint8_t(b)}), converted.substr(pos, eol - pos)) << b;
        pos = eol + 1;
    }
    // The five bytes the code page leaves out: iconv refuses them, and a text holding one
    // is read wholly as Latin 1.
    for (int b : unassigned) {
        tt::RunOptions one;
        one.input = {std::uint8_t(b)};
        EXPECT_NE(tt::run({"/usr/bin/iconv", "-f", "CP1252", "-t", "UTF-8"}, one).status, 0) << b;
        // The characters U+0080 to U+009F take two bytes in UTF-8, C2 and the byte itself. The
        // second byte, 0x80, would be the euro sign in code page 1252, so this shows that one bad
        // byte changes the reading of its neighbours too.
        std::string latin = {char(0xC2), char(b), char(0xC2), char(0x80)};
        EXPECT_EQ(R::latin1Text(Bytes{std::uint8_t(b), 0x80}), latin) << b;
    }
}

TEST(AudioTagReader, UTF16AndUnsynchronisation) {
    // The second argument gives the byte order used when there is no mark; true means big-endian.
    // A mark overrides it, as the first two lines show. A single byte left at the end is dropped,
    // and half a surrogate pair becomes U+FFFD without taking the unit after it.
    EXPECT_EQ(R::utf16Text(Bytes{0xFE, 0xFF, 0x00, 0x41, 0x00}, false), "A");
    EXPECT_EQ(R::utf16Text(Bytes{0xFF, 0xFE, 0x41, 0x00}, true), "A");
    EXPECT_EQ(R::utf16Text(Bytes{0xD8, 0x3D, 0xDE, 0x00}, true), "\U0001F600");
    EXPECT_EQ(R::utf16Text(Bytes{0xD8, 0x3D, 0x00, 0x41}, true), "\uFFFDA");
    EXPECT_EQ(R::utf16Text(Bytes{0xFE}, true), "");

    // One zero goes after each FF, and no more: FF FF 00 00 keeps its last zero. An FF at the end
    // or before another value stays as it is.
    const std::pair<Bytes, Bytes> cases[] = {
        {{0xFF, 0x00}, {0xFF}},
        {{0xFF, 0x00, 0x00}, {0xFF, 0x00}},
        {{0xFF, 0xFF, 0x00, 0x00}, {0xFF, 0xFF, 0x00}},
        {{0xFF}, {0xFF}},
        {{0x00, 0xFF, 0xE0}, {0x00, 0xFF, 0xE0}},
        {{}, {}},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(R::removeUnsynchronisation(in), out);
}

// --- MP4 --------------------------------------------------------------------------------

namespace {

// The payload opens with two 32-bit fields, the type indicator and a zero, so the value starts 8
// bytes in. Indicator 1 is used below for UTF-8 and 2 for UTF-16.
Bytes data(std::uint32_t indicator, const Bytes& value) {
    return S::box("data", cat({be32(indicator), be32(0), value}));
}

Bytes item(std::string_view type, std::uint32_t indicator, const Bytes& value) {
    return S::box(type, data(indicator, value));
}

// Nests the item list as moov, udta, meta, ilst. The meta box exists in two forms, with four bytes
// of version and flags before its children or without them, and isoMeta chooses between them. The
// extra bytes are put directly into moov, ahead of udta, for movie headers and tracks.
Bytes movie(const Bytes& ilst, bool isoMeta = true, Bytes extra = {}) {
    Bytes hdlr = S::box("hdlr", cat({be32(0), be32(0), ascii("mdirappl"), Bytes(9, 0)}));
    Bytes meta = S::box("meta", cat({isoMeta ? be32(0) : Bytes{}, hdlr, S::box("ilst", ilst)}));
    return S::box("moov", cat({extra, S::box("udta", meta)}));
}

Bytes mp4File(const Bytes& ilst, bool isoMeta = true, Bytes extra = {}) {
    return cat({S::box("ftyp", ascii("M4A \0\0\0\0")), movie(ilst, isoMeta, std::move(extra))});
}

std::optional<AudioTags> mp4(const Bytes& file) {
    return R::readMP4(DataSource(file));
}

// Version 1 has 64-bit dates and duration, so its time scale lies 20 bytes into the body instead
// of 12. In the other form only the lower 32 bits of the duration are written.
Bytes mvhd(std::uint8_t version, std::uint32_t scale, std::uint64_t duration) {
    if (version == 1)
        return S::box("mvhd", cat({{1, 0, 0, 0}, Bytes(16, 0), be32(scale), be32(std::uint32_t(duration >> 32)),
                                   be32(std::uint32_t(duration)), Bytes(80, 0)}));
    return S::box("mvhd", cat({{version, 0, 0, 0}, Bytes(8, 0), be32(scale), be32(std::uint32_t(duration)),
                               Bytes(80, 0)}));
}

} // namespace

TEST(AudioTagReader, MP4Items) {
    struct Case {
        const char* name;
        Bytes ilst;
        AudioTags expected;
    };
    auto with = [](auto set) {
        AudioTags t;
        set(t);
        return t;
    };
    // Unlike ID3v2 texts, the last title wins even when it is empty, and zero bytes are removed
    // instead of ending the text. The gnre number is one higher than the ID3v1 code: 0x12 = 18
    // gives 17, Rock, and 1 to 80 are valid. It fills only an empty genre, while a later genre
    // text replaces it. Within one item the first data box counts, and one with fewer than 8 bytes
    // is ignored.
    const Case cases[] = {
        {"UTF-16 title", item("\u00A9nam", 2, {0xFE, 0xFF, 0x00, 0x41}), with([](AudioTags& t) { t.title = "A"; })},
        {"UTF-16 default BE", item("\u00A9nam", 2, {0x00, 0x42}), with([](AudioTags& t) { t.title = "B"; })},
        {"UTF-8 title", item("\u00A9nam", 1, ascii(" caf\xC3\xA9\n")), with([](AudioTags& t) { t.title = "caf\u00E9"; })},
        {"last title wins", cat({item("\u00A9nam", 1, ascii("A")), item("\u00A9nam", 1, ascii("B"))}),
         with([](AudioTags& t) { t.title = "B"; })},
        {"empty title replaces", cat({item("\u00A9nam", 1, ascii("A")), item("\u00A9nam", 1, {})}), AudioTags()},
        {"zeros removed", item("\u00A9ART", 1, {'A', 0, 'B'}), with([](AudioTags& t) { t.artist = "AB"; })},
        {"texts", cat({item("\u00A9alb", 1, ascii("Al")), item("aART", 1, ascii("AA")),
                       item("\u00A9wrt", 1, ascii("W")), item("\u00A9day", 1, ascii("1999-01-01T00:00:00Z"))}),
         with([](AudioTags& t) { t.album = "Al", t.albumArtist = "AA", t.composer = "W", t.year = 1999; })},
        {"year out of range", item("\u00A9day", 1, ascii("0999")), AudioTags()},
        {"gnre", item("gnre", 0, {0x00, 0x12}), with([](AudioTags& t) { t.genre = "Rock"; })},
        {"gnre 0", item("gnre", 0, {0x00, 0x00}), AudioTags()},
        {"gnre 81", item("gnre", 0, {0x00, 0x51}), AudioTags()},
        {"gnre 80", item("gnre", 0, {0x00, 0x50}), with([](AudioTags& t) { t.genre = "Hard Rock"; })},
        {"gnre fills only empty", cat({item("\u00A9gen", 1, ascii("Mine")), item("gnre", 0, {0, 1})}),
         with([](AudioTags& t) { t.genre = "Mine"; })},
        {"later gen replaces gnre", cat({item("gnre", 0, {0, 1}), item("\u00A9gen", 1, ascii("Mine"))}),
         with([](AudioTags& t) { t.genre = "Mine"; })},
        {"trkn", item("trkn", 0, {0, 0, 0, 5, 0, 0x0C, 0, 0}), with([](AudioTags& t) { t.track = 5, t.trackCount = 12; })},
        {"trkn short", item("trkn", 0, {0, 0, 0, 5}), AudioTags()},
        {"disk", item("disk", 0, {0, 0, 0, 1, 0, 2}), with([](AudioTags& t) { t.disc = 1, t.discCount = 2; })},
        {"cpil", item("cpil", 21, {1}), with([](AudioTags& t) { t.compilation = true; })},
        {"cpil off", cat({item("cpil", 21, {1}), item("cpil", 21, {})}), AudioTags()},
        {"short data skipped", S::box("\u00A9nam", S::box("data", Bytes{0, 0, 0, 1, 0, 0, 0})), AudioTags()},
        {"no data skipped", S::box("\u00A9nam", S::box("mean", ascii("x"))), AudioTags()},
        {"first data counts", S::box("\u00A9nam", cat({S::box("name", {}), data(1, ascii("1")), data(1, ascii("2"))})),
         with([](AudioTags& t) { t.title = "1"; })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs with both forms of the meta box, which must give the same tags.
        for (bool iso : {true, false}) {
            auto tags = mp4(mp4File(c.ilst, iso));
            ASSERT_TRUE(tags);
            EXPECT_EQ(*tags, c.expected);
        }
    }
}

TEST(AudioTagReader, MovieHeaderLength) {
    struct Case {
        Bytes box;
        std::int64_t ms;
    };
    // From this duration on the length is given as 0, which keeps the multiplication by 1000
    // within 64 bits.
    const std::uint64_t bound = std::numeric_limits<std::uint64_t>::max() / 1000;
    // The length is duration * 1000 / scale: 180000 * 1000 / 600 = 300000. A scale of 0 gives 0
    // instead of a division by zero. Just below the bound with scale 1 the result exceeds a signed
    // 64-bit value and is held at its maximum. The two short boxes end one byte before the end of
    // the duration, at 19 of 20 bytes and 31 of 32. Of two movie headers the last counts.
    const Case cases[] = {
        {mvhd(0, 600, 180000), 300000},
        {mvhd(1, 44100, 441000), 10000},
        {mvhd(0, 0, 180000), 0},
        {mvhd(1, 1, bound - 1), std::numeric_limits<std::int64_t>::max()},
        {mvhd(1, 1000, bound - 1), std::int64_t((bound - 1) * 1000 / 1000)},
        {mvhd(1, 1, bound), 0},
        {S::box("mvhd", Bytes(19, 0)), 0},
        {S::box("mvhd", cat({{1}, Bytes(30, 0)})), 0},
        {cat({mvhd(0, 1000, 1), mvhd(0, 1000, 2)}), 2},
    };
    for (const auto& c : cases) {
        auto tags = mp4(mp4File({}, true, c.box));
        ASSERT_TRUE(tags);
        EXPECT_EQ(tags->lengthMs, c.ms);
    }
}

TEST(AudioTagReader, ProtectedTrackMarks) {
    for (const char* mark : {"sinf", "drms", "drmi"}) {
        // Three stray bytes come before the mark, so it does not sit where a child box would have
        // its type. It has to be found by a search through the bytes of the track.
        Bytes trak = S::box("trak", cat({Bytes(3, 'x'), ascii(mark)}));
        EXPECT_TRUE(mp4(mp4File({}, true, trak))->isProtected) << mark;
    }
    EXPECT_FALSE(mp4(mp4File({}, true, S::box("trak", ascii("sin"))))->isProtected);
}

TEST(AudioTagReader, TopLevelBoxes) {
    Bytes moov = movie(item("\u00A9nam", 1, ascii("T")));
    struct Case {
        const char* name;
        Bytes file;
        bool found;
    };
    Bytes size0 = cat({S::box("ftyp", ascii("M4A ")), be32(0), ascii("mdat"), Bytes(40, 0)});
    // A size of 0 means that the box runs to the end of the file. The first 8 bytes of the built
    // movie box are replaced by such a header.
    Bytes size0moov = cat({S::box("ftyp", ascii("M4A ")), be32(0), ascii("moov"), Bytes(moov.begin() + 8, moov.end())});
    // A size of 1 announces a 64-bit size after the type. The 24 bytes are 16 of header and 8 of
    // content.
    Bytes wide = cat({be32(1), ascii("free"), be32(0), be32(24), Bytes(8, 0), moov});
    // The first box must have a type that the reader accepts; free is one and skip is not. A size
    // smaller than its own header, 8 or 16 bytes, ends the search, because stepping on by it would
    // land inside the same header. The huge size has its top bit set, which would be negative as a
    // signed number. A box that claims more than the file holds is refused, even if it is the
    // movie box.
    const Case cases[] = {
        {"free first", cat({S::box("free", {}), moov}), true},
        {"moov first", moov, true},
        {"skip first", cat({S::box("skip", {}), moov}), false},
        {"size 0 not moov", size0, false},
        {"size 0 moov", size0moov, true},
        {"64-bit size", wide, true},
        {"64-bit size below 16", cat({be32(1), ascii("free"), be32(0), be32(15), moov}), false},
        {"64-bit size 16", cat({be32(1), ascii("free"), be32(0), be32(16), moov}), true},
        {"64-bit size huge", cat({be32(1), ascii("free"), be32(0x80000000), be32(0), moov}), false},
        {"size 7", cat({be32(7), ascii("free"), moov}), false},
        {"size 8", cat({be32(8), ascii("free"), moov}), true},
        {"box past the end", cat({S::box("ftyp", {}), be32(1000), ascii("moov")}), false},
        {"no moov", cat({S::box("ftyp", {}), S::box("mdat", Bytes(10, 0))}), false},
        {"tail shorter than a header", cat({S::box("ftyp", {}), Bytes(7, 1)}), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mp4(c.file).has_value(), c.found) << c.name;
    EXPECT_EQ(mp4(cat({S::box("free", {}), moov}))->title, "T");
}

TEST(AudioTagReader, TopLevelBoxLimit) {
    Bytes moov = movie(item("\u00A9nam", 1, ascii("T")));
    // The number is the position of the movie box counted from 0: ftyp takes 0 and the free boxes
    // take 1 to index - 1. The last position that is still read is maxTopLevelBoxes - 1.
    for (int index : {R::maxTopLevelBoxes - 1, R::maxTopLevelBoxes}) {
        Bytes file = S::box("ftyp", ascii("M4A "));
        for (int i = 1; i < index; ++i)
            append(file, S::box("free", {}));
        append(file, moov);
        EXPECT_EQ(mp4(file).has_value(), index < R::maxTopLevelBoxes) << index;
    }
}

TEST(AudioTagReader, MovieBoxSizeLimit) {
    // The limit is for the payload, without the 8-byte header. The source returns zeros behind the
    // real content, so a box of this size needs no file of that length.
    for (std::int64_t payload : {R::maxMovieBox, R::maxMovieBox + 1}) {
        Bytes ilst = item("\u00A9nam", 1, ascii("Big"));
        Bytes inner = movie(ilst);
        inner.erase(inner.begin(), inner.begin() + 8); // the moov payload
        auto source = std::make_shared<SparseSource>(8 + payload);
        source->place(0, cat({be32(std::uint32_t(8 + payload)), ascii("moov")}));
        source->place(8, inner);
        tt::CountingSource counted(source);
        auto tags = R::readMP4(counted);
        EXPECT_EQ(tags.has_value(), payload <= R::maxMovieBox) << payload;
        if (tags) {
            EXPECT_EQ(tags->title, "Big");
        } else {
            // A box over the limit is turned down from its header alone, before its content is
            // read.
            EXPECT_LE(counted.bytes.load(), 16);
        }
    }
}

TEST(AudioTagReader, BoxListing) {
    Bytes buf = cat({S::box("abcd", Bytes(2, 0)), be32(1), ascii("wide"), be32(0), be32(16), be32(0), ascii("rest"),
                     Bytes(4, 0)});
    auto list = R::boxes(buf, 0, buf.size());
    ASSERT_EQ(list.size(), 3u);
    // A listed box holds its type and the start and end of its payload. The first box is 8 + 2
    // bytes. The second starts at 10 with a 16-byte header, so its payload is empty at 26. The
    // third has size 0 and runs from 34 to the end of the range at 38.
    EXPECT_EQ(list[0], (R::Box{"abcd", 8, 10}));
    EXPECT_EQ(list[1], (R::Box{"wide", 26, 26}));
    EXPECT_EQ(list[2], (R::Box{"rest", 34, 38}));
    // Mac OS Roman types, and the listing's stops.
    EXPECT_EQ(R::boxes(S::box("\u00A9nam", {}), 0, 8)[0].type, "\u00A9nam");
    EXPECT_TRUE(R::boxes(cat({be32(7), ascii("abcd")}), 0, 8).empty());
    // A bad size ends the listing but keeps the boxes already found.
    EXPECT_EQ(R::boxes(cat({be32(8), ascii("abcd"), be32(7), ascii("efgh")}), 0, 16).size(), 1u);
    EXPECT_TRUE(R::boxes(cat({be32(1), ascii("abcd"), be32(0), be32(15)}), 0, 16).empty());
    EXPECT_TRUE(R::boxes(cat({be32(1), ascii("abcd"), be32(0)}), 0, 12).empty());
    EXPECT_TRUE(R::boxes(cat({be32(9), ascii("abcd")}), 0, 8).empty());
    EXPECT_TRUE(R::boxes(Bytes(7, 0), 0, 7).empty());
    // The start may lie behind the end; the result is then an empty list.
    EXPECT_TRUE(R::boxes(Bytes(16, 0), 12, 4).empty());

    for (std::size_t count : {R::maxListedBoxes, R::maxListedBoxes + 1}) {
        Bytes ilst;
        // This adds count - 1 boxes, so the title is box number count and is lost once count
        // passes the limit.
        for (std::size_t i = 0; i + 1 < count; ++i)
            append(ilst, S::box("free", {}));
        append(ilst, item("\u00A9nam", 1, ascii("Last")));
        EXPECT_EQ(mp4(mp4File(ilst))->title, count <= R::maxListedBoxes ? "Last" : "") << count;
    }
}

TEST(AudioTagReader, EveryPrefixOfBuilderFilesReads) {
    AudioTags tags;
    tags.title = "Pr\u00E9fix \U0001F600";
    tags.artist = "A";
    tags.track = 2;
    tags.lengthMs = 1000;
    const std::pair<Bytes, const char*> files[] = {
        {S::mp3(tags, 3, 1, true, 1), "mp3"},
        {S::id3v2(4, S::frames(tags), 1, true, true, 4, 20), "mp3"},
        {S::id3v2(2, S::frames(tags), 0, true, false, 0, 3), "mp3"},
        {S::m4a(tags, true, false), "m4a"},
        {S::m4a(tags, false, true), "bin"},
    };
    for (const auto& [file, ext] : files) {
        // A cut at each length ends the data inside each header, size and text in turn. An
        // exception from the reader would fail the test, so the calls matter even where nothing is
        // compared.
        for (std::size_t n = 0; n <= file.size(); ++n) {
            AudioTags got = readBytes(Bytes(file.begin(), file.begin() + std::ptrdiff_t(n)), ext);
            // Shorter prefixes may lose any field, so the values are compared only for the
            // complete file.
            if (n == file.size()) {
                EXPECT_EQ(got.artist, "A");
                EXPECT_EQ(got.track, 2);
            }
        }
    }
}
