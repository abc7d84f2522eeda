/*
 * Reads title, artist and similar tags from audio files into an `AudioTags`. `read` picks the
 * format by extension and, for names it does not know, by the first bytes: MP4 boxes, or ID3v2 at
 * the front with ID3v1 at the end filling the blanks. The ID3v2 path goes through `TagBytes` and
 * `FrameWalk` to `store`; the MP4 path loads the `moov` box and descends with `boxes` to
 * `readItemList`. Zero and empty text mean unknown, and a source that fails to read leads to fewer
 * tags, not to an error.
 */
#include "music/AudioTagReader.h"

#include "bytes/FileSource.h"
#include "bytes/MacRoman.h"
#include "bytes/Unicode.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace tamsel::AudioTagReader {

namespace {

// --- Text -------------------------------------------------------------------------------

// Code page 1252 from 0x80 to 0x9F; 0 marks the five bytes the code page leaves unassigned.
constexpr std::array<char16_t, 32> cp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,      // 88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178, // 98
};

// Covers Unicode white space, so a no-break space is trimmed from tags too, unlike in
// `isSpaceOrTab`.
bool isSpaceOrNewline(char32_t c) {
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool isSpaceOrTab(char c) {
    return c == ' ' || c == '\t';
}

// Drops U+0000 and trims white space and line breaks from both ends.
std::string cleaned(std::u32string scalars) {
    // Zeros go first, so that a space in front of a trailing zero is at the end and gets trimmed.
    std::erase(scalars, U'\0');
    std::size_t first = 0;
    std::size_t last = scalars.size();
    while (first < last && isSpaceOrNewline(scalars[first]))
        ++first;
    while (last > first && isSpaceOrNewline(scalars[last - 1]))
        --last;
    std::string out;
    out.reserve(last - first);
    for (std::size_t i = first; i < last; ++i)
        unicode::appendUtf8(out, scalars[i]);
    return out;
}

std::string cleaned(std::string_view utf8) {
    // Plain ASCII without anything to trim, the common case, needs no decoding.
    bool plain = !utf8.empty() && !isSpaceOrNewline(static_cast<unsigned char>(utf8.front())) &&
                 !isSpaceOrNewline(static_cast<unsigned char>(utf8.back()));
    for (char c : utf8) {
        // Zeros have to be dropped and wider white space is recognisable only after decoding, so
        // either kind of byte sends the text down the slow path.
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\0') {
            plain = false;
            break;
        }
    }
    if (plain) return std::string(utf8);
    return cleaned(unicode::decodeUtf8(utf8));
}

std::string_view trimmedSpacesAndTabs(std::string_view s) {
    while (!s.empty() && isSpaceOrTab(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpaceOrTab(s.back()))
        s.remove_suffix(1);
    return s;
}

// The first `count` characters of well-formed UTF-8, and whether there were that many.
std::pair<std::string_view, bool> prefix(std::string_view utf8, std::size_t count) {
    // Counts code points, not bytes: two characters of "é12" are the three bytes of "é1". Shorter
    // text comes back whole with false.
    std::size_t i = 0;
    std::size_t seen = 0;
    while (i < utf8.size() && seen < count) {
        ++i;
        while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80)
            ++i;
        ++seen;
    }
    return {utf8.substr(0, i), seen == count};
}

// An optional sign followed by ASCII digits only; none on anything else or on overflow.
std::optional<std::int64_t> decimal(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        // Tested before multiplying, as signed overflow is undefined. The magnitude must fit a
        // positive value, so the most negative 64-bit number is refused as well.
        if (value > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10)
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

// The first four characters as a year from 1000 to 2999, else 0.
int yearOf(std::string_view text) {
    // "2004-05-01" gives 2004; "98" is too short and gives 0.
    auto [head, complete] = prefix(text, 4);
    if (!complete) return 0;
    auto value = decimal(head);
    return value && *value >= 1000 && *value <= 2999 ? static_cast<int>(*value) : 0;
}

std::uint32_t be32(const std::uint8_t* p) {
    // The widening comes before the shift: a byte of 0x80 or more shifted by 24 as an int would
    // reach the sign bit.
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

std::uint64_t be64(const std::uint8_t* p) {
    return std::uint64_t(be32(p)) << 32 | be32(p + 4);
}

// Takes seven bits from each byte: 00 00 02 01 is 2 * 128 + 1 = 257, and the largest result is
// 268,435,455.
std::int64_t syncsafe(const std::uint8_t* p) {
    return std::int64_t(p[0] & 0x7F) << 21 | std::int64_t(p[1] & 0x7F) << 14 |
           std::int64_t(p[2] & 0x7F) << 7 | (p[3] & 0x7F);
}

// --- ID3v2 ------------------------------------------------------------------------------

// The first part of the tag is read once and held; reads that fall outside it (frames
// past it, the few bytes peeked at the tag's end) go to the source.
constexpr std::int64_t firstBlockSize = 1024 * 1024;

// Gives the frame walk one way to read, whether the tag is still in the source or was rebuilt in
// memory. Offsets count from the source's start or, for a rebuilt tag, from the copy's.
class TagBytes {
  public:
    // `source` is borrowed and must outlive this object. It is null when `block` is the whole tag,
    // and then there is nothing to fall back on.
    TagBytes(const ByteSource* source, Bytes block, std::int64_t blockStart, std::int64_t size)
        : source_(source), block_(std::move(block)), blockStart_(blockStart), size_(size) {}

    // Up to `count` bytes at `offset`; short at the end, empty past it. The view lasts until
    // the next call. Throws when the source fails.
    ByteSpan readUpTo(std::int64_t offset, std::int64_t count) {
        if (offset < 0 || offset >= size_ || count <= 0) return {};
        count = std::min(count, size_ - offset);
        std::int64_t blockEnd = blockStart_ + static_cast<std::int64_t>(block_.size());
        // A range that only partly lies in the block is read whole from the source rather than
        // pieced together.
        if (offset >= blockStart_ && offset + count <= blockEnd)
            return ByteSpan(block_).subspan(static_cast<std::size_t>(offset - blockStart_),
                                            static_cast<std::size_t>(count));
        if (!source_) return {};
        scratch_ = source_->read(offset, count);
        return scratch_;
    }

  private:
    const ByteSource* source_;
    Bytes block_;
    std::int64_t blockStart_;
    std::int64_t size_;
    Bytes scratch_;
};

enum class Field {
    title, artist, album, albumArtist, composer, genre, trackPair, discPair, year,
    compilation, length
};

// Three-letter ids are those of version 2, four-letter ones of 3 and 4. Several date frames share
// `year`, and `store` keeps the first usable one. No result means the frame is skipped.
std::optional<Field> frameField(std::string_view id) {
    struct Entry {
        std::string_view id;
        Field field;
    };
    static constexpr Entry table[] = {
        {"TIT2", Field::title},       {"TT2", Field::title},     {"TPE1", Field::artist},
        {"TP1", Field::artist},       {"TALB", Field::album},    {"TAL", Field::album},
        {"TPE2", Field::albumArtist}, {"TP2", Field::albumArtist}, {"TCOM", Field::composer},
        {"TCM", Field::composer},     {"TCON", Field::genre},    {"TCO", Field::genre},
        {"TRCK", Field::trackPair},   {"TRK", Field::trackPair}, {"TPOS", Field::discPair},
        {"TPA", Field::discPair},     {"TYER", Field::year},     {"TDRC", Field::year},
        {"TORY", Field::year},        {"TDOR", Field::year},     {"TYE", Field::year},
        {"TCMP", Field::compilation}, {"TCP", Field::compilation}, {"TLEN", Field::length},
        {"TLE", Field::length},
    };
    for (const auto& entry : table)
        if (entry.id == id) return entry.field;
    return std::nullopt;
}

// The first byte names the encoding and the rest is text. An unknown encoding gives empty text,
// which `run` does not store.
std::string frameText(ByteSpan data) {
    if (data.empty()) return "";
    ByteSpan rest = data.subspan(1);
    // For the one-byte encodings and UTF-8. UTF-16 holds zero bytes inside ordinary letters, 00 41
    // being "A", so `utf16Text` looks for a zero unit itself.
    auto untilZero = [&] {
        auto zero = std::find(rest.begin(), rest.end(), 0);
        return rest.first(static_cast<std::size_t>(zero - rest.begin()));
    };
    switch (data[0]) {
    case 0: return cleaned(latin1Text(untilZero()));
    case 1: return cleaned(utf16Text(rest, false));
    case 2: return cleaned(utf16Text(rest, true));
    case 3: return cleaned(unicode::repairUtf8(untilZero()));
    default: return "";
    }
}

// Names, genre and year keep the first value found, while number pairs, the compilation mark and
// the length take the last.
void store(AudioTags& tags, Field field, const std::string& text) {
    auto setOnce = [&](std::string& target, const std::string& value) {
        if (target.empty()) target = value;
    };
    switch (field) {
    case Field::title: setOnce(tags.title, text); break;
    case Field::artist: setOnce(tags.artist, text); break;
    case Field::album: setOnce(tags.album, text); break;
    case Field::albumArtist: setOnce(tags.albumArtist, text); break;
    case Field::composer: setOnce(tags.composer, text); break;
    case Field::genre:
        if (tags.genre.empty()) tags.genre = parseGenre(text);
        break;
    case Field::trackPair: std::tie(tags.track, tags.trackCount) = parseNumberPair(text); break;
    case Field::discPair: std::tie(tags.disc, tags.discCount) = parseNumberPair(text); break;
    case Field::year:
        // A text without a usable year leaves 0, so a later date frame still gets its chance.
        if (tags.year == 0) tags.year = yearOf(text);
        break;
    case Field::compilation: tags.compilation = text == "1"; break;
    case Field::length: {
        auto value = decimal(prefix(text, 9).first);
        tags.lengthMs = value.value_or(0);
        break;
    }
    }
}

bool isIdentifierByte(std::uint8_t b) {
    return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z');
}

struct FrameWalk {
    TagBytes& bytes;
    int version;
    std::int64_t end; // the tag's end

    // A frame header or padding begins at `offset` (or the tag ends exactly there).
    bool frameOrPaddingAt(std::int64_t offset) {
        if (offset == end) return true;
        if (offset > end) return false;
        try {
            ByteSpan b = bytes.readUpTo(offset, 4);
            if (b.size() < 4) return false;
            return b[0] == 0 || std::all_of(b.begin(), b.end(), isIdentifierByte);
        } catch (...) {
            return false;
        }
    }

    // Version 4 sizes should be syncsafe, but some writers store plain ones: take the
    // reading after which a frame or padding follows.
    std::int64_t version4Size(const std::uint8_t* p, std::int64_t dataStart) {
        std::int64_t plain = be32(p);
        // A syncsafe byte has its top bit clear, so one set bit settles it.
        if ((p[0] | p[1] | p[2] | p[3]) & 0x80) return plain;
        std::int64_t safe = syncsafe(p);
        if (safe == plain) return safe;
        // Bytes 00 00 01 00 are 128 as syncsafe and 256 as plain, so what follows at each distance
        // decides. The syncsafe reading is tried first and also stands when neither fits.
        if (frameOrPaddingAt(dataStart + safe)) return safe;
        if (frameOrPaddingAt(dataStart + plain)) return plain;
        return safe;
    }

    // Stops at the tag's end, at padding, at bytes that are no identifier or after `maxFrames`
    // frames. What was stored by then stays in `tags`.
    void run(std::int64_t start, AudioTags& tags) {
        // Version 2 has a 3-byte id and a 3-byte size; the later ones have 4 and 4 plus two flag
        // bytes.
        const std::int64_t headerSize = version == 2 ? 6 : 10;
        const std::size_t idSize = version == 2 ? 3 : 4;
        std::int64_t pos = start;
        int examined = 0;
        while (examined < maxFrames) {
            if (pos > end - headerSize) return;
            std::uint8_t header[10];
            {
                ByteSpan h = bytes.readUpTo(pos, headerSize);
                if (static_cast<std::int64_t>(h.size()) < headerSize || h[0] == 0) return;
                // Copied because `version4Size` may read again and so invalidate the view.
                std::memcpy(header, h.data(), h.size());
            }
            if (!std::all_of(header, header + idSize, isIdentifierByte)) return;
            std::string_view id(reinterpret_cast<const char*>(header), idSize);
            std::int64_t dataStart = pos + headerSize;
            std::int64_t size = 0;
            if (version == 2)
                size = std::int64_t(header[3]) << 16 | std::int64_t(header[4]) << 8 | header[5];
            else if (version == 3)
                size = be32(header + 4);
            else
                size = version4Size(header + 4, dataStart);
            // A frame said to run past the tag has a size that cannot be right, and no later frame
            // could be located from it.
            if (size > end - dataStart) return;
            // Moved on before the checks below, so that each `continue` lands on the next frame.
            pos = dataStart + size;
            ++examined;

            auto field = frameField(id);
            if (!field || size == 0 || size > maxFrameSize) continue;
            std::int64_t dropped = 0;
            bool unsynchronised = false;
            std::uint8_t flags = header[9];
            if (version == 4) {
                if (flags & 0x0C) continue; // compressed or encrypted
                // Extra fields stand before the text: a 4-byte data length and a 1-byte group id.
                // Flags 0x41 drop 5 bytes, and a frame no longer than that has no text.
                dropped = (flags & 0x01 ? 4 : 0) + (flags & 0x40 ? 1 : 0);
                if (dropped > 0 && size <= dropped) continue;
                unsynchronised = flags & 0x02;
            } else if (version == 3) {
                if (flags > 0x3F) continue; // compressed or encrypted
                // With 0x80 and 0x40 ruled out above, 0x20 or more means that the grouping bit is
                // set.
                if (flags >= 0x20) {
                    dropped = 1; // grouping identity
                    if (size < 2) continue;
                }
            }
            std::string text;
            try {
                ByteSpan data = bytes.readUpTo(dataStart + dropped, size - dropped);
                text = unsynchronised ? frameText(removeUnsynchronisation(data)) : frameText(data);
            } catch (...) {
                continue;
            }
            // Empty text must not reach `store`, where it would reset a track pair or length
            // already found to 0.
            if (!text.empty()) store(tags, *field, text);
        }
    }
};

// A field that fills its whole width has no zero byte, so the width is the other limit.
std::string_view blockText(ByteSpan field) {
    auto zero = std::find(field.begin(), field.end(), 0);
    return {reinterpret_cast<const char*>(field.data()),
            static_cast<std::size_t>(zero - field.begin())};
}

// --- MP4 --------------------------------------------------------------------------------

bool hasType(ByteSpan buffer, std::size_t at, std::string_view type) {
    return at + 4 <= buffer.size() && std::memcmp(buffer.data() + at, type.data(), 4) == 0;
}

// A plain byte search, not a walk of boxes, so the needle is found at any depth.
bool contains(ByteSpan buffer, std::size_t from, std::size_t to, std::string_view needle) {
    if (to > buffer.size() || from > to) return false;
    auto range = buffer.subspan(from, to - from);
    return std::search(range.begin(), range.end(), needle.begin(), needle.end()) != range.end();
}

// Version 1 has 64-bit dates and duration, which moves the scale from byte 12 to 20 and the
// duration from 16 to 24. A scale of 600 and a duration of 108000 give 180000 ms.
std::int64_t movieLength(ByteSpan buffer, std::size_t from, std::size_t to) {
    std::size_t n = to - from;
    const std::uint8_t* p = buffer.data() + from;
    if (n < 20) return 0;
    std::uint64_t scale = 0;
    std::uint64_t duration = 0;
    if (p[0] == 1) {
        if (n < 32) return 0;
        scale = be32(p + 20);
        duration = be64(p + 24);
    } else {
        scale = be32(p + 12);
        duration = be32(p + 16);
    }
    if (scale == 0) return 0;
    // Keeps the multiplication by 1000 from wrapping; a 64-bit duration of all ones ends here as
    // 0.
    if (duration >= std::numeric_limits<std::uint64_t>::max() / 1000) return 0;
    std::uint64_t ms = duration * 1000 / scale;
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(std::min(ms, largest));
}

std::string itemText(std::uint32_t indicator, ByteSpan value) {
    // UTF-16 values are taken as big-endian unless a byte order mark says otherwise; other
    // indicators are read as UTF-8.
    if (indicator == 2) return cleaned(utf16Text(value, true));
    return cleaned(unicode::repairUtf8(value));
}

} // namespace

// --- Sets and genres --------------------------------------------------------------------

const ExtensionSet& mediaExtensions() {
    static const ExtensionSet set = {"mp3", "mp2", "m4a",  "m4p", "m4b", "m4r", "aac", "wav",
                                     "aif", "aiff", "aifc", "aa", "aax", "m4v", "mp4", "mov",
                                     "wma", "ogg", "oga", "opus", "flac", "alac"};
    return set;
}

const ExtensionSet& videoExtensions() {
    static const ExtensionSet set = {"m4v", "mp4", "mov"};
    return set;
}

// `read` marks files with these names as protected whatever their contents say, even when no tags
// were found.
const ExtensionSet& protectedExtensions() {
    static const ExtensionSet set = {"m4p", "aa", "aax"};
    return set;
}

const ExtensionSet& mp4Extensions() {
    static const ExtensionSet set = {"m4a", "m4p", "m4b", "m4r", "m4v", "mp4", "mov", "aax"};
    return set;
}

const ExtensionSet& id3Extensions() {
    static const ExtensionSet set = {"mp3", "mp2", "aac"};
    return set;
}

// The position is the genre number, so the order must not change: 17 is Rock. MP4 `gnre` values
// count from 1 and have 18 for it.
const std::array<std::string_view, 80>& genres() {
    static constexpr std::array<std::string_view, 80> list = {
        "Blues", "Classic Rock", "Country", "Dance", "Disco",
        "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
        "New Age", "Oldies", "Other", "Pop", "R&B",
        "Rap", "Reggae", "Rock", "Techno", "Industrial",
        "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack",
        "Euro-Techno", "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk",
        "Fusion", "Trance", "Classical", "Instrumental", "Acid",
        "House", "Game", "Sound Clip", "Gospel", "Noise",
        "AlternRock", "Bass", "Soul", "Punk", "Space",
        "Meditative", "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic",
        "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance",
        "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta",
        "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native American",
        "Cabaret", "New Wave", "Psychadelic", "Rave", "Showtunes",
        "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz",
        "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock",
    };
    return list;
}

// --- Reading ----------------------------------------------------------------------------

AudioTags read(const std::filesystem::path& path) {
    std::shared_ptr<FileSource> source;
    try {
        source = FileSource::open(path);
    } catch (...) {
        return AudioTags();
    }
    std::string ext = path.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return read(*source, ext);
}

AudioTags read(const ByteSource& source, std::string_view ext) {
    AudioTags result;
    // A known MP4 name is tried as MP4 only. For unknown names `looksLikeMP4` decides, and what it
    // does not recognise is tried as ID3.
    if (mp4Extensions().contains(ext)) {
        if (auto tags = readMP4(source)) result = *tags;
    } else if (id3Extensions().contains(ext) || !looksLikeMP4(source)) {
        if (auto tags = readID3v2(source)) result = *tags;
        // ID3v1 cuts its names at 30 bytes, so it only fills what ID3v2 left blank.
        if (auto tags = readID3v1(source)) result.fillBlanks(*tags);
    } else if (auto tags = readMP4(source)) {
        result = *tags;
    }
    if (protectedExtensions().contains(ext)) result.isProtected = true;
    return result;
}

bool looksLikeMP4(const ByteSource& source) {
    try {
        Bytes head = source.readUpTo(0, 8);
        if (head.size() < 8) return false;
        for (std::string_view type : {"ftyp", "moov", "wide", "mdat"})
            if (hasType(head, 4, type)) return true;
    } catch (...) {
    }
    return false;
}

// None means no usable tag; an accepted header gives a result even when no frame could be read.
std::optional<AudioTags> readID3v2(const ByteSource& source) {
    int version = 0;
    std::uint8_t flags = 0;
    std::int64_t size = 0;
    std::optional<TagBytes> bytes;
    std::int64_t start = 0;
    std::int64_t end = 0;
    try {
        Bytes header = source.readUpTo(0, 10);
        if (header.size() < 10 || std::memcmp(header.data(), "ID3", 3) != 0) return std::nullopt;
        version = header[3];
        if (version < 2 || version > 4) return std::nullopt;
        // The size must be syncsafe, so a top bit set in any of its four bytes refuses the header.
        if ((header[6] | header[7] | header[8] | header[9]) & 0x80) return std::nullopt;
        flags = header[5];
        size = syncsafe(header.data() + 6);
        if (size == 0) return std::nullopt;
        // In version 2 this bit means a compressed tag; in 3 and 4 it means the extended header
        // skipped below.
        if (version == 2 && (flags & 0x40)) return std::nullopt;

        // Versions 2 and 3 apply unsynchronisation to the tag as a whole, so it is undone before
        // the walk and offsets then count from 0 in the copy. Version 4 marks it per frame, which
        // `run` handles.
        if ((flags & 0x80) && version < 4) {
            Bytes copy = removeUnsynchronisation(source.readUpTo(10, std::min(size, maxUnsynchronisedTag)));
            end = static_cast<std::int64_t>(copy.size());
            bytes.emplace(nullptr, std::move(copy), 0, end);
        } else {
            // When the block cannot be read, every frame is read from the source, which
            // then fails (or not) where a frame-by-frame walk would.
            Bytes block;
            try {
                block = source.readUpTo(10, std::min(size, firstBlockSize));
            } catch (...) {
            }
            start = 10;
            end = 10 + size;
            bytes.emplace(&source, std::move(block), 10, source.size());
        }
    } catch (...) {
        return std::nullopt;
    }

    AudioTags tags;
    try {
        if ((flags & 0x40) && version >= 3) {
            // An extended header that cannot be read is taken to be absent.
            try {
                ByteSpan ext = bytes->readUpTo(start, 4);
                // Version 3 leaves its own four size bytes out of the count, version 4 includes
                // them: a version 3 size of 6 moves `start` from 10 to 20.
                if (ext.size() == 4)
                    start += version == 3 ? 4 + std::int64_t(be32(ext.data())) : syncsafe(ext.data());
            } catch (...) {
            }
        }
        FrameWalk{*bytes, version, end}.run(start, tags);
    } catch (...) {
        // What was found before the failure stands.
    }
    return tags;
}

std::optional<AudioTags> readID3v1(const ByteSource& source) {
    Bytes block;
    try {
        std::int64_t size = source.size();
        if (size < 128) return std::nullopt;
        block = source.read(size - 128, 128);
    } catch (...) {
        return std::nullopt;
    }
    if (std::memcmp(block.data(), "TAG", 3) != 0) return std::nullopt;
    auto field = [&](std::size_t offset, std::size_t length) {
        std::string_view raw = blockText(ByteSpan(block).subspan(offset, length));
        return cleaned(latin1Text({reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()}));
    };
    AudioTags tags;
    tags.title = field(3, 30);
    tags.artist = field(33, 30);
    tags.album = field(63, 30);
    tags.year = yearOf(field(93, 4));
    // A zero at 125 marks byte 126 as the track number; otherwise both bytes belong to the comment
    // text.
    tags.track = block[125] == 0 ? block[126] : 0;
    // A number past the list, such as 255, leaves the genre blank.
    if (block[127] < genres().size()) tags.genre = genres()[block[127]];
    return tags;
}

// Skips from box to box by size, so media data in front of `moov` is not loaded; at most 16 bytes
// of each header are read.
std::optional<AudioTags> readMP4(const ByteSource& source) {
    Bytes movie;
    try {
        const std::int64_t total = source.size();
        std::int64_t offset = 0;
        bool found = false;
        for (int index = 0; index < maxTopLevelBoxes && total - offset >= 8; ++index) {
            Bytes h = source.readUpTo(offset, 16);
            if (h.size() < 8) return std::nullopt;
            std::uint32_t size32 = be32(h.data());
            std::int64_t size = 0;
            std::int64_t headerSize = 8;
            if (size32 == 0) {
                size = total - offset;
                if (size <= 7) return std::nullopt;
            } else if (size32 == 1) {
                if (h.size() < 16) return std::nullopt;
                std::uint64_t wide = be64(h.data() + 8);
                // A value too large for the signed type becomes the largest one, which the check
                // against the remaining bytes then refuses.
                size = wide >> 63 ? std::numeric_limits<std::int64_t>::max()
                                  : static_cast<std::int64_t>(wide);
                if (size < 16) return std::nullopt;
                headerSize = 16;
            } else if (size32 < 8) {
                return std::nullopt;
            } else {
                size = size32;
            }
            if (size > total - offset) return std::nullopt;
            if (index == 0) {
                bool known = false;
                for (std::string_view type : {"ftyp", "moov", "wide", "mdat", "free"})
                    known = known || hasType(h, 4, type);
                if (!known) return std::nullopt;
            }
            if (hasType(h, 4, "moov")) {
                // Checked before the read, so a huge box does not fill memory.
                if (size - headerSize > maxMovieBox) return std::nullopt;
                movie = source.read(offset + headerSize, size - headerSize);
                found = true;
                break;
            }
            offset += size;
        }
        if (!found) return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }

    AudioTags tags;
    ByteSpan buffer(movie);
    for (const Box& box : boxes(buffer, 0, buffer.size())) {
        if (box.type == "mvhd") {
            tags.lengthMs = movieLength(buffer, box.start, box.end);
        } else if (box.type == "trak") {
            if (contains(buffer, box.start, box.end, "sinf") ||
                contains(buffer, box.start, box.end, "drms") ||
                contains(buffer, box.start, box.end, "drmi"))
                tags.isProtected = true;
        } else if (box.type == "udta") {
            for (const Box& meta : boxes(buffer, box.start, box.end)) {
                if (meta.type != "meta") continue;
                // An MP4 `meta` box has four bytes of version and flags before its children, a
                // QuickTime one starts with them at once. `hdlr` four bytes in is the type of a
                // first child that has nothing before it.
                bool quickTime = meta.end - meta.start >= 12 && hasType(buffer, meta.start + 4, "hdlr");
                std::size_t first = quickTime ? meta.start : meta.start + 4;
                for (const Box& child : boxes(buffer, first, meta.end))
                    if (child.type == "ilst") readItemList(buffer, child.start, child.end, tags);
            }
        }
    }
    return tags;
}

// Lists the boxes directly inside a range, without going deeper. Ranges are offsets into `buffer`
// with the header left out. The first malformed size ends the list, and the boxes before it are
// kept.
std::vector<Box> boxes(ByteSpan buffer, std::size_t from, std::size_t to) {
    std::vector<Box> list;
    to = std::min(to, buffer.size());
    std::size_t pos = from;
    // `pos <= to` comes first because the subtraction is unsigned, and a `meta` box under four
    // bytes makes `readMP4` pass a start past the end.
    while (pos <= to && to - pos >= 8 && list.size() < maxListedBoxes) {
        const std::uint8_t* p = buffer.data() + pos;
        std::uint32_t size32 = be32(p);
        std::uint64_t size = size32;
        std::size_t headerSize = 8;
        if (size32 == 0) {
            size = to - pos;
        } else if (size32 == 1) {
            if (to - pos < 16) break;
            size = be64(p + 8);
            if (size >> 63) size = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
            if (size < 16) break;
            headerSize = 16;
        } else if (size32 < 8) {
            break;
        }
        if (size > to - pos) break;
        // In MacRoman the byte 0xA9 is ©, which is how `readItemList` can compare with "©nam".
        list.push_back({MacRoman::string(ByteSpan(p + 4, 4)), pos + headerSize,
                        pos + static_cast<std::size_t>(size)});
        pos += static_cast<std::size_t>(size);
    }
    return list;
}

// Each item wraps its value in a `data` box, of which the first counts. A repeated text item
// overwrites the earlier one, unlike the text fields in `store`.
void readItemList(ByteSpan buffer, std::size_t from, std::size_t to, AudioTags& tags) {
    for (const Box& item : boxes(buffer, from, to)) {
        std::optional<Box> data;
        for (const Box& child : boxes(buffer, item.start, item.end)) {
            if (child.type == "data") {
                data = child;
                break;
            }
        }
        // The value comes after a four-byte type indicator and four more bytes.
        if (!data || data->end - data->start < 8) continue;
        std::uint32_t indicator = be32(buffer.data() + data->start);
        ByteSpan value = buffer.subspan(data->start + 8, data->end - data->start - 8);
        const std::string& type = item.type;
        if (type == "\u00A9nam") {
            tags.title = itemText(indicator, value);
        } else if (type == "\u00A9ART") {
            tags.artist = itemText(indicator, value);
        } else if (type == "\u00A9alb") {
            tags.album = itemText(indicator, value);
        } else if (type == "aART") {
            tags.albumArtist = itemText(indicator, value);
        } else if (type == "\u00A9gen") {
            tags.genre = itemText(indicator, value);
        } else if (type == "\u00A9wrt") {
            tags.composer = itemText(indicator, value);
        } else if (type == "\u00A9day") {
            tags.year = yearOf(itemText(indicator, value));
        } else if (type == "gnre") {
            // Fills a blank genre only, while ©gen assigns regardless, so a written name wins in
            // whichever order they come.
            if (value.size() >= 2 && tags.genre.empty()) {
                unsigned code = unsigned(value[0]) << 8 | value[1];
                if (code >= 1 && code <= genres().size()) tags.genre = genres()[code - 1];
            }
        } else if (type == "trkn" || type == "disk") {
            // Two bytes are skipped, then number and count follow: 00 00 00 03 00 0C is 3 of 12.
            if (value.size() >= 6) {
                int number = value[2] << 8 | value[3];
                int count = value[4] << 8 | value[5];
                if (type == "trkn") {
                    tags.track = number;
                    tags.trackCount = count;
                } else {
                    tags.disc = number;
                    tags.discCount = count;
                }
            }
        } else if (type == "cpil") {
            tags.compilation = !value.empty() && value[0] == 1;
        }
    }
}

// --- Values -----------------------------------------------------------------------------

std::string parseGenre(std::string_view text) {
    // "(17)" and "17" give Rock, "(RX)" gives Remix and "(4)Eurodisco" gives Eurodisco, as a
    // written name beats the number. "(99)" is not in the list and comes back unchanged.
    std::string_view code = text;
    if (!text.empty() && text.front() == '(') {
        if (auto close = text.find(')'); close != std::string_view::npos) {
            std::string_view after = trimmedSpacesAndTabs(text.substr(close + 1));
            if (!after.empty()) return std::string(after);
            code = text.substr(1, close - 1);
        }
    }
    if (code == "RX") return "Remix";
    if (code == "CR") return "Cover";
    // `decimal` accepts a sign, so the lower bound is needed before indexing.
    if (auto value = decimal(code); value && *value >= 0 && *value <= 79)
        return std::string(genres()[static_cast<std::size_t>(*value)]);
    return std::string(text);
}

std::pair<int, int> parseNumberPair(std::string_view text) {
    // At the first "/" only; empty pieces are left out and do not use up the split.
    std::vector<std::string_view> pieces;
    // "3/12" gives 3 and 12, "/12" gives 12 and 0. With just one split, "3/12/5" has "12/5" as its
    // second piece, which is no number and gives 0.
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '/') continue;
        bool appended = i > start;
        if (appended) pieces.push_back(text.substr(start, i - start));
        start = i + 1;
        if (appended) break;
    }
    if (start < text.size()) pieces.push_back(text.substr(start));
    auto number = [&](std::size_t index) {
        if (index >= pieces.size()) return 0;
        auto value = decimal(prefix(trimmedSpacesAndTabs(pieces[index]), 6).first);
        return value && *value > 0 ? static_cast<int>(*value) : 0;
    };
    return {number(0), number(1)};
}

std::string latin1Text(ByteSpan bytes) {
    // One byte that code page 1252 leaves unassigned makes the whole text count as Latin-1. 0x93
    // is then U+0093 instead of a curly quote.
    bool latin1 = std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) {
        return b >= 0x80 && b <= 0x9F && cp1252High[b - 0x80] == 0;
    });
    std::string out;
    out.reserve(bytes.size());
    for (std::uint8_t b : bytes) {
        if (b < 0x80 || b > 0x9F || latin1)
            unicode::appendUtf8(out, b);
        else
            unicode::appendUtf8(out, cp1252High[b - 0x80]);
    }
    return out;
}

std::string utf16Text(ByteSpan bytes, bool bigEndian) {
    if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        bigEndian = true;
        bytes = bytes.subspan(2);
    } else if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        bigEndian = false;
        bytes = bytes.subspan(2);
    }
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char16_t unit = bigEndian ? char16_t(bytes[i] << 8 | bytes[i + 1])
                                  : char16_t(bytes[i + 1] << 8 | bytes[i]);
        if (unit == 0) break;
        units.push_back(unit);
    }
    return unicode::fromUtf16(units);
}

// Takes out the one zero that was put behind an 0xFF: FF 00 00 becomes FF 00.
Bytes removeUnsynchronisation(ByteSpan bytes) {
    Bytes out;
    out.reserve(bytes.size());
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* end = p + bytes.size();
    while (p < end) {
        const auto* ff = static_cast<const std::uint8_t*>(std::memchr(p, 0xFF, std::size_t(end - p)));
        if (!ff) {
            out.insert(out.end(), p, end);
            break;
        }
        out.insert(out.end(), p, ff + 1);
        p = ff + 1;
        // Only one zero goes, and the bounds test covers an 0xFF as the last byte.
        if (p < end && *p == 0x00) ++p;
    }
    return out;
}

} // namespace tamsel::AudioTagReader
