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
    std::uint32_t u32(std::int64_t offset) const {
        check(offset, 4);
        const std::uint8_t* p = bytes_.data() + offset;
        return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
               (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }
    // Whether the four bytes at the offset are `tag`; false when they lie past the end.
    bool is(std::int64_t offset, const char (&tag)[5]) const {
        return offset >= 0 && offset <= size() - 4 &&
               std::memcmp(bytes_.data() + offset, tag, 4) == 0;
    }
    Chunk sub(std::int64_t offset, std::int64_t count) const {
        check(offset, count);
        return Chunk(bytes_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(count)));
    }
    ByteSpan span() const { return bytes_; }

  private:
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

// The text of a string data object, or none when its declared length does not fit.
std::optional<std::string> stringText(const Chunk& object) {
    std::int64_t total = object.size();
    if (total < 40) return std::nullopt;
    std::uint32_t encoding = object.u32(24);
    std::int64_t count = object.u32(28);
    if (count > total - 40) return std::nullopt;
    ByteSpan text = object.sub(40, count).span();
    return encoding == 2 ? unicode::repairUtf8(text) : unicode::fromUtf16LE(text);
}

// The text a data object carries, by its type; none for types without text.
std::optional<std::string> objectText(const Chunk& object, std::uint32_t type) {
    if ((type >= 1 && type <= 14) || (type >= 18 && type <= 31)) return stringText(object);
    if (type == 15 || type == 16) {
        ByteSpan rest = object.span().subspan(std::min<std::size_t>(24, object.span().size()));
        auto end = std::find(rest.begin(), rest.end(), std::uint8_t{0});
        return unicode::repairUtf8(rest.first(static_cast<std::size_t>(end - rest.begin())));
    }
    return std::nullopt;
}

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

bool usesText(std::uint32_t type) {
    return type == 1 || type == 2 || type == 3 || type == 4 || type == 5 || type == 12 ||
           type == 22;
}

Track readSong(const Chunk& song, std::int64_t header, const Limits& limits) {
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
    for (std::int64_t read = 0; song.size() - offset >= 24 && read < limits.dataObjects; ++read) {
        if (!song.is(offset, "mhod")) break;
        std::int64_t total = length(song, offset + 8);
        if (total < 24 || total > song.size() - offset) throw DiskError::corrupt(songText);
        Chunk object = song.sub(offset, total);
        std::uint32_t type = object.u32(12);
        if (usesText(type))
            if (auto text = objectText(object, type)) storeText(track, type, std::move(*text));
        offset += total;
    }
    return track;
}

void readSongList(const Chunk& body, std::vector<Track>& tracks, const Limits& limits) {
    if (body.size() < 12 || !body.is(0, "mhlt")) return;
    std::int64_t header = length(body, 4);
    if (header < 12 || header > body.size()) throw DiskError::corrupt(songListText);
    std::int64_t declared = std::min<std::int64_t>(body.u32(8), limits.records);
    std::int64_t offset = header;
    for (std::int64_t read = 0; read < declared && body.size() - offset >= 12; ++read) {
        if (!body.is(offset, "mhit")) break;
        std::int64_t songHeader = length(body, offset + 4);
        std::int64_t total = length(body, offset + 8);
        if (songHeader < 44 || total < songHeader || total > body.size() - offset)
            throw DiskError::corrupt(songText);
        tracks.push_back(readSong(body.sub(offset, total), songHeader, limits));
        offset += total;
    }
}

Playlist readPlaylist(const Chunk& list, std::int64_t header, const Limits& limits) {
    Playlist playlist;
    playlist.isMaster = list.u8(20) != 0;
    if (header >= 44) playlist.isPodcasts = list.u16(42) == 1;
    bool named = false;
    std::int64_t offset = header;
    for (std::int64_t read = 0; list.size() - offset >= 12 && read < limits.records; ++read) {
        std::int64_t total = length(list, offset + 8);
        if (total < 12 || total > list.size() - offset) throw DiskError::corrupt(playlistText);
        Chunk child = list.sub(offset, total);
        if (child.is(0, "mhod") && total >= 16) {
            if (!named && child.u32(12) == 1) {
                if (auto text = stringText(child); text && !text->empty()) {
                    playlist.name = std::move(*text);
                    named = true;
                }
            }
        } else if (child.is(0, "mhip") && total >= 28) {
            if (child.u32(16) != 256) playlist.trackIDs.push_back(child.u32(24));
        }
        offset += total;
    }
    return playlist;
}

void readPlaylists(const Chunk& body, std::vector<Playlist>& playlists, const Limits& limits) {
    if (body.size() < 12 || !body.is(0, "mhlp")) return;
    std::int64_t header = length(body, 4);
    if (header < 12 || header > body.size()) throw DiskError::corrupt(playlistsText);
    std::int64_t declared = std::min<std::int64_t>(body.u32(8), limits.records);
    std::int64_t offset = header;
    for (std::int64_t read = 0; read < declared && body.size() - offset >= 24; ++read) {
        if (!body.is(offset, "mhyp")) break;
        std::int64_t listHeader = length(body, offset + 4);
        std::int64_t total = length(body, offset + 8);
        if (listHeader < 24 || total < listHeader || total > body.size() - offset)
            throw DiskError::corrupt(playlistText);
        playlists.push_back(readPlaylist(body.sub(offset, total), listHeader, limits));
        offset += total;
    }
}

// The database header of `header` bytes followed by the inflated stream, in one buffer
// that is never filled first: the header is copied in and zlib writes straight after it.
struct Inflated {
    std::unique_ptr<std::uint8_t[]> buffer;
    std::int64_t count = 0;
};

Inflated inflateStream(ByteSpan file, std::int64_t header, const ParseOptions& options) {
    ByteSpan stream = file.subspan(static_cast<std::size_t>(header));
    auto streamSize = static_cast<std::int64_t>(stream.size());
    if (streamSize > options.limits.stream) throw DiskError::unsupported(tooBigText);
    const Inflate& inflate = options.inflate;
    std::int64_t capacity = 8 * std::max<std::int64_t>(streamSize, 131'072);
    for (;;) {
        Inflated out;
        out.buffer = std::make_unique_for_overwrite<std::uint8_t[]>(
            static_cast<std::size_t>(header + capacity));
        std::memcpy(out.buffer.get(), file.data(), static_cast<std::size_t>(header));
        std::uint8_t* destination = out.buffer.get() + header;
        std::int64_t produced = inflate ? inflate(stream.data(), streamSize, destination, capacity)
                                        : carchive_inflate(stream.data(), streamSize, destination,
                                                           capacity);
        if (produced < 0 || produced > capacity) throw DiskError::corrupt(compressedText);
        if (produced < capacity) {
            out.count = header + produced;
            return out;
        }
        if (capacity > options.limits.growBuffer) throw DiskError::unsupported(tooBigText);
        capacity *= 4; // the old buffer goes before the new one is made
    }
}

void readDatasets(const Chunk& data, std::int64_t start, Database& database,
                  const Limits& limits) {
    std::vector<Playlist> playlists, podcasts;
    bool sawPlaylists = false;
    std::int64_t offset = start;
    while (data.size() - offset >= 16) {
        if (!data.is(offset, "mhsd")) break;
        std::int64_t header = length(data, offset + 4);
        std::int64_t total = length(data, offset + 8);
        if (header < 16 || total < header || total > data.size() - offset)
            throw DiskError::corrupt(songListText);
        std::uint32_t type = data.u32(offset + 12);
        Chunk body = data.sub(offset + header, total - header);
        if (type == 1) {
            readSongList(body, database.tracks, limits);
        } else if (type == 2) {
            sawPlaylists = true;
            readPlaylists(body, playlists, limits);
        } else if (type == 3) {
            readPlaylists(body, podcasts, limits);
        }
        offset += total;
    }
    database.playlists = sawPlaylists ? std::move(playlists) : std::move(podcasts);
}

} // namespace

std::optional<std::string> Database::name() const {
    for (const Playlist& playlist : playlists)
        if (playlist.isMaster) return playlist.name;
    return std::nullopt;
}

Database parse(ByteSpan bytes, const ParseOptions& options) {
    Chunk file(bytes);
    if (file.size() < 12) throw DiskError::truncated(songListText);
    if (file.is(0, "dbhm")) throw DiskError::unsupported(bigEndianText);
    if (!file.is(0, "mhbd")) throw DiskError::corrupt(songListText);
    std::int64_t header = length(file, 4);
    if (header < 12 || header > file.size()) throw DiskError::corrupt(songListText);

    Database database;
    if (file.size() - header >= 4 && !file.is(header, "mhsd")) {
        if (file.u8(header) != 0x78) throw DiskError::corrupt(songListText);
        Inflated inflated = inflateStream(bytes, header, options);
        database.compressed = true;
        readDatasets(Chunk(ByteSpan(inflated.buffer.get(), static_cast<std::size_t>(inflated.count))),
                     header, database, options.limits);
        return database;
    }
    readDatasets(file, header, database, options.limits);
    return database;
}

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
        if (offset > file.size() || recordSize > file.size() - offset) break;
        PlayCount record;
        record.plays = file.u32(offset);
        record.lastPlayed = dateAt(file, offset + 4);
        if (recordSize >= 16) {
            std::uint32_t rating = file.u32(offset + 12);
            if (rating <= 100) record.rating = rating;
        }
        if (recordSize >= 28) record.skips = file.u32(offset + 20);
        records.push_back(record);
    }
    return records;
}

void apply(const std::vector<PlayCount>& records, std::vector<Track>& tracks) {
    std::size_t count = std::min(records.size(), tracks.size());
    for (std::size_t i = 0; i < count; ++i) {
        const PlayCount& record = records[i];
        Track& track = tracks[i];
        track.plays += record.plays;
        if (record.lastPlayed) track.lastPlayed = record.lastPlayed;
        if (record.rating) track.rating = *record.rating;
        track.skips += record.skips;
    }
}

} // namespace tamsel::ITunesDB
