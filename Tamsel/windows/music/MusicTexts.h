#pragma once

#include "music/MusicExport.h"
#include "music/MusicPlayer.h"
#include "music/MusicTrack.h"

#include <QString>

#include <cstdint>

namespace tamsel {

class AppModel;

// The music window's wording. Counts of songs are grouped by the user's locale ("1,234
// songs"); counts of playlists and report lines are plain digits.

// "m:ss" below an hour, "h:mm:ss" from an hour on, "" for 0 or less.
QString timeText(std::int64_t ms);
// What the player is and where the song names came from.
QString kindText(const MusicPlayer& player);
// "1 song", else the grouped number and " songs".
QString songCount(std::int64_t count);
// Kind, songs, playlists (when there are any) and size, joined by " · ".
QString summaryLine(const MusicPlayer& player);
// How many songs a copy takes and their size; counted over `songsToCopy`, so selected songs
// that the search hides are not counted.
QString selectionLine(const AppModel& model);
// The playlists a copy writes, at most four by name.
QString playlistsLine(const MusicPlayer& player);
// "Copy All Songs…" with no selection, else the number of songs a copy takes.
QString buttonTitle(const AppModel& model);
// The protected songs' note, empty for none.
QString protectedNote(std::int64_t count);
// "★★★☆☆", or "None" below one star.
QString ratingText(std::int64_t stars);
// "Song (.mp3)", or "Song" for a file without an extension.
QString kindWithExtension(const MusicTrack& track);

} // namespace tamsel
