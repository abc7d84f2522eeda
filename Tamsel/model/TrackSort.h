#pragma once

#include "model/NodeSort.h"
#include "music/MusicTrack.h"

#include <string_view>
#include <vector>

namespace tamsel {

// The song table's sort keys: texts in the browser's name order, numbers by value.
enum class TrackKey { title, artist, album, disc, track, lengthMs, plays };

std::string_view title(TrackKey key);

struct TrackComparator {
    TrackKey key = TrackKey::artist;
    SortOrder order = SortOrder::forward;
    bool operator==(const TrackComparator&) const = default;

    // Negative, zero or positive.
    int compare(const MusicTrack& a, const MusicTrack& b) const;
};

// Artist, album, disc, track, each ascending.
inline std::vector<TrackComparator> defaultMusicSort() {
    return {{TrackKey::artist, SortOrder::forward},
            {TrackKey::album, SortOrder::forward},
            {TrackKey::disc, SortOrder::forward},
            {TrackKey::track, SortOrder::forward}};
}

// Stable: the first comparator decides, later ones break its ties.
void sortTracks(std::vector<MusicTrack>& tracks, const std::vector<TrackComparator>& order);

} // namespace tamsel
