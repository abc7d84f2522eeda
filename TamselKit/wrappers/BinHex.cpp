/*
 * Turns a Mac file into BinHex 4.0 text and back through three nested layers. Decoding finds the
 * opening colon, packs characters into coded bytes, then expands runs while the header, data fork
 * and resource fork are read in that order and checked against their checksums. Encoding goes the
 * other way: it builds the stream, shortens runs, spells the result as characters and wraps the
 * lines. The run expander keeps its position from one part to the next, so decoding must take the
 * parts in stream order.
 */
#include "wrappers/BinHex.h"

#include "bytes/ByteReader.h"
#include "bytes/ByteWriter.h"
#include "bytes/DiskError.h"
#include "bytes/MacRoman.h"
#include "wrappers/MacBinary.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace tamsel::BinHex {

namespace {

// A character's index is its six-bit value, so both directions depend on this order. The colon is
// absent, which lets it delimit the data.
constexpr std::string_view alphabet =
    "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
// A prefix of firstLine, so text made by encode is recognised; the version number is not compared.
constexpr std::string_view marker = "(This file must be converted with BinHex";
constexpr std::string_view firstLine = "(This file must be converted with BinHex 4.0)";
constexpr std::size_t headLength = 8192;
constexpr std::uint8_t runMark = 0x90;
constexpr std::int64_t maxName = 63;

// The inverse of the alphabet, built on the first call; -1 marks bytes outside it, the colon and
// blanks included.
const std::array<std::int8_t, 256>& values() {
    static const auto table = [] {
        std::array<std::int8_t, 256> t;
        t.fill(-1);
        for (std::size_t i = 0; i < alphabet.size(); ++i)
            t[static_cast<std::uint8_t>(alphabet[i])] = static_cast<std::int8_t>(i);
        return t;
    }();
    return table;
}

bool isBlank(std::uint8_t b) {
    return b == '\t' || b == '\n' || b == '\r' || b == ' ';
}

bool isLineEnd(std::uint8_t b) {
    return b == '\n' || b == '\r';
}

// Gives bytes.size() when there is no match, which callers test for.
std::size_t find(ByteSpan bytes, std::string_view what, std::size_t from = 0) {
    auto at = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(),
                          what.begin(), what.end(),
                          [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
    return static_cast<std::size_t>(at - bytes.begin());
}

std::size_t firstNonBlank(ByteSpan bytes) {
    auto at = std::find_if(bytes.begin(), bytes.end(), [](std::uint8_t b) { return !isBlank(b); });
    return static_cast<std::size_t>(at - bytes.begin());
}

[[noreturn]] void endsEarly() {
    throw DiskError::unsupported(
        "This BinHex file ends early; the download may be incomplete. Try downloading it again.");
}

[[noreturn]] void damaged(std::string_view reason) {
    throw DiskError::unsupported("This BinHex file is damaged: " + std::string(reason) +
                                 ". Try downloading it again.");
}

// The position just after the colon that opens the data.
std::size_t openingColon(ByteSpan input) {
    std::size_t markerAt = find(input, marker);
    if (markerAt < input.size()) {
        // Starting at 1 or later keeps input[i - 1] in range. The colon must directly follow a
        // line end, so one in the middle of a line of prose is passed over.
        for (std::size_t i = std::max<std::size_t>(markerAt, 1); i < input.size(); ++i)
            if (input[i] == ':' && isLineEnd(input[i - 1])) return i + 1;
    } else {
        std::size_t at = firstNonBlank(input);
        if (at < input.size() && input[at] == ':') return at + 1;
    }
    damaged("its data never starts");
}

// Six bits per character, up to the closing colon.
Bytes characterLayer(ByteSpan input, std::size_t start) {
    const auto& table = values();
    Bytes out;
    out.reserve((input.size() - start) / 4 * 3);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (std::size_t i = start; i < input.size(); ++i) {
        std::uint8_t b = input[i];
        if (isBlank(b)) continue;
        if (b == ':') return out;
        std::int8_t value = table[b];
        if (value < 0) damaged("it has a character BinHex never uses");
        buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(buffer >> bits));
            // Keeps only the bits not yet written. Over four characters 6, 4, 2 and then 0 bits
            // remain, which makes three bytes; bits still left at the closing colon are dropped.
            buffer &= (1u << bits) - 1;
        }
    }
    endsEarly();
}

// The run-length layer, expanded on demand so that only what the header asks for is made.
class RunLength {
  public:
    explicit RunLength(ByteSpan coded) : coded_(coded) {}

    // Appends up to `count` bytes; fewer only when the stream ends.
    void take(Bytes& out, std::int64_t count) {
        while (count > 0) {
            // A run may outlast one call: the rest stays in pending_ and begins the next part, so
            // a run can cross from a fork into its checksum.
            if (pending_ > 0) {
                std::int64_t n = std::min<std::int64_t>(pending_, count);
                out.insert(out.end(), static_cast<std::size_t>(n), previous_);
                pending_ -= n, count -= n;
            } else if (!next(out, count)) {
                return;
            }
        }
    }

    // The most that the rest of the stream can expand to: a run mark and its count give at
    // most 254 bytes.
    std::int64_t mostLeft() const {
        return pending_ + 127 * static_cast<std::int64_t>(coded_.size() - position_) + 1;
    }

    // Room worth reserving for `declared` bytes: runs are rare in most files, so a fork far
    // larger than the coded bytes grows as it is made rather than being reserved whole.
    std::size_t roomFor(std::int64_t declared) const {
        auto typical = 4 * static_cast<std::int64_t>(coded_.size() - position_) + 4096;
        return static_cast<std::size_t>(std::min(declared, typical));
    }

  private:
    bool next(Bytes& out, std::int64_t& count) {
        if (position_ >= coded_.size()) return false;
        std::uint8_t b = coded_[position_++];
        if (b != runMark) return emit(out, count, b);
        if (position_ >= coded_.size()) return false; // a lone mark at the very end is dropped
        std::uint8_t c = coded_[position_++];
        // A mark followed by zero is a literal 0x90, and it becomes the byte a later run repeats:
        // 90 00 90 04 gives four of them.
        if (c == 0) return emit(out, count, runMark);
        if (!started_) damaged("a run has nothing to repeat");
        // The count includes the byte already written, so 41 90 05 leaves four pending and makes
        // five in all.
        pending_ = c - 1;
        return true;
    }

    // Lowers the caller's count and remembers the byte, since a following run repeats the last
    // byte written.
    bool emit(Bytes& out, std::int64_t& count, std::uint8_t b) {
        out.push_back(b);
        previous_ = b;
        started_ = true;
        --count;
        return true;
    }

    ByteSpan coded_;
    std::size_t position_ = 0;
    std::uint8_t previous_ = 0;
    bool started_ = false;
    std::int64_t pending_ = 0;
};

// The result is shorter than `count` when the stream ends first, so callers must check before
// indexing it.
Bytes takeExactly(RunLength& runs, std::int64_t count) {
    Bytes out;
    runs.take(out, count);
    return out;
}

// High byte first; `two` must hold at least two bytes.
std::uint16_t storedCrc(const Bytes& two) {
    return static_cast<std::uint16_t>(two[0] << 8 | two[1]);
}

MacFile decodeStream(RunLength& runs) {
    Bytes header = takeExactly(runs, 1);
    if (header.empty() || header[0] == 0 || header[0] > maxName) endsEarly();
    std::int64_t n = header[0];
    // After the length byte come n name bytes, a zero, type, creator, flags, two fork lengths and
    // the checksum. For n = 5 the type starts at 7, the lengths at 17 and 21, the checksum at 25,
    // and the header is 27 bytes.
    runs.take(header, n + 21);
    if (std::ssize(header) < n + 22) endsEarly();
    ByteReader r(std::move(header));
    if (MacBinary::crc(r.view(0, n + 20)) != r.u16(n + 20))
        damaged("its header doesn\u2019t match its checksum");

    std::int64_t dataLength = r.u32(n + 12), resourceLength = r.u32(n + 16);
    // Tested before any fork is reserved or expanded; the 4 covers both fork checksums. With 10
    // coded bytes left and no run pending, at most 1271 bytes are accepted.
    if (dataLength + resourceLength + 4 > runs.mostLeft()) endsEarly();
    MacFile file;
    file.data.reserve(runs.roomFor(dataLength));
    runs.take(file.data, dataLength);
    Bytes dataCrc = takeExactly(runs, 2);
    file.resource.reserve(runs.roomFor(resourceLength));
    runs.take(file.resource, resourceLength);
    Bytes resourceCrc = takeExactly(runs, 2);
    if (resourceCrc.size() < 2) endsEarly(); // every earlier part is whole when the last is
    if (MacBinary::crc(file.data) != storedCrc(dataCrc))
        damaged("its data fork doesn\u2019t match its checksum");
    if (MacBinary::crc(file.resource) != storedCrc(resourceCrc))
        damaged("its resource fork doesn\u2019t match its checksum");

    file.name = MacRoman::string(r.view(1, n));
    file.finder = FinderInfo::make(FourCC(r.u32(n + 2)), FourCC(r.u32(n + 6)),
                                   r.u16(n + 10) & writtenFlagsMask);
    return file;
}

Bytes stream(const MacFile& file) {
    Bytes name = MacRoman::bytes(file.name.empty() ? std::string("Untitled") : file.name);
    // The decoder refuses a longer name, and the length byte written next must agree with the cut
    // name.
    if (std::ssize(name) > maxName) name.resize(maxName);
    ByteWriter w;
    w.u8(static_cast<std::uint8_t>(name.size()));
    w.append(name);
    w.u8(0);
    w.u32(file.finder.type.value);
    w.u32(file.finder.creator.value);
    w.u16(file.finder.flags & writtenFlagsMask);
    w.u32(static_cast<std::uint32_t>(file.data.size()));
    w.u32(static_cast<std::uint32_t>(file.resource.size()));
    // Covers everything written so far, from the length byte through the fork lengths, so it must
    // come before the data fork is appended.
    w.u16(MacBinary::crc(w.bytes()));
    w.append(file.data);
    w.u16(MacBinary::crc(file.data));
    w.append(file.resource);
    w.u16(MacBinary::crc(file.resource));
    return std::move(w).take();
}

// A plain 0x90 would read as a run mark, so a zero follows it.
void literal(Bytes& out, std::uint8_t b) {
    out.push_back(b);
    if (b == runMark) out.push_back(0);
}

Bytes runLengthCode(const Bytes& in) {
    Bytes out;
    out.reserve(in.size() + in.size() / 8);
    for (std::size_t i = 0; i < in.size();) {
        std::size_t run = 1;
        // The count is one byte, so a longer run is split: 300 zeros become 00 90 FF 00 90 2D,
        // that is 255 and 45.
        while (run < 255 && i + run < in.size() && in[i + run] == in[i])
            ++run;
        literal(out, in[i]);
        // A run costs the literal plus two bytes, so a pair is shorter written out, unless it is
        // 0x90, where both forms take four.
        if (run >= 3) {
            out.push_back(runMark);
            out.push_back(static_cast<std::uint8_t>(run));
        } else if (run == 2) {
            literal(out, in[i]);
        }
        i += run;
    }
    return out;
}

std::string characters(const Bytes& coded) {
    std::string out;
    out.reserve(coded.size() / 3 * 4 + 4);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (std::uint8_t b : coded) {
        buffer = (buffer << 8) | b;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out.push_back(alphabet[(buffer >> bits) & 0x3F]);
        }
        buffer &= (1u << bits) - 1;
    }
    // Fills the last character with zero bits on the right: the single byte FF gives the values 63
    // and 48.
    if (bits > 0) out.push_back(alphabet[(buffer << (6 - bits)) & 0x3F]);
    return out;
}

} // namespace

bool detect(ByteSpan bytes) {
    ByteSpan head = bytes.first(std::min(bytes.size(), headLength));
    if (find(head, marker) < head.size()) return true;
    std::size_t colon = firstNonBlank(head);
    if (colon >= head.size() || head[colon] != ':') return false;
    // Without the marker line, a leading colon alone is weak evidence: up to 64 bytes after it
    // must hold only blanks and alphabet characters, at least 16 of the latter.
    ByteSpan after = head.subspan(colon + 1, std::min<std::size_t>(64, head.size() - colon - 1));
    int count = 0;
    for (std::uint8_t b : after) {
        if (isBlank(b)) continue;
        if (values()[b] < 0) return false;
        ++count;
    }
    return count >= 16;
}

std::optional<MacFile> decode(ByteSpan bytes) {
    if (!detect(bytes)) return std::nullopt;
    // Must outlive `runs`, which reads these bytes through a span.
    Bytes coded = characterLayer(bytes, openingColon(bytes));
    RunLength runs(coded);
    return decodeStream(runs);
}

Bytes encode(const MacFile& file) {
    std::string chars = characters(runLengthCode(stream(file)));
    std::string text(firstLine);
    text.reserve(text.size() + chars.size() + chars.size() / 64 + 8);
    text += "\n:";
    std::size_t column = 1; // the opening colon is the line's first character
    for (char c : chars) {
        // Breaks before the character that would be the 65th, so the first line holds the colon
        // and 63 characters and later ones up to 64.
        if (column == 64) {
            text += '\n';
            column = 0;
        }
        text += c;
        ++column;
    }
    text += ":\n";
    return Bytes(text.begin(), text.end());
}

} // namespace tamsel::BinHex
