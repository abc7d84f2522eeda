#pragma once

#include "bytes/Bytes.h"
#include "music/ITunesDB.h"

#include <cstdint>
#include <vector>

// Writes the iPod song list and "Play Counts" files that ITunesDB reads, whole, in memory.
// Used by the sample iPod builder and the tests; the application never writes to a player.
namespace tamsel::ITunesDBBuilder {

// A song list: a 188-byte database header, a songs dataset, then a playlists dataset.
// Texts are UTF-8 or UTF-16 little-endian; `compressed` puts everything after the header
// into one zlib stream (level 9). Each song header is `trackHeader` bytes (at least 32);
// its fields that do not fit are left out. Numbers must fit in 32 bits unsigned.
// Throws DiskError::io when compression fails.
Bytes build(const std::vector<ITunesDB::Track>& tracks,
            const std::vector<ITunesDB::Playlist>& playlists, bool utf8, bool compressed,
            std::int64_t trackHeader);

// A "Play Counts" file of 28-byte records; a record without a rating stores 0xFFFFFFFF.
Bytes playCounts(const std::vector<ITunesDB::PlayCount>& records);

} // namespace tamsel::ITunesDBBuilder
