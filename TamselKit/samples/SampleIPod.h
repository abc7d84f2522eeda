#pragma once

#include "music/AudioTags.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A synthetic copy of an old iPod's music folder for trying the music reader: a song list
// (plain or compressed), a "Play Counts" file, sixteen tagged songs in four music folders
// under names that say nothing, and one song that only a walk of the folders finds.
namespace tamsel::SampleIPod {

struct Song {
    std::string title;
    std::string artist;
    std::string album;
    int track = 0;
    int year = 0;
    std::string genre;
    int plays = 0;
    int stars = 0; // 0 to 5
    std::string ext;
    std::string albumArtist;
    bool compilation = false;
    std::uint32_t mediaType = 1; // 8: an audiobook

    bool operator==(const Song&) const = default;
};

struct Playlist {
    std::string name;
    std::vector<int> songs; // indexes into songs()
};

// The sixteen songs of the song list, in order. Built once, read-only.
const std::vector<Song>& songs();
// The song on the iPod that the song list does not mention.
const Song& looseSong();
const std::vector<Playlist>& playlists();

// Four capital consonants for song index i: 0 gives "RNDB", 1 "QJDC", 15 "XMZS".
std::string fileName(int index);
// The tags written into a song's file: every song says 180,000 ms.
AudioTags tags(const Song& song);

// Writes the whole iPod into `into`/`name` and returns that folder. The master playlist is
// called `ipodName`; `compressed` writes "iTunesCDB" in place of "iTunesDB"; `realSizes`
// extends every song file (sparsely) to the size of a real song. Existing files are
// replaced, nothing is removed. Throws std::filesystem::filesystem_error.
std::filesystem::path write(const std::filesystem::path& into, std::string_view name,
                            std::string_view ipodName, bool compressed, bool realSizes);

// The length in milliseconds the song list gives song i: 150,000 and 7,000 more for each
// song before it, but an hour, two minutes and three seconds for the audiobook's chapter.
std::int64_t lengthMs(int index);

// The size in bytes that `realSizes` gives song i.
inline std::int64_t realSize(int index) { return (7 * std::int64_t{index} + 150) * 16'000; }

} // namespace tamsel::SampleIPod
