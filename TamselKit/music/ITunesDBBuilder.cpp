/*
 * Lays out songs and playlists as nested tagged chunks in one growing byte buffer, written front
 * to back. A chunk's total length is known only once its contents have been appended, so each
 * level remembers its starting offset, lets the inner levels append, and then fills in the length
 * field. The song list goes out as database header, songs dataset and playlists dataset, and is
 * then either returned as it stands or deflated behind an untouched header. The play-count file is
 * simpler: a header followed by records of fixed size, with no nesting.
 */
#include "music/ITunesDBBuilder.h"

#include "bytes/DiskError.h"
#include "bytes/Unicode.h"

#include <CompressionShim.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace tamsel::ITunesDBBuilder {

namespace {

constexpr std::int64_t databaseHeader = 188;
constexpr std::int64_t datasetHeader = 96;
constexpr std::int64_t listHeader = 92;
constexpr std::int64_t playlistHeader = 108;
constexpr std::int64_t itemHeader = 76;
// An item's total is its header plus the position object placed behind it: 76 + 44 = 120. Changing
// either size means changing this one and the 44 written in playlist.
constexpr std::int64_t itemTotal = 120;
constexpr std::int64_t stringHeader = 40;

// Appends zero-filled chunks and sets little-endian fields inside them.
class Output {
  public:
    std::int64_t size() const { return static_cast<std::int64_t>(bytes_.size()); }
    Bytes take() && { return std::move(bytes_); }
    void reserve(std::int64_t count) { bytes_.reserve(static_cast<std::size_t>(count)); }

    // Starts a zero-filled chunk of `count` bytes with its four-letter tag; its offset.
    std::int64_t chunk(const char (&tag)[5], std::int64_t count) {
        // The result is an offset and not a pointer because any later append may move the buffer.
        // Setters take such offsets and check nothing, so the chunk must already be long enough
        // for the field.
        std::int64_t at = zeros(count);
        this->tag(at, tag);
        return at;
    }
    void set32(std::int64_t at, std::uint32_t value) {
        std::uint8_t* p = bytes_.data() + at;
        p[0] = static_cast<std::uint8_t>(value);
        p[1] = static_cast<std::uint8_t>(value >> 8);
        p[2] = static_cast<std::uint8_t>(value >> 16);
        p[3] = static_cast<std::uint8_t>(value >> 24);
    }
    void tag(std::int64_t at, const char (&tag)[5]) { std::memcpy(bytes_.data() + at, tag, 4); }
    std::int64_t zeros(std::int64_t count) {
        std::int64_t at = size();
        bytes_.resize(static_cast<std::size_t>(at + count), 0);
        return at;
    }
    void set8(std::int64_t at, std::uint8_t value) { bytes_[static_cast<std::size_t>(at)] = value; }
    void append(const std::uint8_t* data, std::size_t count) {
        bytes_.insert(bytes_.end(), data, data + count);
    }

  private:
    Bytes bytes_;
};

// Keeps the low 32 bits, so a negative value wraps: -1 is stored as 0xFFFFFFFF.
std::uint32_t u32(std::int64_t value) { return static_cast<std::uint32_t>(value); }

// UTF-16 code units, low byte first, of UTF-8 text (ill-formed input repaired).
std::string utf16(const std::string& text) {
    std::string out;
    out.reserve(text.size() * 2);
    auto unit = [&out](char16_t u) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    };
    for (char32_t c : unicode::decodeUtf8(text)) {
        if (c >= 0x10000) {
            // Code points above 0xFFFF need a surrogate pair. For U+1F600 the remainder is 0xF600;
            // its upper bits give 0xD800 + 0x3D = 0xD83D and its low ten bits give 0xDC00 + 0x200
            // = 0xDE00.
            c -= 0x10000;
            unit(static_cast<char16_t>(0xD800 + (c >> 10)));
            unit(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            unit(static_cast<char16_t>(c));
        }
    }
    return out;
}

// Writes one text as a 40-byte header followed by the encoded bytes, without a terminator. Lengths
// count bytes, not characters: "Abc" in UTF-16 stores 6 at offset 28 and 46 as the total at offset
// 8. UTF-8 text is passed through as given, whereas the UTF-16 path decodes it first.
void stringObject(Output& out, std::uint32_t type, const std::string& text, bool utf8) {
    std::string encoded = utf8 ? text : utf16(text);
    auto count = static_cast<std::int64_t>(encoded.size());
    std::int64_t at = out.chunk("mhod", stringHeader);
    out.set32(at + 4, 24);
    out.set32(at + 8, u32(stringHeader + count));
    out.set32(at + 12, type);
    out.set32(at + 24, utf8 ? 2 : 1);
    out.set32(at + 28, u32(count));
    out.set32(at + 32, 1);
    out.append(reinterpret_cast<const std::uint8_t*>(encoded.data()), encoded.size());
}

void song(Output& out, const ITunesDB::Track& track, bool utf8, std::int64_t header) {
    std::int64_t at = out.chunk("mhit", header);
    // Fields that end beyond a short header are left out.
    auto put = [&](std::int64_t offset, std::uint32_t value) {
        // The whole field has to fit. With a 156-byte header the date at 104 is written, but the
        // skips at 156 would end at 160 and are dropped, as is the media type at 208. Without this
        // test the write would run past the chunk.
        if (offset + 4 <= header) out.set32(at + offset, value);
    };
    auto putByte = [&](std::int64_t offset, std::uint8_t value) {
        if (offset + 1 <= header) out.set8(at + offset, value);
    };
    put(4, u32(header));
    put(16, track.id);
    put(20, 1);
    putByte(30, track.compilation ? 1 : 0);
    // Clamping comes before narrowing to a byte, since a rating of 300 would otherwise wrap to 44.
    putByte(31, static_cast<std::uint8_t>(std::clamp<std::int64_t>(track.rating, 0, 100)));
    put(36, u32(track.size));
    put(40, u32(track.lengthMs));
    put(44, u32(track.track));
    put(48, u32(track.trackCount));
    put(52, u32(track.year));
    put(80, u32(track.plays));
    put(88, MacDate::seconds(track.lastPlayed));
    put(92, u32(track.disc));
    put(96, u32(track.discCount));
    put(100, track.drmUserID);
    put(104, MacDate::seconds(track.added));
    put(156, u32(track.skips));
    put(208, track.mediaType);

    std::uint32_t objects = 0;
    const std::pair<std::uint32_t, const std::string*> texts[] = {
        {1, &track.title}, {2, &track.location}, {3, &track.album},        {4, &track.artist},
        {5, &track.genre}, {12, &track.composer}, {22, &track.albumArtist}};
    for (const auto& [type, text] : texts) {
        // An empty text gets no object at all, so the count stored at offset 12 is the number
        // really written, from 0 to 7.
        if (text->empty()) continue;
        stringObject(out, type, *text, utf8);
        ++objects;
    }
    // Both values wait until the texts are out, because the total covers the song header and the
    // string objects behind it.
    put(8, u32(out.size() - at));
    put(12, objects);
}

// Writes the header, one name object and then one item per song id. Unlike a song's texts, the
// name object is written even when the name is empty, which keeps the fixed object count of 1 at
// offset 12 true. Repeated ids each get their own item.
void playlist(Output& out, const ITunesDB::Playlist& list, bool utf8) {
    std::int64_t at = out.chunk("mhyp", playlistHeader);
    out.set32(at + 4, u32(playlistHeader));
    out.set32(at + 12, 1);
    out.set32(at + 16, u32(static_cast<std::int64_t>(list.trackIDs.size())));
    out.set8(at + 20, list.isMaster ? 1 : 0);
    stringObject(out, 1, list.name, utf8);
    std::uint32_t position = 0;
    for (std::uint32_t id : list.trackIDs) {
        std::int64_t item = out.chunk("mhip", itemTotal);
        out.set32(item + 4, u32(itemHeader));
        out.set32(item + 8, u32(itemTotal));
        out.set32(item + 12, 1);
        out.set32(item + 24, id);
        // The position object, inside the item's total length.
        std::int64_t object = item + itemHeader;
        out.tag(object, "mhod");
        out.set32(object + 4, 24);
        out.set32(object + 8, 44);
        out.set32(object + 12, 100);
        // Positions count from 0 in list order.
        out.set32(object + 24, position++);
    }
    out.set32(at + 8, u32(out.size() - at));
}

// A dataset around a list header; `fill` writes the list's entries.
template <typename Fill>
void dataset(Output& out, std::uint32_t type, const char (&tag)[5], std::int64_t count, Fill fill) {
    std::int64_t at = out.chunk("mhsd", datasetHeader);
    out.set32(at + 4, u32(datasetHeader));
    out.set32(at + 12, type);
    std::int64_t list = out.chunk(tag, listHeader);
    out.set32(list + 4, u32(listHeader));
    // In a list header offset 8 holds the number of entries, while the other chunks here keep
    // their total length there.
    out.set32(list + 8, u32(count));
    fill();
    // The dataset's length takes in its own header, the list header and whatever fill appended, so
    // it can be set only after fill returns.
    out.set32(at + 8, u32(out.size() - at));
}

std::int64_t estimate(const std::vector<ITunesDB::Track>& tracks, bool utf8,
                      std::int64_t trackHeader) {
    // Used only to reserve memory, so a wrong figure costs a reallocation and never changes the
    // output. Playlists are not counted. Seven string headers are assumed per song, and doubling
    // the UTF-8 size covers UTF-16, where an ASCII letter grows from one byte to two.
    std::int64_t total = databaseHeader + 2 * (datasetHeader + listHeader);
    for (const ITunesDB::Track& t : tracks) {
        total += trackHeader + 7 * stringHeader;
        std::int64_t text = static_cast<std::int64_t>(t.title.size() + t.location.size() +
                                                      t.album.size() + t.artist.size() +
                                                      t.genre.size() + t.composer.size() +
                                                      t.albumArtist.size());
        total += utf8 ? text : 2 * text;
    }
    return total;
}

} // namespace

Bytes build(const std::vector<ITunesDB::Track>& tracks,
            const std::vector<ITunesDB::Playlist>& playlists, bool utf8, bool compressed,
            std::int64_t trackHeader) {
    Output out;
    out.reserve(estimate(tracks, utf8, trackHeader));
    std::int64_t header = out.chunk("mhbd", databaseHeader);
    out.set32(header + 4, u32(databaseHeader));
    out.set32(header + 12, 1);
    out.set32(header + 16, 25);
    out.set32(header + 20, 2);

    dataset(out, 1, "mhlt", static_cast<std::int64_t>(tracks.size()), [&] {
        for (const ITunesDB::Track& track : tracks) song(out, track, utf8, trackHeader);
    });
    dataset(out, 2, "mhlp", static_cast<std::int64_t>(playlists.size()), [&] {
        for (const ITunesDB::Playlist& list : playlists) playlist(out, list, utf8);
    });

    if (!compressed) {
        out.set32(header + 8, u32(out.size()));
        return std::move(out).take();
    }

    // The mark must be set before the header is copied into the packed file below; setting it
    // later would change only the discarded plain copy.
    out.set32(header + 168, 1);
    Bytes file = std::move(out).take();
    auto bodySize = static_cast<std::int64_t>(file.size()) - databaseHeader;
    // Room for the worst case, so an incompressible body still fits.
    auto bound = static_cast<std::int64_t>(compressBound(static_cast<uLong>(bodySize)));
    Bytes packed(static_cast<std::size_t>(databaseHeader + bound));
    std::memcpy(packed.data(), file.data(), databaseHeader);
    std::int64_t count = carchive_deflate(file.data() + databaseHeader, bodySize,
                                          packed.data() + databaseHeader, bound);
    if (count < 0) throw DiskError::io("The iPod song list couldn’t be compressed.");
    packed.resize(static_cast<std::size_t>(databaseHeader + count));
    // The length at offset 8 is that of the compressed file, not of the inflated one. It is
    // written byte by byte because the data has left Output: 188 + 1000 = 1188 is 0x4A4 and
    // becomes A4 04 00 00.
    std::uint32_t total = u32(databaseHeader + count);
    for (int i = 0; i < 4; ++i) packed[8 + i] = static_cast<std::uint8_t>(total >> (8 * i));
    return packed;
}

Bytes playCounts(const std::vector<ITunesDB::PlayCount>& records) {
    Output out;
    out.reserve(96 + 28 * static_cast<std::int64_t>(records.size()));
    std::int64_t header = out.chunk("mhdp", 96);
    out.set32(header + 4, 96);
    out.set32(header + 8, 28);
    out.set32(header + 12, u32(static_cast<std::int64_t>(records.size())));
    for (const ITunesDB::PlayCount& record : records) {
        std::int64_t at = out.zeros(28);
        out.set32(at, u32(record.plays));
        out.set32(at + 4, MacDate::seconds(record.lastPlayed));
        // A song rated zero stores 0, so absence needs a value of its own to stay distinguishable.
        // Offsets not set in this loop keep the zeros the record began with.
        out.set32(at + 12, record.rating ? u32(*record.rating) : 0xFFFFFFFFu);
        out.set32(at + 20, u32(record.skips));
    }
    return std::move(out).take();
}

} // namespace tamsel::ITunesDBBuilder
