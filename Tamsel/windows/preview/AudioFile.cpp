/*
 * Turns a WAVE, AIFF or AIFF-C file held in memory into interleaved little-endian samples. read()
 * picks the reader from the first 12 bytes; the reader walks the chunks once, keeps the first
 * format chunk and the first sound chunk in whatever order they come, checks the format, then
 * copies or converts the samples. A check that fails ends in nullopt. The readers rely on read()
 * having seen 12 bytes, and convert() relies on plausible() having ruled out zero channels.
 */
#include "windows/preview/AudioFile.h"

#include <cmath>
#include <cstring>
#include <string_view>

namespace tamsel::AudioFile {

namespace {

// Bytes are widened to unsigned before the shift, since 0x80 or more shifted up by 24 does not fit
// an int. 00 00 AC 44 gives 44100. The caller makes sure that four bytes are there.
std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
std::uint16_t be16(const std::uint8_t* p) { return std::uint16_t(p[0] << 8 | p[1]); }
std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}
std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[1] << 8 | p[0]); }

bool is(ByteSpan bytes, std::size_t at, std::string_view tag) {
    return at + tag.size() <= bytes.size() && std::memcmp(bytes.data() + at, tag.data(), tag.size()) == 0;
}

// One chunk of a RIFF or IFF file: its id and the span of its body.
struct Chunk {
    std::string_view id;
    ByteSpan body;
};

// Walks the chunks of `body`; false when a chunk claims more than is there. Chunks are
// padded to an even length; the pad byte of the last chunk may be missing.
template <typename Visit> bool walk(ByteSpan body, bool bigEndian, Visit&& visit) {
    std::size_t at = 0;
    // A tail of fewer than 8 bytes cannot hold an id and a size; it is ignored, not refused.
    while (body.size() - at >= 8) {
        const std::uint8_t* head = body.data() + at;
        const std::uint64_t size = bigEndian ? be32(head + 4) : le32(head + 4);
        if (size > body.size() - at - 8) return false;
        Chunk chunk{std::string_view(reinterpret_cast<const char*>(head), 4), body.subspan(at + 8, size)};
        if (!visit(chunk)) return false;
        // A 5-byte body moves on by 8 + 5 + 1 = 14. If its pad byte is missing at the end, `at`
        // passes body.size() by one, and without the break below the unsigned subtraction in the
        // loop condition would wrap to a huge number.
        at += 8 + size + (size & 1);
        if (at > body.size()) break;
    }
    return true;
}

bool plausible(const Pcm& pcm) {
    return pcm.channels >= 1 && pcm.channels <= maxChannels && pcm.sampleRate >= 1 &&
           pcm.sampleRate <= maxSampleRate;
}

// Copies whole frames of `data`, each sample of `inBytes` bytes (integers, `bigEndian` or
// not, `unsignedIn` for 8-bit offset binary), into the layout of `pcm.format`.
void convert(ByteSpan data, int inBytes, bool bigEndian, bool unsignedIn, Pcm& pcm) {
    const std::size_t frameIn = std::size_t(inBytes) * pcm.channels;
    // The division drops a partial frame at the end: 10 bytes of 16-bit stereo make 2 frames, and
    // the last 2 bytes are left out.
    const std::size_t frames = data.size() / frameIn;
    const std::size_t count = frames * pcm.channels;
    const int out = pcm.bytesPerSample();
    pcm.samples.resize(count * out);
    std::uint8_t* dst = pcm.samples.data();
    const std::uint8_t* src = data.data();
    for (std::size_t i = 0; i < count; ++i, src += inBytes, dst += out) {
        // The sample as the top bits of a signed 32-bit value.
        std::uint32_t v = 0;
        // Goes from the most significant byte down, so the unused low bits stay 0: little-endian
        // 34 12 becomes 0x12340000.
        for (int b = 0; b < inBytes; ++b) {
            const std::uint8_t byte = bigEndian ? src[b] : src[inBytes - 1 - b];
            v |= std::uint32_t(byte) << (24 - 8 * b);
        }
        // Offset binary and signed differ in the top bit alone: silence, 0x80, becomes 0. The
        // uint8 case below flips it back.
        if (unsignedIn) v ^= 0x80000000u;
        switch (pcm.format) {
        case SampleFormat::uint8: dst[0] = std::uint8_t((v >> 24) ^ 0x80); break;
        case SampleFormat::int16:
            dst[0] = std::uint8_t(v >> 16);
            dst[1] = std::uint8_t(v >> 24);
            break;
        case SampleFormat::int32:
            for (int b = 0; b < 4; ++b) dst[b] = std::uint8_t(v >> (8 * b));
            break;
        case SampleFormat::float32: break; // integers never become floats here
        }
    }
}

SampleFormat formatFor(int bits) {
    if (bits <= 8) return SampleFormat::uint8;
    if (bits <= 16) return SampleFormat::int16;
    return SampleFormat::int32;
}

std::optional<Pcm> readWave(ByteSpan file) {
    const std::uint32_t riffSize = le32(file.data() + 4);
    // The size in the header counts the four bytes of "WAVE", which the 12 already skip, hence the
    // - 4. A size below 4 gives an empty body and so no chunks. A size beyond the file is cut to
    // what is there, and walk() then refuses a chunk that crosses the end.
    ByteSpan body = file.subspan(12, std::min<std::uint64_t>(riffSize >= 4 ? riffSize - 4 : 0, file.size() - 12));
    std::optional<ByteSpan> fmt, data;
    if (!walk(body, false, [&](const Chunk& c) {
            if (c.id == "fmt " && !fmt) fmt = c.body;
            if (c.id == "data" && !data) data = c.body;
            return true;
        }))
        return std::nullopt;
    if (!fmt || !data || fmt->size() < 16) return std::nullopt;
    const std::uint8_t* f = fmt->data();
    std::uint16_t tag = le16(f);
    Pcm pcm;
    pcm.channels = le16(f + 2);
    // Capped at one above the limit: a huge 32-bit rate cannot turn negative as an int, and
    // plausible() still refuses it.
    pcm.sampleRate = int(std::min<std::uint32_t>(le32(f + 4), std::uint32_t(maxSampleRate) + 1));
    const int bits = le16(f + 14);
    if (tag == 0xFFFE) { // extensible: the sub-format's first two bytes are the real tag
        if (fmt->size() < 40) return std::nullopt;
        tag = le16(f + 24);
    }
    if (!plausible(pcm)) return std::nullopt;
    if (tag == 3) { // IEEE float
        if (bits != 32) return std::nullopt;
        pcm.format = SampleFormat::float32;
        const std::size_t frame = 4 * std::size_t(pcm.channels);
        pcm.samples.assign(data->begin(), data->begin() + (data->size() / frame) * frame);
        return pcm;
    }
    if (tag != 1 || bits < 1 || bits > 32) return std::nullopt;
    const int inBytes = (bits + 7) / 8;
    pcm.format = formatFor(bits);
    // WAVE keeps samples of up to 8 bits unsigned and wider ones signed. A 12-bit sample takes 2
    // bytes here and is read as signed.
    convert(*data, inBytes, false, inBytes == 1, pcm);
    return pcm;
}

// An 80-bit IEEE extended number, as AIFF stores its sample rate; none when it is not a
// finite positive number within the limit.
std::optional<int> extendedRate(const std::uint8_t* p) {
    // The bias is 16383 and bit 63 of the mantissa stands for 1, hence exponent - 63 below. 44100
    // is stored as 40 0E AC 44 and six zero bytes: the exponent is 15, and 0xAC44 shifted up by 48
    // bits, times 2 to the power -48, is 44100.
    const int exponent = (be16(p) & 0x7FFF) - 16383;
    if (p[0] & 0x80) return std::nullopt;
    std::uint64_t mantissa = 0;
    for (int i = 0; i < 8; ++i) mantissa = mantissa << 8 | p[2 + i];
    // Infinity and NaN have all exponent bits set, so the upper bound stops them before lround().
    if (mantissa == 0 || exponent < 0 || exponent > 30) return std::nullopt;
    const double value = std::ldexp(double(mantissa), exponent - 63);
    const long rounded = std::lround(value);
    if (rounded < 1 || rounded > maxSampleRate) return std::nullopt;
    return int(rounded);
}

std::optional<Pcm> readAiff(ByteSpan file, bool compressedForm) {
    const std::uint32_t formSize = be32(file.data() + 4);
    ByteSpan body = file.subspan(12, std::min<std::uint64_t>(formSize >= 4 ? formSize - 4 : 0, file.size() - 12));
    std::optional<ByteSpan> comm, ssnd;
    if (!walk(body, true, [&](const Chunk& c) {
            if (c.id == "COMM" && !comm) comm = c.body;
            if (c.id == "SSND" && !ssnd) ssnd = c.body;
            return true;
        }))
        return std::nullopt;
    if (!comm || !ssnd || comm->size() < 18 || ssnd->size() < 8) return std::nullopt;
    const std::uint8_t* c = comm->data();
    Pcm pcm;
    pcm.channels = be16(c);
    const std::uint32_t frames = be32(c + 2);
    const int bits = be16(c + 6);
    std::optional<int> rate = extendedRate(c + 8);
    if (!rate) return std::nullopt;
    pcm.sampleRate = *rate;
    bool littleEndian = false;
    if (compressedForm) {
        if (comm->size() < 22) return std::nullopt;
        const std::string_view kind(reinterpret_cast<const char*>(c + 18), 4);
        if (kind == "sowt") littleEndian = true;
        else if (kind != "NONE" && kind != "twos") return std::nullopt;
    }
    if (!plausible(pcm) || bits < 1 || bits > 32) return std::nullopt;
    const int inBytes = (bits + 7) / 8;
    if (littleEndian && inBytes == 1) littleEndian = false; // one byte has no order
    // The SSND body opens with an offset and a block size of four bytes each, and the samples
    // start `offset` bytes after those. A body of 108 bytes with offset 10 leaves 90.
    const std::uint32_t offset = be32(ssnd->data());
    if (offset > ssnd->size() - 8) return std::nullopt;
    ByteSpan data = ssnd->subspan(8 + offset);
    // The frame count can only shorten the data; if fewer bytes are there, convert() takes the
    // whole frames it finds. The product needs 64 bits, as frames alone can fill 32.
    const std::uint64_t wanted = std::uint64_t(frames) * inBytes * pcm.channels;
    if (wanted < data.size()) data = data.first(wanted);
    pcm.format = formatFor(bits);
    convert(data, inBytes, !littleEndian, false, pcm);
    return pcm;
}

} // namespace

int Pcm::bytesPerSample() const {
    switch (format) {
    case SampleFormat::uint8: return 1;
    case SampleFormat::int16: return 2;
    case SampleFormat::int32:
    case SampleFormat::float32: return 4;
    }
    return 1;
}

std::int64_t Pcm::frames() const {
    const std::int64_t frame = std::int64_t(bytesPerSample()) * channels;
    return frame > 0 ? std::int64_t(samples.size()) / frame : 0;
}

double Pcm::duration() const { return sampleRate > 0 ? double(frames()) / sampleRate : 0; }

std::optional<Pcm> read(ByteSpan file) {
    if (file.size() < 12) return std::nullopt;
    if (is(file, 0, "RIFF") && is(file, 8, "WAVE")) return readWave(file);
    if (is(file, 0, "FORM") && is(file, 8, "AIFF")) return readAiff(file, false);
    if (is(file, 0, "FORM") && is(file, 8, "AIFC")) return readAiff(file, true);
    return std::nullopt;
}

} // namespace tamsel::AudioFile
