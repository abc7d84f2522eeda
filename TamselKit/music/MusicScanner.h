#pragma once

#include "bytes/Bytes.h"
#include "music/ITunesDB.h"
#include "music/AudioTags.h"
#include "music/MusicPlayer.h"
#include "music/MusicTrack.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Turns a folder the user chose (a mounted iPod, any other player that mounts as a drive,
// or a folder copy of either) into a MusicPlayer. Only reads; synchronous; no state is kept
// between calls.
namespace tamsel::MusicScanner {

// Thrown when the cancellation predicate answers true. Not a DiskError: a cancelled scan
// ends without a message.
class Cancelled : public std::exception {
  public:
    const char* what() const noexcept override { return "The music scan was cancelled."; }
};

// One media file found by a walk: its path below the player's root, "/"-separated, exactly
// as the file system lists it, and its size (0 when unknown).
struct ScannedFile {
    std::string path;
    std::int64_t size = 0;
    bool operator==(const ScannedFile&) const = default;
};

using Progress = std::function<void(std::int64_t built, std::int64_t files)>;
using IsCancelled = std::function<bool()>;

// What the scanner asks of the mounted file systems. Tests replace it.
class Volumes {
  public:
    virtual ~Volumes() = default;
    // Whether the folder is the top of a mounted file system.
    virtual bool isMountRoot(const std::filesystem::path& folder) const = 0;
    // The file system's label for the mount whose top is `mountPoint`, if it has one.
    virtual std::optional<std::string> label(const std::filesystem::path& mountPoint) const = 0;
};

// The running system's: statx's mount-root attribute, then the mount's source device in the
// mount table, named by its link in the by-label folder (udev's "\xHH" escapes decoded).
class SystemVolumes final : public Volumes {
  public:
    explicit SystemVolumes(std::filesystem::path mountTable = "/proc/self/mountinfo",
                           std::filesystem::path byLabel = "/dev/disk/by-label")
        : mountTable_(std::move(mountTable)), byLabel_(std::move(byLabel)) {}
    bool isMountRoot(const std::filesystem::path& folder) const override;
    std::optional<std::string> label(const std::filesystem::path& mountPoint) const override;

  private:
    std::filesystem::path mountTable_;
    std::filesystem::path byLabel_;
};
const Volumes& systemVolumes();

struct Limits {
    std::int64_t files = 200'000;              // media files one walk collects
    std::int64_t songListBytes = 536'870'912;  // song-list and play-count files read
    std::int64_t cancelEvery = 500;            // walk entries between cancellation questions
    ITunesDB::Limits songList;                 // the song list's caps; its records also cap Play Counts
};

struct Options {
    const Volumes* volumes = nullptr; // null: systemVolumes()
    Limits limits;
};

// Throws Cancelled, or DiskError::unsupported with a sentence for the user. `progress` may
// be empty; `isCancelled` may be empty (never cancelled).
MusicPlayer open(const std::filesystem::path& path, const Progress& progress,
                 const IsCancelled& isCancelled, const Options& options = {});

// Lower-case names of folders a whole-player walk never enters.
const std::set<std::string, std::less<>>& skippedFolders();
// m4b, aa, aax.
const std::set<std::string, std::less<>>& audiobookExtensions();

// The volume's label when `root` is the top of a mounted volume that has one, else the
// root's last component.
std::string playerName(const std::filesystem::path& root, const Volumes& volumes = systemVolumes());
bool isVolumeRoot(const std::filesystem::path& path, const Volumes& volumes = systemVolumes());

// Names, as on disk and in listing order, of the folder's entries whose lower-cased name is
// `lowerName`. A folder that cannot be listed gives none.
std::vector<std::string> childNamed(const std::filesystem::path& folder, std::string_view lowerName);

// The media files below root (or root/subPath), paths relative to root, in walk order.
// Never enters links, dot folders or folders named in `skip`; never throws.
std::vector<ScannedFile> collectAudioFiles(const std::filesystem::path& root,
                                           std::string_view subPath,
                                           const std::set<std::string, std::less<>>& skip,
                                           const IsCancelled& isCancelled,
                                           const Limits& limits = {});

// The path of `file` relative to the first root prefix that one of its forms (as given,
// normalised, links resolved) begins with.
std::optional<std::string> relativePath(const std::filesystem::path& file,
                                        const std::vector<std::string>& rootPrefixes);

// The fixed order of found files: by pathSortKey of the NFC path, then by the NFC path,
// both as UTF-16; stable.
std::vector<ScannedFile> sortedFiles(std::vector<ScannedFile> files);
// Every scalar replaced by its full upper-case mapping when that is one scalar, except
// that a non-ASCII scalar never becomes ASCII.
std::u16string pathSortKey(std::u16string_view text);
std::string pathSortKey(std::string_view text);

// The whole file; DiskError when it cannot be read or is larger than `limit`.
Bytes readSongList(const std::filesystem::path& path, std::int64_t limit = 536'870'912);
MusicTrack::Kind trackKind(std::uint32_t mediaType, std::string_view lowerExtension);
// Empty texts and zero numbers of the track take the tags' values; compilation ORs.
void fillBlanks(MusicTrack& track, const AudioTags& tags);
// "07 - Intro" gives (7, "Intro"); "2004 Song" and "12" give (0, the whole name).
std::pair<std::int64_t, std::string> parseFileName(std::string_view name);

} // namespace tamsel::MusicScanner
