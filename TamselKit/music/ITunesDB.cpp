/*
 * Turns a song list built of nested, length-prefixed records into tracks and playlists, and merges
 * a separate file of play counts into the tracks. parse checks the outer header, inflates what
 * follows when it is compressed, and walks the datasets, handing each known body to the song or
 * playlist reader. Every reader works on a window cut to its own record, so a wrong length throws
 * a DiskError instead of reading a neighbour's bytes. One budget follows the whole walk and bounds
 * records and memory across the datasets. Play counts carry no song id, so apply needs the tracks
 * in the order parse left them.
 */
#include "music/ITunesDB.h"

#include "bytes/DiskError.h"
#include "bytes/Unicode.h"

#include <CompressionShim.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace tamsel::ITunesDB {

namespace {

const char* const songListText = "iPod song list";
const char* const songText = "iPod song";
const char* const playlistsText = "iPod playlists";
const char* const playlistText = "iPod playlist";
const char* const compressedText = "iPod song list (iTunesCDB)";
const char* const tooBigText = "This iPod song list is too big to read.";
const char* const bigEndianText =
    "This song list is in the big-endian form some old phones used, which Morvane doesn’t "
    "read. The songs are listed from their own tags instead.";

// A window on the file's bytes. Every read is checked against the window; nothing is copied.
class Chunk {
  public:
    explicit Chunk(ByteSpan bytes) : bytes_(bytes) {}

    std::int64_t size() const { return static_cast<std::int64_t>(bytes_.size()); }

    std::uint8_t u8(std::int64_t offset) const {
        check(offset, 1);
        return bytes_[static_cast<std::size_t>(offset)];
    }
    std::uint16_t u16(std::int64_t offset) const {
        check(offset, 2);
        const std::uint8_t* p = bytes_.data() + offset;
        return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    }
    // Each byte is widened before its shift, because a top byte of 0x80 or more shifted by 24
    // would not fit a signed int.
    std::uint32_t u32(std::int64_t offset) const {
        check(offset, 4);
        const std::uint8_t* p = bytes_.data() + offset;
        return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
               (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }
    // Whether the four bytes at the offset are `tag`; false when they lie past the end.
    bool is(std::int64_t offset, const char (&tag)[5]) const {
        // In a window shorter than four bytes size() - 4 is negative, so the second test fails for
        // every offset the first lets through. The array of five is four letters and a terminator,
        // which is not compared.
        return offset >= 0 && offset <= size() - 4 &&
               std::memcmp(bytes_.data() + offset, tag, 4) == 0;
    }
    Chunk sub(std::int64_t offset, std::int64_t count) const {
        check(offset, count);
        return Chunk(bytes_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(count)));
    }
    ByteSpan span() const { return bytes_; }

  private:
    // The count is compared with what is left after the offset, not added to it, so large values
    // cannot overflow the sum. With 10 bytes, offset 8 and count 4, 4 exceeds the 2 left and the
    // read throws; offset 10 with count 0 is allowed.
    void check(std::int64_t offset, std::int64_t count) const {
        if (offset < 0 || count < 0 || offset > size() || count > size() - offset)
            throw DiskError::truncated(songListText);
    }
    ByteSpan bytes_;
};

std::int64_t length(const Chunk& chunk, std::int64_t offset) { return chunk.u32(offset); }

// A classic time stamp field; 0 means none.
std::optional<Date> dateAt(const Chunk& chunk, std::int64_t offset) {
    return MacDate::date(chunk.u32(offset));
}

// UTF-16 little-endian to UTF-8 in one pass; unpaired surrogates become U+FFFD and an odd
// last byte is dropped. Song lists hold hundreds of thousands of these texts.
std::string fromUtf16LE(ByteSpan bytes) {
    std::string out;
    std::size_t units = bytes.size() / 2;
    // One unit gives at most three UTF-8 bytes and a surrogate pair gives four for two units, so
    // this room suffices and the string does not grow in the loop.
    out.reserve(units * 3);
    auto unit = [&bytes](std::size_t i) -> char32_t { return bytes[2 * i] | (bytes[2 * i + 1] << 8); };
    for (std::size_t i = 0; i < units; ++i) {
        char32_t c = unit(i);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units) {
            char32_t low = unit(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step of i
                // keeps the low half from being read again as a lone surrogate.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        unicode::appendUtf8(out, c); // lone surrogates become U+FFFD there
    }
    return out;
}

// The text of a string data object, or none when its declared length does not fit.
std::optional<std::string> stringText(const Chunk& object) {
    std::int64_t total = object.size();
    // The text starts at byte 40, after the encoding at 24 and the byte count at 28. A shorter
    // object, or a count larger than the rest, loses just this text and the song is still read; in
    // an object of 46 bytes a count of 6 fits and 7 does not.
    if (total < 40) return std::nullopt;
    std::uint32_t encoding = object.u32(24);
    std::int64_t count = object.u32(28);
    if (count > total - 40) return std::nullopt;
    ByteSpan text = object.sub(40, count).span();
    // Encoding 2 is UTF-8; every other value is read as UTF-16, where the count is still in bytes,
    // so 6 bytes are three units.
    return encoding == 2 ? unicode::repairUtf8(text) : fromUtf16LE(text);
}

// The text a data object carries, by its type; none for types without text.
std::optional<std::string> objectText(const Chunk& object, std::uint32_t type) {
    if ((type >= 1 && type <= 14) || (type >= 18 && type <= 31)) return stringText(object);
    if (type == 15 || type == 16) {
        // These two types have no length field that is read here: the text runs from byte 24 to
        // the first zero byte or the end of the object. The min keeps the subspan valid for an
        // object shorter than 24 bytes, which gives an empty text.
        ByteSpan rest = object.span().subspan(std::min<std::size_t>(24, object.span().size()));
        auto end = std::find(rest.begin(), rest.end(), std::uint8_t{0});
        return unicode::repairUtf8(rest.first(static_cast<std::size_t>(end - rest.begin())));
    }
    return std::nullopt;
}

// A later object of the same type replaces the text of an earlier one. The cases must match the
// types in usesText, since readSong skips any other type before it gets here.
void storeText(Track& track, std::uint32_t type, std::string text) {
    switch (type) {
    case 1: track.title = std::move(text); break;
    case 2: track.location = std::move(text); break;
    case 3: track.album = std::move(text); break;
    case 4: track.artist = std::move(text); break;
    case 5: track.genre = std::move(text); break;
    case 12: track.composer = std::move(text); break;
    case 22: track.albumArtist = std::move(text); break;
    default: break;
    }
}

// What one parse may still read: the caps count over the whole file, so a file of many
// lists costs no more than one list at the cap. Every record read also moves the caller's
// checkpoint along.
class Budget {
  public:
    // `held`: the bytes held already (an inflated song list).
    Budget(const ParseOptions& options, std::int64_t held)
        : options_(options), songs_(options.limits.records), playlists_(options.limits.records),
          children_(options.limits.records), held_(held) {
        // Adds nothing but runs the limit check, so an inflated list already over the limit is
        // refused before any record is read. It also means room() is not negative afterwards.
        hold(0);
    }

    const Limits& limits() const { return options_.limits; }
    std::int64_t songs() const { return songs_; }
    std::int64_t playlists() const { return playlists_; }
    std::int64_t children() const { return children_; }
    void takeSong() { --songs_, step(); }
    void takePlaylist() { --playlists_, step(); }
    void takeChild() { --children_, step(); }
    void takeObject() { step(); } // data objects and datasets
    // Counts `bytes` more held by the records read; too big once past the memory limit.
    std::int64_t room() const { return options_.limits.memory - held_; }
    // Reaching the limit exactly is still allowed; one byte more throws. Unlike the record counts,
    // which make the readers stop early and keep what they have, running out of memory abandons
    // the whole parse.
    void hold(std::int64_t bytes) {
        held_ += bytes;
        if (held_ > options_.limits.memory) throw DiskError::unsupported(tooBigText);
    }

  private:
    void step() {
        // A checkEvery below 1 counts as 1, which calls the checkpoint at every record. Songs,
        // playlists, children, data objects and datasets share this one counter, so the calls keep
        // their pace whichever kind fills the file.
        if (!options_.checkpoint || ++steps_ < std::max<std::int64_t>(options_.checkEvery, 1)) return;
        steps_ = 0;
        options_.checkpoint();
    }

    // Held by reference, so the options must outlive the budget.
    const ParseOptions& options_;
    std::int64_t songs_;
    std::int64_t playlists_;
    std::int64_t children_;
    std::int64_t steps_ = 0;
    std::int64_t held_;
};

// An estimate: the fixed size plus the length of each text, without the spare capacity the strings
// may own.
std::int64_t heldBy(const Track& t) {
    return static_cast<std::int64_t>(sizeof(Track) + t.title.size() + t.artist.size() +
                                     t.album.size() + t.albumArtist.size() + t.genre.size() +
                                     t.composer.size() + t.location.size());
}

// Tested before decoding, so texts that a Track has no field for cost no conversion.
bool usesText(std::uint32_t type) {
    return type == 1 || type == 2 || type == 3 || type == 4 || type == 5 || type == 12 ||
           type == 22;
}

// The caller has checked that the header is at least 44 bytes and lies inside the song, which is
// why the fields up to byte 31 are read without a test.
Track readSong(const Chunk& song, std::int64_t header, Budget& budget) {
    Track track;
    // A field counts only when the header reaches past its last byte.
    auto has = [header](std::int64_t offset, std::int64_t width) { return header >= offset + width; };
    track.id = song.u32(16);
    track.compilation = song.u8(30) != 0;
    track.rating = std::min<std::int64_t>(song.u8(31), 100);
    if (has(36, 4)) track.size = song.u32(36);
    if (has(40, 4)) track.lengthMs = song.u32(40);
    if (has(44, 4)) track.track = song.u32(44);
    if (has(48, 4)) track.trackCount = song.u32(48);
    if (has(52, 4)) track.year = song.u32(52);
    if (has(80, 4)) track.plays = song.u32(80);
    if (has(88, 4)) track.lastPlayed = dateAt(song, 88);
    if (has(92, 4)) track.disc = song.u32(92);
    if (has(96, 4)) track.discCount = song.u32(96);
    if (has(100, 4)) track.drmUserID = song.u32(100);
    if (has(104, 4)) track.added = dateAt(song, 104);
    if (has(156, 4)) track.skips = song.u32(156);
    if (has(208, 4)) track.mediaType = song.u32(208);

    std::int64_t offset = header;
    // The 24 bytes cover the tag, the length at 8 and the type at 12. The cap counts every data
    // object, including those whose text is not used.
    for (std::int64_t read = 0; song.size() - offset >= 24 && read < budget.limits().dataObjects;
         ++read) {
        if (!song.is(offset, "mhod")) break;
        budget.takeObject();
        std::int64_t total = length(song, offset + 8);
        // The lower bound also guarantees that the offset moves on; the upper one keeps the object
        // inside this song, so it cannot run into the next.
        if (total < 24 || total > song.size() - offset) throw DiskError::corrupt(songText);
        Chunk object = song.sub(offset, total);
        std::uint32_t type = object.u32(12);
        if (usesText(type))
            if (auto text = objectText(object, type)) storeText(track, type, std::move(*text));
        offset += total;
    }
    return track;
}

void readSongList(const Chunk& body, std::vector<Track>& tracks, Budget& budget) {
    if (body.size() < 12 || !body.is(0, "mhlt")) return;
    std::int64_t header = length(body, 4);
    if (header < 12 || header > body.size()) throw DiskError::corrupt(songListText);
    // The file's own count is not trusted beyond the cap, and the loop below also ends when the
    // bytes run out, so a count of four billion on a tiny body costs nothing.
    std::int64_t declared = std::min<std::int64_t>(body.u32(8), budget.limits().records);
    // Every song takes at least 44 bytes, so this never reserves more than the body holds,
    // nor more than the songs the whole file may still add or the memory limit allows. A
    // later list may grow the vector once more; the total stays within the caps.
    tracks.reserve(tracks.size() +
                   static_cast<std::size_t>(std::min({declared, body.size() / 44, budget.songs(),
                                                      budget.room() / std::int64_t{sizeof(Track)}})));
    std::int64_t offset = header;
    for (std::int64_t read = 0; read < declared && body.size() - offset >= 12; ++read) {
        if (!body.is(offset, "mhit")) break;
        // Out of songs ends the list quietly and keeps those already read. The test comes before
        // takeSong, so the count does not drop below zero and the reserve of a later list stays
        // valid.
        if (budget.songs() <= 0) break;
        budget.takeSong();
        std::int64_t songHeader = length(body, offset + 4);
        std::int64_t total = length(body, offset + 8);
        // readSong relies on these three bounds: its fixed fields fit the header, the header fits
        // the record and the record fits the list.
        if (songHeader < 44 || total < songHeader || total > body.size() - offset)
            throw DiskError::corrupt(songText);
        Track track = readSong(body.sub(offset, total), songHeader, budget);
        budget.hold(heldBy(track)); // before the vector may grow
        tracks.push_back(std::move(track));
        offset += total;
    }
}

// Reads one playlist, whose children are its name and its songs in playing order. The caller
// guarantees a header of at least 24 bytes, enough for the flag at 20; the podcast mark at 42 and
// 43 needs 44.
Playlist readPlaylist(const Chunk& list, std::int64_t header, Budget& budget) {
    Playlist playlist;
    playlist.isMaster = list.u8(20) != 0;
    if (header >= 44) playlist.isPodcasts = list.u16(42) == 1;
    bool named = false;
    std::int64_t offset = header;
    for (std::int64_t read = 0; list.size() - offset >= 12 && read < budget.limits().records;
         ++read) {
        // This allowance is shared by the playlists of the whole file. Once it is spent, this and
        // later playlists are still listed, but without further children.
        if (budget.children() <= 0) break;
        budget.takeChild();
        std::int64_t total = length(list, offset + 8);
        if (total < 12 || total > list.size() - offset) throw DiskError::corrupt(playlistText);
        Chunk child = list.sub(offset, total);
        if (child.is(0, "mhod") && total >= 16) {
            // The first text of type 1 that is not empty becomes the name. An empty one leaves
            // `named` false, so a later one can still supply it.
            if (!named && child.u32(12) == 1) {
                if (auto text = stringText(child); text && !text->empty()) {
                    playlist.name = std::move(*text);
                    named = true;
                }
            }
        } else if (child.is(0, "mhip") && total >= 28) {
            // An entry with 256 in this field adds no song, and its id is not read. The id at 24
            // ends at byte 28, hence the size test above; shorter or unknown children are stepped
            // over by their length.
            if (child.u32(16) != 256) {
                budget.hold(sizeof(std::uint32_t));
                playlist.trackIDs.push_back(child.u32(24));
            }
        }
        offset += total;
    }
    return playlist;
}

void readPlaylists(const Chunk& body, std::vector<Playlist>& playlists, Budget& budget) {
    if (body.size() < 12 || !body.is(0, "mhlp")) return;
    std::int64_t header = length(body, 4);
    if (header < 12 || header > body.size()) throw DiskError::corrupt(playlistsText);
    std::int64_t declared = std::min<std::int64_t>(body.u32(8), budget.limits().records);
    std::int64_t offset = header;
    for (std::int64_t read = 0; read < declared && body.size() - offset >= 24; ++read) {
        if (!body.is(offset, "mhyp")) break;
        if (budget.playlists() <= 0) break;
        budget.takePlaylist();
        std::int64_t listHeader = length(body, offset + 4);
        std::int64_t total = length(body, offset + 8);
        if (listHeader < 24 || total < listHeader || total > body.size() - offset)
            throw DiskError::corrupt(playlistText);
        // The fixed part is counted before the vector grows, each song id inside readPlaylist, and
        // the name once it is known.
        budget.hold(sizeof(Playlist));
        playlists.push_back(readPlaylist(body.sub(offset, total), listHeader, budget));
        budget.hold(static_cast<std::int64_t>(playlists.back().name.size()));
        offset += total;
    }
}

// The database header of `header` bytes followed by the inflated stream, in one buffer
// that is never filled first: the header is copied in and zlib writes straight after it.
struct Inflated {
    std::unique_ptr<std::uint8_t[]> buffer;
    // Includes the header, so offsets into the buffer start at the same place as in the file and
    // the datasets begin at `header` in both forms.
    std::int64_t count = 0;
};

Inflated inflateStream(ByteSpan file, std::int64_t header, const ParseOptions& options) {
    ByteSpan stream = file.subspan(static_cast<std::size_t>(header));
    auto streamSize = static_cast<std::int64_t>(stream.size());
    if (streamSize > options.limits.stream) throw DiskError::unsupported(tooBigText);
    const Inflate& inflate = options.inflate;
    // A buffer never holds more than the memory limit and one byte: filled, it is too big.
    const std::int64_t largest = std::max<std::int64_t>(options.limits.memory, 0) + 1;
    // Starts at eight times the stream, and at least 1 MiB (8 × 131,072). A stream of 200,000
    // bytes gets 1,600,000, then 6,400,000 if that was filled.
    std::int64_t capacity = 8 * std::max<std::int64_t>(streamSize, 131'072);
    for (;;) {
        if (options.checkpoint) options.checkpoint(); // one call may inflate a gigabyte
        // Taken before the capacity is cut to `largest`, so it marks the attempt after which no
        // bigger buffer may follow.
        const bool last = capacity >= largest;
        capacity = std::min(capacity, largest);
        Inflated out;
        out.buffer = std::make_unique_for_overwrite<std::uint8_t[]>(
            static_cast<std::size_t>(header + capacity));
        std::memcpy(out.buffer.get(), file.data(), static_cast<std::size_t>(header));
        std::uint8_t* destination = out.buffer.get() + header;
        std::int64_t produced = inflate ? inflate(stream.data(), streamSize, destination, capacity)
                                        : carchive_inflate(stream.data(), streamSize, destination,
                                                           capacity);
        if (produced < 0 || produced > capacity) throw DiskError::corrupt(compressedText);
        // Success needs at least one unused byte. A full buffer may mean the output was cut off,
        // so it is discarded and the stream is inflated again from its start.
        if (produced < capacity) {
            out.count = header + produced;
            return out;
        }
        if (last || capacity > options.limits.growBuffer) throw DiskError::unsupported(tooBigText);
        capacity *= 4; // the old buffer goes before the new one is made
    }
}

// `inflated` is the size of the inflated bytes without the header; they stay in memory during the
// walk, so they count against the same limit as the records.
void readDatasets(const Chunk& data, std::int64_t start, Database& database,
                  const ParseOptions& options, std::int64_t inflated = 0) {
    Budget budget(options, inflated);
    std::vector<Playlist> playlists, podcasts;
    bool sawPlaylists = false;
    std::int64_t offset = start;
    // Sixteen bytes hold the tag, both lengths and the type. Fewer bytes left, or another tag, end
    // the walk without an error, and unknown types are skipped by their total length.
    while (data.size() - offset >= 16) {
        if (!data.is(offset, "mhsd")) break;
        budget.takeObject();
        std::int64_t header = length(data, offset + 4);
        std::int64_t total = length(data, offset + 8);
        if (header < 16 || total < header || total > data.size() - offset)
            throw DiskError::corrupt(songListText);
        std::uint32_t type = data.u32(offset + 12);
        Chunk body = data.sub(offset + header, total - header);
        if (type == 1) {
            readSongList(body, database.tracks, budget);
        } else if (type == 2) {
            sawPlaylists = true;
            readPlaylists(body, playlists, budget);
        } else if (type == 3) {
            readPlaylists(body, podcasts, budget);
        }
        offset += total;
    }
    // Chosen after the walk, so the order of the datasets does not matter. Type 3 is used just
    // when no type 2 was seen; a type 2 without playlists still wins and gives an empty list.
    database.playlists = sawPlaylists ? std::move(playlists) : std::move(podcasts);
}

} // namespace

// The device's name is that of the first master playlist. None means there is no master, whereas a
// master without a name gives an empty text.
std::optional<std::string> Database::name() const {
    for (const Playlist& playlist : playlists)
        if (playlist.isMaster) return playlist.name;
    return std::nullopt;
}

Database parse(ByteSpan bytes, const ParseOptions& options) {
    Chunk file(bytes);
    if (file.size() < 12) throw DiskError::truncated(songListText);
    // Tested before the expected tag, so that this form gets its own message instead of being
    // reported as corrupt.
    if (file.is(0, "dbhm")) throw DiskError::unsupported(bigEndianText);
    if (!file.is(0, "mhbd")) throw DiskError::corrupt(songListText);
    std::int64_t header = length(file, 4);
    if (header < 12 || header > file.size()) throw DiskError::corrupt(songListText);

    Database database;
    // Datasets straight after the header mean a plain list. With fewer than four bytes left there
    // is nothing to inflate, and the plain path returns an empty database.
    if (file.size() - header >= 4 && !file.is(header, "mhsd")) {
        // 0x78 is the first byte of a zlib stream with the usual 32 KiB window; anything else here
        // is neither form.
        if (file.u8(header) != 0x78) throw DiskError::corrupt(songListText);
        Inflated inflated = inflateStream(bytes, header, options);
        database.compressed = true;
        // The window points into `inflated`, which must live until the walk is done. The tracks
        // and playlists own their texts, so the database outlives the buffer.
        readDatasets(Chunk(ByteSpan(inflated.buffer.get(), static_cast<std::size_t>(inflated.count))),
                     header, database, options, inflated.count - header);
        return database;
    }
    readDatasets(file, header, database, options);
    return database;
}

// Play counts are an extra, so a file that is too short, has another tag or has impossible sizes
// gives no records instead of an error.
std::vector<PlayCount> playCounts(ByteSpan bytes, std::int64_t limit) {
    std::vector<PlayCount> records;
    Chunk file(bytes);
    if (file.size() < 16 || !file.is(0, "mhdp")) return records;
    std::int64_t header = file.u32(4);
    std::int64_t recordSize = file.u32(8);
    std::int64_t declared = std::min<std::int64_t>(file.u32(12), limit);
    if (header < 16 || recordSize < 12) return records;
    for (std::int64_t i = 0; i < declared; ++i) {
        std::int64_t offset = header + i * recordSize;
        // A record cut off by the end of the file is dropped whole, along with any after it. With
        // a header of 96 and records of 28 bytes, record 2 starts at 152 and needs the file to
        // reach 180.
        if (offset > file.size() || recordSize > file.size() - offset) break;
        PlayCount record;
        record.plays = file.u32(offset);
        record.lastPlayed = dateAt(file, offset + 4);
        if (recordSize >= 16) {
            std::uint32_t rating = file.u32(offset + 12);
            // A rating above 100 is left unset, so apply keeps the one from the song list.
            if (rating <= 100) record.rating = rating;
        }
        if (recordSize >= 28) record.skips = file.u32(offset + 20);
        records.push_back(record);
    }
    return records;
}

// Record i belongs to track i, so the tracks must not be sorted or filtered between parse and this
// call. Surplus records or tracks are left alone.
void apply(const std::vector<PlayCount>& records, std::vector<Track>& tracks) {
    std::size_t count = std::min(records.size(), tracks.size());
    for (std::size_t i = 0; i < count; ++i) {
        const PlayCount& record = records[i];
        Track& track = tracks[i];
        // Plays and skips are added to the list's own numbers, while a date or rating replaces the
        // old one if present. Applying the same records twice would count them twice: 5 plays and
        // a record of 2 give 7, then 9.
        track.plays += record.plays;
        if (record.lastPlayed) track.lastPlayed = record.lastPlayed;
        if (record.rating) track.rating = *record.rating;
        track.skips += record.skips;
    }
}

} // namespace tamsel::ITunesDB
