// The music player's rows and the songs a copy takes.
#include "model/AppModel.h"

#include <algorithm>

namespace tamsel {

namespace {

bool holds(const std::string& field, const std::string& foldedQuery) {
    return VolumeIndex::fold(field).find(foldedQuery) != std::string::npos;
}

} // namespace

void AppModel::rebuildMusicRows() {
    if (!musicPlayer_) {
        setMusicRows({});
        return;
    }
    const std::string query = trimmedQuery(searchText_.toStdString());
    std::vector<MusicTrack> rows;
    if (query.empty()) {
        rows = musicPlayer_->tracks;
    } else {
        const std::string folded = VolumeIndex::fold(query);
        for (const MusicTrack& t : musicPlayer_->tracks) {
            if (holds(t.title, folded) || holds(t.artist, folded) || holds(t.album, folded) ||
                holds(t.albumArtist, folded) || holds(t.genre, folded))
                rows.push_back(t);
        }
    }
    sortTracks(rows, musicSort_);
    setMusicRows(std::move(rows));
}

std::vector<MusicTrack> AppModel::songsToCopy() const {
    if (!musicPlayer_) return {};
    if (!musicSelection_.empty()) {
        std::vector<MusicTrack> songs;
        for (const MusicTrack& t : musicRows_) {
            if (musicSelection_.count(t.id)) songs.push_back(t);
        }
        return songs;
    }
    std::vector<MusicTrack> songs = musicPlayer_->tracks;
    sortTracks(songs, musicSort_);
    return songs;
}

std::optional<MusicTrack> AppModel::selectedTrack() const {
    if (!musicPlayer_ || musicSelection_.size() != 1) return std::nullopt;
    const std::int64_t id = *musicSelection_.begin();
    for (const MusicTrack& t : musicPlayer_->tracks) {
        if (t.id == id) return t;
    }
    return std::nullopt;
}

} // namespace tamsel

