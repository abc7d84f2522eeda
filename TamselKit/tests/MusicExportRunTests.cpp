/*
 * Runs whole exports and single file copies on a temporary folder and checks both what is written
 * and what must stay untouched. PlayerFolder builds a small player with real files, exportAll()
 * runs the export, and the tests then compare the report with the files on disk. Listings taken
 * before and after a run prove that the player, and what lies beside the export folder, did not
 * change. Some tests force failures through a child process, an injected file creator or overlong
 * paths. The last ones check the copying and comparing of files on their own, and several runs at
 * once.
 */
#include "music/MusicExport.h"

#include "bytes/DiskError.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tamsel;
namespace ME = tamsel::MusicExport;
namespace tt = tamsel::testing;
namespace fs = std::filesystem;

namespace {

// Every entry below a folder but `skip`: type and permissions, and for files and links their
// size and modification time, by relative path. Links are listed, never followed.
using Listing = std::map<std::string, std::string>;

// Two listings are equal only if the same paths have the same type, permissions, size and date, so
// comparing them before and after a run shows added, removed, replaced or rewritten entries.
// Contents are not read: a rewrite shows through its size or modification time.
Listing listing(const fs::path& folder, const fs::path& skip = {}) {
    Listing out;
    // The directory iterator would throw on a folder that isn't there; an absent folder gives an
    // empty listing instead.
    if (!fs::exists(fs::symlink_status(folder))) return out;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
         ++it) {
        // The skipped folder is left out itself, and turning off the pending recursion keeps the
        // walk from entering it. Without that its contents would still be listed.
        if (!skip.empty() && it->path() == skip) {
            it.disable_recursion_pending();
            continue;
        }
        struct stat status {};
        ::lstat(it->path().c_str(), &status);
        // A folder's own date changes whenever an entry is added; its entries are listed.
        std::string& line = out[it->path().lexically_relative(folder).string()];
        // st_mode holds the file type as well as the permissions, so a file replaced by a link or
        // a folder shows up too.
        line = std::to_string(status.st_mode);
        if (!S_ISDIR(status.st_mode))
            line += " " + std::to_string(status.st_size) + " " +
                    std::to_string(status.st_mtim.tv_sec) + "." +
                    std::to_string(status.st_mtim.tv_nsec);
    }
    return out;
}

// A small player folder: songs written under iPod_Control/Music with their bytes.
struct PlayerFolder {
    tt::TempDir dir;
    MusicPlayer player;

    // With iPod false the player is of the plain kind, which gets neither a table nor playlist
    // files from an export.
    explicit PlayerFolder(std::string name = "IPOD", bool iPod = true) {
        player.root = dir / name;
        player.name = "Mine";
        player.kind = iPod ? MusicPlayer::Kind{MusicPlayer::IPod{"iTunesDB"}}
                           : MusicPlayer::Kind{MusicPlayer::Player{}};
        fs::create_directories(player.root / "iPod_Control/Music/F00");
    }

    // Adds a track whose file holds `bytes`.
    MusicTrack& add(std::string title, std::string artist, std::string album,
                    const std::string& bytes, std::string file = {}) {
        // The id is the track's place in the list, counted from 0. Tests use these numbers in
        // playlists and to look songs up in report.copied.
        MusicTrack track(static_cast<std::int64_t>(player.tracks.size()),
                         "iPod_Control/Music/F00/" +
                             (file.empty() ? "T" + std::to_string(player.tracks.size()) + ".mp3"
                                           : file));
        track.title = std::move(title);
        track.artist = std::move(artist);
        track.album = std::move(album);
        track.track = 1;
        // With track number 1 and 61 seconds, each song is saved as "01 " and its title, and shows
        // up in playlists as #EXTINF:61.
        track.lengthMs = 61'000;
        tt::writeFile(player.root / track.path, bytes);
        track.size = static_cast<std::int64_t>(bytes.size());
        player.tracks.push_back(track);
        // The reference points into the vector and holds only until the next add(), which may move
        // the tracks. Change the track before adding another.
        return player.tracks.back();
    }

    // Asking twice for the same name gives the same folder, as create_directories accepts one that
    // exists.
    fs::path destination(const std::string& name = "out") {
        fs::path path = dir / name;
        fs::create_directories(path);
        return path;
    }
};

// Exports the player's whole track list without progress or cancel callbacks. `create` lets a test
// stand in for the step that opens each new file.
ME::Report exportAll(const MusicPlayer& player, const fs::path& into, bool includeProtected = false,
                     const ME::CreateFile& create = ME::createExclusive) {
    return ME::run(player, player.tracks, into, ME::Options{includeProtected}, nullptr, nullptr,
                   create);
}

std::vector<std::string> filesUnder(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) out.push_back(entry.path().lexically_relative(folder).string());
    // Directory order is not defined, so the paths are sorted for comparison. A space sorts before
    // a dot, which is why "01 Song 2.mp3" comes ahead of "01 Song.mp3" in the expected lists.
    std::sort(out.begin(), out.end());
    return out;
}

std::string text(const fs::path& path) {
    Bytes bytes = tt::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

TEST(MusicExportRun, RefusesDestinationsOnThePlayer) {
    PlayerFolder folder;
    folder.add("Song", "Artist", "Album", "abc");
    const fs::path& root = folder.player.root;
    fs::create_directories(root / "Inside/Deeper");
    fs::create_symlink(root, folder.dir / "LinkToRoot");
    fs::create_symlink(root / "Inside", folder.dir / "LinkInside");

    // The player's root, folders below it, a path with dots in it, and links from outside that
    // lead to either. Comparing the paths as written would let the links through.
    const fs::path refused[] = {
        root,
        root / "Inside",
        root / "Inside/Deeper",
        root / "Inside/../Inside/./Deeper",
        folder.dir / "LinkToRoot",
        folder.dir / "LinkInside/Deeper",
    };
    // Covers the whole temporary folder, so a refused run may not leave even an empty export
    // folder behind, on the player or beside it.
    Listing before = listing(folder.dir.path());
    for (const fs::path& into : refused) {
        try {
            exportAll(folder.player, into);
            ADD_FAILURE() << "accepted " << into;
        } catch (const DiskError& error) {
            EXPECT_EQ(error.kind(), DiskError::Kind::unsupported);
            EXPECT_EQ(error.errorDescription(),
                      "Choose a folder on your computer, not on the music player. Morvane never "
                      "writes to the player.");
        }
        EXPECT_EQ(listing(folder.dir.path()), before) << into;
    }
}

TEST(MusicExportRun, AllowsAFolderBesideThePlayerWithALikeName) {
    PlayerFolder folder;
    folder.add("Song", "Artist", "Album", "abc");
    // The path of IPOD2 begins with the whole path of IPOD. A check that compared plain text
    // rather than whole path parts would refuse this folder.
    fs::path into = folder.destination("IPOD2");
    Listing player = listing(folder.player.root);
    ME::Report report = exportAll(folder.player, into);
    EXPECT_EQ(report.folder, into / "Music from Mine");
    EXPECT_EQ(report.filesCopied(), 1);
    EXPECT_EQ(listing(folder.player.root), player);
}

TEST(MusicExportRun, RefusesThePlayerMountedUnderAnotherName) {
    // A bind mount gives the player's root a second path that resolves to itself; only the
    // device and inode tell. The mount lives in a child's own mount namespace.
    PlayerFolder folder;
    folder.add("Song", "Artist", "Album", "abc");
    fs::path mountPoint = folder.destination("bound");
    Listing before = listing(folder.player.root);
    // The child leaves through _exit, so it doesn't run the destructors or the rest of the tests
    // that it inherited from the parent.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The mounts are first made private, all the way down, so that the bind mount doesn't
        // spread to the host. Each step may be denied without the needed rights; exit code 77
        // tells the parent to skip the test rather than fail it.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(folder.player.root.c_str(), mountPoint.c_str(), nullptr, MS_BIND, nullptr) != 0)
            ::_exit(77);
        // Made through the mount, so the folder really appears in the player's root. The parent
        // removes it again before it compares the listings.
        fs::create_directories(mountPoint / "Sub");
        int refused = 0;
        // The mount point has the root's own device and inode, but Sub has an inode of its own.
        // Refusing it takes a look at the folders above the destination as well.
        for (const fs::path& into : {mountPoint, mountPoint / "Sub"}) {
            try {
                exportAll(folder.player, into);
            } catch (const DiskError& error) {
                if (error.kind() == DiskError::Kind::unsupported) ++refused;
            }
        }
        ::_exit(refused == 2 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that crashed has no exit code, so this comes before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    fs::remove(folder.player.root / "Sub");
    EXPECT_EQ(listing(folder.player.root), before);
}

TEST(MusicExportRun, SecondExportGetsANumberedFolder) {
    PlayerFolder folder;
    folder.add("Song", "Artist", "Album", "abc");
    fs::path into = folder.destination();
    // Both runs get the same destination. The second must neither write into the first one's
    // folder nor fail because of it.
    EXPECT_EQ(exportAll(folder.player, into).folder.filename(), "Music from Mine");
    EXPECT_EQ(exportAll(folder.player, into).folder.filename(), "Music from Mine 2");
}

TEST(MusicExportRun, ExportFolderThatCannotBeMadeThrowsWithTheHostsReason) {
    PlayerFolder folder;
    folder.add("Song", "Artist", "Album", "abc");
    // A plain file as destination makes creating a folder below it fail with "Not a directory",
    // whatever rights the test runs with.
    fs::path notAFolder = folder.dir / "file";
    tt::writeFile(notAFolder, std::string("x"));
    try {
        exportAll(folder.player, notAFolder);
        ADD_FAILURE() << "no error";
    } catch (const DiskError& error) {
        EXPECT_EQ(error.kind(), DiskError::Kind::io);
        EXPECT_EQ(error.errorDescription(),
                  "\u201CMusic from Mine\u201D couldn\u2019t be created (Not a directory).");
    }
    // The file that stood in the way must still hold its contents after the failed run.
    EXPECT_EQ(text(notAFolder), "x");
}

TEST(MusicExportRun, SameNameCopiesOnceWhenTheBytesAgree) {
    struct Case {
        std::string second;
        std::vector<std::string> files;
        std::int64_t filesCopied;
    };
    // "same bytez" has the same ten bytes of length as the first song and differs in its last
    // letter, so only a comparison of the contents can tell them apart. "other bytes" already
    // differs in length.
    const Case cases[] = {
        {"same bytes", {"Artist/Album/01 Song.mp3"}, 1},
        {"other bytes", {"Artist/Album/01 Song 2.mp3", "Artist/Album/01 Song.mp3"}, 2},
        {"same bytez", {"Artist/Album/01 Song 2.mp3", "Artist/Album/01 Song.mp3"}, 2},
    };
    for (const Case& c : cases) {
        PlayerFolder folder;
        folder.add("Song", "Artist", "Album", "same bytes");
        // Without regard to case both songs want the same path. Keeping both spellings would make
        // them collide on a file system that ignores case.
        folder.add("song", "artist", "album", c.second); // case differs only
        ME::Report report = exportAll(folder.player, folder.destination());
        EXPECT_EQ(filesUnder(report.folder / "Artist"), [&] {
            std::vector<std::string> inside;
            // Drops the seven characters of "Artist/", since the listing starts inside that
            // folder.
            for (const std::string& f : c.files) inside.push_back(f.substr(7));
            return inside;
        }()) << c.second;
        EXPECT_EQ(report.filesCopied(), c.filesCopied);
        // Both songs have an entry even if only one file was written: the duplicate points to the
        // first one's copy, so playlists and the table can still name it. filesCopied() counts
        // files, not entries.
        EXPECT_EQ(report.copied.size(), 2u);
        if (c.filesCopied == 1) {
            EXPECT_EQ(report.copied.at(1), "Artist/Album/01 Song.mp3");
            EXPECT_EQ(report.duplicates, std::vector<std::string>{"song \u2014 artist"});
            // The shared file counts once: 10 bytes, not 20.
            EXPECT_EQ(report.bytes, 10);
        } else {
            EXPECT_EQ(report.copied.at(1), "Artist/Album/01 Song 2.mp3");
            EXPECT_TRUE(report.duplicates.empty());
        }
    }
}

TEST(MusicExportRun, FolderNamesDifferingInCaseShareTheFirst) {
    PlayerFolder folder;
    folder.add("One", "Beatles", "Help", "1");
    // Artist and album differ from the first song's in case alone, so this song goes into the
    // folders as first spelled. Its title is different, so the file names don't clash.
    folder.add("Two", "beatles", "HELP", "22");
    ME::Report report = exportAll(folder.player, folder.destination());
    EXPECT_EQ(filesUnder(report.folder),
              (std::vector<std::string>{"Beatles/Help/01 One.mp3", "Beatles/Help/01 Two.mp3",
                                        "Play Counts and Ratings.csv"}));
}

TEST(MusicExportRun, ProtectedSongsOnlyOnRequest) {
    // The same two songs are exported without and then with the option, each time from a new
    // player, so neither run sees the other's files.
    for (bool include : {false, true}) {
        PlayerFolder folder;
        folder.add("Free", "A", "B", "free");
        MusicTrack& bought = folder.add("Bought", "A", "B", "drm bytes", "X.m4p");
        bought.isProtected = true;
        ME::Report report = exportAll(folder.player, folder.destination(), include);
        std::string table = text(report.folder / "Play Counts and Ratings.csv");
        std::string note(ME::protectedNote);
        if (include) {
            EXPECT_EQ(report.protectedCopied, std::vector<std::string>{"Bought \u2014 A"});
            EXPECT_TRUE(report.protectedSkipped.empty());
            EXPECT_EQ(text(report.folder / "A/B/01 Bought.m4p"), "drm bytes");
            // The saved path and the note are neighbouring cells at the end of the row, so one
            // search checks both together with the line end.
            EXPECT_NE(table.find("A/B/01 Bought.m4p," + note + "\r\n"), std::string::npos);
        } else {
            EXPECT_EQ(report.protectedSkipped, std::vector<std::string>{"Bought \u2014 A"});
            EXPECT_TRUE(report.protectedCopied.empty());
            // A skipped song has no entry under its id, and that is what the table goes by when it
            // adds "(not copied)".
            EXPECT_FALSE(report.copied.contains(1));
            EXPECT_NE(table.find("," + note + " (not copied)\r\n"), std::string::npos);
        }
        EXPECT_EQ(report.filesCopied(), include ? 2 : 1);
    }
}

TEST(MusicExportRun, MissingSourceFailsItsTrackAndTheRunGoesOn) {
    PlayerFolder folder;
    folder.add("Gone", "Band", "LP", "x");
    folder.add("Here", "Band", "LP", "y");
    // The track stays in the list while its file is gone, as when a player's song list names a
    // file that no longer exists.
    fs::remove(folder.player.root / folder.player.tracks[0].path);
    // These files belong to no track here. The report must pass the list on unchanged and not
    // count it among the failures.
    folder.player.missing = {"iPod_Control/Music/F09/LOST.mp3"};
    ME::Report report = exportAll(folder.player, folder.destination());
    EXPECT_EQ(report.failures, std::vector<std::string>{
                                   "Gone \u2014 Band: The file couldn\u2019t be opened (No such file "
                                   "or directory)."});
    EXPECT_EQ(report.copied.at(1), "Band/LP/01 Here.mp3");
    EXPECT_EQ(report.missing, folder.player.missing);
}

TEST(MusicExportRun, FolderThatCannotBeMadeFailsEachOfItsTracks) {
    // Artist and album folders of 180 bytes each push the album past the host's path limit.
    PlayerFolder folder;
    // The sum: 3,800 bytes of destination and 16 for "/Music from Mine" make 3,816. The artist
    // folder adds 181, giving 3,997, which fits; the album adds 181 more, giving 4,178, which is
    // past 4,096.
    std::string longName(180, 'n');
    folder.add("One", longName, longName, "1");
    folder.add("Two", longName, longName, "2");
    folder.add("Short", "A", "B", "3");
    // 3,800 bytes: the artist folder still fits in the 4,096 of a path, the album does not.
    fs::path into = folder.dir.path();
    while (into.string().size() < 3600) into /= std::string(100, 'd');
    // The loop stops between 3,600 and 3,700 bytes, so this last part has 99 to 199 letters,
    // within the usual 255 for one name. The 1 taken off is for the separator.
    into /= std::string(3800 - into.string().size() - 1, 'e');
    ASSERT_EQ(into.string().size(), 3800u);
    fs::create_directories(into);
    ME::Report report = exportAll(folder.player, into);
    ASSERT_EQ(report.failures.size(), 2u);
    // The folder is named relative to the export folder, and both songs report the same reason
    // although they share the folder that failed.
    std::string reason = ": \u201C" + longName + "/" + longName +
                         "\u201D couldn\u2019t be created (File name too long).";
    EXPECT_EQ(report.failures[0], "One \u2014 " + longName + reason);
    EXPECT_EQ(report.failures[1], "Two \u2014 " + longName + reason);
    // The short path still fits, so a folder that fails stops only the songs that belong in it.
    EXPECT_EQ(report.copied.at(2), "A/B/01 Short.mp3");
}

TEST(MusicExportRun, CancelAfterTwoOfFive) {
    PlayerFolder folder;
    for (int i = 0; i < 5; ++i) folder.add("S" + std::to_string(i), "A", "B", std::to_string(i));
    // Only songs 0 and 1 get copied before the cancel. "Mixed" keeps those two in its own order, 1
    // before 0; "Late" names neither, so no file is written for it.
    folder.player.playlists = {{1, "Mixed", {4, 1, 3, 0}}, {2, "Late", {2, 3}}};
    std::vector<std::int64_t> progress;
    // The cancel callback looks at the progress list and turns true once two songs have been
    // handled, so the third is not started.
    ME::Report report = ME::run(
        folder.player, folder.player.tracks, folder.destination(), {},
        [&](std::int64_t handled) { progress.push_back(handled); },
        [&] { return progress.size() >= 2; });
    EXPECT_TRUE(report.cancelled);
    EXPECT_EQ(progress, (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(report.filesCopied(), 2);
    EXPECT_EQ(report.playlists, std::vector<std::string>{"Mixed.m3u8"});
    EXPECT_EQ(text(report.folder / "Playlists/Mixed.m3u8"),
              "#EXTM3U\n#EXTINF:61,A - S1\n../A/B/01 S1.mp3\n#EXTINF:61,A - S0\n../A/B/01 S0.mp3\n");
    std::string table = text(report.folder / "Play Counts and Ratings.csv");
    // One header and five songs make six lines: the table lists the whole selection, including the
    // three songs the cancel left uncopied.
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 6);
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'),
              std::count(table.begin(), table.end(), '\r'));
}

// A playlist file lists at most the cap's songs (lowered here; 100,000 in use) and the
// report says how many were left out. Songs that were not copied never count.
TEST(MusicExportRun, PlaylistFilesStopAtTheCapWithANote) {
    PlayerFolder folder;
    for (int i = 0; i < 3; ++i) folder.add("S" + std::to_string(i), "A", "B", std::to_string(i));
    // Passed as the selection in the cases with `all` false, so that song 2 is on the player and
    // in the playlist but never copied.
    const std::vector<MusicTrack> firstTwo(folder.player.tracks.begin(), folder.player.tracks.begin() + 2);
    // The two playlist lines of song i: its length and name, then its path as seen from the
    // Playlists folder.
    auto line = [](int i) {
        return "#EXTINF:61,A - S" + std::to_string(i) + "\n../A/B/01 S" + std::to_string(i) + ".mp3\n";
    };
    struct Case {
        const char* name;
        std::vector<std::int64_t> ids;
        std::int64_t cap;
        bool all; // every song copied, or only the first two
        std::vector<int> written;
        std::vector<std::string> notes;
    };
    // In the last case the two entries of song 2 drop out first, leaving 0, 1, 0, 1. A cap of 2
    // writes the first two, and the note counts the other two. In the case before, exactly two
    // entries remain, so the cap is met without a note. Repeated songs count each time.
    const Case cases[] = {
        {"under the cap", {0, 1, 2, 0}, 4, true, {0, 1, 2, 0}, {}},
        {"one left out", {0, 1, 2, 0}, 3, true, {0, 1, 2},
         {"The playlist \u201CLong\u201D was saved with its first 3 songs; 1 more was left out."}},
        {"cap of one", {2, 1, 0, 2}, 1, true, {2},
         {"The playlist \u201CLong\u201D was saved with its first song; 3 more were left out."}},
        {"songs not copied do not count", {2, 0, 2, 1, 2}, 2, false, {0, 1}, {}},
        {"not copied between", {0, 2, 1, 2, 0, 1}, 2, false, {0, 1},
         {"The playlist \u201CLong\u201D was saved with its first 2 songs; 2 more were left out."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder.player.playlists = {{1, "Long", c.ids}, {2, "Short", {1}}};
        ME::Options options;
        options.playlistEntries = c.cap;
        // The case's name serves as the destination, so each run starts in a folder of its own and
        // the export folder needs no number.
        fs::path into = folder.destination(c.name);
        ME::Report report = ME::run(folder.player, c.all ? folder.player.tracks : firstTwo, into,
                                    options, nullptr, nullptr);
        EXPECT_EQ(report.playlists, (std::vector<std::string>{"Long.m3u8", "Short.m3u8"}));
        std::string expected = "#EXTM3U\n";
        for (int i : c.written) expected += line(i);
        EXPECT_EQ(text(report.folder / "Playlists/Long.m3u8"), expected);
        // The cap holds for each file by itself: even with a cap of one, "Long" writes one song
        // and "Short" still writes its own.
        EXPECT_EQ(text(report.folder / "Playlists/Short.m3u8"), "#EXTM3U\n" + line(1));
        EXPECT_EQ(report.notes, c.notes);
    }
    // Commas appear from the thousands on, one for each three digits.
    EXPECT_EQ(ME::groupedNumber(999'999), "999,999");
    EXPECT_EQ(ME::groupedNumber(1'000'000), "1,000,000");
    EXPECT_EQ(ME::groupedNumber(100), "100");
    EXPECT_EQ(ME::groupedNumber(0), "0");
}

// Copying one song of a player of 200,000 while two playlists name the last of them a
// million times each: one look-up per entry. A walk over the player's songs per entry (as
// once done) takes 4 x 10^11 steps, past the test's time-out.
TEST(MusicExportRun, PlaylistsOfManyEntriesForAFewCopiedSongs) {
    constexpr std::int64_t songs = 200'000;
    PlayerFolder folder;
    folder.add("Chosen", "A", "B", "x");
    folder.player.tracks.reserve(songs);
    // These songs share one path that has no file behind it. That does no harm, as they are not
    // selected and so never copied.
    for (std::int64_t i = 1; i < songs; ++i) folder.player.tracks.emplace_back(i, "iPod_Control/Music/F00/none");
    // A million entries name the last song, id 199,999, and the one in the middle is changed to
    // the chosen song. The export has to go through all of them to find it.
    std::vector<std::int64_t> ids(1'000'000, songs - 1);
    ids[500'000] = 0;
    folder.player.playlists = {{1, "Big", ids}, {2, "Other", std::vector<std::int64_t>(1'000'000, songs - 1)}};
    ME::Report report = ME::run(folder.player, {folder.player.tracks[0]}, folder.destination(), {},
                                nullptr, nullptr);
    // "Other" names no copied song, so it gets no file, not even one with just the header line.
    EXPECT_EQ(report.playlists, std::vector<std::string>{"Big.m3u8"});
    EXPECT_EQ(text(report.folder / "Playlists/Big.m3u8"), "#EXTM3U\n#EXTINF:61,A - Chosen\n../A/B/01 Chosen.mp3\n");
}

TEST(MusicExportRun, EmptySelectionAndPlainPlayers) {
    struct Case {
        bool iPod;
        std::vector<std::string> files;
    };
    // With nothing selected an iPod still gets its table, while a plain player gets no files at
    // all.
    const Case cases[] = {{true, {"Play Counts and Ratings.csv"}}, {false, {}}};
    for (const Case& c : cases) {
        PlayerFolder folder("IPOD", c.iPod);
        folder.add("S", "A", "B", "x");
        folder.player.playlists = {{1, "List", {0}}};
        ME::Report report = ME::run(folder.player, {}, folder.destination(), {}, nullptr, nullptr);
        EXPECT_EQ(filesUnder(report.folder), c.files);
        EXPECT_TRUE(report.playlists.empty());
        if (c.iPod) {
            EXPECT_EQ(report.csv, "Play Counts and Ratings.csv");
            // The player has one song, yet the table is the one for no tracks: rows come from the
            // selection, not from the player's list.
            EXPECT_EQ(text(report.folder / *report.csv), ME::csv({}, {}));
        } else {
            EXPECT_FALSE(report.csv);
        }
    }
}

TEST(MusicExportRun, TakenNamesAreRetriedFiveTimes) {
    struct Case {
        int taken;
        bool copied;
    };
    // Sits on both sides of the limit: after four refusals the fifth try succeeds, and after five
    // the song is given up.
    for (const Case& c : {Case{4, true}, Case{5, false}}) {
        PlayerFolder folder;
        folder.add("Song", "A", "B", "bytes");
        int calls = 0;
        // Keeps the contract of a file creator: a descriptor on success, or -1 with the reason in
        // errno. EEXIST stands for another program taking the name between the choice of it and
        // the creation.
        ME::CreateFile create = [&](const fs::path& path) {
            if (++calls <= c.taken) {
                errno = EEXIST;
                return -1;
            }
            return ME::createExclusive(path);
        };
        ME::Report report = exportAll(folder.player, folder.destination(), false, create);
        // Four refusals and one success make 5 calls. With five refusals the sum would be 6, but
        // the export stops after 5.
        EXPECT_EQ(calls, std::min(c.taken + 1, 5));
        if (c.copied) {
            // The file made on the fifth call still has the plain name, without a number.
            EXPECT_EQ(report.copied.at(0), "A/B/01 Song.mp3");
            EXPECT_TRUE(report.failures.empty());
        } else {
            EXPECT_EQ(report.failures,
                      std::vector<std::string>{"Song \u2014 A: A file with that name already exists."});
            // The artist folder exists by then, as listing it would throw otherwise; it just must
            // not hold a file.
            EXPECT_TRUE(filesUnder(report.folder / "A").empty());
        }
    }
}

TEST(MusicExportRun, HostileNamesStayInsideTheExportFolder) {
    struct Case {
        std::string artist, album, title, playlist;
    };
    // Names that climb out of the folder, start at the root, hold control characters, are device
    // names, match the export's own folder and table, or are far too long. The length 8 is needed
    // for the name with a zero byte, which would otherwise end at that byte.
    const Case cases[] = {
        {"..", "..", "..", ".."},
        {".", ".", ".", "."},
        {"/etc/x", "/etc/x", "/etc/passwd", "/etc/x"},
        {"a/../../b", "a/../../b", "../../b", "../../x"},
        {std::string("nul\0byte", 8), "\x01\x02\x1b[31m", "line\nbreak\r", "tab\tx"},
        {"CON", "PRN", "aux", "LPT1"},
        {"Playlists", "Playlists", "Play Counts and Ratings.csv", "Play Counts and Ratings"},
        {std::string(300, 'a'), std::string(300, 'b'), std::string(300, 'c'), std::string(300, 'p')},
    };
    for (const Case& c : cases) {
        PlayerFolder folder;
        // Two songs with the same tags but different bytes, and below two playlists with the same
        // name, so that the numbering of taken names is tried on each hostile name as well.
        folder.add(c.title, c.artist, c.album, "one");
        folder.add(c.title, c.artist, c.album, "two");
        folder.player.playlists = {{1, c.playlist, {0, 1}}, {2, c.playlist, {1}}};
        fs::path into = folder.destination();
        // Bait where an unchecked name would land.
        for (const char* bait : {"b", "x.m3u8", "x", "out2"}) tt::writeFile(folder.dir / bait, std::string("bait"));
        // A table beside the export folder, under the name the export uses inside it. Writing one
        // level too high would change this file.
        tt::writeFile(into / "Play Counts and Ratings.csv", std::string("bait"));
        Listing before = listing(folder.dir.path());

        ME::Report report = exportAll(folder.player, into);

        // Player and destination alike: nothing changed outside the new folder.
        EXPECT_EQ(listing(folder.dir.path(), report.folder), before);
        // Both sides are resolved before comparing, so links in the temporary folder's own path
        // don't matter. The slash added below keeps a neighbour whose name merely starts alike
        // from passing as inside.
        fs::path inside = fs::canonical(report.folder);
        std::size_t files = 0;
        for (const auto& entry : fs::recursive_directory_iterator(report.folder)) {
            EXPECT_FALSE(entry.is_symlink()) << entry.path();
            fs::path real = fs::canonical(entry.path());
            EXPECT_EQ(real.string().rfind(inside.string() + "/", 0), 0u) << real;
            // 177 bytes of name, ".mp3", and room for a number.
            EXPECT_LE(entry.path().filename().string().size(), 181u + 5u) << entry.path();
            if (entry.is_regular_file()) ++files;
        }
        // The message is built only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(report.failures.empty()) << report.failures.front();
        // Two songs, two playlists when the "Playlists" folder could be made, one table.
        bool playlistsMade = fs::is_directory(report.folder / "Playlists") &&
                             report.playlists.size() == 2;
        EXPECT_EQ(files, 2u + (playlistsMade ? 2u : 0u) + 1u) << c.artist;
        EXPECT_EQ(report.csv, "Play Counts and Ratings.csv");
    }
}

namespace {

// Copies in a child whose files may grow to 1 MiB only, and hands back what it threw.
std::string copyUnderSizeLimit(const fs::path& source, const fs::path& destination) {
    // The child sends its message through the pipe, as nothing it changes in memory reaches the
    // parent. The parent closes its own writing end, or the reading loop would wait for an end of
    // file that can't come.
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return "no pipe";
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        // Soft and hard limit are set together. An unprivileged process can't raise the hard limit
        // again, which is one reason this happens in a child and not in the test process. Ignoring
        // SIGXFSZ turns the limit into a failed write, where the signal would end the child.
        struct rlimit limit {1024 * 1024, 1024 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, SIG_IGN);
        // Stays as it is if copyFile() throws nothing, so a copy that wrongly succeeds shows up in
        // the comparison.
        std::string message = "copied";
        try {
            ME::copyFile(source, destination);
        } catch (const ME::CopyError& error) {
            message = error.errorDescription();
        }
        (void)!::write(pipeEnds[1], message.data(), message.size());
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string message;
    char buffer[256];
    // A message may arrive in pieces, so reading goes on until the child has closed its end.
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) message.append(buffer, n);
    ::close(pipeEnds[0]);
    ::waitpid(child, nullptr, 0);
    return message;
}

} // namespace

TEST(MusicExportCopy, FailedCopiesLeaveNoFile) {
    tt::TempDir dir;
    // Two MiB and 17 bytes, well over the 1 MiB allowed in the child, so the copy fails when part
    // of it is already written and has to be removed.
    tt::writeFile(dir / "big", tt::randomBytes(2 * 1024 * 1024 + 17, 5));
    fs::create_directory(dir / "folder");
    tt::writeFile(dir / "taken", std::string("keep"));

    EXPECT_EQ(copyUnderSizeLimit(dir / "big", dir / "tooBig"),
              "The copy couldn\u2019t be written (File too large).");
    EXPECT_FALSE(fs::exists(dir / "tooBig"));

    struct Case {
        fs::path source, destination;
        std::string message;
    };
    // Each case stops at a different step. A folder can be opened but not read, an absent source
    // can't be opened, a missing parent folder keeps the copy from being made, and a taken name is
    // refused.
    const Case cases[] = {
        {dir / "folder", dir / "fromFolder", "The file couldn\u2019t be read (Is a directory)."},
        {dir / "absent", dir / "fromAbsent",
         "The file couldn\u2019t be opened (No such file or directory)."},
        {dir / "big", dir / "absent/inside", "The copy couldn\u2019t be made (No such file or directory)."},
        {dir / "big", dir / "taken", "A file with that name already exists."},
    };
    for (const Case& c : cases) {
        try {
            ME::copyFile(c.source, c.destination);
            ADD_FAILURE() << "copied " << c.source;
        } catch (const ME::CopyError& error) {
            EXPECT_EQ(error.errorDescription(), c.message);
            // Only the taken name may be reported as `exists`; the other errors must be of another
            // kind.
            EXPECT_EQ(error.kind() == ME::CopyError::Kind::exists, c.destination == dir / "taken");
        }
        // "taken" was there before the copy, so it must remain. Its contents are checked after the
        // loop: it may be neither overwritten nor removed in cleaning up.
        if (c.destination != dir / "taken") {
            EXPECT_FALSE(fs::exists(c.destination)) << c.destination;
        }
    }
    EXPECT_EQ(text(dir / "taken"), "keep");
}

TEST(MusicExportCopy, CopyKeepsBytesAndDateWithMode0644) {
    tt::TempDir dir;
    Bytes bytes = tt::randomBytes(3 * 1024 * 1024 + 5, 9); // crosses the buffer twice
    tt::writeFile(dir / "source", bytes);
    // The access time is left alone and only the modification time is set. Its nine uneven
    // decimals would show a date copied in whole seconds or microseconds.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1'100'000'000, 123'456'789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "source").c_str(), times, 0), 0);

    // The expected mode must not hang on the mask of whoever runs the tests. The old mask is put
    // back right after the copy, as it belongs to the whole process.
    mode_t old = ::umask(022);
    std::int64_t copied = ME::copyFile(dir / "source", dir / "copy");
    ::umask(old);
    EXPECT_EQ(copied, static_cast<std::int64_t>(bytes.size()));
    tt::runOk({"cmp", (dir / "source").string(), (dir / "copy").string()});
    // stat's own view: permissions in octal and the modification time to the nanosecond.
    EXPECT_EQ(tt::runOk({"stat", "-c", "%a %.9Y", (dir / "copy").string()}).outText(),
              "644 1100000000.123456789\n");
}

TEST(MusicExportCopy, SameContents) {
    tt::TempDir dir;
    // Three bytes more than 1 MiB, so the difference made in the last byte lies far in and is
    // missed by a comparison that stops early. Flipping one bit makes sure the byte really
    // changes, whatever its random value.
    Bytes block = tt::randomBytes(1024 * 1024 + 3, 2);
    Bytes lastDiffers = block;
    lastDiffers.back() ^= 1;
    tt::writeFile(dir / "a", block);
    tt::writeFile(dir / "b", block);
    tt::writeFile(dir / "c", lastDiffers);
    // Equal to "a" as far as it goes, so a comparison that stops at the shorter end would call
    // them the same.
    tt::writeFile(dir / "short", Bytes(block.begin(), block.end() - 1));
    tt::writeFile(dir / "empty1", std::string());
    tt::writeFile(dir / "empty2", std::string());
    struct Case {
        const char *a, *b;
        bool same;
    };
    // Two empty files are the same, but a file that can't be opened equals nothing, not even
    // itself.
    const Case cases[] = {{"a", "b", true},           {"a", "c", false},
                          {"a", "short", false},      {"empty1", "empty2", true},
                          {"a", "absent", false},     {"absent", "absent", false}};
    for (const Case& c : cases)
        EXPECT_EQ(ME::sameContents(dir / c.a, dir / c.b), c.same) << c.a << " " << c.b;
}

TEST(MusicExportThreads, RunsIntoOneFolderAtOnceNeverShareOrReplace) {
    PlayerFolder folder;
    // Each song has 5,000 bytes of its own letter, so no two are taken for duplicates and each run
    // has six files to write.
    for (int i = 0; i < 6; ++i) folder.add("S" + std::to_string(i), "A", "B", std::string(5000, char('a' + i)));
    folder.player.playlists = {{1, "All", {0, 1, 2, 3, 4, 5}}};
    fs::path into = folder.destination();
    constexpr int runs = 4;
    // Made at full size before the threads start: each thread writes only the slot of its own
    // number, and the vector never moves, so no lock is needed. `r` is captured by value because
    // the loop goes on changing it.
    std::vector<ME::Report> reports(runs);
    std::vector<std::thread> threads;
    for (int r = 0; r < runs; ++r)
        threads.emplace_back([&, r] { reports[r] = exportAll(folder.player, into); });
    // The reports may be read only once each thread has finished.
    for (std::thread& t : threads) t.join();
    std::set<fs::path> folders;
    for (const ME::Report& report : reports) {
        folders.insert(report.folder);
        EXPECT_EQ(report.filesCopied(), 6);
        EXPECT_TRUE(report.failures.empty());
        EXPECT_EQ(report.playlists, std::vector<std::string>{"All.m3u8"});
        // Six songs, one playlist and the table. A run that strayed into another's folder would
        // change this count.
        EXPECT_EQ(filesUnder(report.folder).size(), 8u);
    }
    // The set drops repeated paths, so four entries mean that no two runs were given the same
    // folder.
    EXPECT_EQ(folders.size(), static_cast<std::size_t>(runs));
}
