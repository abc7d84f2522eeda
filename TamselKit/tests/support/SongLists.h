#pragma once

// Seeded random song-list records for round trips through our writer, our reader and
// libgpod, and the tab-separated lines the libgpod helper reads and prints.

#include "music/ITunesDB.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tamsel::testing {

// `count` songs with every field set (texts mixing ASCII, é, ß, Japanese and an emoji, some
// empty), ids 1000 + index, values that the format keeps exactly.
std::vector<ITunesDB::Track> randomTracks(std::uint32_t seed, std::size_t count);
// A master playlist holding every song, then `count` playlists of random songs.
std::vector<ITunesDB::Playlist> randomPlaylists(std::uint32_t seed,
                                                const std::vector<ITunesDB::Track>& tracks,
                                                std::size_t count);

// The helper's line format (see tests/gpod/GpodHelper.c).
std::string gpodLines(const std::vector<ITunesDB::Track>& tracks,
                      const std::vector<ITunesDB::Playlist>& playlists);
// Parses what the helper prints back into a database (compressed stays false).
ITunesDB::Database fromGpodLines(const std::string& text);

} // namespace tamsel::testing
