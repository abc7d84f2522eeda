/*
 * Totals the tracks of a scanned player, and hashes a playlist over its id, name and ordered track
 * ids, as its equality compares them.
 */
#include "music/MusicPlayer.h"

#include <algorithm>

namespace tamsel {

std::int64_t MusicPlayer::protectedCount() const {
    return std::count_if(tracks.begin(), tracks.end(),
                         [](const MusicTrack& track) { return track.isProtected; });
}

std::int64_t MusicPlayer::totalBytes() const {
    std::int64_t total = 0;
    for (const MusicTrack& track : tracks) total += track.size;
    return total;
}

} // namespace tamsel

std::size_t std::hash<tamsel::MusicPlaylist>::operator()(
    const tamsel::MusicPlaylist& playlist) const noexcept {
    std::size_t seed = std::hash<std::int64_t>{}(playlist.id);
    auto mix = [&seed](std::size_t value) {
        seed ^= value + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2);
    };
    mix(std::hash<std::string>{}(playlist.name));
    // Each mix folds in the seed so far, so the same ids in another order normally give another
    // hash.
    for (std::int64_t id : playlist.trackIDs) mix(std::hash<std::int64_t>{}(id));
    mix(playlist.trackIDs.size());
    return seed;
}
