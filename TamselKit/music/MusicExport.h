#pragma once

#include "music/MusicPlayer.h"
#include "music/MusicTrack.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Copying songs off a music player into a new folder: where each song goes and under
// which safe name, the copy run itself, and the ".m3u8" playlists and play-count table
// written beside the songs. Core code without Qt; the run never writes to the player and
// never replaces a file.
namespace tamsel::MusicExport {

// ---- Names --------------------------------------------------------------------------

// Limits in bytes of UTF-8: folder names and a file name with its extension; playlist
// names before ".m3u8".
inline constexpr std::size_t nameLimit = 180;
inline constexpr std::size_t playlistNameLimit = 170;

// Where one song goes: artist folder, album folder, file name with its extension.
struct Placement {
    std::string artist;
    std::string album;
    std::string file;
    bool operator==(const Placement&) const = default;
};

// A pure function of the track; checks nothing on disk.
Placement placement(const MusicTrack& track);

// `text` as one path component that every common file system accepts: NFC, the nine
// characters / \ : * ? " < > | and control characters as "_", outer white space and
// outer dots and spaces gone, a Windows device name given a trailing "_", cut to
// `maxBytes` of UTF-8 on a character boundary. Nothing left gives `fallback` as it is.
std::string safeName(std::string_view text, std::string_view fallback, std::size_t maxBytes);

// True for CON, PRN, AUX, NUL, CONIN$, CONOUT$ and COM/LPT with one digit (0-9, ¹ ² ³),
// compared on the part before the first "." with ASCII letters in upper case.
bool isReservedDeviceName(std::string_view name);

// "Music from " and the player's name, made safe (before it is made unique on disk).
std::string exportFolderName(std::string_view playerName);

// The title, then " — " and the artist when there is one.
std::string displayName(const MusicTrack& track);

// The most songs one playlist file lists. Real playlists hold a few thousand; a song list
// may declare a million entries for each of its playlists.
inline constexpr std::int64_t maxPlaylistEntries = 100'000;

// The user's choices for a song copy, and the cap tests lower.
struct Options {
    bool includeProtected = false;
    std::int64_t playlistEntries = maxPlaylistEntries; // songs listed per playlist file
    bool operator==(const Options&) const = default;
};

// What one song copy did. Every field starts empty; the run fills it.
struct Report {
    std::filesystem::path folder;                  // the export folder the run created
    std::map<std::int64_t, std::string> copied;    // track id → path relative to `folder`
    std::vector<std::string> duplicates;           // display names not copied again
    std::int64_t bytes = 0;
    std::vector<std::string> playlists;            // file names in "Playlists"
    std::optional<std::string> csv;                // the play-count table's file name
    std::vector<std::string> protectedCopied;
    std::vector<std::string> protectedSkipped;
    std::vector<std::string> failures;             // "display name: reason"
    std::vector<std::string> missing;              // the player's missing list
    std::vector<std::string> notes;                // sentences on what was left out
    bool cancelled = false;

    // Files actually written: duplicates point at an earlier copy.
    std::int64_t filesCopied() const {
        return static_cast<std::int64_t>(copied.size()) -
               static_cast<std::int64_t>(duplicates.size());
    }

    bool operator==(const Report&) const = default;
};

// ---- Copying ------------------------------------------------------------------------

// A failure of one file copy. `io` carries a whole sentence ending with the host's reason.
class CopyError : public std::exception {
  public:
    enum class Kind { io, exists };

    static CopyError io(std::string text) { return {Kind::io, std::move(text)}; }
    static CopyError exists() { return {Kind::exists, "A file with that name already exists."}; }

    Kind kind() const { return kind_; }
    const std::string& errorDescription() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }
    bool operator==(const CopyError&) const = default;

  private:
    CopyError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    Kind kind_;
    std::string text_;
};

// Creates a destination file exclusively, mode 0644, and returns its descriptor, or -1
// with errno set. The run takes another one only in tests, to find a name taken.
using CreateFile = std::function<int(const std::filesystem::path&)>;
int createExclusive(const std::filesystem::path& path);

// Streams `source` into the new file `destination` through one 1 MiB buffer and gives it
// the source's modification date. Never replaces a file (throws CopyError::exists); a
// failed copy removes what it wrote. Returns the bytes copied.
std::int64_t copyFile(const std::filesystem::path& source, const std::filesystem::path& destination,
                      const CreateFile& create = createExclusive);

// True when both files can be read and hold the same bytes.
bool sameContents(const std::filesystem::path& a, const std::filesystem::path& b);

using Progress = std::function<void(std::int64_t handled)>;
using IsCancelled = std::function<bool()>;

// Copies `tracks` of `player` into a new folder "Music from NAME" inside `into`, with
// playlists and, for an iPod with a song list, the play-count table. Throws
// DiskError::unsupported when `into` lies on the player, DiskError::io when the export
// folder cannot be made; after that every failure is a line of the report. `progress` and
// `isCancelled` are called on the caller's thread.
Report run(const MusicPlayer& player, const std::vector<MusicTrack>& tracks,
           const std::filesystem::path& into, const Options& options, const Progress& progress,
           const IsCancelled& isCancelled, const CreateFile& create = createExclusive);

// ---- Playlists and the play-count table ----------------------------------------------

inline constexpr std::string_view protectedNote =
    "protected: plays only in Apple\u2019s apps with the original account";

// One playlist line: the track and its copy's path relative to the export folder. Both
// refer to what the caller holds (the run's tracks and report); nothing is copied.
struct PlaylistEntry {
    std::reference_wrapper<const MusicTrack> track;
    std::string_view path;
};

// "#EXTM3U", then "#EXTINF:seconds,label" and "../path" per entry; LF line ends.
std::string m3u8(const std::vector<PlaylistEntry>& entries);
// The two lines of one entry, appended to `text`.
void appendM3u8Entry(std::string& text, const MusicTrack& track, std::string_view path);
// "1,234,567".
std::string groupedNumber(std::int64_t value);
// Byte-order mark, header and one row per track; CR LF line ends; dates in UTC.
std::string csv(const std::vector<MusicTrack>& tracks, const Report& report);
// Every CR and every LF replaced by a space.
std::string singleLine(std::string_view text);
// "m:ss" below an hour, "h:mm:ss" from an hour on, "" for 0 or less.
std::string durationText(std::int64_t ms);
// True when the text holds a LF, a CR, a double quotation mark or a comma.
bool needsQuoting(std::string_view text);
// One CSV cell: quoted when needsQuoting() says so (quotes doubled), and led by a single
// quotation mark when it starts like a spreadsheet formula (=, +, -, @, tab, CR).
std::string csvCell(std::string_view text);

} // namespace tamsel::MusicExport
