/*
 * Merges two sets of tags field by field, keeping what is already set and taking the other's value
 * just for blanks, so when several sources are merged in turn the earliest one wins.
 */
#include "music/AudioTags.h"

namespace tamsel {

namespace {
void fill(std::string& mine, const std::string& theirs) {
    if (mine.empty()) mine = theirs;
}
// Zero counts as unset, so a stored 0 can be replaced: track 0 filled from 7 becomes 7.
template <typename Number> void fill(Number& mine, Number theirs) {
    if (mine == 0) mine = theirs;
}
} // namespace

void AudioTags::fillBlanks(const AudioTags& other) {
    fill(title, other.title);
    fill(artist, other.artist);
    fill(album, other.album);
    fill(albumArtist, other.albumArtist);
    fill(genre, other.genre);
    fill(composer, other.composer);
    fill(year, other.year);
    fill(track, other.track);
    fill(trackCount, other.trackCount);
    fill(disc, other.disc);
    fill(discCount, other.discCount);
    fill(lengthMs, other.lengthMs);
    compilation = compilation || other.compilation;
    isProtected = isProtected || other.isProtected;
}

} // namespace tamsel
