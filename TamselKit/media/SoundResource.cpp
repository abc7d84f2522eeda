/*
 * Turns classic `snd ` resources into plain PCM and tells whether a file holds sounds. `decode`
 * follows the command list to a sound header, whose encode byte picks one of three layouts; the
 * extended and compressed ones share a `Layout` and end in `pcm` or `decodeIMA4`. The sample paths
 * bound their length by the bytes present and by `sampleLimit` before copying anything. Data that
 * cannot be played leaves as a thrown DiskError, which `sounds` turns into text for each sound, so
 * one bad resource does not hide the others.
 */
#include "media/SoundResource.h"

#include "bytes/ByteReader.h"
#include "bytes/DiskError.h"
#include "bytes/FourCC.h"
#include "media/ResourceFork.h"
#include "media/WAV.h"
#include "volumes/FileKinds.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace tamsel {

// MARK: ClassicSound

std::int64_t ClassicSound::frames() const {
    // Stereo 16-bit is 32 bits, so 4 bytes a frame, and 400 sample bytes are 100 frames. Anything
    // under 8 bits counts as one byte, which keeps the division below from being by zero.
    std::int64_t bits = std::int64_t(channels) * bitsPerSample;
    std::int64_t perFrame = bits < 8 ? 1 : bits / 8;
    return static_cast<std::int64_t>(samples.size()) / perFrame;
}

double ClassicSound::duration() const {
    return sampleRate > 0 ? static_cast<double>(frames()) / sampleRate : 0;
}

namespace {

std::string formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string channelText(int channels) {
    if (channels == 1) return "mono";
    if (channels == 2) return "stereo";
    return std::to_string(channels) + " channels";
}

} // namespace

std::string ClassicSound::summary() const {
    double seconds = duration();
    // The format is chosen before rounding, so 9.96 seconds still takes the first one and reads
    // "10.0 s".
    std::string length = formatted(seconds < 10 ? "%.1f s" : "%.0f s", seconds);
    std::string rate = sampleRate >= 1000 ? formatted("%.0f kHz", sampleRate / 1000)
                                          : formatted("%.0f Hz", sampleRate);
    return length + " · " + rate + " · " + encoding + " " + channelText(channels);
}

Bytes ClassicSound::wav() const {
    return WAV::encode(*this);
}

// MARK: Decoding

namespace SoundResource {

namespace {

const FourCC soundType("snd ");
constexpr std::int64_t sampleLimit = 64 * 1024 * 1024;
constexpr double classicRate = 22254.545;

constexpr int standardHeader = 0x00;
constexpr int extendedHeader = 0xFF;
constexpr int compressedHeader = 0xFE;

DiskError noSound() {
    return DiskError::truncated("sound");
}

DiskError unplayableSize(int bits) {
    return DiskError::unsupported("This is a " + std::to_string(bits) +
                                  "-bit sound, which Morvane can’t play.");
}

// The sample data of an extended or compressed header.
struct Layout {
    std::int64_t header = 0;
    std::uint32_t channels = 1; // as stored, 0 read as 1
    // As stored; 0 or more than the data holds means use what is there. For IMA 4:1 it counts
    // packets per channel.
    std::uint32_t frames = 0;
    double rate = 0;
};

// A header near the end can put `offset` past the data; the floor of 0 then leads to the caller's
// no-sound error instead of a negative count.
std::int64_t bytesAfter(const ByteReader& r, std::int64_t offset) {
    return std::max<std::int64_t>(r.count() - offset, 0);
}

// The count is a 32-bit field; a damaged one would otherwise size frames and a WAV
// header that cannot hold it.
int playableChannels(const Layout& at) {
    // Compared while still unsigned: 0xFFFFFFFF cast to int first would be -1 and pass the limit.
    if (at.channels > static_cast<std::uint32_t>(ClassicSound::maxChannels))
        throw DiskError::unsupported("This sound has " + std::to_string(at.channels) +
                                     " channels; Morvane plays sounds of at most " +
                                     std::to_string(ClassicSound::maxChannels) + " channels.");
    return static_cast<int>(at.channels);
}

// For extended and compressed headers; a standard header keeps its byte count in this same field.
// The floor of 1 keeps a stored 0 from making a frame zero bytes long.
std::uint32_t channelsAt(const ByteReader& r, std::int64_t header) {
    return std::max<std::uint32_t>(r.u32(header + 4), 1);
}

enum class Order { keep, swap16, flipSign8 };

// Copies uncompressed samples, which begin 64 bytes after the header's start. Callers must have
// checked that `bits` is 8 or 16, or `perFrame` could be 0.
ClassicSound pcm(const ByteReader& r, const Layout& at, int bits, Order order) {
    const int channels = playableChannels(at);
    const std::int64_t perFrame = std::int64_t(bits) * channels / 8;
    const std::int64_t start = at.header + 64;
    std::int64_t frames = bytesAfter(r, start) / perFrame;
    // With 4 bytes a frame and 1000 bytes present there are 250 frames: a stored 200 is taken, a
    // stored 300 or 0 leaves 250.
    if (at.frames != 0 && at.frames <= frames) frames = at.frames;
    frames = std::min(frames, sampleLimit / perFrame);
    if (frames < 1) throw noSound();
    ByteSpan source = r.view(start, frames * perFrame);
    ClassicSound sound{at.rate, channels, bits, Bytes(source.begin(), source.end()),
                       std::to_string(bits) + "-bit"};
    Bytes& s = sound.samples;
    if (order == Order::swap16 && bits == 16)
        for (std::size_t i = 0; i + 1 < s.size(); i += 2)
            std::swap(s[i], s[i + 1]);
    // Signed becomes unsigned by flipping the top bit: 0 turns into 128, -128 into 0 and 127 into
    // 255.
    if (order == Order::flipSign8 && bits == 8)
        for (auto& b : s)
            b ^= 0x80;
    return sound;
}

// MARK: IMA 4:1

constexpr std::array<std::int32_t, 89> imaSteps = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Indexed by the whole code. Bit 3 is only the sign, so both halves match: small differences move
// the step index down by one, large ones move it up by as much as 8.
constexpr std::array<int, 16> imaIndexSteps = {-1, -1, -1, -1, 2, 4, 6, 8,
                                               -1, -1, -1, -1, 2, 4, 6, 8};

constexpr std::int64_t packetBytes = 34;
constexpr int packetSamples = 64;

// One 34-byte packet: a predictor and step index of its own, then 64 codes, low nibble
// first. Every packet starts afresh from its own header. Samples go out little-endian,
// `stride` bytes apart (one frame of all channels).
void decodePacket(ByteSpan packet, std::uint8_t* out, std::size_t stride) {
    // The top nine bits are the predictor and the low seven the step index: 0x1234 gives 0x1200,
    // which is 4608, and 0x34, which is 52. The int16 cast restores the sign.
    const int head = packet[0] << 8 | packet[1];
    std::int32_t predictor = static_cast<std::int16_t>(head & 0xFF80);
    int index = std::min(head & 0x7F, 88);
    for (int k = 0; k < packetSamples; ++k, out += stride) {
        const int code = (packet[2 + k / 2] >> (k % 2 ? 4 : 0)) & 0x0F;
        const std::int32_t step = imaSteps[static_cast<std::size_t>(index)];
        // Each of the low three code bits adds a fraction of the step. With step 7 and code 7 this
        // is 0 + 1 + 3 + 7 = 11, then the index rises by 8; code 15 gives -11.
        std::int32_t difference = step >> 3;
        if (code & 1) difference += step >> 2;
        if (code & 2) difference += step >> 1;
        if (code & 4) difference += step;
        if (code & 8) difference = -difference;
        predictor = std::clamp(predictor + difference, -32768, 32767);
        index = std::clamp(index + imaIndexSteps[static_cast<std::size_t>(code)], 0, 88);
        out[0] = static_cast<std::uint8_t>(predictor & 0xFF);
        out[1] = static_cast<std::uint8_t>((predictor >> 8) & 0xFF);
    }
}

// Packets of the channels take turns, so a group is one packet for each channel and yields 64
// frames. Stereo turns 68 bytes into 256.
ClassicSound decodeIMA4(const ByteReader& r, const Layout& at) {
    const int channels = playableChannels(at);
    const std::int64_t start = at.header + 64;
    const std::int64_t groupBytes = packetBytes * channels;
    std::int64_t groups = bytesAfter(r, start) / groupBytes;
    if (at.frames != 0 && at.frames <= groups) groups = at.frames;
    groups = std::min(groups, sampleLimit / (2 * packetSamples * channels));
    if (groups < 1) throw noSound();

    ByteSpan packets = r.view(start, groups * groupBytes);
    const auto frameBytes = static_cast<std::size_t>(2 * channels);
    Bytes samples(static_cast<std::size_t>(groups * packetSamples) * frameBytes);
    for (std::int64_t g = 0; g < groups; ++g)
        for (int c = 0; c < channels; ++c) {
            // For stereo, group 1 and channel 1 read packet 3 at byte 102 and write from byte 258,
            // the second sample of frame 64.
            auto packet = packets.subspan(
                static_cast<std::size_t>((g * channels + c) * packetBytes), packetBytes);
            std::uint8_t* first = samples.data() +
                                  static_cast<std::size_t>(g * packetSamples) * frameBytes +
                                  static_cast<std::size_t>(2 * c);
            decodePacket(packet, first, frameBytes);
        }
    return {at.rate, channels, 16, std::move(samples), "IMA 4:1"};
}

// MARK: Sound headers

ClassicSound decodeStandard(const ByteReader& r, std::int64_t header, double rate) {
    // Samples follow the 22-byte header at once and are already mono unsigned 8-bit, so they are
    // copied as they are. Unlike in `pcm`, a stored count of 0 means no sound.
    const std::int64_t start = header + 22;
    std::int64_t count = std::min<std::int64_t>(r.u32(header + 4), bytesAfter(r, start));
    count = std::min(count, sampleLimit);
    if (count < 1) throw noSound();
    ByteSpan samples = r.view(start, count);
    return {rate, 1, 8, Bytes(samples.begin(), samples.end()), "8-bit"};
}

ClassicSound decodeExtended(const ByteReader& r, const Layout& at) {
    const int bits = r.u16(at.header + 48);
    if (bits != 8 && bits != 16) throw unplayableSize(bits);
    return pcm(r, at, bits, Order::swap16);
}

std::string compressionDescription(FourCC format, std::int16_t id) {
    if (!format.isZero()) return "“" + format.description() + "”";
    return "compression " + std::to_string(id);
}

DiskError maceRefusal(const char* ratio) {
    return DiskError::unsupported(std::string("This sound is compressed with MACE ") + ratio +
                                  ", which Morvane can\u2019t play. Extract keeps it as it "
                                  "is, for an emulator.");
}

// The order of the tests matters: a MACE id refuses the sound whatever the format code says, the
// named formats win over other ids, and an id of 0 means plain PCM only when none of them matched.
ClassicSound decodeCompressed(const ByteReader& r, const Layout& at) {
    const FourCC format(r.u32(at.header + 40));
    const std::int16_t id = r.i16(at.header + 56);
    const int bits = r.u16(at.header + 62);
    auto playable = [&] {
        if (bits != 8 && bits != 16) throw unplayableSize(bits);
    };
    if (id == 3 || format == FourCC("MAC3")) throw maceRefusal("3:1");
    if (id == 4 || format == FourCC("MAC6")) throw maceRefusal("6:1");
    if (format == FourCC("ima4")) return decodeIMA4(r, at);
    // 8-bit `twos` and `sowt` samples are signed; the two differ only in the byte order of 16-bit
    // ones.
    if (format == FourCC("twos")) {
        playable();
        return pcm(r, at, bits, bits == 8 ? Order::flipSign8 : Order::swap16);
    }
    if (format == FourCC("sowt")) {
        playable();
        return pcm(r, at, bits, bits == 8 ? Order::flipSign8 : Order::keep);
    }
    if (id == 0 || format == FourCC("raw ") || format == FourCC("NONE")) {
        playable();
        return pcm(r, at, bits, Order::swap16);
    }
    throw DiskError::unsupported("This sound is compressed (" + compressionDescription(format, id) +
                                 "), which Morvane can’t play. Extract keeps it as it is.");
}

ClassicSound decodeSoundHeader(const ByteReader& r, std::int64_t header) {
    // A 16.16 fixed-point number: 0xAC440000 is 44100. Rates under 1, 0 among them, are replaced
    // so that duration and the WAV header stay meaningful.
    double rate = r.u32(header + 8) / 65536.0;
    if (rate < 1) rate = classicRate;
    const int encode = r.u8(header + 20);
    if (encode == standardHeader) return decodeStandard(r, header, rate);
    if (encode != extendedHeader && encode != compressedHeader)
        throw DiskError::unsupported("This sound’s header is of a kind Morvane doesn’t read.");
    Layout at{header, channelsAt(r, header), r.u32(header + 22), rate};
    return encode == extendedHeader ? decodeExtended(r, at) : decodeCompressed(r, at);
}

// The offset of the sound header: named by the first sound or buffer command that
// carries one, else right after the commands.
std::int64_t soundHeaderOffset(const ByteReader& r) {
    const int format = r.u16(0);
    std::int64_t commandCount = 4;
    // Format 1 first lists its data types, 6 bytes each: with one of them the command count is at
    // 10 and the commands start at 12. Format 2 has the count at 4.
    if (format == 1)
        commandCount = 4 + 6 * std::int64_t(r.u16(2));
    else if (format != 2)
        throw DiskError::unsupported(
            "This sound resource is in a format Morvane doesn’t read (format " +
            std::to_string(format) + ").");
    const int commands = r.u16(commandCount);
    for (int i = 0; i < commands; ++i) {
        const std::int64_t at = commandCount + 2 + 8 * std::int64_t(i);
        const int command = r.u16(at);
        const int kind = command & 0x7FFF;
        // The top bit says that the last four bytes of the command are an offset into the
        // resource, so a command without it is passed over.
        if ((command & 0x8000) && (kind == 0x50 || kind == 0x51)) return r.u32(at + 4);
    }
    return commandCount + 2 + 8 * std::int64_t(commands);
}

} // namespace

ClassicSound decode(ByteSpan resource) {
    if (resource.size() < 2) throw DiskError::truncated("data");
    ByteReader r(resource);
    return decodeSoundHeader(r, soundHeaderOffset(r));
}

std::vector<NamedSound> sounds(ByteSpan resourceFork) {
    std::vector<NamedSound> out;
    if (resourceFork.empty()) return out;
    std::vector<ResourceFork::Resource> resources;
    try {
        resources = ResourceFork(resourceFork).all(soundType);
    } catch (const DiskError&) {
        return out;
    }
    for (const auto& resource : resources) {
        NamedSound named;
        named.id = resource.id;
        named.name = resource.name && !resource.name->empty()
                         ? *resource.name
                         : "Sound " + std::to_string(resource.id);
        try {
            named.sound = decode(resource.data);
        } catch (const DiskError& e) {
            named.problem = e.errorDescription();
        } catch (const std::exception& e) {
            named.problem = e.what();
        }
        out.push_back(std::move(named));
    }
    return out;
}

bool isSoundFile(const MacFile& file) {
    const FourCC type = file.type();
    if (type == FourCC("sfil") || type == soundType) return true;
    if (!type.isZero() || !file.data.empty() || file.resource.empty()) return false;
    try {
        const ResourceFork fork(file.resource);
        // `all_of` is true for an empty list, so a fork without resources has to be ruled out
        // first.
        return !fork.resources.empty() &&
               std::all_of(fork.resources.begin(), fork.resources.end(),
                           [](const auto& r) { return r.type == soundType; });
    } catch (const DiskError&) {
        return false;
    }
}

bool isAIFF(const MacFile& file) {
    const FourCC type = file.type();
    if (type == FourCC("AIFF") || type == FourCC("AIFC")) return true;
    const std::string extension = FileKinds::extension(file.name);
    if (extension == "aif" || extension == "aiff" || extension == "aifc") return true;
    const Bytes& d = file.data;
    // Twelve bytes cover both compares: FORM at 0, a four-byte size, then the form type at 8.
    if (d.size() < 12 || !std::equal(d.begin(), d.begin() + 4, "FORM")) return false;
    return std::equal(d.begin() + 8, d.begin() + 12, "AIFF") ||
           std::equal(d.begin() + 8, d.begin() + 12, "AIFC");
}

} // namespace SoundResource

} // namespace tamsel
