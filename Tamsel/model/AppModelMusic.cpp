// The music player's rows and the songs a copy takes.
#include "model/AppModel.h"

#include <algorithm>

namespace tamsel {

namespace {

// The query must come in already folded: just the field is folded here, so an unfolded query could
// miss fields that do match. rebuildMusicRows folds it once and reuses it for each track.
bool holds(const std::string& field, const std::string& foldedQuery) {
    return VolumeIndex::fold(field).find(foldedQuery) != std::string::npos;
}

} // namespace

void AppModel::updateMusicOrder() {
    // The order is cached as indices into the player's tracks, so it is valid just for the tracks
    // and the sort it was built from; a change to either has to clear this flag.
    if (musicOrderValid_) return;
    musicOrder_.clear();
    if (musicPlayer_) {
        const std::vector<MusicTrack>& tracks = musicPlayer_->tracks;
        musicOrder_.resize(tracks.size());
        for (std::size_t i = 0; i < tracks.size(); ++i) musicOrder_[i] = i;
        // Stable over the stored order, as sortTracks is; filtering this order afterwards
        // gives what sorting the filtered tracks would.
        std::stable_sort(musicOrder_.begin(), musicOrder_.end(), [&](std::size_t a, std::size_t b) {
            // The first comparator that tells the two tracks apart decides, and later ones break
            // ties: results of 0 and then -1 put a before b.
            for (const TrackComparator& c : musicSort_) {
                const int r = c.compare(tracks[a], tracks[b]);
                if (r != 0) return r < 0;
            }
            return false;
        });
    }
    musicOrderValid_ = true;
}

void AppModel::rebuildMusicRows() {
    if (!musicPlayer_) {
        setMusicRows({});
        return;
    }
    updateMusicOrder();
    const std::vector<MusicTrack>& tracks = musicPlayer_->tracks;
    const std::string query = trimmedQuery(searchText_.toStdString());
    std::vector<MusicTrack> rows;
    if (query.empty()) {
        rows.reserve(tracks.size());
        for (std::size_t i : musicOrder_) rows.push_back(tracks[i]);
    } else {
        const std::string folded = VolumeIndex::fold(query);
        for (std::size_t i : musicOrder_) {
            const MusicTrack& t = tracks[i];
            if (holds(t.title, folded) || holds(t.artist, folded) || holds(t.album, folded) ||
                holds(t.albumArtist, folded) || holds(t.genre, folded))
                rows.push_back(t);
        }
    }
    setMusicRows(std::move(rows));
}

std::vector<MusicTrack> AppModel::songsToCopy() const {
    if (!musicPlayer_) return {};
    if (!musicSelection_.empty()) {
        std::vector<MusicTrack> songs;
        // Walking the rows instead of the selection copies the songs in the order shown and leaves
        // out selected ones that the search hides.
        for (const MusicTrack& t : musicRows_) {
            if (musicSelection_.count(t.id)) songs.push_back(t);
        }
        return songs;
    }
    std::vector<MusicTrack> songs;
    // This method is const and can't rebuild the cached order, so it uses that order when valid
    // and otherwise sorts a copy of the tracks.
    if (musicOrderValid_ && musicOrder_.size() == musicPlayer_->tracks.size()) {
        songs.reserve(musicOrder_.size());
        for (std::size_t i : musicOrder_) songs.push_back(musicPlayer_->tracks[i]);
        return songs;
    }
    songs = musicPlayer_->tracks;
    sortTracks(songs, musicSort_);
    return songs;
}

std::optional<MusicTrack> AppModel::selectedTrack() const {
    if (!musicPlayer_ || musicSelection_.size() != 1) return std::nullopt;
    const std::int64_t id = *musicSelection_.begin();
    // Searches all tracks, not the rows, so the selected track is found even while a search hides
    // it.
    for (const MusicTrack& t : musicPlayer_->tracks) {
        if (t.id == id) return t;
    }
    return std::nullopt;
}

} // namespace tamsel

