/*
 * Copies a player's songs into a fresh folder on the computer, sorted into artist and album
 * folders, then writes playlists and, for an iPod, a play-count table. A run first refuses a
 * destination on the player, then makes the export folder, then takes the songs one by one: choose
 * a name, make the folder, look for an identical earlier copy, copy. The report is the state the
 * steps share. Its map from song id to saved path is filled by the copy loop and read by the
 * playlists and the table, so those must come last. A problem with one song is noted in the report
 * and the run goes on, while a problem with the destination itself is thrown.
 */
#include "music/MusicExport.h"

#include "bytes/DiskError.h"
#include "bytes/FileSource.h"
#include "bytes/Unicode.h"
#include "wrappers/ForkWriter.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tamsel::MusicExport {

namespace {

constexpr std::size_t bufferBytes = 1024 * 1024;
// Bounds two retry loops, the one that makes the export folder and the one that copies a song.
// Both retry only when a name was taken in the meantime.
constexpr int copyAttempts = 5;

// ---- Text helpers -----------------------------------------------------------------

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// ICU sets up its locale, normaliser and break rules lazily, guarded by atomics that
// ThreadSanitizer cannot see in Debian's build. Doing it all once, behind a C++ static whose
// guard it does see, lets runs on several threads share the result; each call then clones
// the prepared break iterator.
struct PreparedICU {
    std::unique_ptr<icu::BreakIterator> characters;
    PreparedICU() {
        UErrorCode status = U_ZERO_ERROR;
        characters.reset(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        // A null iterator is a valid outcome here; graphemes tests for it and falls back to single
        // scalars.
        if (U_FAILURE(status)) characters.reset();
        icu::UnicodeString probe = icu::UnicodeString::fromUTF8("A\u0301");
        probe.toLower(icu::Locale::getRoot());
        unicode::composed("A\u0301");
    }
};

const PreparedICU& preparedICU() {
    static const PreparedICU prepared;
    return prepared;
}

// Lower case through ICU's root locale, for the case-blind keys of one run.
std::string lowered(std::string_view text) {
    preparedICU();
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    // Root-locale rules keep the keys independent of the user's language; Turkish rules, for one,
    // would lower "I" to a dotless letter. The result may differ from the input in length.
    u.toLower(icu::Locale::getRoot());
    return utf8(u);
}

// The user-perceived characters of `text`, each as UTF-8.
std::vector<std::string> graphemes(const std::u32string& scalars) {
    std::string text;
    for (char32_t c : scalars) unicode::appendUtf8(text, c);
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    const PreparedICU& icuReady = preparedICU();
    // Setting the text and stepping both change an iterator, so the shared one may only be cloned,
    // never used directly.
    std::unique_ptr<icu::BreakIterator> breaks(
        icuReady.characters ? icuReady.characters->clone() : nullptr);
    std::vector<std::string> out;
    if (!breaks) {
        // Without ICU's data every scalar stands alone; a cut then still ends on a scalar.
        for (char32_t c : scalars) {
            std::string one;
            unicode::appendUtf8(one, c);
            out.push_back(std::move(one));
        }
        return out;
    }
    breaks->setText(u);
    std::int32_t start = breaks->first();
    // Boundaries are UTF-16 offsets, so the pieces are cut from the ICU string and not from the
    // UTF-8 text. For empty text the first step already yields DONE and the result is empty.
    for (std::int32_t end = breaks->next(); end != icu::BreakIterator::DONE;
         start = end, end = breaks->next())
        out.push_back(utf8(icu::UnicodeString(u, start, end - start)));
    return out;
}

// Matches ASCII control characters, both path separators and the other characters Windows refuses
// in file names. Names are made fit for such systems even when the export folder is on Linux.
bool isReplaced(char32_t c) {
    if (c < 0x20 || c == 0x7F) return true;
    switch (c) {
    case U'/': case U'\\': case U':': case U'*': case U'?':
    case U'"': case U'<': case U'>': case U'|':
        return true;
    default:
        return false;
    }
}

// White space and line breaks: Unicode's White_Space property.
bool isSpaceOrBreak(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }
// White space without line breaks: space separators and the tab.
bool isSpace(char32_t c) {
    return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

// The end is found first and then bounds the search from the start, so a text made up wholly of
// matching characters comes out empty instead of the two indexes crossing.
template <typename Predicate> void trimScalars(std::u32string& text, Predicate predicate) {
    std::size_t end = text.size();
    while (end > 0 && predicate(text[end - 1])) --end;
    std::size_t start = 0;
    while (start < end && predicate(text[start])) ++start;
    text = text.substr(start, end - start);
}

// Compares a whole user-perceived character: a space carrying a combining accent is not equal to "
// " and is kept.
bool isDotOrSpace(const std::string& character) { return character == "." || character == " "; }

// Reduces "." and ".." to nothing, so the caller's fallback is used and neither can become a
// folder or file name.
void dropOuterDotsAndSpaces(std::vector<std::string>& characters) {
    while (!characters.empty() && isDotOrSpace(characters.back())) characters.pop_back();
    std::size_t start = 0;
    while (start < characters.size() && isDotOrSpace(characters[start])) ++start;
    characters.erase(characters.begin(), characters.begin() + static_cast<std::ptrdiff_t>(start));
}

std::u32string scalarsOf(const std::vector<std::string>& characters) {
    std::string joined;
    for (const std::string& c : characters) joined += c;
    return unicode::decodeUtf8(joined);
}

std::string joined(const std::vector<std::string>& characters) {
    std::string out;
    for (const std::string& c : characters) out += c;
    return out;
}

std::string numberText(const char* format, long value) {
    // The format must take exactly one long. 32 bytes hold any 64-bit number with its sign.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

std::string hostReason(int error) { return std::strerror(error); }

// ---- File helpers -------------------------------------------------------------------

class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    // A close error is lost here, so code that has written something must call reset itself and
    // look at the result.
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now; false (errno set) when the close reported an error.
    bool reset() {
        if (fd_ < 0) return true;
        int result = ::close(fd_);
        // Forgotten even when the close failed. The number may already belong to another file, and
        // closing it a second time could hit that one.
        fd_ = -1;
        return result == 0;
    }

  private:
    int fd_;
};

bool writeAll(int fd, const std::uint8_t* bytes, std::size_t count, int& error) {
    std::size_t done = 0;
    while (done < count) {
        // A write may take less than it was offered. If 600,000 of 1,048,576 bytes are accepted,
        // the next round offers the remaining 448,576 from there. An interrupted call is repeated
        // without moving on.
        ssize_t n = ::write(fd, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that writes nothing has no errno of its own; report the disk as full.
            error = n < 0 ? errno : ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes `text` into a new file; false when the name is taken or anything fails, and then
// nothing stays behind.
bool writeNewFile(const fs::path& path, std::string_view text) {
    Descriptor out(createExclusive(path));
    if (out.get() < 0) return false;
    int error = 0;
    bool written = writeAll(out.get(), reinterpret_cast<const std::uint8_t*>(text.data()),
                            text.size(), error);
    // Closing comes before the decision to delete, since an error can show up only then. A name
    // that was already taken returned earlier, so the unlink touches only a file made here.
    if (!out.reset()) written = false;
    if (!written) ::unlink(path.c_str());
    return written;
}

// ---- The player guard ---------------------------------------------------------------

fs::path resolved(const fs::path& path) {
    std::error_code error;
    // The strict form needs the whole path to exist. If it fails, the next one resolves links in
    // the part that exists, and the last resort only tidies the path as text.
    fs::path out = fs::canonical(path, error);
    if (error) out = fs::weakly_canonical(fs::absolute(path, error), error);
    if (error) out = fs::absolute(path).lexically_normal();
    return out;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when `destination` is the player's root or lies inside it: by resolved path, or
// because the destination or a folder above it is the root itself under another name.
bool liesOnPlayer(const fs::path& root, const fs::path& destination) {
    fs::path rootPath = resolved(root);
    fs::path destinationPath = resolved(destination);
    std::string r = rootPath.string();
    std::string d = destinationPath.string();
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    // The character after the prefix must be a separator: "/mnt/podcasts" begins with "/mnt/pod"
    // but is not inside it. A root of "/" already ends in one, so everything below it matches.
    if (d == r || (d.size() > r.size() && d.compare(0, r.size(), r) == 0 &&
                   (r == "/" || d[r.size()] == '/')))
        return true;
    struct stat rootStat {};
    if (::stat(rootPath.c_str(), &rootStat) != 0) return false;
    // Text cannot show that a folder is reachable under two names, as with a bind mount, so device
    // and inode numbers are compared at every level upwards. A level that cannot be examined is
    // passed over in favour of its parent. The parent of "/" is "/" itself, which ends the walk.
    for (fs::path folder = destinationPath;; folder = folder.parent_path()) {
        struct stat folderStat {};
        if (::stat(folder.c_str(), &folderStat) == 0 && sameFile(folderStat, rootStat))
            return true;
        if (folder == folder.parent_path() || folder.empty()) break;
    }
    return false;
}

const std::string& onPlayerText() {
    static const std::string text = "Choose a folder on your computer, not on the music player. "
                                    "Morvane never writes to the player.";
    return text;
}

// Makes the export folder, a fresh name if another appears at the same moment.
fs::path makeExportFolder(const MusicPlayer& player, const fs::path& into) {
    std::string wanted = exportFolderName(player.name);
    auto failed = [](const std::string& name, int error) {
        return DiskError::io("\u201C" + name + "\u201D couldn\u2019t be created (" +
                             hostReason(error) + ").");
    };
    // Without a folder to look into, every name would seem taken.
    struct stat status {};
    if (::stat(into.c_str(), &status) != 0) throw failed(wanted, errno);
    if (!S_ISDIR(status.st_mode)) throw failed(wanted, ENOTDIR);
    for (int attempt = 0;; ++attempt) {
        // The suggested name is only a guess; mkdir decides, because it fails if anything took the
        // name in between. Each round asks for a name again, up to five times, and any error other
        // than EEXIST ends the loop at once.
        std::string name = ForkWriter::unique(wanted, into, {});
        fs::path folder = into / name;
        if (::mkdir(folder.c_str(), 0777) == 0) return folder;
        int error = errno;
        if (error != EEXIST || attempt + 1 >= copyAttempts) throw failed(name, error);
    }
}

// Makes artist/album inside the export folder; the host's reason when it cannot.
std::optional<std::string> makeTrackFolder(const fs::path& exportFolder, const std::string& artist,
                                           const std::string& album) {
    // The artist folder has to come first, as mkdir makes a single level.
    for (const fs::path& folder : {exportFolder / artist, exportFolder / artist / album}) {
        if (::mkdir(folder.c_str(), 0777) == 0) continue;
        int error = errno;
        // The check uses lstat, so a symbolic link to a directory does not pass as one and songs
        // cannot be led outside the export folder through it.
        struct stat status {};
        // An existing folder is fine; anything else there (a file) is not.
        if (error == EEXIST && ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            continue;
        std::string relative = folder.lexically_relative(exportFolder).string();
        return "\u201C" + relative + "\u201D couldn\u2019t be created (" + hostReason(error) + ").";
    }
    return std::nullopt;
}

std::string dateText(const std::optional<Date>& date) {
    if (!date) return {};
    // Times are written in UTC, so the table reads the same whatever the computer's time zone. A
    // missing date, or one gmtime_r cannot represent, gives an empty cell.
    std::time_t seconds = static_cast<std::time_t>(date->time_since_epoch().count());
    std::tm parts{};
    if (!::gmtime_r(&seconds, &parts)) return {};
    char buffer[64];
    std::size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M", &parts);
    return std::string(buffer, length);
}

std::string decimal(std::int64_t value) { return std::to_string(value); }

// A playlist file written as it is made: lines gather in a buffer that goes to the file
// whenever it holds a mebibyte, so a long playlist never stands in memory whole.
class PlaylistFile {
  public:
    // False when the name is taken or the file cannot be made.
    bool open(const fs::path& path) {
        path_ = path;
        // Held through a pointer because a Descriptor can be neither copied nor assigned, while a
        // PlaylistFile is made before its path is known.
        out_ = std::make_unique<Descriptor>(createExclusive(path));
        failed_ = out_->get() < 0;
        return !failed_;
    }
    std::string& text() { return text_; }
    void flushIfFull() {
        if (text_.size() >= bufferBytes) flush();
    }
    // Writes the rest and closes; false (and nothing left behind) when anything failed.
    bool finish() {
        flush();
        // The close can report a write error that flush never saw, so failed_ is final only after
        // it.
        if (!out_->reset()) failed_ = true;
        // finish may be called only after open returned true. It removes path_ on failure, and
        // after a refused open that path could be a file that was there before.
        if (failed_) ::unlink(path_.c_str());
        return !failed_;
    }

  private:
    void flush() {
        int error = 0;
        if (!failed_ && !writeAll(out_->get(), reinterpret_cast<const std::uint8_t*>(text_.data()),
                                  text_.size(), error))
            failed_ = true;
        // Cleared after a failure as well, so the remaining lines of a long playlist are dropped
        // instead of piling up in memory.
        text_.clear();
    }

    fs::path path_;
    std::unique_ptr<Descriptor> out_;
    std::string text_;
    bool failed_ = false;
};

// The note for a playlist file cut at `cap` songs with `left` more left out.
std::string cutPlaylistNote(const std::string& name, std::int64_t cap, std::int64_t left) {
    std::string first = cap == 1 ? "its first song" : "its first " + groupedNumber(cap) + " songs";
    std::string rest = left == 1 ? "1 more was left out." : groupedNumber(left) + " more were left out.";
    return "The playlist \u201C" + name + "\u201D was saved with " + first + "; " + rest;
}

// The player's playlists as ".m3u8" files in "Playlists", each listing the songs of the run
// that were copied, at most `options.playlistEntries` of them. One hash look-up per entry:
// playlists may name a million entries and the player hold tens of thousands of songs.
void writePlaylists(const MusicPlayer& player, const std::vector<MusicTrack>& tracks,
                    const Options& options, Report& report) {
    // Both pointers lead into the track lists and the report's map of copies. None of these may
    // change while the look-up table lives; the loops below add only to the report's playlists and
    // notes.
    struct Line {
        const MusicTrack* track;
        const std::string* path;
    };
    std::unordered_map<std::int64_t, const MusicTrack*> byID; // the run's tracks, first wins
    byID.reserve(tracks.size());
    for (const MusicTrack& track : tracks) byID.emplace(track.id, &track);
    // The player's own tracks stand in for an id the run's list lacks; made only if needed.
    std::unordered_map<std::int64_t, const MusicTrack*> playerByID;
    std::unordered_map<std::int64_t, Line> lines; // every id that has a copy
    lines.reserve(report.copied.size());
    for (const auto& [id, path] : report.copied) {
        const MusicTrack* track = nullptr;
        if (auto found = byID.find(id); found != byID.end()) {
            track = found->second;
        } else {
            if (playerByID.empty())
                for (const MusicTrack& t : player.tracks) playerByID.emplace(t.id, &t);
            if (auto found = playerByID.find(id); found != playerByID.end()) track = found->second;
        }
        if (track) lines.emplace(id, Line{track, &path});
    }
    // Returning here keeps a run that copied nothing from leaving an empty "Playlists" folder.
    if (lines.empty()) return;

    const std::int64_t cap = std::max<std::int64_t>(options.playlistEntries, 1);
    const fs::path folder = report.folder / "Playlists";
    bool haveFolder = false;
    for (const MusicPlaylist& playlist : player.playlists) {
        // Finds the first entry that has a copy. A playlist without one gets no file, and the
        // folder is made only once some playlist needs it. The writing loop starts from this
        // entry, so the part already searched is not looked up again.
        auto first = std::find_if(playlist.trackIDs.begin(), playlist.trackIDs.end(),
                                  [&lines](std::int64_t id) { return lines.contains(id); });
        if (first == playlist.trackIDs.end()) continue;
        if (!haveFolder) {
            if (::mkdir(folder.c_str(), 0777) != 0) return;
            haveFolder = true;
        }
        std::string fileName = ForkWriter::unique(
            safeName(playlist.name, "Playlist", playlistNameLimit) + ".m3u8", folder, {});
        PlaylistFile file;
        if (!file.open(folder / fileName)) continue;
        file.text() = "#EXTM3U\n";
        std::int64_t written = 0, left = 0;
        for (auto it = first; it != playlist.trackIDs.end(); ++it) {
            auto line = lines.find(*it);
            if (line == lines.end()) continue;
            // Entries past the cap are still looked up, so that only songs with a copy count as
            // left out. With a cap of 3 and five copied entries, three are written and left ends
            // at 2.
            if (written == cap) {
                ++left;
                continue;
            }
            appendM3u8Entry(file.text(), *line->second.track, *line->second.path);
            ++written;
            file.flushIfFull();
        }
        // Only a file that was written and closed without error is listed in the report or gets a
        // note.
        if (!file.finish()) continue;
        report.playlists.push_back(fileName);
        if (left > 0) report.notes.push_back(cutPlaylistNote(playlist.name, cap, left));
    }
}
// Zero and negative values count as unknown and leave the cell blank instead of showing 0.
std::string positive(std::int64_t value) { return value < 1 ? std::string() : decimal(value); }

// The leading characters that fit in `maxBytes`, without outer white space and without
// trailing dots and spaces; "" when nothing is left.
std::string cutName(const std::vector<std::string>& characters, std::size_t maxBytes) {
    std::vector<std::string> kept;
    std::size_t bytes = 0;
    for (const std::string& c : characters) {
        // Stops at the first character that does not fit and looks no further, so the result is a
        // true beginning of the name. With room for 5 bytes, "abc" followed by a 4-byte emoji
        // gives "abc", since 3 + 4 exceeds 5.
        if (bytes + c.size() > maxBytes) break;
        bytes += c.size();
        kept.push_back(c);
    }
    std::u32string cut = scalarsOf(kept);
    trimScalars(cut, isSpace);
    // The characters are grouped afresh because trimming worked on single scalars and may have
    // changed where they divide.
    kept = graphemes(cut);
    while (!kept.empty() && isDotOrSpace(kept.back())) kept.pop_back();
    return joined(kept);
}

} // namespace

// ---- Names ------------------------------------------------------------------------

std::string safeName(std::string_view text, std::string_view fallback, std::size_t maxBytes) {
    preparedICU();
    // Composing first makes an accented letter come out as the same bytes whether the tag stored
    // it as one code point or as letter plus accent. Equal-looking names then also meet under one
    // key in run.
    std::u32string scalars = unicode::decodeUtf8(unicode::composed(text));
    for (char32_t& c : scalars)
        if (isReplaced(c)) c = U'_';
    // Control characters are already underscores by now, so a leading tab or line break stays as
    // "_" and only other white space is trimmed.
    trimScalars(scalars, isSpaceOrBreak);
    std::vector<std::string> characters = graphemes(scalars);
    dropOuterDotsAndSpaces(characters);
    // The fallback is returned as it is, neither shortened nor checked, so callers must pass one
    // that is already a fit name.
    if (characters.empty()) return std::string(fallback);
    std::string name = joined(characters);
    if (isReservedDeviceName(name)) {
        name += "_";
        // The list must stay in step with the string, as a later cut works from the list alone.
        characters.push_back("_");
    }
    if (name.size() <= maxBytes) return name;

    std::string cut = cutName(characters, maxBytes);
    // A cut can drop the "_" that kept a device name apart ("con.…"): cut one byte
    // shorter and add it again.
    if (!cut.empty() && isReservedDeviceName(cut) && maxBytes > 1) {
        // With a limit of 7, "con.…_" is first cut to "con.…", which is reserved again. Cutting to
        // 6 bytes leaves "con.", the trailing dot goes, and the added mark gives "con_".
        cut = cutName(characters, maxBytes - 1);
        if (!cut.empty()) cut += "_";
    }
    if (cut.empty()) return std::string(fallback);
    return cut;
}

bool isReservedDeviceName(std::string_view name) {
    // Windows reserves these names whatever extension follows, so only the part before the first
    // dot counts: "nul.txt" is reserved, "nullify.txt" is not.
    std::string stem(name.substr(0, name.find('.')));
    for (char& c : stem)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (std::string_view reserved : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (stem == reserved) return true;
    // Decoded so that a superscript digit, two bytes in UTF-8, counts as one character. COM10 has
    // five characters and is not reserved.
    std::u32string scalars = unicode::decodeUtf8(stem);
    if (scalars.size() != 4) return false;
    std::u32string prefix = scalars.substr(0, 3);
    if (prefix != U"COM" && prefix != U"LPT") return false;
    char32_t digit = scalars[3];
    return (digit >= U'0' && digit <= U'9') || digit == U'\u00B9' || digit == U'\u00B2' ||
           digit == U'\u00B3';
}

Placement placement(const MusicTrack& track) {
    // The album artist wins so that an album with guest singers stays in one folder. Without one,
    // a compilation goes under a common name instead of being scattered over its artists.
    std::string artist = !track.albumArtist.empty() ? track.albumArtist
                         : track.compilation        ? std::string("Compilations")
                                                    : track.artist;
    std::string prefix;
    if (track.track >= 1) {
        // Three digits keep a long disc in order when sorted by name: track 7 of 12 becomes "07",
        // track 7 of 120 becomes "007". Disc 2 puts "2-" in front, and a song with no disc number
        // in a set of several discs counts as disc 1.
        const char* format = track.track > 99 || track.trackCount >= 100 ? "%03ld" : "%02ld";
        if (track.disc >= 2 || track.discCount >= 2)
            prefix = numberText("%ld", static_cast<long>(track.disc >= 2 ? track.disc : 1)) + "-";
        prefix += numberText(format, static_cast<long>(track.track)) + " ";
    }
    fs::path file = fs::path(track.path).filename();
    std::string title = !track.title.empty() ? track.title : file.stem().string();
    std::string extension = file.extension().string();
    if (!extension.empty()) extension = lowered(extension.substr(1));
    // The extension is part of the name too: no control or reserved characters in it.
    std::u32string extensionScalars = unicode::decodeUtf8(extension);
    if (std::any_of(extensionScalars.begin(), extensionScalars.end(), isReplaced)) {
        extension.clear();
        for (char32_t c : extensionScalars) unicode::appendUtf8(extension, isReplaced(c) ? U'_' : c);
    }

    // The extension is set aside before the title is cut, so shortening never takes it away. The
    // comparison keeps the unsigned subtraction from wrapping; with no room at all, safeName
    // returns "Untitled".
    std::size_t room = nameLimit > extension.size() ? nameLimit - extension.size() : 0;
    std::string fileName = safeName(prefix + title, "Untitled", room);
    if (!extension.empty()) fileName += "." + extension;
    return {safeName(artist, "Unknown Artist", nameLimit),
            safeName(track.album, "Unknown Album", nameLimit), fileName};
}

std::string exportFolderName(std::string_view playerName) {
    // An empty player name leaves "Music from", because the trailing space is trimmed.
    return safeName("Music from " + std::string(playerName), "Music", nameLimit);
}

std::string displayName(const MusicTrack& track) {
    if (track.artist.empty()) return track.title;
    return track.title + " \u2014 " + track.artist;
}

// ---- Copying ------------------------------------------------------------------------

int createExclusive(const fs::path& path) {
    // O_EXCL makes the call fail with EEXIST when anything has the name, even a dangling link, so
    // nothing is overwritten. The callers' retries depend on that error.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
}

// Returns the number of bytes copied, or throws with no partial copy left in place. A taken name
// is thrown as its own kind, since it is the one failure run answers by trying another name. A
// custom create function must follow open's convention: a descriptor, or a negative number with
// errno set.
std::int64_t copyFile(const fs::path& source, const fs::path& destination,
                      const CreateFile& create) {
    // The source is opened first, so a song that cannot be opened leaves no empty file at the
    // destination.
    Descriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        throw CopyError::io("The file couldn\u2019t be opened (" + hostReason(errno) + ").");
    Descriptor out(create ? create(destination) : createExclusive(destination));
    if (out.get() < 0) {
        int error = errno;
        if (error == EEXIST) throw CopyError::exists();
        throw CopyError::io("The copy couldn\u2019t be made (" + hostReason(error) + ").");
    }

    std::vector<std::uint8_t> buffer(bufferBytes);
    std::int64_t copied = 0;
    // Failures inside the loop are kept here and thrown at the end, so that every path closes the
    // copy and then deletes it in one place.
    std::optional<std::string> failure;
    for (;;) {
        ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failure = "The file couldn\u2019t be read (" + hostReason(errno) + ").";
            break;
        }
        if (n == 0) break;
        int error = 0;
        if (!writeAll(out.get(), buffer.data(), static_cast<std::size_t>(n), error)) {
            failure = "The copy couldn\u2019t be written (" + hostReason(error) + ").";
            break;
        }
        copied += n;
    }
    if (!failure) {
        // The source's date; a copy whose date cannot be set is still a good copy.
        struct stat status {};
        if (::fstat(in.get(), &status) == 0) {
            // Only the modification time is set; UTIME_OMIT leaves the access time alone. It has
            // to follow the last write, which would otherwise put the present time back.
            struct timespec times[2] = {{0, UTIME_OMIT}, status.st_mtim};
            ::futimens(out.get(), times);
        }
    }
    // A file system that reports its error only when the file is closed lost the copy too.
    if (!out.reset() && !failure)
        failure = "The copy couldn\u2019t be written (" + hostReason(errno) + ").";
    if (failure) {
        ::unlink(destination.c_str());
        throw CopyError::io(*failure);
    }

    return copied;
}

bool sameContents(const fs::path& a, const fs::path& b) {
    try {
        auto first = FileSource::open(a);
        auto second = FileSource::open(b);
        // Different sizes settle the matter without reading. Two empty files count as equal, as
        // the loop then never runs.
        if (first->size() != second->size()) return false;
        for (std::int64_t offset = 0; offset < first->size();) {
            std::int64_t count =
                std::min<std::int64_t>(static_cast<std::int64_t>(bufferBytes), first->size() - offset);
            Bytes x = first->read(offset, count);
            Bytes y = second->read(offset, count);
            // A short read counts as a difference, and so does any exception. In doubt the answer
            // is false, which makes run save a second copy instead of dropping a song as a
            // duplicate.
            if (x.size() != static_cast<std::size_t>(count) || x != y) return false;
            offset += count;
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

Report run(const MusicPlayer& player, const std::vector<MusicTrack>& tracks, const fs::path& into,
           const Options& options, const Progress& progress, const IsCancelled& isCancelled,
           const CreateFile& create) {
    // Must stay ahead of makeExportFolder, which is the first step that writes to the destination.
    if (liesOnPlayer(player.root, into)) throw DiskError::unsupported(onPlayerText());

    Report report;
    report.folder = makeExportFolder(player, into);

    // Keys are lower case and values keep the first spelling seen, so "ABBA/Gold" and "Abba/gold"
    // share the folder "ABBA/Gold" even where the file system would hold both.
    std::unordered_map<std::string, std::string> folders;                // key → relative folder
    std::unordered_map<std::string, std::vector<std::string>> copies;    // key → relative paths
    std::unordered_map<std::string, std::string> spellings;              // key → first file name
    // Called once for each song dealt with, whether copied, skipped or failed, so progress reaches
    // the number of songs unless the run is cancelled.
    auto handled = [&](std::size_t position) {
        if (progress) progress(static_cast<std::int64_t>(position) + 1);
    };

    for (std::size_t position = 0; position < tracks.size(); ++position) {
        const MusicTrack& track = tracks[position];
        if (isCancelled && isCancelled()) {
            report.cancelled = true;
            break;
        }
        std::string name = displayName(track);
        if (track.isProtected && !options.includeProtected) {
            report.protectedSkipped.push_back(name);
            handled(position);
            continue;
        }

        Placement place = placement(track);
        std::string folderKey = lowered(place.artist + "/" + place.album);
        auto folder = folders.find(folderKey);
        if (folder == folders.end()) {
            // A failed folder is not remembered, so the next song of the same album tries again
            // and gets a failure line of its own.
            if (auto problem = makeTrackFolder(report.folder, place.artist, place.album)) {
                report.failures.push_back(name + ": " + *problem);
                handled(position);
                continue;
            }
            folder = folders.emplace(folderKey, place.artist + "/" + place.album).first;
        }
        const std::string& relativeFolder = folder->second;

        // Always below the root, whatever the path says.
        fs::path source = player.root / fs::path(track.path).relative_path();
        // Built from the name the song wants, before any number is added, so all songs competing
        // for one name find each other's copies in the same list.
        std::string copyKey = folderKey + "/" + lowered(place.file);
        std::vector<std::string>& earlier = copies[copyKey];
        // Names that differ only in letter case are one name on the file systems the folder
        // may be copied to; the first spelling stands for all, so a clash gets a number.
        std::string& fileSpelling = spellings.try_emplace(copyKey, place.file).first->second;
        bool duplicate = false;
        // Only copies made in this run under the same wanted name are compared. The same recording
        // under another title or album is copied again.
        for (const std::string& path : earlier) {
            if (sameContents(source, report.folder / path)) {
                // A duplicate's id points to the earlier copy, so playlists and the table can
                // still name a file for it.
                report.copied[track.id] = path;
                report.duplicates.push_back(name);
                duplicate = true;
                break;
            }
        }
        if (duplicate) {
            handled(position);
            continue;
        }

        std::optional<std::string> failure;
        for (int attempt = 0; attempt < copyAttempts; ++attempt) {
            std::string fileName =
                ForkWriter::unique(fileSpelling, report.folder / relativeFolder, {});
            try {
                // The total grows only after copyFile returns, so failed attempts and duplicates
                // add nothing to it.
                report.bytes += copyFile(source, report.folder / relativeFolder / fileName, create);
                std::string path = relativeFolder + "/" + fileName;
                report.copied[track.id] = path;
                earlier.push_back(path);
                if (track.isProtected) report.protectedCopied.push_back(name);
                // Clears the message of an earlier attempt that found its name taken; otherwise a
                // song saved at the second try would also be listed as failed.
                failure.reset();
                break;
            } catch (const CopyError& error) {
                failure = error.errorDescription();
                if (error.kind() != CopyError::Kind::exists) break;
            }
        }
        if (failure) report.failures.push_back(name + ": " + *failure);
        handled(position);
    }

    report.missing = player.missing;

    // Reached after a cancelled run too, so the playlists then cover the songs copied up to that
    // point.
    writePlaylists(player, tracks, options, report);

    if (std::holds_alternative<MusicPlayer::IPod>(player.kind)) {
        std::string fileName = ForkWriter::unique("Play Counts and Ratings.csv", report.folder, {});
        // The file name is put in the report only when the table was written whole; a failure here
        // does not undo the copied songs.
        if (writeNewFile(report.folder / fileName, csv(tracks, report))) report.csv = fileName;
    }
    return report;
}

// ---- Playlists and the play-count table ----------------------------------------------

std::string m3u8(const std::vector<PlaylistEntry>& entries) {
    std::string text = "#EXTM3U\n";
    for (const PlaylistEntry& entry : entries) appendM3u8Entry(text, entry.track, entry.path);
    return text;
}

void appendM3u8Entry(std::string& text, const MusicTrack& track, std::string_view path) {
    // Players read -1 as an unknown length. Parts of a second are dropped, so 1,500 ms gives 1 and
    // 999 ms gives 0.
    std::int64_t seconds = track.lengthMs < 1 ? -1 : track.lengthMs / 1000;
    text += "#EXTINF:";
    text += decimal(seconds);
    text += ',';
    // Marks where the label begins, so the clean-up below leaves the line breaks of earlier
    // entries alone. A break inside a title would end the #EXTINF line early and turn the rest
    // into a path.
    std::size_t label = text.size();
    if (!track.artist.empty()) {
        text += track.artist;
        text += " - ";
    }
    text += track.title;
    for (std::size_t i = label; i < text.size(); ++i)
        if (text[i] == '\r' || text[i] == '\n') text[i] = ' ';
    // Saved paths are relative to the export folder, while playlists sit one level down in
    // "Playlists", hence the step up.
    text += "\n../";
    text += path;
    text += '\n';
}

std::string groupedNumber(std::int64_t value) {
    std::string digits = std::to_string(value);
    const bool negative = digits.front() == '-';
    // With the sign still in place, -123 would be counted as four characters and come out as
    // "-,123".
    if (negative) digits.erase(0, 1);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever the digits still to come form whole groups of three: in 1234567
        // that is before the second digit, with 6 left, and before the fifth, with 3 left, giving
        // 1,234,567.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return negative ? "-" + out : out;
}

std::string csv(const std::vector<MusicTrack>& tracks, const Report& report) {
    // The byte order mark at the start lets spreadsheet programs recognise the text as UTF-8.
    std::string text = "\xEF\xBB\xBF"
                       "Title,Artist,Album,Album Artist,Genre,Year,Track,Disc,Time,Plays,Skips,"
                       "Rating (stars),Last Played,Date Added,Saved As,Note\r\n";
    for (const MusicTrack& track : tracks) {
        auto copy = report.copied.find(track.id);
        bool copied = copy != report.copied.end();
        std::string note;
        if (track.isProtected)
            note = std::string(protectedNote) + (copied ? "" : " (not copied)");
        else if (!copied)
            note = "not copied";
        // The order must match the sixteen column titles above. Songs without a copy get a row as
        // well, with an empty path and a note.
        std::vector<std::string> cells = {
            track.title, track.artist, track.album, track.albumArtist, track.genre,
            positive(track.year), positive(track.track), positive(track.disc),
            durationText(track.lengthMs), decimal(track.plays), decimal(track.skips),
            decimal(track.stars), dateText(track.lastPlayed), dateText(track.added),
            copied ? copy->second : std::string(), note};
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i > 0) text += ",";
            text += csvCell(cells[i]);
        }
        text += "\r\n";
    }
    return text;
}

std::string singleLine(std::string_view text) {
    std::string out(text);
    // Each break character becomes one space, so the length stays the same and a CR LF pair leaves
    // two spaces.
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

std::string durationText(std::int64_t ms) {
    if (ms <= 0) return {};
    // Whole seconds past the last full minute: 3,725,000 ms is 3,725 s and gives 5, shown as
    // 1:02:05, while 65,000 ms gives 1:05. A positive length under a second shows as 0:00, but
    // zero or less gives an empty cell.
    long seconds = static_cast<long>(ms / 1000 % 60);
    if (ms < 3'600'000)
        return numberText("%ld", static_cast<long>(ms / 60'000)) + ":" +
               numberText("%02ld", seconds);
    return numberText("%ld", static_cast<long>(ms / 3'600'000)) + ":" +
           numberText("%02ld", static_cast<long>(ms / 60'000 % 60)) + ":" +
           numberText("%02ld", seconds);
}

std::string csvCell(std::string_view text) {
    std::string cell;
    if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos)
        cell = "'"; // not a formula to a spreadsheet
    cell += text;
    // Tested after the apostrophe was added, which then ends up inside the quotes. A cell starting
    // with a minus sign, such as -5, becomes '-5 and needs none.
    if (!needsQuoting(cell)) return cell;
    std::string quoted = "\"";
    for (char c : cell) {
        // A quote inside a quoted cell is doubled, so say "hi" is stored as "say ""hi""".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

bool needsQuoting(std::string_view text) {
    // A comma or line break would otherwise end the cell or the row, and a bare quote could be
    // read as the start of a quoted cell.
    return text.find_first_of("\n\r\",") != std::string_view::npos;
}

} // namespace tamsel::MusicExport
