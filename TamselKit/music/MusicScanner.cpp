/*
 * Turns a chosen folder or mounted player into a MusicPlayer. open settles the root, looks for a
 * control folder, collects and sorts the audio files, and hands them to build as a Walked. build
 * reads the song list if there is a control folder, matches its entries to files, makes tracks of
 * the remaining files from their tags or names, then adds notes and playlists. Paths stay relative
 * to the root in their on-disk spelling, and names are compared through lowered. Track ids are
 * positions in the finished list, so sorting has to come before build.
 */
#include "music/MusicScanner.h"

#include "bytes/DiskError.h"
#include "bytes/FileSource.h"
#include "bytes/Unicode.h"
#include "music/AudioTagReader.h"
#include "music/ITunesDB.h"

#include <fcntl.h>
#include <fts.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <fstream>
#include <numeric>
#include <sstream>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#ifndef STATX_ATTR_MOUNT_ROOT
// Lets isMountRoot build with system headers that do not define the flag; whether the kernel
// reports it is asked at run time.
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif

namespace tamsel::MusicScanner {

namespace fs = std::filesystem;
using NameSet = std::set<std::string, std::less<>>;

namespace {

constexpr std::string_view chooseThePlayer =
    "Choose the music player itself (it shows up like a USB drive) or a folder with songs in it.";
constexpr std::string_view noSongList =
    "This iPod has no song list (iTunesDB), so songs are named from their own tags.";

bool isAscii(std::string_view text) {
    // The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass
    // for ASCII.
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Full lower-casing, no other folding: how names on a player are compared.
std::string lowered(std::string_view text) {
    // ASCII names need no conversion, and only A to Z change in them, so the common case stays
    // cheap.
    if (isAscii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    std::u32string scalars = unicode::decodeUtf8(text);
    std::u16string units;
    for (char32_t c : scalars) {
        // Scalars above 0xFFFF need two UTF-16 units, a lead and a trail surrogate.
        if (c > 0xFFFF) {
            units.push_back(static_cast<char16_t>(U16_LEAD(c)));
            units.push_back(static_cast<char16_t>(U16_TRAIL(c)));
        } else {
            units.push_back(static_cast<char16_t>(c));
        }
    }
    // Lower-casing can lengthen text: U+0130 becomes "i" plus a combining dot, two units from one.
    // Five units of input get room for 5 * 3 + 4 = 19.
    std::u16string lower(units.size() * 3 + 4, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), units.data(),
                                  static_cast<int32_t>(units.size()), "", &status);
    // On failure the name is returned as it came, so it can still match an identical spelling.
    if (U_FAILURE(status)) return std::string(text);
    lower.resize(static_cast<std::size_t>(length));
    return unicode::fromUtf16(lower);
}

std::u16string utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    if (isAscii(text)) {
        for (char c : text) out.push_back(static_cast<char16_t>(c));
        return out;
    }
    for (char32_t c : unicode::decodeUtf8(text)) {
        if (c > 0xFFFF) {
            out.push_back(static_cast<char16_t>(U16_LEAD(c)));
            out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

// The text after the last dot of a name ("" without one, or for a name starting with it).
std::string_view extensionOf(std::string_view name) {
    std::size_t dot = name.rfind('.');
    // A leading dot marks a hidden name, not an extension: ".mp3" gives "", while "a.b.mp3" gives
    // "mp3".
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

std::string_view lastComponent(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view withoutExtension(std::string_view name) {
    std::size_t dot = name.rfind('.');
    // Uses the same rule as extensionOf, so ".mp3" keeps its whole name instead of becoming empty.
    if (dot == std::string_view::npos || dot == 0) return name;
    return name.substr(0, dot);
}

std::vector<std::string> pieces(std::string_view text, char separator) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // Empty pieces are dropped, so leading, doubled and trailing separators vanish: ":a::b" gives
    // "a" and "b". When no separator is left, end is text.size() and the next start lies past it,
    // which ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) out.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string joined(const std::vector<std::string>& parts, std::size_t from, char separator) {
    std::string out;
    // The separator goes only between parts; a from at or past the end gives "".
    for (std::size_t i = from; i < parts.size(); ++i) {
        if (i > from) out += separator;
        out += parts[i];
    }
    return out;
}

// Absolute, "." and ".." resolved, links kept, no trailing separator.
fs::path standardised(const fs::path& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) absolute = path;
    // Purely textual: ".." removes the part before it without looking at the disk, which is how
    // links stay in the path.
    fs::path normal = absolute.lexically_normal();
    std::string text = normal.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    // Callers rely on the missing trailing separator, because filename() of "/media/pod/" would be
    // empty. The root "/" is kept by the size check above.
    return fs::path(text);
}

// An empty callback means that the scan cannot be cancelled.
bool cancelled(const IsCancelled& isCancelled) { return isCancelled && isCancelled(); }

// Entry names of a folder in listing order; none when it cannot be listed.
std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return names;
    // Uses the increment that reports through error instead of throwing; names read before a
    // failure are kept.
    for (fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) break;
        names.push_back(it->path().filename().string());
    }
    return names;
}

// Decodes the "\ooo" escapes of /proc/self/mountinfo.
std::string decodeOctal(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // All three digits must be present and octal, otherwise the backslash is copied as plain
        // text. "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space.
        if (text[i] == '\\' && i + 3 < text.size() &&
            std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                        text.begin() + static_cast<std::ptrdiff_t>(i) + 4,
                        [](char c) { return c >= '0' && c <= '7'; })) {
            out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 +
                                     (text[i + 3] - '0'));
            // Steps over the three digits; the loop's own ++i steps over the backslash.
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // No digit has this value, so decodeHex can test for >= 0 before it combines two digits.
    return -1;
}

// Decodes the "\xHH" escapes udev writes into /dev/disk/by-label names.
std::string decodeHex(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && hexValue(text[i + 2]) >= 0 && hexValue(text[i + 3]) >= 0) {
            // "\x20" gives 2 * 16 + 0 = 32, a space. Anything that is not a complete escape is
            // copied unchanged.
            out += static_cast<char>(hexValue(text[i + 2]) * 16 + hexValue(text[i + 3]));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The keys that order one file, computed once.
struct SortKeys {
    // The upper-cased key decides first; composed only separates paths that differ in case alone.
    std::u16string folded;
    std::u16string composed;
};

// Everything the second half needs from the first.
struct Walked {
    fs::path root;
    // Not set for a player without a control folder. build takes this as the switch between an
    // iPod and any other player.
    std::optional<std::string> control; // the control folder's name as on disk
    std::string name;
    std::vector<ScannedFile> files;
};

AudioTags tagsOf(const fs::path& root, const std::string& path, std::string_view ext) {
    try {
        auto source = FileSource::open(root / path);
        return AudioTagReader::read(*source, ext);
    } catch (const DiskError&) {
        // A file that cannot be opened or read counts as one without tags, so a single bad file
        // does not end the scan.
        return {};
    }
}

std::string countText(std::size_t count, std::string_view one, std::string_view many) {
    // The singular text is a whole sentence, while the plural one starts with a space because the
    // number is put before it.
    return count == 1 ? std::string(one) : std::to_string(count) + std::string(many);
}

// The second half: song list, matching, tracks, notes and playlists.
MusicPlayer build(Walked walked, const Progress& progress, const IsCancelled& isCancelled,
                  const Limits& limits) {
    MusicPlayer player;
    player.root = walked.root;
    player.name = walked.name;
    const std::vector<ScannedFile>& files = walked.files;
    const auto fileCount = static_cast<std::int64_t>(files.size());

    std::optional<ITunesDB::Database> database;
    if (walked.control) {
        const fs::path control = walked.root / *walked.control;
        std::optional<fs::path> itunes;
        // The folder is looked up by lower-cased name because its spelling on disk may vary; the
        // first match is used.
        if (auto found = childNamed(control, "itunes"); !found.empty()) itunes = control / found[0];
        std::string chosen;
        std::optional<std::string> failure;
        // Both files are tried, and the one with more tracks wins. On a tie the first,
        // "iTunesCDB", stays.
        for (std::string_view candidate : {"iTunesCDB", "iTunesDB"}) {
            if (!itunes) break;
            auto entries = childNamed(*itunes, lowered(candidate));
            if (entries.empty()) continue;
            Bytes bytes;
            try {
                bytes = readSongList(*itunes / entries[0], limits.songListBytes);
            } catch (const DiskError&) {
                // A file that cannot be read is passed over without setting failure, so if nothing
                // else parses, the note says that there is no song list rather than that it was
                // broken.
                continue;
            }
            try {
                ITunesDB::ParseOptions parseOptions;
                parseOptions.limits = limits.songList;
                // A song list of a million songs takes a while: Cancel ends the parse too.
                parseOptions.checkpoint = [&isCancelled] {
                    if (cancelled(isCancelled)) throw Cancelled();
                };
                ITunesDB::Database parsed = ITunesDB::parse(bytes, parseOptions);
                // Strictly more tracks are needed to replace an earlier result. An empty but valid
                // list is still accepted when nothing was parsed before.
                if (!database || parsed.tracks.size() > database->tracks.size()) {
                    database = std::move(parsed);
                    chosen = candidate;
                }
            } catch (const DiskError& error) {
                // Only used if no candidate parses; a later success makes this message irrelevant.
                failure = error.errorDescription();
            }
        }
        if (database) {
            // Has to run before the tracks are built below, since they copy plays, skips and
            // last-played from these entries. A DiskError here is dropped, because the song list
            // is usable without this file.
            if (auto counts = childNamed(*itunes, "play counts"); !counts.empty()) {
                try {
                    Bytes bytes = readSongList(*itunes / counts[0], limits.songListBytes);
                    ITunesDB::apply(ITunesDB::playCounts(bytes, limits.songList.records),
                                    database->tracks);
                } catch (const DiskError&) {
                }
            }
            // The name in the song list takes precedence over the volume label or folder name
            // found by open, but an empty one does not.
            if (auto name = database->name(); name && !name->empty()) player.name = *name;
            player.kind = MusicPlayer::IPod{chosen};
        } else {
            player.kind = MusicPlayer::IPodWithoutDatabase{};
            player.notes.push_back(failure ? "The iPod\u2019s song list couldn\u2019t be read (" +
                                                 *failure +
                                                 ") Songs are named from their own tags instead."
                                           : std::string(noSongList));
        }
    } else {
        player.kind = MusicPlayer::Player{};
    }

    // Two ways to find a file from a song-list entry: by its whole lower-cased path, or by its
    // last folder and file name. Both hold indexes into files, so files must not be reordered from
    // here on.
    std::unordered_map<std::string, std::size_t> pathIndex, tailIndex;
    pathIndex.reserve(files.size());
    tailIndex.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string lower = lowered(files[i].path);
        auto parts = pieces(lower, '/');
        // "iPod_Control/Music/F00/ABCD.mp3" is stored under "f00/abcd.mp3". If two files share a
        // key, the later one in sort order replaces the earlier.
        if (parts.size() >= 2) tailIndex[parts[parts.size() - 2] + "/" + parts.back()] = i;
        pathIndex[std::move(lower)] = i;
    }

    // Marks files that have become tracks, so that the second loop picks up exactly the others and
    // no file is listed twice.
    std::vector<bool> claimed(files.size(), false);
    std::unordered_map<std::uint32_t, std::int64_t> idMap;
    std::int64_t built = 0, loose = 0;
    auto report = [&] {
        ++built;
        // Reports after every 25th track to keep the callback cheap. Each file is built at most
        // once, so built never passes fileCount.
        if (progress && built % 25 == 0) progress(built, fileCount);
    };

    if (database) {
        for (const ITunesDB::Track& entry : database->tracks) {
            if (cancelled(isCancelled)) throw Cancelled();
            std::optional<std::size_t> file;
            // Locations separate folders with colons: ":iPod_Control:Music:F00:ABCD.mp3" yields
            // four pieces, joined with slashes to match the paths in files.
            auto parts = pieces(entry.location, ':');
            if (!parts.empty()) {
                if (auto it = pathIndex.find(lowered(joined(parts, 0, '/'))); it != pathIndex.end()) {
                    file = it->second;
                } else {
                    // The fallback keeps the last two pieces, here 4 - 2 = 2, so "F00/ABCD.mp3" is
                    // found even if the folders above it differ. A single piece cannot match,
                    // since each tail key contains a slash.
                    std::size_t from = parts.size() >= 2 ? parts.size() - 2 : 0;
                    if (auto tail = tailIndex.find(lowered(joined(parts, from, '/')));
                        tail != tailIndex.end())
                        file = tail->second;
                }
            }
            // The first entry that names a file gets it; a later entry for the same file goes on
            // as one without a file.
            if (file && claimed[*file]) file.reset();
            if (!file) {
                // Entries with neither title nor location are dropped without a trace in missing,
                // as there is nothing to call them by.
                if (!entry.title.empty() || !entry.location.empty()) {
                    // Named as the song table names a song without a title: by its file's
                    // name, and "Untitled" when the song list gives none either.
                    std::string name = entry.title;
                    if (name.empty() && !parts.empty())
                        name = std::string(withoutExtension(parts.back()));
                    if (name.empty()) name = "Untitled";
                    player.missing.push_back(
                        entry.artist.empty() ? name : name + " \u2014 " + entry.artist);
                }
                continue;
            }
            claimed[*file] = true;
            const ScannedFile& scanned = files[*file];
            // The id is the position the track is about to take in player.tracks. Skipped entries
            // must not reach this line, or ids and positions would drift apart.
            MusicTrack track(static_cast<std::int64_t>(player.tracks.size()), scanned.path);
            track.size = scanned.size;
            track.origin = MusicTrack::Origin::database;
            track.title = entry.title;
            track.artist = entry.artist;
            track.album = entry.album;
            track.albumArtist = entry.albumArtist;
            track.genre = entry.genre;
            track.composer = entry.composer;
            track.track = entry.track;
            track.trackCount = entry.trackCount;
            track.disc = entry.disc;
            track.discCount = entry.discCount;
            track.year = entry.year;
            track.lengthMs = entry.lengthMs;
            track.plays = entry.plays;
            track.skips = entry.skips;
            track.lastPlayed = entry.lastPlayed;
            track.added = entry.added;
            track.compilation = entry.compilation;
            // Twenty rating points make one star: 80 gives 4, and 90 also gives 4 because the
            // division drops the rest. The clamp holds odd values within 0 to 5.
            track.stars = std::clamp<std::int64_t>(entry.rating / 20, 0, 5);
            const std::string ext = lowered(extensionOf(lastComponent(scanned.path)));
            track.kind = trackKind(entry.mediaType, ext);
            // The extension or a user id in the song list already settles protection, so the file
            // is not opened. Otherwise only MP4-type files, where the answer depends on the
            // content, and songs without a title are read.
            if (AudioTagReader::protectedExtensions().contains(ext) || entry.drmUserID != 0) {
                track.isProtected = true;
            } else if (AudioTagReader::mp4Extensions().contains(ext) || entry.title.empty()) {
                AudioTags tags = tagsOf(walked.root, scanned.path, ext);
                track.isProtected = tags.isProtected;
                // The song list has priority: tags are merged only when it gives no title, and
                // then only into fields still blank.
                if (entry.title.empty()) fillBlanks(track, tags);
            }
            // Neither the song list nor the tags gave a title. Origin is database up to here and
            // changes only in this case.
            if (track.title.empty()) {
                track.title = std::string(withoutExtension(lastComponent(scanned.path)));
                track.origin = MusicTrack::Origin::fileName;
            }
            // Playlists refer to song-list ids, which differ from track ids. Only entries with a
            // file are recorded, so playlists lose the missing ones on their own.
            idMap[entry.id] = track.id;
            player.tracks.push_back(std::move(track));
            report();
        }
    }

    // Files no entry has claimed. Without a song list that is every file, so this loop then builds
    // the whole player.
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (claimed[i]) continue;
        if (cancelled(isCancelled)) throw Cancelled();
        const ScannedFile& scanned = files[i];
        MusicTrack track(static_cast<std::int64_t>(player.tracks.size()), scanned.path);
        track.size = scanned.size;
        const std::string ext = lowered(extensionOf(lastComponent(scanned.path)));
        AudioTags tags = tagsOf(walked.root, scanned.path, ext);
        fillBlanks(track, tags);
        track.isProtected = tags.isProtected;
        // A media type of 0 means that none is known, which leaves the extension to decide.
        track.kind = trackKind(0, ext);
        track.origin = tags.isEmpty() ? MusicTrack::Origin::fileName : MusicTrack::Origin::tags;
        if (track.title.empty()) {
            // The title decides the origin: a file with an artist tag but no title still counts as
            // named by its file.
            track.origin = MusicTrack::Origin::fileName;
            auto [number, title] = parseFileName(withoutExtension(lastComponent(scanned.path)));
            track.title = std::move(title);
            if (track.track == 0) track.track = number;
            // Folder names are used only outside an iPod, whose music folders do not describe the
            // songs. "Artist/Album/01 Song.mp3" gives both names; "Album/01 Song.mp3" gives only
            // the album.
            if (!walked.control) {
                auto folders = pieces(scanned.path, '/');
                folders.pop_back();
                if (track.album.empty() && !folders.empty()) track.album = folders.back();
                if (track.artist.empty() && folders.size() >= 2)
                    track.artist = folders[folders.size() - 2];
            }
        }
        player.tracks.push_back(std::move(track));
        ++loose;
        report();
    }

    // Closes the progress at its full count, since the steps of 25 usually stop short of it: 60
    // files report at 25 and 50, then 60.
    if (progress) progress(fileCount, fileCount);

    // Without a song list every track is loose, so the note would say nothing useful there.
    if (database && loose > 0)
        player.notes.push_back(countText(
            static_cast<std::size_t>(loose),
            "1 song wasn\u2019t in the iPod\u2019s song list; its name comes from the file\u2019s "
            "own tags.",
            " songs weren\u2019t in the iPod\u2019s song list; their names come from the files\u2019 "
            "own tags."));
    if (!player.missing.empty())
        player.notes.push_back(countText(
            player.missing.size(),
            "1 song in the iPod\u2019s song list has no file on the iPod, so it can\u2019t be "
            "copied.",
            " songs in the iPod\u2019s song list have no file on the iPod, so they can\u2019t be "
            "copied."));

    // Each file found ends up as a track, so this happens only when the walk found none. Missing
    // entries alone do not make a player.
    if (player.tracks.empty()) {
        if (walked.control)
            throw DiskError::unsupported("No songs were found on \u201C" + player.name +
                                         "\u201D. Its Music folder is empty.");
        throw DiskError::unsupported("No songs were found in \u201C" + player.name +
                                     "\u201D. Choose the iPod or music player itself (it shows up "
                                     "like a USB drive), or a folder copy of one.");
    }

    if (database) {
        for (const ITunesDB::Playlist& list : database->playlists) {
            // The master list is no playlist of the user's, so it is left out.
            if (list.isMaster) continue;
            std::vector<std::int64_t> ids;
            // Ids without a track are skipped; the order and any repeats of the others are kept.
            for (std::uint32_t id : list.trackIDs)
                if (auto it = idMap.find(id); it != idMap.end()) ids.push_back(it->second);
            // Happens before the id is given out, so playlist ids stay equal to their positions in
            // player.playlists.
            if (ids.empty()) continue;
            MusicPlaylist playlist;
            playlist.id = static_cast<std::int64_t>(player.playlists.size());
            playlist.name = list.name.empty() ? "Playlist" : list.name;
            playlist.trackIDs = std::move(ids);
            player.playlists.push_back(std::move(playlist));
        }
    }
    return player;
}

} // namespace

bool SystemVolumes::isMountRoot(const fs::path& folder) const {
    struct statx info {};
    if (::statx(AT_FDCWD, folder.c_str(), 0, STATX_BASIC_STATS, &info) != 0) return false;
    // The mask tells whether this file system and kernel report the attribute at all; a clear bit
    // in stx_attributes means "no" only if they do.
    if (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
        return (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    // Older kernels: the top of a mount sits on another device than its parent.
    struct stat self {}, parent {};
    if (::stat(folder.c_str(), &self) != 0) return false;
    if (::stat((folder / "..").c_str(), &parent) != 0) return false;
    // The second test covers "/", whose ".." is "/" itself, so the device is the same but so is
    // the inode.
    return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

std::optional<std::string> SystemVolumes::label(const fs::path& mountPoint) const {
    std::error_code error;
    // The mount table holds resolved paths, so links in the given path have to be resolved before
    // comparing.
    fs::path canonicalMount = fs::canonical(mountPoint, error);
    if (error) return std::nullopt;
    std::ifstream mounts(mountTable_);
    std::string line, source;
    // The last mount on a point is the one in effect.
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::vector<std::string> parts;
        for (std::string field; fields >> field;) parts.push_back(field);
        auto dash = std::find(parts.begin(), parts.end(), "-");
        // A usable line has the mount point as its fifth field and, after a lone "-", the file
        // system type and the source. From the dash on that makes at least three fields.
        if (parts.size() < 5 || dash == parts.end() || parts.end() - dash < 3) continue;
        // For "36 35 8:17 / /media/MY\040POD rw - vfat /dev/sdb1 rw" the fifth field decodes to
        // "/media/MY POD", and the source, two places after the dash, is "/dev/sdb1".
        if (decodeOctal(parts[4]) != canonicalMount.string()) continue;
        source = decodeOctal(*(dash + 2));
    }
    // Sources such as "tmpfs" are not device paths and have no label to look up.
    if (source.empty() || source.front() != '/') return std::nullopt;
    fs::path device = fs::canonical(source, error);
    if (error) return std::nullopt;
    fs::directory_iterator it(byLabel_, error);
    if (error) return std::nullopt;
    for (fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) break;
        std::error_code linkError;
        // Entries in this folder are links named after the label. Both ends are resolved, so
        // different links to one device compare equal. A dangling link is passed over without
        // ending the search.
        fs::path target = fs::canonical(it->path(), linkError);
        if (!linkError && target == device) return decodeHex(it->path().filename().string());
    }
    return std::nullopt;
}

const Volumes& systemVolumes() {
    // Built on first use and kept until the program ends, so the returned reference stays valid.
    static const SystemVolumes volumes;
    return volumes;
}

const NameSet& skippedFolders() {
    // Names must be in lower case, because the walk looks up lowered names. The control folders
    // are listed so that an iPod copy lying deeper in an ordinary folder is not mixed into its
    // songs.
    static const NameSet names{"system volume information", "$recycle.bin", "recycler",
                               "itunes_control", "ipod_control"};
    return names;
}

const NameSet& audiobookExtensions() {
    static const NameSet names{"m4b", "aa", "aax"};
    return names;
}

bool isVolumeRoot(const fs::path& path, const Volumes& volumes) {
    return volumes.isMountRoot(standardised(path));
}

std::string playerName(const fs::path& root, const Volumes& volumes) {
    fs::path standard = standardised(root);
    // Only the top of a volume takes the volume's label; a folder inside it goes by its own name.
    if (isVolumeRoot(standard, volumes)) {
        if (auto label = volumes.label(standard); label && !label->empty()) return *label;
    }
    std::string last = standard.filename().string();
    // "/" has no last component, so the path itself serves as the name.
    return last.empty() ? standard.string() : last;
}

// lowerName must already be in lower case. More than one entry can match on a case-sensitive file
// system, such as "Music" and "music", hence the list.
std::vector<std::string> childNamed(const fs::path& folder, std::string_view lowerName) {
    std::vector<std::string> out;
    for (std::string& name : listing(folder))
        if (lowered(name) == lowerName) out.push_back(std::move(name));
    return out;
}

std::optional<std::string> relativePath(const fs::path& file,
                                        const std::vector<std::string>& rootPrefixes) {
    auto tryForm = [&](const std::string& form) -> std::optional<std::string> {
        for (const std::string& prefix : rootPrefixes) {
            // The slash keeps sibling folders apart: "/media/pod" matches "/media/pod/a.mp3" and
            // leaves "a.mp3", but not "/media/podcast/a.mp3". The root itself never matches, since
            // something must follow the slash.
            std::string withSlash = prefix.ends_with('/') ? prefix : prefix + "/";
            if (form.size() > withSlash.size() && form.starts_with(withSlash))
                return form.substr(withSlash.size());
        }
        return std::nullopt;
    };
    // The forms are tried from cheap to costly: as given, tidied as text, then with links resolved
    // on disk.
    if (auto found = tryForm(file.string())) return found;
    if (auto found = tryForm(standardised(file).string())) return found;
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(file, error);
    if (!error)
        if (auto found = tryForm(resolved.string())) return found;
    return std::nullopt;
}

std::vector<ScannedFile> collectAudioFiles(const fs::path& root, std::string_view subPath,
                                           const NameSet& skip, const IsCancelled& isCancelled,
                                           const Limits& limits) {
    // Files are returned in walk order, with paths relative to root even if subPath narrows the
    // walk. Cancelling only cuts the list short, so the caller has to ask again afterwards.
    std::vector<ScannedFile> files;
    std::string start = root.string();
    if (!subPath.empty()) start += (start.ends_with('/') ? "" : "/") + std::string(subPath);

    // The root is kept in up to three spellings, so a path from the walk can be made relative
    // whichever one it begins with.
    std::vector<std::string> prefixes{root.string()};
    auto addPrefix = [&](std::string prefix) {
        if (std::find(prefixes.begin(), prefixes.end(), prefix) == prefixes.end())
            prefixes.push_back(std::move(prefix));
    };
    addPrefix(standardised(root).string());
    std::error_code error;
    fs::path resolved = fs::canonical(root, error);
    if (!error) addPrefix(resolved.string());

    // A chosen root that is a link to a folder is entered; a control or music folder below
    // it that is a link is not, or its songs could come from anywhere.
    if (!subPath.empty()) {
        fs::path folder = root;
        for (const std::string& piece : pieces(subPath, '/')) {
            folder /= piece;
            struct stat info {};
            // lstat does not follow links, so a link at any level of subPath fails the folder test
            // and gives an empty list.
            if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return files;
        }
    }
    // fts_open wants writable, null-terminated strings in a null-terminated array, hence
    // start.data().
    char* paths[] = {start.data(), nullptr};
    // FTS_PHYSICAL leaves links below the start unfollowed, and FTS_COMFOLLOW makes an exception
    // for the start itself. FTS_NOCHDIR keeps the process's working directory unchanged, which
    // other threads and relative paths depend on.
    FTS* fts = ::fts_open(paths, FTS_PHYSICAL | FTS_NOCHDIR | (subPath.empty() ? FTS_COMFOLLOW : 0),
                          nullptr);
    if (!fts) return files;
    const auto& media = AudioTagReader::mediaExtensions();
    // At least 1, because a remainder by zero is undefined.
    const std::int64_t cancelEvery = std::max<std::int64_t>(limits.cancelEvery, 1);
    std::int64_t seen = 0;
    while (FTSENT* entry = ::fts_read(fts)) {
        if (entry->fts_info == FTS_DP) continue; // a folder met again on the way out
        if (entry->fts_level == 0) continue;     // the start folder itself
        if (static_cast<std::int64_t>(files.size()) >= limits.files) break;
        // Asked by entries met, not files found: a big tree with few songs stays cancellable.
        if (seen++ % cancelEvery == 0 && cancelled(isCancelled)) break;
        std::string_view name(entry->fts_name, entry->fts_namelen);
        const bool folder = entry->fts_info == FTS_D;
        // Dot names are left out, files such as "._song.mp3" as well as folders, and so are links.
        // A dot folder also needs FTS_SKIP, or the walk would still enter it.
        if (name.starts_with('.') || entry->fts_info == FTS_SL || entry->fts_info == FTS_SLNONE) {
            if (folder) ::fts_set(fts, entry, FTS_SKIP);
            continue;
        }
        if (folder) {
            if (!skip.empty() && skip.contains(lowered(name))) ::fts_set(fts, entry, FTS_SKIP);
            continue;
        }
        if (entry->fts_info != FTS_F) continue;
        if (!media.contains(lowered(extensionOf(name)))) continue;
        auto relative = relativePath(fs::path(std::string(entry->fts_path, entry->fts_pathlen)),
                                     prefixes);
        if (!relative) continue;
        // Never negative, so that sums over the sizes stay meaningful.
        std::int64_t size = entry->fts_statp ? static_cast<std::int64_t>(entry->fts_statp->st_size) : 0;
        files.push_back({std::move(*relative), std::max<std::int64_t>(size, 0)});
    }
    ::fts_close(fts);
    return files;
}

// Upper-cases one code point at a time and accepts only one-to-one results, so a character never
// turns into several in the key.
std::u16string pathSortKey(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t c = text[i];
        std::size_t width = 1;
        // Only a complete surrogate pair is taken as one character. A lone surrogate keeps width 1
        // and ends up copied as it is.
        if (U16_IS_LEAD(text[i]) && i + 1 < text.size() && U16_IS_TRAIL(text[i + 1])) {
            c = U16_GET_SUPPLEMENTARY(text[i], text[i + 1]);
            width = 2;
        }
        if (c < 0x80) {
            out.push_back(c >= 'a' && c <= 'z' ? static_cast<char16_t>(c - 'a' + 'A')
                                               : static_cast<char16_t>(c));
            i += 1;
            continue;
        }
        char16_t upper[8];
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = u_strToUpper(upper, 8, text.data() + i, static_cast<int32_t>(width), "",
                                      &status);
        // Accepts one ordinary unit or one surrogate pair. "ß" upper-cases to "SS", two ordinary
        // units, so it is kept as "ß".
        bool single = U_SUCCESS(status) && length > 0 &&
                      (length == 1 ? !U16_IS_SURROGATE(upper[0])
                                   : length == 2 && U16_IS_LEAD(upper[0]) && U16_IS_TRAIL(upper[1]));
        // A non-ASCII letter may not turn into an ASCII one: dotless "ı" would become "I" and sort
        // among the plain letters, so it is kept.
        if (single && !(length == 1 && upper[0] < 0x80)) {
            out.append(upper, static_cast<std::size_t>(length));
        } else {
            out.append(text.data() + i, width);
        }
        i += width;
    }
    return out;
}

std::string pathSortKey(std::string_view text) {
    // The temporary UTF-16 string lives until the end of this statement; storing the view in a
    // variable of its own would leave it dangling.
    return unicode::fromUtf16(pathSortKey(std::u16string_view(utf16(text))));
}

std::vector<ScannedFile> sortedFiles(std::vector<ScannedFile> files) {
    std::vector<SortKeys> keys;
    keys.reserve(files.size());
    for (const ScannedFile& file : files) {
        // ASCII text is already composed, so the costlier step is skipped for it.
        std::u16string composed = isAscii(file.path) ? utf16(file.path)
                                                     : utf16(unicode::composed(file.path));
        std::u16string folded = pathSortKey(std::u16string_view(composed));
        // The folded key must be computed before this line, which moves composed away.
        keys.push_back({std::move(folded), std::move(composed)});
    }
    std::vector<std::size_t> order(files.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Indexes are sorted instead of files, so keys[i] keeps belonging to files[i]. "a.mp3" comes
    // before "B.mp3" because "A.MP3" is below "B.MP3", although the byte "B" (66) is below "a"
    // (97). Full ties keep their walk order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (int c = keys[a].folded.compare(keys[b].folded); c != 0) return c < 0;
        return keys[a].composed < keys[b].composed;
    });
    std::vector<ScannedFile> out;
    out.reserve(files.size());
    for (std::size_t i : order) out.push_back(std::move(files[i]));
    return out;
}

Bytes readSongList(const fs::path& path, std::int64_t limit) {
    auto source = FileSource::open(path);
    // Checked before reading, so an oversized file is never loaded into memory. A file of exactly
    // limit bytes is accepted.
    if (source->size() > limit)
        throw DiskError::unsupported("The file \u201C" + path.filename().string() +
                                     "\u201D is too large to be a song list.");
    return source->read(0, source->size());
}

MusicTrack::Kind trackKind(std::uint32_t mediaType, std::string_view ext) {
    // The order settles mixed bits: 0x0C has both 0x08 and 0x04 and gives audiobook. Any other
    // nonzero type is a song whatever its extension, and ext, in lower case, counts only when the
    // type is 0.
    if (mediaType & 0x08) return MusicTrack::Kind::audiobook;
    if (mediaType & 0x04) return MusicTrack::Kind::podcast;
    if (mediaType & 0x62) return MusicTrack::Kind::video;
    if (mediaType != 0) return MusicTrack::Kind::song;
    if (audiobookExtensions().contains(ext)) return MusicTrack::Kind::audiobook;
    if (AudioTagReader::videoExtensions().contains(ext)) return MusicTrack::Kind::video;
    return MusicTrack::Kind::song;
}

// Existing values win. An empty string or 0 means unknown and is filled from the tags. Protection
// is not merged here; the callers set it themselves.
void fillBlanks(MusicTrack& track, const AudioTags& tags) {
    auto text = [](std::string& mine, const std::string& theirs) {
        if (mine.empty()) mine = theirs;
    };
    auto number = [](std::int64_t& mine, std::int64_t theirs) {
        if (mine == 0) mine = theirs;
    };
    text(track.title, tags.title);
    text(track.artist, tags.artist);
    text(track.album, tags.album);
    text(track.albumArtist, tags.albumArtist);
    text(track.genre, tags.genre);
    text(track.composer, tags.composer);
    number(track.track, tags.track);
    number(track.trackCount, tags.trackCount);
    number(track.disc, tags.disc);
    number(track.discCount, tags.discCount);
    number(track.year, tags.year);
    number(track.lengthMs, tags.lengthMs);
    // Tags can turn this on but never off, since false cannot be told from unknown.
    track.compilation = track.compilation || tags.compilation;
}

std::pair<std::int64_t, std::string> parseFileName(std::string_view name) {
    std::size_t digits = 0;
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
    // One to three leading digits are taken as a track number. Four, as in "1999 Live", look more
    // like a year, so the name stays whole.
    if (digits >= 1 && digits <= 3) {
        std::size_t rest = digits;
        while (rest < name.size() &&
               (name[rest] == ' ' || name[rest] == '-' || name[rest] == '.' || name[rest] == '_'))
            ++rest;
        // Something must be left for the title: "07" alone returns 0 and "07". "03 - Song" has two
        // digits and the title begins at index 5, giving 3 and "Song".
        if (rest < name.size()) {
            std::int64_t number = 0;
            for (std::size_t i = 0; i < digits; ++i) number = number * 10 + (name[i] - '0');
            return {number, std::string(name.substr(rest))};
        }
    }
    return {0, std::string(name)};
}

MusicPlayer open(const fs::path& path, const Progress& progress, const IsCancelled& isCancelled,
                 const Options& options) {
    // Tests and callers may supply their own Volumes; null selects the system's.
    const Volumes& volumes = options.volumes ? *options.volumes : systemVolumes();
    Walked walked;
    walked.root = standardised(path);
    {
        // If the control folder itself was chosen, its parent is the player. This must come before
        // the listing and the naming below, which both use the root.
        std::string last = lowered(walked.root.filename().string());
        if (last == "ipod_control" || last == "itunes_control")
            walked.root = walked.root.parent_path();
    }
    std::error_code error;
    // With an error argument is_directory returns false instead of throwing, so a missing path
    // gets the same advice as a file.
    if (!fs::is_directory(walked.root, error)) throw DiskError::unsupported(std::string(chooseThePlayer));

    const std::vector<std::string> entries = listing(walked.root);
    // The outer loop sets the preference: "ipod_control" wins over "itunes_control" whatever the
    // listing order.
    for (std::string_view wanted : {"ipod_control", "itunes_control"}) {
        for (const std::string& entry : entries)
            if (lowered(entry) == wanted) {
                // Keeps the spelling found on disk, since paths are built from it and the file
                // system may be case-sensitive.
                walked.control = entry;
                break;
            }
        if (walked.control) break;
    }
    walked.name = playerName(walked.root, volumes);

    if (walked.control) {
        // With a control folder only its music folders are walked; songs elsewhere on the iPod are
        // not listed.
        for (const std::string& music : childNamed(walked.root / *walked.control, "music")) {
            auto found = collectAudioFiles(walked.root, *walked.control + "/" + music, {},
                                           isCancelled, options.limits);
            walked.files.insert(walked.files.end(), std::make_move_iterator(found.begin()),
                                std::make_move_iterator(found.end()));
        }
    } else {
        walked.files = collectAudioFiles(walked.root, "", skippedFolders(), isCancelled,
                                         options.limits);
    }
    // The walk stops early on cancel without throwing. Unless asked again here, a partial list
    // would be taken for the whole player.
    if (cancelled(isCancelled)) throw Cancelled();
    // Listing order depends on the file system; sorting makes the order of tracks, and so their
    // ids, repeatable.
    walked.files = sortedFiles(std::move(walked.files));
    return build(std::move(walked), progress, isCancelled, options.limits);
}

} // namespace tamsel::MusicScanner
