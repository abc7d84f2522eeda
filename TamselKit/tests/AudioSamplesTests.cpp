/*
 * Checks the builder of sample MP3 and M4A files that the tag reader is tested with. The first
 * tests compare its output with bytes worked out by hand, so that the builder does not rest on the
 * reader being right. The later ones feed built tags and files to the reader and compare the
 * result with the tags that went in. Texts stored as Latin 1 lose characters, so expectedFor
 * passes the expected values through the same loss.
 */
#include "music/AudioTagReader.h"
#include "samples/AudioSamples.h"

#include <gtest/gtest.h>

using namespace tamsel;
namespace R = tamsel::AudioTagReader;
namespace S = tamsel::AudioSamples;

namespace {

Bytes ascii(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// The range must lie inside the bytes, since nothing here checks it; callers assert the size first
// or use offsets that the layout guarantees.
Bytes slice(const Bytes& b, std::size_t at, std::size_t n) {
    return Bytes(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + n));
}

bool endsWith(const Bytes& b, const Bytes& tail) {
    return b.size() >= tail.size() && std::equal(tail.begin(), tail.end(), b.end() - std::ptrdiff_t(tail.size()));
}

// Gives the first match or npos. The needle's characters are cast to unsigned because 0xA9 as a
// signed char would compare as a negative number and not match the byte.
std::size_t find(const Bytes& hay, std::string_view needle) {
    auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end(),
                          [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
    return it == hay.end() ? std::string::npos : std::size_t(it - hay.begin());
}

// Texts with accents, Japanese and an emoji; "ÿ" is the byte 0xFF in Latin 1 and the
// unit 0x00FF in UTF-16, so every encoding has bytes to unsynchronise.
AudioTags sampleTags() {
    AudioTags t;
    t.title = "Caf\u00E9 \u00FF Stra\u00DFe";
    t.artist = "\u6771\u4EAC\u4E8B\u5909";
    t.album = "Smile \U0001F600";
    t.albumArtist = "Various";
    t.genre = "Rock";
    t.year = 1999;
    t.track = 3;
    t.trackCount = 12;
    t.disc = 1;
    t.discCount = 2;
    t.compilation = true;
    t.lengthMs = 123456;
    return t;
}

// What a Latin 1 tag keeps of a text.
std::string throughLatin1(const std::string& text) {
    return R::latin1Text(S::latin1(text));
}

// Encoding 0 is Latin 1; the other three are Unicode encodings and return the tags unchanged.
// Numbers and flags are written as plain digits, so they need no conversion.
AudioTags expectedFor(AudioTags tags, std::uint8_t encoding) {
    if (encoding == 0) {
        for (std::string* s : {&tags.title, &tags.artist, &tags.album, &tags.albumArtist, &tags.genre})
            *s = throughLatin1(*s);
    }
    return tags;
}

} // namespace

// --- The byte examples ------------------------------------------------------------------

TEST(AudioSamples, Version3UTF16Frame) {
    Bytes tag = S::id3v2(3, {{"TIT2", "Hi"}}, 1, false, false, 0, 0);
    // The body is the encoding byte, the mark FF FE, two little-endian units and a two-byte
    // terminator, 9 bytes in all. With the 10-byte frame header the tag size is 19.
    Bytes body = {0x01, 0xFF, 0xFE, 'H', 0x00, 'i', 0x00, 0x00, 0x00};
    Bytes expected = ascii("ID3");
    expected.insert(expected.end(), {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 19});
    expected.insert(expected.end(), {'T', 'I', 'T', '2', 0, 0, 0, 9, 0, 0});
    expected.insert(expected.end(), body.begin(), body.end());
    EXPECT_EQ(tag, expected);

    // Only the pair FF FE needs a zero put between its bytes. In version 3 the tag is
    // unsynchronised as a whole after the frames are laid out, so the tag size grows to 20 while
    // the frame still says 9.
    Bytes unsync = S::id3v2(3, {{"TIT2", "Hi"}}, 1, true, false, 0, 0);
    Bytes expectedUnsync = ascii("ID3");
    expectedUnsync.insert(expectedUnsync.end(), {0x03, 0x00, 0x80, 0x00, 0x00, 0x00, 20});
    expectedUnsync.insert(expectedUnsync.end(), {'T', 'I', 'T', '2', 0, 0, 0, 9, 0, 0});
    expectedUnsync.insert(expectedUnsync.end(), {0x01, 0xFF, 0x00, 0xFE, 'H', 0x00, 'i', 0x00, 0x00, 0x00});
    EXPECT_EQ(unsync, expectedUnsync);
}

TEST(AudioSamples, TextEncodings) {
    // A character outside Latin 1 becomes a question mark.
    EXPECT_EQ(S::text("A\u00E9\u6771", 0), (Bytes{0x00, 'A', 0xE9, '?'}));
    // An encoding number outside 0 to 3 falls back to Latin 1.
    EXPECT_EQ(S::text("A", 7), (Bytes{0x00, 'A'}));
    // The emoji is the surrogate pair D83D DE00. Encoding 1 writes it in little-endian order, with
    // a mark before the text and a terminator after it; encoding 2 is big-endian and has neither.
    EXPECT_EQ(S::text("A\U0001F600", 1), (Bytes{0x01, 0xFF, 0xFE, 'A', 0, 0x3D, 0xD8, 0x00, 0xDE, 0, 0}));
    EXPECT_EQ(S::text("A\U0001F600", 2), (Bytes{0x02, 0, 'A', 0xD8, 0x3D, 0xDE, 0x00}));
    EXPECT_EQ(S::text("\u00E9", 3), (Bytes{0x03, 0xC3, 0xA9}));
    // Decomposed letters are composed before Latin 1.
    EXPECT_EQ(S::latin1("e\u0301"), (Bytes{0xE9}));
}

TEST(AudioSamples, Version2ShortIdentifiers) {
    // TPE1 and TDRC have version 2 names, TP1 and TYE. WXYZ has none and is cut to its first three
    // letters. An empty text still gives a frame of one byte, the encoding.
    Bytes tag = S::id3v2(2, {{"TPE1", "A"}, {"TDRC", "1999"}, {"WXYZ", ""}}, 0, false, false, 0, 0);
    Bytes frames = slice(tag, 10, tag.size() - 10);
    Bytes expected = {'T', 'P', '1', 0, 0, 2, 0, 'A', 'T', 'Y', 'E', 0, 0, 5, 0, '1', '9', '9', '9',
                      'W', 'X', 'Y', 0, 0, 1, 0};
    EXPECT_EQ(frames, expected);
    EXPECT_EQ(S::shortFrameIDs().size(), 12u);
}

TEST(AudioSamples, Version4SizesAndPicture) {
    Bytes body(200, 'x');
    // A syncsafe size holds seven bits in each byte: 200 = 1 * 128 + 72, thus 01 48. The plain
    // form of the same size is C8.
    EXPECT_EQ(slice(S::frame("TIT2", body, 4, false), 4, 6), (Bytes{0x00, 0x00, 0x01, 0x48, 0, 0}));
    EXPECT_EQ(slice(S::frame("TIT2", body, 4, true), 4, 6), (Bytes{0x00, 0x00, 0x00, 0xC8, 0, 0}));
    EXPECT_EQ(slice(S::frame("TIT2", body, 3, false), 4, 4), (Bytes{0x00, 0x00, 0x00, 0xC8}));

    Bytes tag = S::id3v2(3, {}, 0, false, false, 5, 1000);
    // The terms are the tag header, the frame header, the picture body and the padding. The body
    // is 13 leading bytes and 1000 of picture, 1013 or 0x03F5.
    ASSERT_EQ(tag.size(), 10u + 10 + 1013 + 5);
    EXPECT_EQ(slice(tag, 10, 8), (Bytes{'A', 'P', 'I', 'C', 0, 0, 0x03, 0xF5}));
    // Encoding, MIME type with its terminator, picture type 3 and an empty description: 1 + 10 + 1
    // + 1 = 13 bytes.
    Bytes head = {0x00, 'i', 'm', 'a', 'g', 'e', '/', 'p', 'n', 'g', 0x00, 0x03, 0x00};
    EXPECT_EQ(slice(tag, 20, 13), head);
    EXPECT_EQ(slice(tag, 33, 1000), Bytes(1000, 0xAB));
    EXPECT_EQ(slice(tag, 1033, 5), Bytes(5, 0));
    Bytes v2 = S::id3v2(2, {}, 0, false, false, 0, 10);
    EXPECT_EQ(slice(v2, 10, 6), (Bytes{'P', 'I', 'C', 0, 0, 23}));
}

TEST(AudioSamples, Version4UnsynchronisesEachFrame) {
    // Each frame body is unsynchronised on its own, flagged 0x02, its size counting the
    // inserted bytes; the header keeps flag 0x80.
    Bytes tag = S::id3v2(4, {{"TIT2", "Hi"}, {"TPE1", "\u00FF"}}, 1, true, false, 3, 0);
    Bytes expected = ascii("ID3");
    expected.insert(expected.end(), {0x04, 0x00, 0x80, 0x00, 0x00, 0x00, 10 + 10 + 10 + 9 + 3});
    expected.insert(expected.end(), {'T', 'I', 'T', '2', 0, 0, 0, 10, 0, 0x02});
    expected.insert(expected.end(), {0x01, 0xFF, 0x00, 0xFE, 'H', 0x00, 'i', 0x00, 0x00, 0x00});
    expected.insert(expected.end(), {'T', 'P', 'E', '1', 0, 0, 0, 9, 0, 0x02});
    // The text ÿ is the unit FF 00 in little-endian order. The FF is followed by a zero of its
    // own, so another zero goes in, or the reader would drop the real one. That makes 9 bytes
    // instead of 7.
    expected.insert(expected.end(), {0x01, 0xFF, 0x00, 0xFE, 0xFF, 0x00, 0x00, 0x00, 0x00});
    expected.insert(expected.end(), {0, 0, 0});
    EXPECT_EQ(tag, expected);
    auto tags = R::readID3v2(DataSource(tag));
    ASSERT_TRUE(tags);
    EXPECT_EQ(tags->title, "Hi");
    EXPECT_EQ(tags->artist, "\u00FF");
}

TEST(AudioSamples, FrameList) {
    AudioTags t;
    EXPECT_TRUE(S::frames(t).empty());
    t.track = 3;
    EXPECT_EQ(S::frames(t), (S::FrameList{{"TRCK", "3"}}));
    t.trackCount = 12;
    EXPECT_EQ(S::frames(t), (S::FrameList{{"TRCK", "3/12"}}));
    // Zero means absent for numbers, so these tags give no TRCK frame. The composer and the
    // protection flag are not written either, which is why sampleTags leaves them unset.
    t.trackCount = 0;
    t.track = 0;
    t.composer = "Never written";
    t.isProtected = true;
    EXPECT_TRUE(S::frames(t).empty());
    S::FrameList all = S::frames(sampleTags());
    std::vector<std::string> ids;
    for (const auto& f : all)
        ids.push_back(f.first);
    EXPECT_EQ(ids, (std::vector<std::string>{"TIT2", "TPE1", "TALB", "TPE2", "TCON", "TRCK", "TPOS",
                                             "TYER", "TCMP", "TLEN"}));
    // These positions rely on the order of identifiers checked just above: 6 is TPOS, 8 is TCMP
    // and 9 is TLEN.
    EXPECT_EQ(all[6].second, "1/2");
    EXPECT_EQ(all[8].second, "1");
    EXPECT_EQ(all[9].second, "123456");
}

TEST(AudioSamples, ID3v1Block) {
    Bytes v1 = S::id3v1(std::string(40, 'T'), "Art\u00E9", "\u6771", 1999, 300, 17);
    ASSERT_EQ(v1.size(), 128u);
    EXPECT_EQ(slice(v1, 0, 3), ascii("TAG"));
    // Forty letters are cut to the 30 bytes of the field, with no terminator.
    EXPECT_EQ(slice(v1, 3, 30), Bytes(30, 'T'));
    EXPECT_EQ(slice(v1, 33, 5), (Bytes{'A', 'r', 't', 0xE9, 0}));
    EXPECT_EQ(slice(v1, 63, 2), (Bytes{'?', 0}));
    EXPECT_EQ(slice(v1, 93, 4), ascii("1999"));
    // The 29 bytes run from 97 to 125. The zero at 125 is what marks the next byte as a track
    // number.
    EXPECT_EQ(slice(v1, 97, 29), Bytes(29, 0));
    // Track 300 does not fit in a byte and is held at 255.
    EXPECT_EQ(v1[126], 255);
    EXPECT_EQ(v1[127], 17);
    // Year 0 leaves the field as zero bytes, and a year of five digits keeps its first four.
    EXPECT_EQ(slice(S::id3v1("", "", "", 0, 0, 0), 93, 4), Bytes(4, 0));
    EXPECT_EQ(slice(S::id3v1("", "", "", 12345, 0, 0), 93, 4), ascii("1234"));
}

TEST(AudioSamples, MP3Layout) {
    AudioTags t = sampleTags();
    // The MP3 builder adds 64 bytes of padding to its tag, so the tag expected here needs the
    // same.
    Bytes tag = S::id3v2(3, S::frames(t), 1, false, false, 64, 0);
    Bytes frame(417, 0);
    frame[0] = 0xFF, frame[1] = 0xFB, frame[2] = 0x90;
    Bytes plain = S::mp3(t, 3, 1, false, 3);
    ASSERT_EQ(plain.size(), tag.size() + 3 * 417);
    EXPECT_EQ(slice(plain, 0, tag.size()), tag);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(slice(plain, tag.size() + std::size_t(i) * 417, 417), frame);
    Bytes withV1 = S::mp3(t, 3, 1, true, 3);
    EXPECT_TRUE(endsWith(withV1, S::id3v1(t.title, t.artist, t.album, t.year, t.track, 12)));
    EXPECT_EQ(withV1.back(), 12);
    // With no audio frames and no ID3v1 block the file is the tag alone.
    EXPECT_EQ(S::mp3(t, 4, 3, false, 0).size(), S::id3v2(4, S::frames(t), 3, false, false, 64, 0).size());
}

TEST(AudioSamples, M4ALayout) {
    AudioTags t = sampleTags();
    Bytes plain = S::m4a(t, false, false);
    EXPECT_EQ(slice(plain, 4, 8), ascii("ftypM4A "));
    EXPECT_EQ(slice(plain, 16, 12), ascii("M4A mp42isom"));
    // The movie box comes first unless the last argument asks for it after the audio data.
    EXPECT_LT(find(plain, "moov"), find(plain, "mdat"));
    EXPECT_NE(find(plain, "mp4a"), std::string::npos);
    EXPECT_EQ(find(plain, "sinf"), std::string::npos);
    // The item types with the copyright sign are one byte 0xA9 then three letters.
    EXPECT_NE(find(plain, "\xA9nam"), std::string::npos);
    EXPECT_EQ(find(plain, "\xC2\xA9"), std::string::npos);
    EXPECT_EQ(S::box("\u00A9day", {}), (Bytes{0, 0, 0, 8, 0xA9, 'd', 'a', 'y'}));

    Bytes locked = S::m4a(t, true, true);
    EXPECT_EQ(slice(locked, 8, 4), ascii("M4P "));
    EXPECT_NE(find(locked, "drms"), std::string::npos);
    EXPECT_NE(find(locked, "sinf"), std::string::npos);
    EXPECT_NE(find(locked, "frma"), std::string::npos);
    EXPECT_NE(find(locked, "itun"), std::string::npos);
    EXPECT_LT(find(locked, "mdat"), find(locked, "moov"));
    std::size_t mdat = find(locked, "mdat");
    // The box size stands in the four bytes before its type: 0x108 = 264, that is 8 bytes of
    // header and 256 of data.
    EXPECT_EQ(slice(locked, mdat - 4, 4), (Bytes{0, 0, 1, 8}));

    // The movie header: 100 bytes of body, time scale 1000, duration lengthMs.
    std::size_t mvhd = find(plain, "mvhd");
    EXPECT_EQ(slice(plain, mvhd - 4, 4), (Bytes{0, 0, 0, 108}));
    // The body starts 4 bytes after the type's first letter, and 12 bytes of version, flags and
    // two dates precede the time scale. 0x03E8 is 1000 and 0x01E240 is 123456.
    EXPECT_EQ(slice(plain, mvhd + 4 + 12, 8), (Bytes{0, 0, 0x03, 0xE8, 0, 0x01, 0xE2, 0x40}));
}

// --- Reading back -----------------------------------------------------------------------

TEST(AudioSamples, ID3v2MatrixReadsBack) {
    AudioTags input = sampleTags();
    for (int version : {2, 3, 4})
        for (std::uint8_t encoding : {0, 1, 2, 3})
            for (bool unsync : {false, true})
                for (bool plainSizes : {false, true})
                    for (std::int64_t padding : {0, 100})
                        for (std::int64_t picture : {0, 300}) {
                            // There are 192 combinations, so the trace is what tells a failing one
                            // apart.
                            SCOPED_TRACE(::testing::Message() << "version " << version << " encoding " << int(encoding)
                                                            << " unsync " << unsync << " plain " << plainSizes
                                                            << " padding " << padding << " picture " << picture);
                            Bytes tag = S::id3v2(version, S::frames(input), encoding, unsync, plainSizes,
                                                 padding, picture);
                            auto tags = R::readID3v2(DataSource(tag));
                            ASSERT_TRUE(tags);
                            // The comparison covers the whole value, so padding or a picture
                            // misread as a text frame would show as well.
                            EXPECT_EQ(*tags, expectedFor(input, encoding));
                        }
}

TEST(AudioSamples, FilesReadBack) {
    AudioTags input = sampleTags();
    for (int version : {2, 3, 4})
        for (std::uint8_t encoding : {0, 1, 2, 3})
            for (bool v1 : {false, true}) {
                SCOPED_TRACE(::testing::Message() << version << " " << int(encoding) << " " << v1);
                // The ID3v1 block holds shortened texts and another genre. The expected value is
                // the same with and without it, because it may only fill fields that the ID3v2 tag
                // left blank.
                EXPECT_EQ(R::read(DataSource(S::mp3(input, version, encoding, v1, 4)), "mp3"),
                          expectedFor(input, encoding));
            }
    // An ID3v1 tag alone fills what it holds.
    AudioTags v1Only = R::read(DataSource(S::mp3(AudioTags(), 3, 0, true, 1)), "mp3");
    // The MP3 builder writes genre 12 in its ID3v1 block, and the reader names it. The tags still
    // count as empty because a genre alone does not make them otherwise.
    EXPECT_EQ(v1Only.genre, "Other");
    EXPECT_TRUE(v1Only.isEmpty());

    for (bool isProtected : {false, true})
        for (bool moovLast : {false, true}) {
            SCOPED_TRACE(::testing::Message() << isProtected << " " << moovLast);
            AudioTags expected = input;
            expected.isProtected = isProtected;
            EXPECT_EQ(R::read(DataSource(S::m4a(input, isProtected, moovLast)), "m4a"), expected);
            // The extension "bin" says nothing about the format, so here the reader must recognise
            // MP4 from the first bytes.
            EXPECT_EQ(R::read(DataSource(S::m4a(input, isProtected, moovLast)), "bin"), expected);
        }
    EXPECT_EQ(R::read(DataSource(S::m4a(AudioTags(), false, false)), "m4a"), AudioTags());
}
