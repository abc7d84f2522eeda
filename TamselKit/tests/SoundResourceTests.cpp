/*
 * Checks that classic Mac sound resources decode to plain PCM, or are refused with an exact error,
 * using bytes laid out by hand. A header builder makes the sound header, format2() wraps it as a
 * resource, and the decoder's result or the error caught by failure() is compared with literals.
 * IMA 4:1 is checked against a second decoder written here and against ffmpeg, which has to be
 * installed for that test. The later tests put such resources into a resource fork and check how
 * sounds are listed and sound files recognised.
 */
#include "bytes/ByteWriter.h"
#include "bytes/DiskError.h"
#include "media/ResourceFork.h"
#include "media/SoundResource.h"
#include "samples/SoundBuilder.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace tamsel;
namespace tt = tamsel::testing;

namespace {

// A format 2 resource with no commands: the sound header follows at offset 6.
Bytes format2(const Bytes& header) {
    ByteWriter w;
    w.u16(2);
    w.u16(0);
    // The zero command count is what puts the header at 6, so a test can reach a header field at 6
    // plus its offset.
    w.u16(0);
    w.append(header);
    return std::move(w).take();
}

// The length field is given apart from the samples, so a test can claim more or fewer bytes than
// follow. The rate is 16.16 fixed point: 8000u << 16 means 8000 Hz. Samples start at 22, right
// after the encode byte at 20 and the one after it.
Bytes standardHeader(std::uint32_t length, std::uint32_t rate, const Bytes& samples) {
    ByteWriter w(22);
    w.put32(length, 4);
    w.put32(rate, 8);
    w.put8(0x00, 20);
    w.append(samples);
    return std::move(w).take();
}

// Fields for soundHeader(), with defaults that make a 16-bit mono extended header at 44100 Hz.
// Zero frames leaves the decoder to count what is present. The format and compression ID are
// written only when encode is not 0xFF.
struct Header {
    int encode = 0xFF;
    std::uint32_t channels = 1;
    std::uint32_t rate = 44100u << 16;
    std::uint32_t frames = 0;
    int bits = 16;
    const char* format = "\0\0\0\0";
    std::int16_t compressionId = 0;
};

// An extended (0xFF) or compressed (0xFE) sound header, 64 bytes, then `data`.
Bytes soundHeader(const Header& h, const Bytes& data) {
    ByteWriter w(64);
    w.put32(h.channels, 4);
    w.put32(h.rate, 8);
    w.put8(static_cast<std::uint8_t>(h.encode), 20);
    w.put8(60, 21);
    w.put32(h.frames, 22);
    // The two kinds keep the sample size in different places, 48 for extended and 62 for
    // compressed, so a depth written at the wrong one would not be seen by the decoder.
    if (h.encode == 0xFF) {
        w.put16(static_cast<std::uint16_t>(h.bits), 48);
    } else {
        // Four bytes are read through the pointer whatever they hold, so zero bytes survive, and a
        // format must have four characters, as the padded "raw " does.
        w.put(ByteSpan(reinterpret_cast<const std::uint8_t*>(h.format), 4), 40);
        w.put16(static_cast<std::uint16_t>(h.compressionId), 56);
        w.put16(static_cast<std::uint16_t>(h.bits), 62);
    }
    w.append(data);
    return std::move(w).take();
}

// The default ID of -1 leaves the choice of decoder to the format code; IDs 3 and 4 would override
// it.
Header compressed(const char* format, int bits = 16, std::int16_t id = -1) {
    Header h;
    h.encode = 0xFE;
    h.format = format;
    h.bits = bits;
    h.compressionId = id;
    return h;
}

// Returns the error that decoding throws, so that a test can compare it whole. Fatal gtest
// assertions need a void function, so a successful decode is recorded with ADD_FAILURE and an
// unrelated error is returned to let the caller's loop go on.
DiskError failure(const Bytes& resource) {
    try {
        SoundResource::decode(resource);
    } catch (const DiskError& e) {
        return e;
    }
    ADD_FAILURE() << "decoded";
    return DiskError::io("decoded");
}

Bytes bigEndian16(const std::vector<std::int16_t>& values) {
    ByteWriter w;
    // The cast keeps the two's complement bits: -2 is written as FF FE.
    for (auto v : values)
        w.u16(static_cast<std::uint16_t>(v));
    return std::move(w).take();
}

std::vector<std::int16_t> littleEndian16(const Bytes& bytes) {
    std::vector<std::int16_t> out;
    // Testing i + 1 rather than i drops an odd last byte and handles empty input without the
    // wraparound that size() - 1 would cause.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        out.push_back(static_cast<std::int16_t>(bytes[i] | bytes[i + 1] << 8));
    return out;
}

} // namespace

TEST(SoundResource, BuilderRoundTrip) {
    Bytes samples = SoundBuilder::chime({523.25, 659.25, 783.99}, 0.25, 11025);
    // A quarter second at 11025 Hz is 2756.25 samples, cut to 2756 for each note before the three
    // are joined.
    ASSERT_EQ(samples.size(), 3u * 2756);
    Bytes resource = SoundBuilder::build(samples, 11025);
    // Format 1, one modifier (5, 0x80), one buffer command pointing at 20.
    EXPECT_EQ(Bytes(resource.begin(), resource.begin() + 20),
              (Bytes{0, 1, 0, 1, 0, 5, 0, 0, 0, 0x80, 0, 1, 0x80, 0x51, 0, 0, 0, 0, 0, 20}));
    // The 20 bytes are format and modifier count (4), one modifier (6), command count (2) and one
    // command (8). The 22-byte header and the samples follow.
    EXPECT_EQ(resource.size(), 20u + 22 + samples.size());
    ClassicSound sound = SoundResource::decode(resource);
    EXPECT_EQ(sound, (ClassicSound{11025, 1, 8, samples, "8-bit"}));
    EXPECT_EQ(sound.frames(), 8268);
    // 8268 / 11025 is just under 0.75, so one decimal gives 0.7.
    EXPECT_EQ(sound.summary(), "0.7 s · 11 kHz · 8-bit mono");
}

TEST(SoundResource, ChimeSamples) {
    EXPECT_TRUE(SoundBuilder::chime({}, 1, 8000).empty());
    // 0.00001 s at 8000 Hz is 0.08 of a sample, which leaves no samples at all.
    EXPECT_TRUE(SoundBuilder::chime({440}, 0.00001, 8000).empty());
    Bytes s = SoundBuilder::chime({1000, 2000}, 0.01, 8000); // 80 samples a note
    ASSERT_EQ(s.size(), 160u);
    EXPECT_EQ(s[0], 128);
    // The second note starts again at phase zero, so its first sample is at the 8-bit midpoint
    // like that of the first.
    EXPECT_EQ(s[80], 128);
    // j = 2 at 1000 Hz: t = 1/4000, (0.6 sin(pi/2) + 0.15 sin(pi)) * 0.975 * 110 + 128.
    EXPECT_EQ(s[2], static_cast<std::uint8_t>((0.6 + 0.15 * std::sin(M_PI)) * 0.975 * 110 + 128));
    // 0.975 equals 1 - 2/80. The sum is 0.6 * 0.975 * 110 + 128 = 192.35, and the cast cuts it to
    // 192.
    EXPECT_EQ(s[2], 192);
}

TEST(SoundResource, WhereTheSoundHeaderIs) {
    const Bytes samples{1, 2, 3, 4, 5};
    const Bytes header = standardHeader(5, 8000u << 16, samples);
    auto expectSamples = [&](const Bytes& resource) {
        EXPECT_EQ(SoundResource::decode(resource).samples, samples);
    };
    expectSamples(format2(header));

    // A format 1 resource with two modifiers and a sound command (0x8050) pointing at 34.
    ByteWriter one;
    one.u16(1);
    one.u16(2);
    // Two modifiers of 6 bytes. The header then lies at 2 + 2 + 12 + 2 + 2 * 8 = 34.
    one.zeros(12);
    one.u16(2);
    // Command 3 comes first with a parameter past the end of the resource. It has to be passed
    // over by its command number, since following 999 would fail.
    for (auto [command, offset] : {std::pair{0x0003, 999u}, {0x8050, 34u}}) {
        one.u16(static_cast<std::uint16_t>(command));
        one.u16(0);
        one.u32(offset);
    }
    one.append(header);
    expectSamples(one.data());

    // 0x0051 has its offset flag clear: the header is read right after the commands.
    ByteWriter plain;
    plain.u16(1);
    plain.u16(0);
    plain.u16(1);
    plain.u16(0x0051);
    plain.u16(0);
    // The 2 must not be taken as an offset. A header at 2 would have its encode byte at 22, which
    // here is the top byte of the rate, 0x1F, and so of no known kind.
    plain.u32(2);
    plain.append(header);
    expectSamples(plain.data());
}

TEST(SoundResource, StandardHeader) {
    const Bytes samples = tt::randomBytes(100, 3);
    // Rates below 1 Hz read as the classic 22 kHz rate.
    for (std::uint32_t rate : {0u, 0xFFFFu})
        EXPECT_DOUBLE_EQ(
            SoundResource::decode(format2(standardHeader(100, rate, samples))).sampleRate,
            22254.545);
    // This rate is about 22254.54546, close to the fallback but not equal to it, so the check
    // shows that the field itself was used. A 32-bit value divided by 65536 is exact in a double.
    EXPECT_DOUBLE_EQ(
        SoundResource::decode(format2(standardHeader(100, 0x56EE8BA3, samples))).sampleRate,
        0x56EE8BA3 / 65536.0);
    // A length past the end gives what is there.
    EXPECT_EQ(SoundResource::decode(format2(standardHeader(5000, 1u << 16, samples))).samples,
              samples);
    EXPECT_EQ(SoundResource::decode(format2(standardHeader(7, 1u << 16, samples))).samples,
              Bytes(samples.begin(), samples.begin() + 7));
}

TEST(SoundResource, ExtendedAndUncompressedPCM) {
    const std::vector<std::int16_t> values{1, -2, 300, -32768, 32767, 0x1234, 7};
    Bytes data = bigEndian16(values);
    data.push_back(0xAB); // half a frame more: dropped
    Header stereo;
    stereo.channels = 2;
    ClassicSound sound = SoundResource::decode(format2(soundHeader(stereo, data)));
    EXPECT_EQ(sound.channels, 2);
    EXPECT_EQ(sound.bitsPerSample, 16);
    EXPECT_EQ(sound.encoding, "16-bit");
    EXPECT_DOUBLE_EQ(sound.sampleRate, 44100);
    // Seven values and the extra byte make 15 bytes. At 4 bytes a stereo frame that is 3 whole
    // frames, so the seventh value goes too.
    EXPECT_EQ(sound.frames(), 3);
    // 16-bit samples come out little-endian although the resource holds them big-endian.
    EXPECT_EQ(littleEndian16(sound.samples),
              (std::vector<std::int16_t>(values.begin(), values.begin() + 6)));

    // A frame count within what is present is taken; one beyond it is not.
    stereo.frames = 2;
    EXPECT_EQ(SoundResource::decode(format2(soundHeader(stereo, data))).frames(), 2);
    stereo.frames = 4;
    EXPECT_EQ(SoundResource::decode(format2(soundHeader(stereo, data))).frames(), 3);

    // Channels 0 reads as mono; 8-bit data is kept as it is.
    Header mono8;
    mono8.channels = 0;
    mono8.bits = 8;
    sound = SoundResource::decode(format2(soundHeader(mono8, {0x00, 0x80, 0xFF})));
    EXPECT_EQ(sound, (ClassicSound{44100, 1, 8, {0x00, 0x80, 0xFF}, "8-bit"}));
}

TEST(SoundResource, CompressedPCMFormats) {
    const Bytes data{0x00, 0x7F, 0x80, 0xFF};
    struct Case {
        Header header;
        Bytes samples;
    };
    // Decoded 8-bit samples are unsigned and 16-bit ones signed little-endian. So signed 8-bit
    // input has its top bit flipped (0x00 becomes 0x80, 0xFF becomes 0x7F), big-endian 16-bit
    // input has its bytes swapped, and "raw " at 8 bits and "sowt" at 16 pass through unchanged.
    const Case cases[] = {
        {compressed("twos", 8), {0x80, 0xFF, 0x00, 0x7F}},
        {compressed("twos", 16), {0x7F, 0x00, 0xFF, 0x80}},
        {compressed("sowt", 16), data},
        {compressed("sowt", 8), {0x80, 0xFF, 0x00, 0x7F}},
        {compressed("raw ", 8), data},
        {compressed("NONE", 16), {0x7F, 0x00, 0xFF, 0x80}},
        {compressed("\0\0\0\0", 16, 0), {0x7F, 0x00, 0xFF, 0x80}},
    };
    for (const auto& c : cases) {
        ClassicSound sound = SoundResource::decode(format2(soundHeader(c.header, data)));
        EXPECT_EQ(sound.samples, c.samples) << c.header.format;
        EXPECT_EQ(sound.bitsPerSample, c.header.bits);
        // The label for PCM names the depth alone; the format code doesn't show in it.
        EXPECT_EQ(sound.encoding, std::to_string(c.header.bits) + "-bit");
    }
}

TEST(SoundResource, Refusals) {
    const std::string mace3 = "This sound is compressed with MACE 3:1, which Morvane can’t "
                              "play. Extract keeps it as it is, for an emulator.";
    const std::string mace6 = "This sound is compressed with MACE 6:1, which Morvane can’t "
                              "play. Extract keeps it as it is, for an emulator.";
    // Enough data for four IMA packets or several PCM frames, so the cases that use it are refused
    // for their kind and not for being short.
    const Bytes packet(34 * 4, 0x11);
    Header nine;
    nine.channels = 9;
    Header ima9 = compressed("ima4");
    ima9.channels = 9;
    Header extended12;
    extended12.bits = 12;
    // One command, 0x8051, whose offset 0x1000 is far beyond these 14 bytes.
    Bytes farHeader{0, 2, 0, 0, 0, 1, 0x80, 0x51, 0, 0, 0x10, 0, 0, 0};
    Bytes unknownKind = format2(Bytes(40, 0));
    // The encode byte sits at 20 in the header, after the 6 bytes of format2(). A value of 1 is
    // neither standard (0x00), compressed (0xFE) nor extended (0xFF).
    unknownKind[6 + 20] = 0x01;
    struct Case {
        Bytes resource;
        DiskError expected;
    };
    // Two rules run through these cases. A resource or header that ends early is truncated "data",
    // while a readable header without one whole frame or packet is truncated "sound". For
    // compressed headers, ID 3 or 4 means MACE whatever the format code says, so "ima4" with ID 4
    // is reported as MACE 6:1. Otherwise the format code decides, and when it is four zero bytes
    // the message gives the ID instead.
    const Case cases[] = {
        {{0x00}, DiskError::truncated("data")},
        {{0x00, 0x01, 0x00}, DiskError::truncated("data")},
        {{0x00, 0x03},
         DiskError::unsupported(
             "This sound resource is in a format Morvane doesn’t read (format 3).")},
        // Two commands promised, one present.
        {{0, 2, 0, 0, 0, 2, 0, 1, 0, 0, 0, 0, 0, 0}, DiskError::truncated("data")},
        // A buffer command whose offset lies past the end.
        {farHeader, DiskError::truncated("data")},
        {format2(Bytes(20, 0)), DiskError::truncated("data")},
        {format2(standardHeader(0, 0, {1, 2})), DiskError::truncated("sound")},
        {format2(standardHeader(4, 0, {})), DiskError::truncated("sound")},
        {format2(soundHeader(Header{}, {0x12})), DiskError::truncated("sound")},
        {unknownKind,
         DiskError::unsupported("This sound’s header is of a kind Morvane doesn’t read.")},
        {format2(soundHeader(extended12, packet)),
         DiskError::unsupported("This is a 12-bit sound, which Morvane can’t play.")},
        {format2(soundHeader(compressed("twos", 24), packet)),
         DiskError::unsupported("This is a 24-bit sound, which Morvane can’t play.")},
        {format2(soundHeader(compressed("NONE", 0), packet)),
         DiskError::unsupported("This is a 0-bit sound, which Morvane can’t play.")},
        {format2(soundHeader(compressed("\0\0\0\0", 16, 3), packet)),
         DiskError::unsupported(mace3)},
        {format2(soundHeader(compressed("MAC3", 8, -1), packet)), DiskError::unsupported(mace3)},
        {format2(soundHeader(compressed("ima4", 16, 4), packet)), DiskError::unsupported(mace6)},
        {format2(soundHeader(compressed("MAC6", 8, 0), packet)), DiskError::unsupported(mace6)},
        {format2(soundHeader(compressed("ulaw", 16, -1), packet)),
         DiskError::unsupported("This sound is compressed (“ulaw”), which Morvane can’t play. "
                                "Extract keeps it as it is.")},
        {format2(soundHeader(compressed("\0\0\0\0", 16, -2), packet)),
         DiskError::unsupported("This sound is compressed (compression -2), which Morvane "
                                "can’t play. Extract keeps it as it is.")},
        {format2(soundHeader(compressed("ima4"), Bytes(33, 0))), DiskError::truncated("sound")},
        {format2(soundHeader(nine, packet)),
         DiskError::unsupported(
             "This sound has 9 channels; Morvane plays sounds of at most 8 channels.")},
        {format2(soundHeader(ima9, Bytes(34 * 9, 0))),
         DiskError::unsupported(
             "This sound has 9 channels; Morvane plays sounds of at most 8 channels.")},
    };
    for (const auto& c : cases) {
        DiskError e = failure(c.resource);
        EXPECT_EQ(e, c.expected) << e.text() << " / " << c.expected.text();
    }
}

TEST(SoundResource, EightChannelsStillDecode) {
    Header eight;
    eight.channels = 8;
    eight.bits = 8;
    // 17 bytes at 8 a frame give 2 frames, with one byte dropped. Eight channels is the highest
    // count accepted; nine is refused above.
    ClassicSound sound = SoundResource::decode(format2(soundHeader(eight, Bytes(17, 0x80))));
    EXPECT_EQ(sound.channels, 8);
    EXPECT_EQ(sound.frames(), 2);
    EXPECT_EQ(sound.summary(), "0.0 s · 44 kHz · 8-bit 8 channels");
}

TEST(SoundResource, Summary) {
    struct Case {
        double rate;
        int channels, bits;
        std::size_t bytes;
        const char* encoding;
        const char* expected;
    };
    // The time has one decimal below ten seconds and none for the 12.2 s case; 4975 / 500 = 9.95
    // shows as 9.9. Rates under 1000 stay in Hz and kilohertz are whole numbers. The encoding text
    // is shown as given, so IMA 4:1 appears in place of its 16-bit depth. A rate of 0 must give
    // 0.0 s and not a division by zero.
    const Case cases[] = {
        {22254.545, 1, 8, 33382, "8-bit", "1.5 s · 22 kHz · 8-bit mono"},
        {44100, 2, 16, 44100 * 4 * 12 + 40000, "16-bit", "12 s · 44 kHz · 16-bit stereo"},
        {500, 1, 8, 4975, "8-bit", "9.9 s · 500 Hz · 8-bit mono"},
        {8000, 3, 16, 6 * 8000, "IMA 4:1", "1.0 s · 8 kHz · IMA 4:1 3 channels"},
        {0, 1, 8, 10, "8-bit", "0.0 s · 0 Hz · 8-bit mono"},
    };
    for (const auto& c : cases) {
        ClassicSound sound{c.rate, c.channels, c.bits, Bytes(c.bytes, 0), c.encoding};
        EXPECT_EQ(sound.summary(), c.expected);
    }
}

TEST(SoundResource, IsAIFF) {
    auto file = [](const char* name, const char* type, Bytes data) {
        MacFile f;
        f.name = name;
        // A type literal that begins with a zero byte means an untyped file, made with the default
        // FourCC.
        f.finder = FinderInfo::make(*type ? FourCC(type) : FourCC(), FourCC("????"));
        f.data = std::move(data);
        return f;
    };
    const Bytes form{'F', 'O', 'R', 'M', 0, 0, 0, 4, 'A', 'I', 'F', 'C'};
    // The extension in either case, the type, or the first 12 bytes of data is enough alone, and
    // "Beep.AIFF" counts even with type TEXT. Cutting the form by one byte loses the kind that
    // follows the size, and ".aiff" is a bare extension with no name before it.
    const std::pair<MacFile, bool> cases[] = {
        {file("Beep.AIFF", "TEXT", {}), true},
        {file("beep.aif", "\0\0\0\0", {}), true},
        {file("beep.aifc", "\0\0\0\0", {}), true},
        {file("beep", "AIFF", {}), true},
        {file("beep", "AIFC", {}), true},
        {file("beep", "\0\0\0\0", form), true},
        {file("beep", "\0\0\0\0", Bytes(form.begin(), form.end() - 1)), false},
        {file("beep.wav", "WAVE", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}), false},
        {file(".aiff", "\0\0\0\0", {}), false},
    };
    for (const auto& [f, expected] : cases)
        EXPECT_EQ(SoundResource::isAIFF(f), expected) << f.name;
}

namespace {

// Apple IMA 4:1 decoded the plain way, packet by packet, to check the decoder against.
std::vector<int> referenceIMA4(const Bytes& packets, int channels) {
    static const int steps[89] = {
        7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
        25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
        88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
        307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
        1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
        3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
        12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
    static const int adjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
    // A packet is 34 bytes: a 2-byte header and 32 bytes holding 64 four-bit codes. Channels take
    // turns packet by packet, so a group has one for each channel, and an incomplete group at the
    // end is ignored.
    const std::size_t groups = packets.size() / (34 * channels);
    std::vector<int> out(groups * 64 * channels);
    for (std::size_t g = 0; g < groups; ++g)
        for (int c = 0; c < channels; ++c) {
            const std::uint8_t* p = &packets[(g * channels + c) * 34];
            // The header shares 16 bits: the upper 9 are the predictor and the lower 7 the step
            // index. The cast to 16 bits restores the sign.
            int predictor = static_cast<std::int16_t>((p[0] * 256 + p[1]) & 0xFF80);
            int index = p[1] & 0x7F;
            // Seven bits reach 127 but the table ends at 88.
            if (index > 88) index = 88;
            for (int i = 0; i < 64; ++i) {
                // The low half of a byte comes before the high half.
                int code = i % 2 == 0 ? p[2 + i / 2] % 16 : p[2 + i / 2] / 16;
                int step = steps[index];
                // The parts are cut to whole numbers one by one, and must stay separate to match
                // bit for bit. Step 7 with code 7 gives 0 + 7 + 3 + 1 = 11, where 7 * 15 / 8 would
                // give 13.
                int difference = step / 8;
                if (code & 4) difference += step;
                if (code & 2) difference += step / 2;
                if (code & 1) difference += step / 4;
                // Bit 8 of the code is the sign, so code 8 still moves down by an eighth of the
                // step.
                predictor += code & 8 ? -difference : difference;
                predictor = std::max(-32768, std::min(32767, predictor));
                // The index changes after the step has been used, so a code affects the step of
                // the next sample and not its own.
                index = std::max(0, std::min(88, index + adjust[code & 7]));
                // Packets are separate for each channel, but the output is interleaved by frame,
                // as the decoder's is.
                out[(g * 64 + i) * channels + c] = predictor;
            }
        }
    return out;
}

// The caller must know that four bytes are there. The casts keep a top byte of 0x80 or more from
// being shifted into the sign of an int.
std::uint32_t be32(const Bytes& b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 |
           std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// What readAIFC() found; a chunk that is absent leaves its fields zero or empty. For IMA 4:1 the
// frame count is in packets.
struct AIFC {
    int channels = 0;
    std::uint32_t frames = 0;
    Bytes sound;
};

// The COMM fields and the SSND data of an AIFF-C file.
AIFC readAIFC(const Bytes& file) {
    AIFC aifc;
    // The chunks begin after FORM, its size and the form type, 12 bytes in all.
    std::size_t at = 12;
    while (at + 8 <= file.size()) {
        std::string id(file.begin() + at, file.begin() + at + 4);
        std::size_t size = be32(file, at + 4);
        std::size_t body = at + 8;
        // A chunk that claims more than the file holds ends the walk, so the reads below stay
        // within the file as long as the chunk has its usual fields.
        if (body + size > file.size()) break;
        if (id == "COMM") {
            aifc.channels = file[body] << 8 | file[body + 1];
            aifc.frames = be32(file, body + 2);
        } else if (id == "SSND") {
            // SSND starts with an offset and a block size, 8 bytes together, and the sound begins
            // that offset after them.
            std::size_t offset = be32(file, body);
            aifc.sound.assign(file.begin() + body + 8 + offset, file.begin() + body + size);
        }
        // Chunks are padded to an even length that their size leaves out: one of size 5 takes 8 +
        // 5 + 1 = 14 bytes.
        at = body + size + size % 2;
    }
    return aifc;
}

} // namespace

TEST(SoundResource, IMA4PacketsFromFfmpeg) {
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const int frames = 1000;
        ByteWriter signal;
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c) {
                double t = i / 22050.0;
                // Each channel has its own lower tone, 440 or 640 Hz, so swapped channels would
                // show. The peaks add up to at most 18000, which fits 16 bits.
                double v = 12000 * std::sin(2 * M_PI * (440 + 200 * c) * t) +
                           6000 * std::sin(2 * M_PI * 1234 * t);
                signal.u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(v)));
            }
        tt::TempDir dir;
        tt::writeFile(dir / "in.raw", signal.bytes());
        tt::runOk({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "s16be", "-ar", "22050", "-ac",
                   std::to_string(channels), "-i", (dir / "in.raw").string(), "-c:a",
                   "adpcm_ima_qt", "-f", "aiff", (dir / "out.aifc").string()});
        AIFC aifc = readAIFC(tt::readFile(dir / "out.aifc"));
        ASSERT_EQ(aifc.channels, channels);
        ASSERT_EQ(aifc.frames, 16u); // 1,000 frames in packets of 64
        ASSERT_EQ(aifc.sound.size(), 34u * 16 * channels);

        Header h = compressed("ima4");
        h.channels = static_cast<std::uint32_t>(channels);
        // The header counts packets here, 16 of them, and the decoder turns that into 16 * 64 =
        // 1024 frames.
        h.frames = aifc.frames;
        h.rate = 22050u << 16;
        ClassicSound sound = SoundResource::decode(format2(soundHeader(h, aifc.sound)));
        EXPECT_EQ(sound.encoding, "IMA 4:1");
        EXPECT_EQ(sound.channels, channels);
        EXPECT_EQ(sound.bitsPerSample, 16);
        EXPECT_EQ(sound.frames(), 16 * 64);
        std::vector<std::int16_t> ours = littleEndian16(sound.samples);
        std::vector<int> reference = referenceIMA4(aifc.sound, channels);
        ASSERT_EQ(ours.size(), reference.size());
        // Against the reference the match must be exact; the looser bounds below are for ffmpeg's
        // decoder and the lossy signal.
        EXPECT_TRUE(std::equal(ours.begin(), ours.end(), reference.begin()));

        // ffmpeg's own decoder carries the predictor's low 7 bits from one packet to the
        // next, where each packet here restarts from its header: at most 127 apart.
        Bytes theirs = tt::runOk({"ffmpeg", "-nostdin", "-loglevel", "error", "-i",
                                  (dir / "out.aifc").string(), "-f", "s16le", "-"})
                           .out;
        std::vector<std::int16_t> decoded = littleEndian16(theirs);
        ASSERT_EQ(decoded.size(), ours.size());
        int worst = 0;
        for (std::size_t i = 0; i < ours.size(); ++i)
            worst = std::max(worst, std::abs(ours[i] - decoded[i]));
        EXPECT_LE(worst, 127);
        // And both follow the signal that went in.
        const auto* in = signal.bytes().data();
        // Only the 1000 frames that went in are compared, not the 24 that fill the last packet.
        // The stride is odd, so in stereo it lands on both channels in turn.
        for (int i = 0; i < frames * channels; i += 37) {
            int original = static_cast<std::int16_t>(in[2 * i] << 8 | in[2 * i + 1]);
            EXPECT_NEAR(ours[static_cast<std::size_t>(i)], original, 2000) << i;
        }
    }
}

TEST(SoundResource, IMA4TakesWholePackets) {
    // Three and a half packets with frame count 0: three packets, 192 samples.
    Bytes data = tt::randomBytes(34 * 3 + 17, 21);
    ClassicSound sound = SoundResource::decode(format2(soundHeader(compressed("ima4"), data)));
    EXPECT_EQ(sound.samples.size(), 192u * 2);
    // The half packet is cut off by hand, and both ends are passed to std::equal so that a
    // difference in length fails as well.
    std::vector<int> reference = referenceIMA4(Bytes(data.begin(), data.end() - 17), 1);
    std::vector<std::int16_t> ours = littleEndian16(sound.samples);
    EXPECT_TRUE(std::equal(ours.begin(), ours.end(), reference.begin(), reference.end()));
    // The header 0x12FF: predictor 0x1280 (low 7 bits cleared), step index 127 held at 88.
    Bytes packet(34, 0x00);
    packet[0] = 0x12;
    packet[1] = 0xFF;
    packet[2] = 0x80; // code 0, then code 8
    std::vector<std::int16_t> s = littleEndian16(
        SoundResource::decode(format2(soundHeader(compressed("ima4"), packet))).samples);
    // The step at index 88 is 32767, so code 0 adds 4095 to 4736, giving 8831. Code 8 then takes
    // 29794 >> 3 = 3724 away, giving 5107.
    EXPECT_EQ(s[0], 0x1280 + (32767 >> 3));
    EXPECT_EQ(s[1], 0x1280 + (32767 >> 3) - (29794 >> 3)); // index 87 after code 0
}

namespace {

ResourceFork::Resource resource(const char* type, std::int16_t id, std::optional<std::string> name,
                                Bytes data) {
    return {FourCC(type), id, std::move(name), std::move(data)};
}

// A well-formed resource that is always refused as MACE 6:1, for tests that need a sound which is
// listed but can't be played.
Bytes maceSound() {
    return format2(soundHeader(compressed("MAC6", 8, 4), Bytes(64, 0)));
}

MacFile fileOf(FourCC type, Bytes data, Bytes fork) {
    MacFile f;
    f.name = "Sounds";
    f.finder = FinderInfo::make(type, FourCC("movr"));
    f.data = std::move(data);
    f.resource = std::move(fork);
    return f;
}

} // namespace

TEST(SoundResource, SoundsOfAFork) {
    const Bytes chime = SoundBuilder::chime({880}, 0.05, 11025);
    const Bytes fork = ResourceFork::build({
        resource("snd ", 128, "Bell", SoundBuilder::build(chime, 11025)),
        resource("PICT", 128, "Picture", {0, 0}),
        resource("snd ", -16504, std::nullopt, maceSound()),
        resource("snd ", 5, "", format2(standardHeader(0, 0, {}))),
    });
    // Sounds keep the order of the fork, and PICT is left out. A missing name and an empty one
    // both become "Sound" and the ID. A resource that fails to decode still gets an entry, with
    // the error's text in place of the sound, and doesn't stop the ones after it.
    std::vector<NamedSound> expected{
        {128, "Bell", ClassicSound{11025, 1, 8, chime, "8-bit"}, std::nullopt},
        {-16504, "Sound -16504", std::nullopt,
         "This sound is compressed with MACE 6:1, which Morvane can’t play. Extract keeps it "
         "as it is, for an emulator."},
        {5, "Sound 5", std::nullopt, "The sound ends early. The image may be incomplete."},
    };
    EXPECT_EQ(SoundResource::sounds(fork), expected);

    // Forks that are empty, too short, random or without resources give an empty list and don't
    // throw.
    EXPECT_TRUE(SoundResource::sounds({}).empty());
    EXPECT_TRUE(SoundResource::sounds(Bytes(15, 0)).empty());
    EXPECT_TRUE(SoundResource::sounds(tt::randomBytes(300, 9)).empty());
    EXPECT_TRUE(SoundResource::sounds(ResourceFork::build({})).empty());
}

TEST(SoundResource, IsSoundFile) {
    const Bytes onlySounds = ResourceFork::build(
        {resource("snd ", 1, "A", maceSound()), resource("snd ", 2, "B", maceSound())});
    const Bytes mixed = ResourceFork::build(
        {resource("snd ", 1, "A", maceSound()), resource("PICT", 1, std::nullopt, {0})});
    const FourCC untyped;
    // The types "sfil" and "snd " are enough alone, even with an empty fork. An untyped file
    // counts only if its data fork is empty and its resource fork has at least one resource, all
    // of them "snd ". Another type, such as TEXT, rules the file out whatever its fork holds.
    const std::pair<MacFile, bool> cases[] = {
        {fileOf(FourCC("sfil"), {}, {}), true},
        {fileOf(FourCC("snd "), {1}, {}), true},
        {fileOf(untyped, {}, onlySounds), true},
        {fileOf(untyped, {}, mixed), false},
        {fileOf(untyped, {1}, onlySounds), false},
        {fileOf(FourCC("TEXT"), {}, onlySounds), false},
        {fileOf(untyped, {}, ResourceFork::build({})), false},
        {fileOf(untyped, {}, tt::randomBytes(100, 1)), false},
        {fileOf(untyped, {}, {}), false},
    };
    for (const auto& [file, expected] : cases)
        EXPECT_EQ(SoundResource::isSoundFile(file), expected) << file.type().description();

    // A System 7 sound file whose one sound is MACE: a sound file, with nothing to play.
    MacFile mace =
        fileOf(FourCC("sfil"), {}, ResourceFork::build({resource("snd ", 9, "M", maceSound())}));
    // Recognition doesn't depend on decoding, so a caller has to check each entry for a sound
    // before playing it.
    EXPECT_TRUE(SoundResource::isSoundFile(mace));
    auto sounds = SoundResource::sounds(mace.resource);
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_FALSE(sounds[0].sound);
    EXPECT_TRUE(sounds[0].problem);
}

TEST(SoundResource, SoundsAreCutAt64MiB) {
    const std::size_t limit = 64u << 20;
    // The largest length the field can hold, so what bounds the result is the data present and
    // then the 64 MiB limit.
    Bytes resource = format2(standardHeader(0xFFFFFFFF, 22050u << 16, {}));
    resource.resize(resource.size() + limit + 100, 0x80);
    // The last of the 100 surplus bytes differs from the rest, so a result taken from the end of
    // the data would be noticed.
    resource.back() = 0x7F;
    ClassicSound sound = SoundResource::decode(resource);
    EXPECT_EQ(sound.samples.size(), limit);
    EXPECT_EQ(sound.samples.back(), 0x80);
}
