/*
 * Checks the WAV encoder from two sides. One test reads the encoded header back field by field at
 * fixed offsets, and another hands the file to the external soxi and sox programs and compares
 * what they report and decode. A third feeds in sounds the encoder is expected to refuse and
 * checks the exact error. The small readers in the unnamed namespace decode little-endian numbers
 * and four-character tags without bounds checks, so a test must settle the length before using
 * them.
 */
#include "bytes/DiskError.h"
#include "media/SoundResource.h"
#include "media/WAV.h"
#include "samples/SoundBuilder.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tamsel;
namespace tt = tamsel::testing;

namespace {

// The top byte is cast to unsigned before the shift, because as a promoted int a value of 0x80 or
// more would be shifted into the sign bit.
std::uint32_t le32(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}
std::uint16_t le16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
std::string text(const Bytes& b, std::size_t at) {
    return {b.begin() + at, b.begin() + at + 4};
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

} // namespace

TEST(WAV, Header) {
    struct Case {
        ClassicSound sound;
        std::uint32_t rate, byteRate;
        std::uint16_t blockAlign;
        std::uint32_t riffSize;
        std::size_t total;
    };
    // The second row works out as 44100 frames × 2 channels × 2 bytes = 176400 bytes a second,
    // with a RIFF size of 36 + 8 = 44 and 8 more bytes for the file. In the first row 3 sample
    // bytes gain a pad byte that the RIFF size counts too: 36 + 3 + 1 = 40. Rates round to the
    // nearest whole number, so 11025.5 becomes 11026 and 7999.49 becomes 7999.
    const Case cases[] = {
        {{22254.545, 1, 8, {1, 2, 3}, "8-bit"}, 22255, 22255, 1, 40, 48},
        {{44100, 2, 16, Bytes(8, 7), "16-bit"}, 44100, 176400, 4, 44, 52},
        {{11025.5, 1, 16, {}, "16-bit"}, 11026, 22052, 2, 36, 44},
        {{7999.49, 3, 8, Bytes(6, 1), "8-bit"}, 7999, 23997, 3, 42, 50},
    };
    for (const auto& c : cases) {
        Bytes wav = WAV::encode(c.sound);
        // Fatal on purpose: the checks below index up to byte 43 and compare samples from byte 44
        // on.
        ASSERT_EQ(wav.size(), c.total);
        EXPECT_EQ(text(wav, 0), "RIFF");
        EXPECT_EQ(le32(wav, 4), c.riffSize);
        EXPECT_EQ(text(wav, 8), "WAVE");
        EXPECT_EQ(text(wav, 12), "fmt ");
        EXPECT_EQ(le32(wav, 16), 16u);
        EXPECT_EQ(le16(wav, 20), 1);
        EXPECT_EQ(le16(wav, 22), c.sound.channels);
        EXPECT_EQ(le32(wav, 24), c.rate);
        EXPECT_EQ(le32(wav, 28), c.byteRate);
        EXPECT_EQ(le16(wav, 32), c.blockAlign);
        EXPECT_EQ(le16(wav, 34), c.sound.bitsPerSample);
        EXPECT_EQ(text(wav, 36), "data");
        // The data size leaves out the pad byte, unlike the RIFF size above.
        EXPECT_EQ(le32(wav, 40), c.sound.samples.size());
        EXPECT_TRUE(std::equal(c.sound.samples.begin(), c.sound.samples.end(), wav.begin() + 44));
        if (c.sound.samples.size() % 2) {
            EXPECT_EQ(wav.back(), 0);
        }
        EXPECT_EQ(c.sound.wav(), wav);
    }
}

TEST(WAV, SoxReadsWhatWeWrite) {
    Bytes chime = SoundBuilder::chime({440, 880}, 0.1, 22254.545);
    // 1001 frames of 4 bytes (two 16-bit channels); the next buffer is 333 frames of 3 bytes, an
    // odd total that needs the pad byte.
    Bytes stereo = tt::randomBytes(4 * 1001, 4);
    Bytes odd = tt::randomBytes(3 * 333, 5);
    struct Case {
        ClassicSound sound;
        const char* rate;
        const char* channels;
        const char* samples;
        const char* bits;
    };
    const Case cases[] = {
        {SoundResource::decode(SoundBuilder::build(chime, 22254.545)), "22255", "1", "4450", "8"},
        {{44100, 2, 16, stereo, "16-bit"}, "44100", "2", "1001", "16"},
        {{8000, 3, 8, odd, "8-bit"}, "8000", "3", "333", "8"},
    };
    for (const auto& c : cases) {
        tt::TempDir dir;
        auto path = (dir / "sound.wav").string();
        tt::writeFile(path, WAV::encode(c.sound));
        EXPECT_EQ(trimmed(tt::runOk({"soxi", "-r", path}).outText()), c.rate);
        EXPECT_EQ(trimmed(tt::runOk({"soxi", "-c", path}).outText()), c.channels);
        EXPECT_EQ(trimmed(tt::runOk({"soxi", "-s", path}).outText()), c.samples);
        EXPECT_EQ(trimmed(tt::runOk({"soxi", "-b", path}).outText()), c.bits);
        // sox hands the samples back in the same encoding, byte for byte.
        EXPECT_EQ(tt::runOk({"sox", path, "-t", "raw", "-"}).out, c.sound.samples);
    }
}

TEST(WAV, RefusesWhatTheHeaderCannotHold) {
    // Among these, 70000 channels overflow a 16-bit field, 5e9 is past the 32-bit limit of
    // 4294967295, and NaN fails every ordered comparison, so a plain range test written the wrong
    // way round would let it through.
    const ClassicSound cases[] = {
        {8000, 70000, 16, Bytes(4, 0), "16-bit"},
        {8000, 9, 8, Bytes(9, 0), "8-bit"},
        {8000, 0, 8, Bytes(1, 0), "8-bit"},
        {8000, 1, 12, Bytes(4, 0), "12-bit"},
        {-5, 1, 8, Bytes(4, 0), "8-bit"},
        {5e9, 1, 8, Bytes(4, 0), "8-bit"},
        {std::numeric_limits<double>::quiet_NaN(), 1, 8, Bytes(4, 0), "8-bit"},
    };
    for (const auto& sound : cases) {
        try {
            WAV::encode(sound);
            ADD_FAILURE() << "written: " << sound.channels << " channels";
        } catch (const DiskError& e) {
            EXPECT_EQ(e, DiskError::unsupported("This sound can’t be written as a WAV file."));
        }
    }
}
