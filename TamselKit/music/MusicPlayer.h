#pragma once

#include "music/MusicTrack.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace tamsel {

// One playlist of an opened player. Equality and hashing cover every field.
struct MusicPlaylist {
    std::int64_t id = 0;
    std::string name;
    std::vector<std::int64_t> trackIDs; // ids of the player's tracks, in playlist order

    bool operator==(const MusicPlaylist&) const = default;
};

// An opened player. Built field by field by the scanner; not compared as a whole.
struct MusicPlayer {
    // What was recognised: an iPod whose song list (named by the file used, "iTunesCDB" or
    // "iTunesDB") was read, an iPod without a readable song list, or any other player.
    struct IPod {
        std::string database;
        bool operator==(const IPod&) const = default;
    };
    struct IPodWithoutDatabase {
        bool operator==(const IPodWithoutDatabase&) const = default;
    };
    struct Player {
        bool operator==(const Player&) const = default;
    };
    using Kind = std::variant<IPod, IPodWithoutDatabase, Player>;

    std::filesystem::path root;
    std::string name;
    Kind kind = Player{};
    std::vector<MusicTrack> tracks;
    std::vector<MusicPlaylist> playlists; // empty unless the kind is IPod
    std::vector<std::string> missing;     // song-list entries whose file is not there
    std::vector<std::string> notes;

    bool hasDatabase() const { return std::holds_alternative<IPod>(kind); }
    std::int64_t protectedCount() const;
    std::int64_t totalBytes() const;
};

} // namespace tamsel

template <> struct std::hash<tamsel::MusicPlaylist> {
    std::size_t operator()(const tamsel::MusicPlaylist& playlist) const noexcept;
};
