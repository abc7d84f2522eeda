#pragma once

#include "bytes/MacDate.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel {

// One song of an opened music player. A plain value: the scanner fills it, everything
// else only reads it. Equality and hashing cover every field.
struct MusicTrack {
    enum class Kind { song, audiobook, podcast, video };
    enum class Origin { database, tags, fileName };

    std::int64_t id = 0;       // also the track's index in MusicPlayer::tracks
    std::string path;          // relative to the player's root, "/"-separated, no leading "/"
    std::int64_t size = 0;
    std::string title;
    std::string artist;
    std::string album;
    std::string albumArtist;
    std::string genre;
    std::string composer;
    std::int64_t track = 0;
    std::int64_t trackCount = 0;
    std::int64_t disc = 0;
    std::int64_t discCount = 0;
    std::int64_t year = 0;
    std::int64_t lengthMs = 0;
    std::int64_t plays = 0;
    std::int64_t skips = 0;
    std::int64_t stars = 0; // 0 to 5
    std::optional<Date> lastPlayed;
    std::optional<Date> added;
    bool compilation = false;
    bool isProtected = false;
    Kind kind = Kind::song;
    Origin origin = Origin::tags;

    MusicTrack() = default;
    MusicTrack(std::int64_t id, std::string path) : id(id), path(std::move(path)) {}

    // The last component of the path.
    std::string fileName() const;
    // The text after the last dot of the last component, lower-cased; "" without one.
    std::string fileExtension() const;

    bool operator==(const MusicTrack&) const = default;
};

std::string_view title(MusicTrack::Kind kind);
std::string_view title(MusicTrack::Origin origin);
// The case whose text is exactly `text`.
std::optional<MusicTrack::Kind> trackKindFromText(std::string_view text);
std::optional<MusicTrack::Origin> trackOriginFromText(std::string_view text);

} // namespace tamsel


template <> struct std::hash<tamsel::MusicTrack> {
    std::size_t operator()(const tamsel::MusicTrack& track) const noexcept;
};
