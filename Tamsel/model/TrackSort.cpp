/*
 * Orders songs by a list of comparators, each naming one key and a direction. sortTracks asks them
 * in turn until one tells two songs apart; compare takes texts through NameOrder and numbers by
 * value.
 */
#include "model/TrackSort.h"

#include "volumes/NameOrder.h"

#include <algorithm>

namespace tamsel {

std::string_view title(TrackKey key) {
    switch (key) {
    case TrackKey::title: return "Title";
    case TrackKey::artist: return "Artist";
    case TrackKey::album: return "Album";
    case TrackKey::disc: return "Disc";
    case TrackKey::track: return "Track";
    case TrackKey::lengthMs: return "Time";
    case TrackKey::plays: return "Plays";
    }
    return "";
}

namespace {

// Needs only operator<, and avoids a subtraction that could overflow or wrap.
template <typename T> int threeWay(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

int TrackComparator::compare(const MusicTrack& a, const MusicTrack& b) const {
    int result = 0;
    switch (key) {
    case TrackKey::title: result = NameOrder::compare(a.title, b.title); break;
    case TrackKey::artist: result = NameOrder::compare(a.artist, b.artist); break;
    case TrackKey::album: result = NameOrder::compare(a.album, b.album); break;
    case TrackKey::disc: result = threeWay(a.disc, b.disc); break;
    case TrackKey::track: result = threeWay(a.track, b.track); break;
    case TrackKey::lengthMs: result = threeWay(a.lengthMs, b.lengthMs); break;
    case TrackKey::plays: result = threeWay(a.plays, b.plays); break;
    }
    // Zero stays zero when negated, so equal songs keep their earlier order in both directions.
    return order == SortOrder::forward ? result : -result;
}

void sortTracks(std::vector<MusicTrack>& tracks, const std::vector<TrackComparator>& order) {
    if (order.empty()) return;
    std::stable_sort(tracks.begin(), tracks.end(), [&](const MusicTrack& a, const MusicTrack& b) {
        for (const TrackComparator& c : order) {
            int r = c.compare(a, b);
            // For two songs of one artist the artist comparator gives 0, so the album comparator
            // is asked next.
            if (r != 0) return r < 0;
        }
        return false;
    });
}

} // namespace tamsel

