// The music player scan over small temporary trees: recognition, the walk and its order,
// song-list matching, names, playlists, notes, limits, cancellation and hostile trees.
#include "bytes/DiskError.h"
#include "music/ITunesDBBuilder.h"
#include "music/MusicScanner.h"
#include "samples/AudioSamples.h"
#include "samples/SampleIPod.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <thread>

using namespace tamsel;
namespace fs = std::filesystem;
namespace tt = tamsel::testing;
namespace MS = tamsel::MusicScanner;
using Kind = MusicTrack::Kind;
using Origin = MusicTrack::Origin;

namespace {

// Answers from a map in memory instead of the machine's mounts. A path missing from the map is no
// mount point, while a path mapped to nullopt is a mount point without a label; label() returns
// nullopt for both, so isMountRoot() is what tells them apart. Keys are compared as exact text, so
// "Stick/." doesn't match "Stick" unless the caller has normalised it first.
class FakeVolumes final : public MS::Volumes {
  public:
    std::map<std::string, std::optional<std::string>> mounts; // mount point → label
    bool isMountRoot(const fs::path& folder) const override { return mounts.contains(folder.string()); }
    std::optional<std::string> label(const fs::path& mountPoint) const override {
        auto it = mounts.find(mountPoint.string());
        return it == mounts.end() ? std::nullopt : it->second;
    }
};

// No folder is a mount point: names come from folders whatever this machine's mounts are.
const FakeVolumes noMounts;

// The options keep a pointer, not a copy. It is valid here because noMounts lives as long as the
// program; a test with its own volumes must keep them alive until open returns.
MS::Options options(MS::Limits limits = {}) {
    MS::Options o;
    o.volumes = &noMounts;
    o.limits = limits;
    return o;
}

// Scans without progress or cancel callbacks, which the tests of those two pass to open
// themselves.
MusicPlayer scan(const fs::path& root, MS::Limits limits = {}) {
    return MS::open(root, {}, {}, options(limits));
}

AudioTags tagsNamed(std::string title, std::string artist = "", std::string album = "") {
    AudioTags t;
    t.title = std::move(title);
    t.artist = std::move(artist);
    t.album = std::move(album);
    return t;
}

// Creates the parent folders as needed. The default is an empty file, which is enough wherever the
// walk judges by name or the track is to have no readable tags.
void put(const fs::path& file, const Bytes& bytes = {}) {
    fs::create_directories(file.parent_path());
    tt::writeFile(file, bytes);
}

// Writes a file whose tags can be read back, so the title in a result shows which file it came
// from.
void putSong(const fs::path& file, const AudioTags& tags) {
    put(file, AudioSamples::mp3(tags, 3, 3, false, 1));
}

// Keeps the player's order, so comparing the list also checks the sorting.
std::vector<std::string> paths(const MusicPlayer& player) {
    std::vector<std::string> out;
    for (const auto& t : player.tracks) out.push_back(t.path);
    return out;
}

std::vector<std::string> titles(const MusicPlayer& player) {
    std::vector<std::string> out;
    for (const auto& t : player.tracks) out.push_back(t.title);
    return out;
}

// The media type 1 makes the entry a song whatever its extension. Tests that want the extension to
// decide the kind set it to 0 afterwards.
ITunesDB::Track entry(std::uint32_t id, std::string title, std::string location) {
    ITunesDB::Track t;
    t.id = id;
    t.title = std::move(title);
    t.location = std::move(location);
    t.mediaType = 1;
    return t;
}

// Puts a master playlist naming every track in front unless the first list already is one. The
// scan takes the player's name from the master, so a test that checks names passes its own. The
// lists are taken by value, so the insertion doesn't reach the caller.
void putSongList(const fs::path& file, const std::vector<ITunesDB::Track>& tracks,
                 std::vector<ITunesDB::Playlist> lists = {}, bool compressed = false) {
    if (lists.empty() || !lists[0].isMaster) {
        std::vector<std::uint32_t> all;
        for (const auto& t : tracks) all.push_back(t.id);
        lists.insert(lists.begin(), ITunesDB::Playlist("Master", all, true));
    }
    put(file, ITunesDBBuilder::build(tracks, lists, true, compressed, 388));
}

// Fetches the parser's own message, so tests can build the expected note around it without
// repeating its wording. Bytes that parse give "(parsed)", which matches no real failure.
std::string parseFailure(const Bytes& bytes) {
    try {
        ITunesDB::parse(bytes);
    } catch (const DiskError& error) {
        return error.errorDescription();
    }
    return "(parsed)";
}

// Returns the message of a scan expected to fail and checks its kind on the way. A scan that
// succeeds gives "(no error)", so the caller's comparison fails with a readable text. Exceptions
// other than DiskError pass through and fail the test.
std::string scanError(const fs::path& root, MS::Limits limits = {}) {
    try {
        scan(root, limits);
    } catch (const DiskError& error) {
        EXPECT_EQ(error.kind(), DiskError::Kind::unsupported);
        return error.errorDescription();
    }
    return "(no error)";
}

const std::string noSongListNote =
    "This iPod has no song list (iTunesDB), so songs are named from their own tags.";

} // namespace

// ---- Recognition ----

TEST(MusicScanner, ControlFolderAndRootChoice) {
    tt::TempDir dir;
    // Both control folders exist at once, each with its own song, so the titles show which one the
    // scan took. The songs beside and above them must not turn up in an iPod's list.
    const fs::path pod = dir / "Pod";
    putSong(pod / "iPod_Control/Music/F00/AAAA.mp3", tagsNamed("In Ipod Control"));
    putSong(pod / "iTunes_Control/Music/F00/BBBB.mp3", tagsNamed("In iTunes Control"));
    putSong(pod / "Elsewhere/CCCC.mp3", tagsNamed("Beside"));
    putSong(dir / "Above.mp3", tagsNamed("Above"));
    putSong(dir / "Plain/Sub/Song.mp3", tagsNamed("Plain Song"));

    struct Case {
        fs::path chosen;
        fs::path root;
        std::vector<std::string> titles;
        bool iPod;
    };
    // Choosing a control folder moves the root up to its parent, and iPod_Control is used even
    // when iTunes_Control was the one chosen. A folder further down, such as iPod_Control/Music,
    // is scanned as a plain folder with itself as the root.
    const Case cases[] = {
        {pod, pod, {"In Ipod Control"}, true},
        {pod / "iPod_Control", pod, {"In Ipod Control"}, true},
        {pod / "iTunes_Control", pod, {"In Ipod Control"}, true},
        {pod / "Elsewhere/../iPod_Control/.", pod, {"In Ipod Control"}, true},
        {pod / "iPod_Control/Music", pod / "iPod_Control/Music", {"In Ipod Control"}, false},
        {dir / "Plain", dir / "Plain", {"Plain Song"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen.string());
        MusicPlayer player = scan(c.chosen);
        EXPECT_EQ(player.root, c.root);
        EXPECT_EQ(titles(player), c.titles);
        EXPECT_EQ(std::holds_alternative<MusicPlayer::Player>(player.kind), !c.iPod);
        if (c.iPod) EXPECT_EQ(player.notes, std::vector<std::string>{noSongListNote});
        else EXPECT_TRUE(player.notes.empty());
    }
    // Chosen in another letter case.
    fs::rename(pod / "iPod_Control", pod / "IPOD_CONTROL");
    // The root still moves up to the parent, while the track path keeps the spelling found on
    // disk.
    MusicPlayer upper = scan(pod / "IPOD_CONTROL");
    EXPECT_EQ(upper.root, pod);
    EXPECT_EQ(paths(upper), std::vector<std::string>{"IPOD_CONTROL/Music/F00/AAAA.mp3"});
    // Without ipod_control the itunes_control folder is used.
    fs::remove_all(pod / "IPOD_CONTROL");
    EXPECT_EQ(titles(scan(pod)), std::vector<std::string>{"In iTunes Control"});
}

TEST(MusicScanner, TwoMusicEntriesAreBothWalked) {
    tt::TempDir dir;
    // Music, music and MUSIC are three separate entries, which needs a case-sensitive file system.
    putSong(dir / "iPod_Control/Music/F00/B.mp3", tagsNamed("Upper"));
    putSong(dir / "iPod_Control/music/F00/A.mp3", tagsNamed("Lower"));
    put(dir / "iPod_Control/MUSIC", Bytes{1, 2, 3}); // a file named music: walked, finds nothing
    // The songs come out in one sorted list, not folder by folder. Without regard to case both
    // folders compare equal, so A.mp3 from the second comes before B.mp3 from the first.
    MusicPlayer player = scan(dir.path());
    EXPECT_EQ(paths(player), (std::vector<std::string>{"iPod_Control/music/F00/A.mp3",
                                                       "iPod_Control/Music/F00/B.mp3"}));
}

TEST(MusicScanner, ChildNamedListsEveryCaseVariant) {
    tt::TempDir dir;
    for (const char* name : {"Music", "music", "MUSIC", "Musik"}) fs::create_directories(dir / name);
    auto found = MS::childNamed(dir.path(), "music");
    // A directory is read in no fixed order, so the names are sorted before they are compared.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"MUSIC", "Music", "music"}));
    // A folder that doesn't exist gives an empty list, not an exception.
    EXPECT_TRUE(MS::childNamed(dir / "absent", "music").empty());
}

TEST(MusicScanner, RootThatIsNoFolderAndEmptyPlayers) {
    tt::TempDir dir;
    put(dir / "file.mp3", AudioSamples::mp3(tagsNamed("x"), 3, 0, false, 1));
    const std::string choose =
        "Choose the music player itself (it shows up like a USB drive) or a folder with songs in it.";
    // A missing path and a path to a file get the same advice, even though the file is a playable
    // song.
    EXPECT_EQ(scanError(dir / "missing"), choose);
    EXPECT_EQ(scanError(dir / "file.mp3"), choose);

    // The tree holds a file, but none with an audio extension. The message for a plain folder
    // differs from the one for an iPod, which is recognised here by its control folder alone.
    fs::create_directories(dir / "Empty/notes");
    put(dir / "Empty/notes/readme.txt");
    EXPECT_EQ(scanError(dir / "Empty"),
              "No songs were found in \u201CEmpty\u201D. Choose the iPod or music player itself (it "
              "shows up like a USB drive), or a folder copy of one.");
    fs::create_directories(dir / "Pod/iPod_Control/Music/F00");
    EXPECT_EQ(scanError(dir / "Pod"), "No songs were found on \u201CPod\u201D. Its Music folder is empty.");
    // The name in the message is the song list's once one was read.
    putSongList(dir / "Pod/iPod_Control/iTunes/iTunesDB", {entry(1, "Gone", ":iPod_Control:Music:F00:X.mp3")},
                {ITunesDB::Playlist("Kitchen iPod", {1}, true)});
    EXPECT_EQ(scanError(dir / "Pod"),
              "No songs were found on \u201CKitchen iPod\u201D. Its Music folder is empty.");
}

TEST(MusicScanner, VolumeNameFromAFakedVolume) {
    tt::TempDir dir;
    putSong(dir / "Stick/a.mp3", tagsNamed("a"));
    // A song inside Copy lets that subfolder be scanned on its own, where the volume's label must
    // not be used.
    putSong(dir / "Stick/Copy/b.mp3", tagsNamed("b"));
    const std::string stick = (dir / "Stick").string();
    struct Case {
        std::optional<std::string> label;
        fs::path chosen;
        std::string name;
    };
    // The label names the player if the chosen folder is the top of the volume and the label isn't
    // empty. In the other cases the folder's own name is used: an empty label on "Stick" gives
    // "Stick".
    const Case cases[] = {
        {"WALKMAN", dir / "Stick", "WALKMAN"},
        {"WALKMAN", dir / "Stick/Copy/..", "WALKMAN"}, // standardised before asking
        {"WALKMAN", dir / "Stick/Copy", "Copy"},       // below the volume's top
        {"", dir / "Stick", "Stick"},
        {std::nullopt, dir / "Stick", "Stick"},
    };
    for (const auto& c : cases) {
        FakeVolumes volumes;
        volumes.mounts[stick] = c.label;
        // The name is checked directly first and then through open, which shows that the volumes
        // in the options reach the name lookup.
        EXPECT_EQ(MS::playerName(c.chosen, volumes), c.name) << c.chosen;
        MS::Options o;
        o.volumes = &volumes;
        EXPECT_EQ(MS::open(c.chosen, {}, {}, o).name, c.name);
    }
    FakeVolumes volumes;
    volumes.mounts[stick] = "WALKMAN";
    EXPECT_TRUE(MS::isVolumeRoot(dir / "Stick/.", volumes));
    EXPECT_FALSE(MS::isVolumeRoot(dir / "Stick/Copy", volumes));
    // This machine: the file system's top is a mount point, a fresh folder is not.
    EXPECT_TRUE(MS::isVolumeRoot("/"));
    // Without a volumes argument the real mounts of this machine are asked.
    EXPECT_FALSE(MS::isVolumeRoot(dir / "Stick"));
    EXPECT_EQ(MS::playerName(dir / "Stick"), "Stick");
}

// The label lookup over a mount table and a by-label folder laid out like the system's.
TEST(MusicScanner, LabelFromTheMountTableAndByLabelLinks) {
    tt::TempDir dir;
    const fs::path mount = dir / "media/My Player";
    const fs::path other = dir / "media/Other";
    fs::create_directories(mount);
    fs::create_directories(other);
    fs::create_directories(dir / "dev/disk/by-label");
    put(dir / "dev/sdz1");
    put(dir / "dev/sdz2");
    // The link's name carries the escapes as literal text, since a file name can't contain a
    // slash. "WALK\x20MAN\x2f1" has to come out as "WALK MAN/1".
    fs::create_symlink("../../sdz1", dir / "dev/disk/by-label/WALK\\x20MAN\\x2f1");
    // A link to a device that isn't there must not stop the search through the folder.
    fs::create_symlink("../../sdz9", dir / "dev/disk/by-label/DANGLING");
    // Writes a space the way the mount table does, as \040. The folder "My Player" contains one,
    // so the lookup has to undo this escape to find its line.
    auto escaped = [](std::string path) {
        std::string out;
        for (char c : path) out += c == ' ' ? std::string("\\040") : std::string(1, c);
        return out;
    };
    // Two lines name the same mount point: sdz2 first, which no label link points to, then sdz1,
    // which has one. The first line has an optional field before the lone dash and the second has
    // none, so the source can't be found by counting columns from the left. A line too short to
    // parse is passed over.
    const std::string table =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/root rw\n"
        "40 22 8:33 / " + escaped(mount.string()) + " rw shared:9 - vfat " + (dir / "dev/sdz2").string() + " rw\n"
        "41 40 8:33 / " + escaped(mount.string()) + " rw - vfat " + escaped((dir / "dev/sdz1").string()) + " rw\n"
        "42 22 0:5 / " + escaped(other.string()) + " rw - tmpfs tmpfs rw\n"
        "broken line\n";
    tt::writeFile(dir / "mountinfo", table);
    MS::SystemVolumes volumes(dir / "mountinfo", dir / "dev/disk/by-label");
    // The later mount on a point is the one in effect.
    EXPECT_EQ(volumes.label(mount), "WALK MAN/1");
    // The path is normalised before it is looked up in the table.
    EXPECT_EQ(volumes.label(dir / "media/Other/../My Player"), "WALK MAN/1");
    EXPECT_EQ(volumes.label(other), std::nullopt);         // a source that is no device
    EXPECT_EQ(volumes.label(dir / "media"), std::nullopt); // not mounted
    // An unreadable table means no label, not an error.
    MS::SystemVolumes noTable(dir / "absent", dir / "absent");
    EXPECT_EQ(noTable.label(mount), std::nullopt);
}

// ---- The walk ----

TEST(MusicScanner, WholeRootWalkSkipsWhatItMust) {
    tt::TempDir dir;
    // Extensions match in any letter case, and the last one decides: "notes.txt.m4a" is audio
    // although ".txt" comes before it.
    const std::vector<std::string> listed = {
        "top.mp3", "Artist/Album/01 Song.MP3", "deep/a/b/c/d/e/track.Flac", "x/notes.txt.m4a",
        "y/Audio Book.m4b", "z/clip.mov",
    };
    // The first five lie in folders skipped by name, at any depth and in any letter case. The rest
    // are out for their own names or a dot folder: a leading dot, a last extension that isn't
    // audio, or no extension at all, as with the file called plain "mp3".
    const std::vector<std::string> skipped = {
        "System Volume Information/a.mp3", "deep/$RECYCLE.BIN/b.mp3", "deep/a/RECYCLER/c.mp3",
        "deep/a/b/iTunes_Control/Music/d.mp3", "deep/a/b/c/IPOD_CONTROL/Music/e.mp3",
        ".hidden/f.mp3", "x/.Trash-1000/files/g.mp3", "x/._notes.txt.m4a", "x/.song.mp3",
        "x/song.mp3.txt", "x/song", "x/mp3", "x/song.wma.bak",
    };
    for (const auto& p : listed) put(dir / p, Bytes{0});
    for (const auto& p : skipped) put(dir / p, Bytes{0});
    auto found = MS::collectAudioFiles(dir.path(), "", MS::skippedFolders(), {});
    std::set<std::string> got;
    for (const auto& f : found) got.insert(f.path);
    EXPECT_EQ(got, std::set<std::string>(listed.begin(), listed.end()));
    // With an empty skip set only dot folders and dot files stay out.
    auto all = MS::collectAudioFiles(dir.path(), "", {}, {});
    // The five extra files are the ones in the named folders: System Volume Information,
    // $RECYCLE.BIN, RECYCLER and the two control folders. With the six listed files that makes 11.
    EXPECT_EQ(all.size(), listed.size() + 5);
}

TEST(MusicScanner, FileSizesComeFromTheWalk) {
    tt::TempDir dir;
    put(dir / "a.mp3", Bytes(1234, 0));
    put(dir / "b.mp3");
    // The walk returns files in directory order, so they are sorted before the comparison. An
    // empty file is listed too, with size 0.
    auto found = MS::sortedFiles(MS::collectAudioFiles(dir.path(), "", {}, {}));
    EXPECT_EQ(found, (std::vector<MS::ScannedFile>{{"a.mp3", 1234}, {"b.mp3", 0}}));
    MusicPlayer player = scan(dir.path());
    EXPECT_EQ(player.tracks[0].size, 1234);
}

TEST(MusicScanner, SortOrderAndKeys) {
    const std::string precomposed = "Caf\u00E9/x.mp3", decomposed = "Cafe\u0301/x.mp3";
    std::vector<MS::ScannedFile> files = {
        {"b.mp3", 1}, {decomposed, 2}, {"B.mp3", 3}, {"a.mp3", 4}, {"A.mp3", 5},
        {"Cafe/z.mp3", 6}, {precomposed, 7}, {"b.mp3", 8}, {"\u00C9t\u00E9.mp3", 9}, {"Ete.mp3", 10},
    };
    // The sizes serve as labels that show where each input entry ended up. Entries 1 and 8 are
    // both "b.mp3" and must stay in that order, so the sort has to be stable.
    std::vector<std::int64_t> order;
    for (const auto& f : MS::sortedFiles(files)) order.push_back(f.size);
    // Upper case first among equals; the two forms of "Café" sort as one text and keep their
    // walk order; paths keep their own text; É folds apart from E.
    EXPECT_EQ(order, (std::vector<std::int64_t>{5, 4, 3, 1, 8, 6, 2, 7, 10, 9}));
    EXPECT_EQ(MS::sortedFiles(files)[6].path, decomposed);

    const std::pair<const char*, const char*> keys[] = {
        {"abc/Z.mp3", "ABC/Z.MP3"},
        {"\u00E9t\u00E9", "\u00C9T\u00C9"},          // é folds to É
        {"stra\u00DFe", "STRA\u00DFE"},              // ß (upper case "SS") stays
        {"\u0131", "\u0131"},                        // dotless ı (upper case I) stays
        {"\u017F", "\u017F"},                        // long s (upper case S) stays
        {"\u1F80", "\u1F80"},                        // ᾀ: several scalars in full, stays
        {"\u03C9\u0434", "\u03A9\u0414"},            // Greek and Cyrillic fold
        {"\U00010428", "\U00010400"},                // Deseret, outside the BMP
        {"\u6771\u4EAC", "\u6771\u4EAC"},
    };
    for (const auto& [in, out] : keys) EXPECT_EQ(MS::pathSortKey(std::string_view(in)), out) << in;
}

TEST(MusicScanner, RelativePathNeedsARootPrefix) {
    tt::TempDir dir;
    put(dir / "Root/song.mp3");
    // Link and Root are two names for one folder, so the same song can be reached under either
    // prefix.
    fs::create_directory_symlink(dir / "Root", dir / "Link");
    const std::vector<std::string> prefixes = {(dir / "Link").string()};
    // The prefix and the separator after it are removed, which leaves the path in the form the
    // tracks use.
    EXPECT_EQ(MS::relativePath(dir / "Link/song.mp3", prefixes), "song.mp3");
    EXPECT_EQ(MS::relativePath(dir / "Other/../Link/song.mp3", prefixes), "song.mp3");
    EXPECT_EQ(MS::relativePath(dir / "Root/song.mp3", {(dir / "Root").string()}), "song.mp3");
    // Reached through its resolved form only.
    EXPECT_EQ(MS::relativePath(dir / "Link/song.mp3", {(dir / "Root").string()}), "song.mp3");
    EXPECT_EQ(MS::relativePath(dir / "Other/song.mp3", prefixes), std::nullopt);
    // "LinkX" begins with the text of "Link" but is another folder, so a match has to end at a
    // path separator.
    EXPECT_EQ(MS::relativePath(dir / "LinkX/song.mp3", prefixes), std::nullopt);
    // The root "/" already ends in a separator; expecting a second one would lose this case.
    EXPECT_EQ(MS::relativePath("/song.mp3", {"/"}), "song.mp3");
}

TEST(MusicScanner, HostileTreesListOnlyRealFilesInside) {
    tt::TempDir dir;
    const fs::path root = dir / "Player";
    putSong(root / "Real/song.mp3", tagsNamed("Real"));
    putSong(dir / "Outside/far.mp3", tagsNamed("Far"));
    putSong(dir / "beside.mp3", tagsNamed("Beside"));
    // Each of these links would do harm if followed: list a song twice, lead out of the root, or
    // go round in circles. The one in Real points back at the root itself.
    fs::create_symlink(root / "Real/song.mp3", root / "link to song.mp3");
    fs::create_directory_symlink(dir / "Outside", root / "Linked Folder");
    fs::create_directory_symlink(root / "Loop", root / "Loop");
    fs::create_symlink(root / "nowhere.mp3", root / "dangling.mp3");
    fs::create_directory_symlink(root, root / "Real/Back Up");
    // Opening a pipe for reading normally waits until something writes to it. It has an audio
    // extension, so the scan must leave it out by file type or it would hang here.
    ASSERT_EQ(::mkfifo((root / "Real/fifo.mp3").c_str(), 0644), 0);
    put(root / "Real/._song.mp3", Bytes(100, 0xFF));
    putSong(root / ".Spotlight-V100/hidden.mp3", tagsNamed("Hidden"));

    MusicPlayer player = scan(root);
    EXPECT_EQ(titles(player), std::vector<std::string>{"Real"});
    for (const auto& t : player.tracks) EXPECT_EQ(t.path.find(".."), std::string::npos);

    // A name that is no UTF-8 is listed as the file system gives it, and opens.
    const std::string badName = "Real/caf\xE9 \xFF.mp3";
    // The bytes E9 and FF don't form valid UTF-8 here, so the sort key must cope with them and the
    // path must come back byte for byte. This needs a file system that accepts such names.
    putSong(root / badName, tagsNamed("Latin 1 name"));
    MusicPlayer withBadName = scan(root);
    EXPECT_EQ(paths(withBadName), (std::vector<std::string>{badName, "Real/song.mp3"}));
    EXPECT_EQ(withBadName.tracks[0].title, "Latin 1 name");
    fs::remove(root / badName);

    // A chosen root that is itself a link to a folder is entered.
    fs::create_directory_symlink(root, dir / "Shortcut");
    MusicPlayer viaLink = scan(dir / "Shortcut");
    // Links are passed over below the chosen folder, not at it. The root keeps the link's path and
    // isn't replaced by the folder it points to.
    EXPECT_EQ(viaLink.root, dir / "Shortcut");
    EXPECT_EQ(paths(viaLink), std::vector<std::string>{"Real/song.mp3"});
}

TEST(MusicScanner, IPodListsOnlyItsMusicFolder) {
    tt::TempDir dir;
    const fs::path pod = dir / "Pod";
    // One song lies in the music folder and one in each place that must stay out: beside it in the
    // control folder, loose on the iPod, and outside the iPod.
    putSong(pod / "iPod_Control/Music/F00/in.mp3", tagsNamed("In"));
    putSong(pod / "iPod_Control/Other/out.mp3", tagsNamed("Control but not music"));
    putSong(pod / "Loose/top.mp3", tagsNamed("Root"));
    putSong(dir / "Elsewhere/Music/F00/far.mp3", tagsNamed("Far"));
    EXPECT_EQ(titles(scan(pod)), std::vector<std::string>{"In"});

    // A control or music folder that is a link leads nowhere.
    const fs::path linkedMusic = dir / "LinkedMusic";
    fs::create_directories(linkedMusic / "iPod_Control");
    fs::create_directory_symlink(dir / "Elsewhere/Music", linkedMusic / "iPod_Control/Music");
    // The control folder is real, so this still counts as an iPod and gets the iPod's message; its
    // linked Music folder contributes nothing.
    EXPECT_EQ(scanError(linkedMusic),
              "No songs were found on \u201CLinkedMusic\u201D. Its Music folder is empty.");
    const fs::path linkedControl = dir / "LinkedControl";
    fs::create_directories(linkedControl);
    fs::create_directory_symlink(dir / "Elsewhere", linkedControl / "iPod_Control");
    // Here the control folder itself is the link. Nothing else lies in the chosen folder, so the
    // scan ends in an error and doesn't list far.mp3.
    EXPECT_THROW(scan(linkedControl), DiskError);
}

// ---- Song list ----

namespace {

// An iPod with files F00/A.mp3 .. and a song list naming them.
struct SmallPod {
    // Members are initialised in the order they are declared, and each path is built from the one
    // before, so dir, root and the two folders must stay in this order.
    tt::TempDir dir;
    fs::path root = dir / "Pod";
    fs::path itunes = root / "iPod_Control/iTunes";
    fs::path music = root / "iPod_Control/Music";
    // The entries collected so far. Nothing here writes the song list; each test builds it from
    // these when it is ready.
    std::vector<ITunesDB::Track> tracks;

    // Writes the file and records a matching entry. The file "F00/A.mp3" gets the location
    // ":iPod_Control:Music:F00:A.mp3", with one colon in front of each path component.
    void song(const std::string& file, const AudioTags& tags, std::uint32_t id,
              const std::string& title) {
        putSong(music / file, tags);
        std::string location = ":iPod_Control:Music";
        for (auto& part : fs::path(file)) location += ":" + part.string();
        tracks.push_back(entry(id, title, location));
    }
};

} // namespace

TEST(MusicScanner, SongListCandidateChoice) {
    SmallPod pod;
    // The tag and the list give the same song different titles, so a result shows which of the two
    // named it.
    pod.song("F00/A.mp3", tagsNamed("Tag A"), 1, "List A");
    pod.song("F00/B.mp3", tagsNamed("Tag B"), 2, "List B");
    // The lists differ in length, name and song: "Two" holds both songs, "One" just A and "Other"
    // just B. The name of the player therefore tells which list was used.
    const Bytes two = ITunesDBBuilder::build(pod.tracks, {ITunesDB::Playlist("Two", {1, 2}, true)}, true, false, 388);
    const Bytes one = ITunesDBBuilder::build({pod.tracks[0]}, {ITunesDB::Playlist("One", {1}, true)}, true, true, 244);
    const Bytes oneOther = ITunesDBBuilder::build({pod.tracks[1]}, {ITunesDB::Playlist("Other", {2}, true)}, false, false, 388);
    // Two kinds of damage, one list cut off after 100 bytes and one with a changed start.
    Bytes truncated(two.begin(), two.begin() + 100);
    Bytes corrupt = two;
    std::copy_n("dbhm", 4, corrupt.begin()); // the big-endian form, refused with its own text
    // The messages must differ, or the case where both lists are broken couldn't show which
    // failure is reported.
    ASSERT_NE(parseFailure(truncated), parseFailure(corrupt));

    struct Case {
        const char* label;
        std::optional<Bytes> cdb, db;
        std::string kind; // "" for an iPod without a song list
        std::string name;
        std::vector<std::string> notes;
    };
    const std::string unreadable = "The iPod\u2019s song list couldn\u2019t be read (";
    const std::string named = ") Songs are named from their own tags instead.";
    // The iTunesCDB is used unless it is broken or the iTunesDB holds more songs; with one song
    // each, the iTunesCDB stays. If both are broken, the note quotes the iTunesDB's failure. A
    // broken list beside a good one leaves no note at all.
    const std::vector<Case> cases = {
        {"db only", std::nullopt, two, "iTunesDB", "Two", {}},
        {"cdb only", one, std::nullopt, "iTunesCDB", "One", {"1 song wasn\u2019t in the iPod\u2019s song list; its name comes from the file\u2019s own tags."}},
        {"cdb broken", truncated, two, "iTunesDB", "Two", {}},
        {"db has more", one, two, "iTunesDB", "Two", {}},
        {"cdb has more", two, one, "iTunesCDB", "Two", {}},
        {"equal counts", one, oneOther, "iTunesCDB", "One", {"1 song wasn\u2019t in the iPod\u2019s song list; its name comes from the file\u2019s own tags."}},
        {"both broken", truncated, corrupt, "", "Pod", {unreadable + parseFailure(corrupt) + named}},
        {"db broken alone", std::nullopt, truncated, "", "Pod", {unreadable + parseFailure(truncated) + named}},
        {"none", std::nullopt, std::nullopt, "", "Pod", {noSongListNote}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Clears the files of the case before, which would otherwise still be candidates.
        fs::remove_all(pod.itunes);
        fs::create_directories(pod.itunes);
        if (c.cdb) tt::writeFile(pod.itunes / "iTunesCDB", *c.cdb);
        if (c.db) tt::writeFile(pod.itunes / "iTunesDB", *c.db);
        MusicPlayer player = scan(pod.root);
        EXPECT_EQ(player.name, c.name);
        EXPECT_EQ(player.notes, c.notes);
        if (c.kind.empty()) {
            EXPECT_TRUE(std::holds_alternative<MusicPlayer::IPodWithoutDatabase>(player.kind));
            // Without a usable list the titles come from the tags.
            EXPECT_EQ(titles(player), (std::vector<std::string>{"Tag A", "Tag B"}));
        } else {
            EXPECT_EQ(player.kind, MusicPlayer::Kind(MusicPlayer::IPod{c.kind}));
        }
    }

    // Names in another case on disk; the kind keeps the written form.
    fs::remove_all(pod.itunes);
    // Both the folder and the file are found whatever their letter case.
    put(pod.root / "iPod_Control/ITUNES/itunesdb", two);
    MusicPlayer lower = scan(pod.root);
    EXPECT_EQ(lower.kind, MusicPlayer::Kind(MusicPlayer::IPod{"iTunesDB"}));
    EXPECT_EQ(titles(lower), (std::vector<std::string>{"List A", "List B"}));
    // An iTunes entry that is a file, or a song list that is a folder, reads as none.
    fs::remove_all(pod.root / "iPod_Control/ITUNES");
    put(pod.root / "iPod_Control/iTunes");
    EXPECT_EQ(scan(pod.root).notes, std::vector<std::string>{noSongListNote});
    // The file has to go first, as a folder can't be created where a file of that name stands.
    fs::remove(pod.root / "iPod_Control/iTunes");
    fs::create_directories(pod.itunes / "iTunesDB");
    EXPECT_EQ(scan(pod.root).notes, std::vector<std::string>{noSongListNote});
}

TEST(MusicScanner, SongListSizeCap) {
    SmallPod pod;
    pod.song("F00/A.mp3", tagsNamed("Tag A"), 1, "List A");
    const Bytes list = ITunesDBBuilder::build(pod.tracks, {ITunesDB::Playlist("Capped", {1}, true)}, true, false, 388);
    put(pod.itunes / "iTunesDB", list);
    ::truncate((pod.itunes / "iTunesDB").c_str(), 4096);
    MS::Limits limits;
    // The file was set to exactly 4096 bytes, so the limit can be tested on both sides: 4096 is
    // still read, 4095 is one byte too few.
    limits.songListBytes = 4096;
    MusicPlayer atCap = scan(pod.root, limits);
    EXPECT_EQ(atCap.name, "Capped");
    EXPECT_EQ(titles(atCap), std::vector<std::string>{"List A"});
    limits.songListBytes = 4095;
    MusicPlayer over = scan(pod.root, limits);
    // The scan treats a list over the cap like a missing one and goes on with the tags. Reading it
    // directly throws instead.
    EXPECT_EQ(over.notes, std::vector<std::string>{noSongListNote});
    EXPECT_EQ(titles(over), std::vector<std::string>{"Tag A"});
    EXPECT_THROW(MS::readSongList(pod.itunes / "iTunesDB", 4095), DiskError);
    EXPECT_EQ(MS::readSongList(pod.itunes / "iTunesDB", 4096).size(), 4096u);
    EXPECT_THROW(MS::readSongList(pod.itunes / "absent"), DiskError);
}

TEST(MusicScanner, LocationVariantsAndClaims) {
    SmallPod pod;
    // The names on disk differ in letter case from those in the entries below, and two files share
    // the ending F02/SAME.mp3.
    putSong(pod.music / "f00/abcd.MP3", tagsNamed("Tag abcd"));
    putSong(pod.music / "F01/EFGH.mp3", tagsNamed("Tag efgh"));
    putSong(pod.music / "F02/SAME.mp3", tagsNamed("Tag same in F02"));
    putSong(pod.music / "Other/F02/SAME.mp3", tagsNamed("Tag same in Other"));
    putSong(pod.music / "F03/ONE.mp3", tagsNamed("Tag one"));
    ITunesDB::Track noLocation = entry(7, "No Location", "");
    noLocation.artist = "Some Artist";
    ITunesDB::Track noTitle = entry(8, "", ":iPod_Control:Music:F09:GONE.mp3");
    noTitle.artist = "Ghost";
    ITunesDB::Track nothing = entry(9, "", "");
    ITunesDB::Track blankLocation = entry(10, "", "::");
    // Entries 1 and 2 match in spite of letter case and another control folder's name. Entry 3
    // names the file entry 1 already has, and a file belongs to one entry. Entry 4 matches by its
    // ending and must take the file under Other, so that entry 5 still gets the one at its full
    // path. Entry 6 gives a bare file name, which isn't enough for a match.
    pod.tracks = {
        entry(1, "Colon case", ":IPOD_CONTROL:MUSIC:F00:ABCD.mp3"),
        entry(2, "Other iPod", ":iTunes_Control:Music:f01:efgh.MP3"),
        entry(3, "Second claim", ":iPod_Control:Music:F00:abcd.mp3"),
        entry(4, "Later wins the tail", ":Elsewhere:F02:SAME.mp3"),
        entry(5, "Full path first", ":iPod_Control:Music:F02:SAME.mp3"),
        entry(6, "Only a name", "ONE.mp3"),
        noLocation, noTitle, nothing, blankLocation,
    };
    putSongList(pod.itunes / "iTunesDB", pod.tracks);
    MusicPlayer player = scan(pod.root);
    // Listed songs come first, in the order of the list and not of their paths. The unclaimed
    // ONE.mp3 follows with its tag title.
    EXPECT_EQ(titles(player), (std::vector<std::string>{"Colon case", "Other iPod",
                                                        "Later wins the tail", "Full path first",
                                                        "Tag one"}));
    EXPECT_EQ(paths(player)[2], "iPod_Control/Music/Other/F02/SAME.mp3");
    EXPECT_EQ(paths(player)[3], "iPod_Control/Music/F02/SAME.mp3");
    // An entry without a title is named after the file in its location, here "GONE", and one with
    // neither is "Untitled". Entries 9 and 10 both have nothing to show, yet they add a single
    // name between them, so ten entries with four matches give five missing names.
    EXPECT_EQ(player.missing, (std::vector<std::string>{"Second claim", "Only a name",
                                                        "No Location \u2014 Some Artist",
                                                        "GONE \u2014 Ghost", "Untitled"}));
    EXPECT_EQ(player.notes,
              (std::vector<std::string>{
                  "1 song wasn\u2019t in the iPod\u2019s song list; its name comes from the file\u2019s own tags.",
                  "5 songs in the iPod\u2019s song list have no file on the iPod, so they can\u2019t be copied."}));
    // Ids run from 0 without gaps and equal the index, which lets playlists refer to tracks by id.
    for (std::size_t i = 0; i < player.tracks.size(); ++i) EXPECT_EQ(player.tracks[i].id, static_cast<std::int64_t>(i));
}

TEST(MusicScanner, EntriesNamesStarsKindsAndProtection) {
    SmallPod pod;
    // Every file gets the same rich tags, so any field that shows up from them proves that the
    // tags were read and used.
    AudioTags rich = tagsNamed("Tag Title", "Tag Artist", "Tag Album");
    rich.genre = "Tag Genre";
    rich.year = 1999;
    rich.track = 7;
    rich.lengthMs = 180'000;
    rich.compilation = true;
    putSong(pod.music / "F00/R0.mp3", rich);
    putSong(pod.music / "F00/R1.mp3", rich);
    putSong(pod.music / "F00/R2.mp3", rich);
    putSong(pod.music / "F00/R3.mp3", rich);
    putSong(pod.music / "F00/R4.mp3", rich);
    putSong(pod.music / "F00/R5.mp3", rich);
    put(pod.music / "F01/PROT.m4a", AudioSamples::m4a(rich, true, false));
    put(pod.music / "F01/PLAIN.m4a", AudioSamples::m4a(rich, false, true));
    put(pod.music / "F01/BUY.m4p", AudioSamples::m4a(rich, true, false));
    putSong(pod.music / "F01/DRM.mp3", rich);
    putSong(pod.music / "F02/UNTITLED.mp3", rich);
    put(pod.music / "F02/NOTAGS.mp3", Bytes(64, 0));
    put(pod.music / "F02/BOOK.m4b", AudioSamples::m4a(rich, false, false));
    put(pod.music / "F02/CLIP.mp4", AudioSamples::m4a(rich, false, false));

    // Stars are the rating divided by 20, rounded down and held at 5. So 19 gives 0, 99 gives 4,
    // and 120 gives 5 where the division alone would give 6.
    const std::int64_t ratings[] = {0, 19, 20, 99, 100, 120};
    for (int i = 0; i < 6; ++i) {
        ITunesDB::Track t = entry(static_cast<std::uint32_t>(10 + i), "Rated " + std::to_string(i),
                                  ":iPod_Control:Music:F00:R" + std::to_string(i) + ".mp3");
        t.rating = ratings[i];
        // The last one is marked as an audiobook through its media type, though it is an MP3.
        t.mediaType = i == 5 ? 0x0C : 1;
        pod.tracks.push_back(t);
    }
    ITunesDB::Track prot = entry(20, "Protected m4a", ":iPod_Control:Music:F01:PROT.m4a");
    ITunesDB::Track plain = entry(21, "Plain m4a", ":iPod_Control:Music:F01:PLAIN.m4a");
    plain.lengthMs = 4321;
    ITunesDB::Track buy = entry(22, "", ":iPod_Control:Music:F01:BUY.m4p");
    ITunesDB::Track drm = entry(23, "", ":iPod_Control:Music:F01:DRM.mp3");
    // A DRM id in the list is enough to mark a plain MP3 as protected.
    drm.drmUserID = 77;
    ITunesDB::Track untitled = entry(24, "", ":iPod_Control:Music:F02:UNTITLED.mp3");
    // Artist and year come from the list and the title is missing, so this entry shows how the two
    // sources are merged.
    untitled.artist = "List Artist";
    untitled.year = 2010;
    ITunesDB::Track notags = entry(25, "", ":iPod_Control:Music:F02:NOTAGS.mp3");
    ITunesDB::Track book = entry(26, "Book", ":iPod_Control:Music:F02:BOOK.m4b");
    // The media type 0 says nothing, so the extension decides the kind.
    book.mediaType = 0;
    ITunesDB::Track clip = entry(27, "Clip", ":iPod_Control:Music:F02:CLIP.mp4");
    clip.mediaType = 0;
    // The order matters: these become tracks 6 to 13, after the six rated ones, and the checks
    // below use those indexes.
    for (const auto& t : {prot, plain, buy, drm, untitled, notags, book, clip}) pod.tracks.push_back(t);
    putSongList(pod.itunes / "iTunesDB", pod.tracks);

    MusicPlayer player = scan(pod.root);
    ASSERT_EQ(player.tracks.size(), 14u);
    const std::int64_t stars[] = {0, 0, 1, 4, 5, 5};
    for (int i = 0; i < 6; ++i) {
        const auto& t = player.tracks[static_cast<std::size_t>(i)];
        EXPECT_EQ(t.stars, stars[i]) << i;
        EXPECT_EQ(t.origin, Origin::database);
        // Named from the list: tags are not read for an MP3 with a title.
        EXPECT_EQ(t.artist, "");
        EXPECT_EQ(t.lengthMs, 0);
    }
    EXPECT_EQ(player.tracks[5].kind, Kind::audiobook);
    const auto& p = player.tracks[6];
    // The list says nothing of protection and neither does the extension, so this can only come
    // from looking into the file. The names still stay as the list has them, with no artist or
    // album from the tags.
    EXPECT_TRUE(p.isProtected);
    EXPECT_EQ(std::tie(p.title, p.artist, p.album), std::tie(prot.title, prot.artist, prot.album));
    EXPECT_FALSE(player.tracks[7].isProtected);
    // The list's length is kept over the 180,000 in the tags. The genre stays blank as well,
    // because an entry with a title takes no names from the file.
    EXPECT_EQ(player.tracks[7].lengthMs, 4321);
    EXPECT_EQ(player.tracks[7].genre, "");
    // Protected by extension or DRM id: tags never read, so the file name names them.
    for (std::size_t i : {8u, 9u}) {
        EXPECT_TRUE(player.tracks[i].isProtected) << i;
        EXPECT_EQ(player.tracks[i].origin, Origin::fileName);
        EXPECT_EQ(player.tracks[i].artist, "");
    }
    EXPECT_EQ(player.tracks[8].title, "BUY");
    EXPECT_EQ(player.tracks[9].title, "DRM");
    const auto& u = player.tracks[10];
    // The title was missing, so the tags fill what the list left blank, but the list's own artist
    // and year stay. The origin remains the database although the title came from the file.
    EXPECT_EQ(std::tie(u.title, u.artist, u.album, u.genre), std::tie(rich.title, untitled.artist, rich.album, rich.genre));
    EXPECT_EQ(std::make_tuple(u.year, u.track, u.lengthMs, u.compilation, u.origin),
              std::make_tuple(std::int64_t{2010}, std::int64_t{7}, std::int64_t{180'000}, true, Origin::database));
    // Neither the list nor the file has a title: 64 zero bytes hold no tags.
    EXPECT_EQ(player.tracks[11].title, "NOTAGS");
    EXPECT_EQ(player.tracks[11].origin, Origin::fileName);
    EXPECT_EQ(player.tracks[12].kind, Kind::audiobook);
    EXPECT_EQ(player.tracks[13].kind, Kind::video);
    EXPECT_TRUE(player.notes.empty());
    // Three protected tracks: PROT by its content, BUY by its extension and DRM by its id.
    EXPECT_EQ(player.protectedCount(), 3);
}

TEST(MusicScanner, TrackKindTable) {
    struct Case {
        std::uint32_t mediaType;
        const char* ext;
        Kind kind;
    };
    // A media type other than 0 overrides the extension: 0x01 makes an m4b a song, and so does
    // 0x100, which fits none of the special kinds. In 0x0C the bits 0x08 and 0x04 are both set and
    // the audiobook wins over the podcast. With 0 the extension decides, and an unknown or empty
    // one means a song.
    const Case cases[] = {
        {0x0C, "mp3", Kind::audiobook}, {0x08, "mp4", Kind::audiobook}, {0x04, "m4b", Kind::podcast},
        {0x02, "mp3", Kind::video},     {0x20, "mp3", Kind::video},     {0x40, "mp3", Kind::video},
        {0x01, "m4b", Kind::song},      {0x01, "mov", Kind::song},      {0x100, "m4v", Kind::song},
        {0, "m4b", Kind::audiobook},    {0, "aa", Kind::audiobook},     {0, "aax", Kind::audiobook},
        {0, "mp4", Kind::video},        {0, "m4v", Kind::video},        {0, "mov", Kind::video},
        {0, "mp3", Kind::song},         {0, "", Kind::song},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MS::trackKind(c.mediaType, c.ext), c.kind) << c.mediaType << " " << c.ext;
}

TEST(MusicScanner, ParseFileNameTable) {
    struct Case {
        const char* name;
        std::int64_t number;
        const char* title;
    };
    // One to three leading ASCII digits are the track number, and the spaces, dots, dashes and
    // underscores after them are dropped. "1-02 Song" gives 1 and "02 Song". Four digits are part
    // of the title, so "2004 Song" stays whole. If nothing is left after the number, as with "12"
    // or "5 -_.", the whole name is the title. No separator is needed: "9Lives" gives 9 and
    // "Lives".
    const Case cases[] = {
        {"07 - Intro", 7, "Intro"},       {"1-02 Song", 1, "02 Song"},   {"2004 Song", 0, "2004 Song"},
        {"12", 0, "12"},                  {"999 Last", 999, "Last"},     {"1000 Too Long", 0, "1000 Too Long"},
        {"003_._- x", 3, "x"},            {"5 -_.", 0, "5 -_."},          {"Intro", 0, "Intro"},
        {"\u0663 Arabic", 0, "\u0663 Arabic"}, {"", 0, ""},               {"9Lives", 9, "Lives"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MS::parseFileName(c.name), std::make_pair(c.number, std::string(c.title))) << c.name;
}

TEST(MusicScanner, FillBlanksKeepsWhatIsSet) {
    // An empty text and a 0 count as blank; the three fields set here do not.
    MusicTrack track(3, "a.mp3");
    track.title = "Mine";
    track.year = 2001;
    track.stars = 4;
    AudioTags tags = tagsNamed("Theirs", "Artist", "Album");
    tags.year = 1999;
    tags.track = 2;
    tags.trackCount = 9;
    tags.disc = 1;
    tags.discCount = 2;
    tags.lengthMs = 5000;
    tags.composer = "Composer";
    tags.compilation = true;
    tags.isProtected = true;
    // The title and year are set on both sides, and the track's own "Mine" and 2001 win. The other
    // fields are blank in the track and take the tags' values.
    MS::fillBlanks(track, tags);
    EXPECT_EQ(std::tie(track.title, track.artist, track.album, track.composer),
              std::tie("Mine", tags.artist, tags.album, tags.composer));
    EXPECT_EQ(std::make_tuple(track.year, track.track, track.trackCount, track.disc, track.discCount, track.lengthMs),
              std::make_tuple(2001, 2, 9, 1, 2, 5000));
    EXPECT_TRUE(track.compilation);
    // Protection isn't carried over from the tags by this call, unlike the compilation mark.
    EXPECT_FALSE(track.isProtected);
    EXPECT_EQ(track.stars, 4);
    EXPECT_EQ(track.id, 3);
}

TEST(MusicScanner, LooseFilesNamedFromFileAndFolders) {
    tt::TempDir dir;
    const fs::path plain = dir / "Plain";
    // The first three files are empty, so they have no tags and their names and folders must
    // supply everything. The two after them have tags, one without a title and one with.
    put(plain / "03 - Intro.mp3");
    put(plain / "Artist/Album/song.mp3");
    put(plain / "Album Only/04_Four.ogg");
    putSong(plain / "Tagged/Folder/t.mp3", tagsNamed("", "Tag Artist"));
    putSong(plain / "Named/n.mp3", tagsNamed("Tag Title"));
    MusicPlayer player = scan(plain);
    struct Want {
        const char* path;
        const char* title;
        std::int64_t track;
        const char* artist;
        const char* album;
        Origin origin;
    };
    // One folder above the file is the album, and two are artist and album. Tags win over folders:
    // t.mp3 keeps "Tag Artist" and takes just the album from "Folder". A file with a tag title
    // takes nothing from its folders, so n.mp3 has no album although it lies in "Named".
    const Want wants[] = {
        {"03 - Intro.mp3", "Intro", 3, "", "", Origin::fileName},
        {"Album Only/04_Four.ogg", "Four", 4, "", "Album Only", Origin::fileName},
        {"Artist/Album/song.mp3", "song", 0, "Artist", "Album", Origin::fileName},
        {"Named/n.mp3", "Tag Title", 0, "", "", Origin::tags},
        {"Tagged/Folder/t.mp3", "t", 0, "Tag Artist", "Folder", Origin::fileName},
    };
    // Stops the test on a wrong count, since the loop below indexes both lists.
    ASSERT_EQ(player.tracks.size(), std::size(wants));
    for (std::size_t i = 0; i < std::size(wants); ++i) {
        const auto& t = player.tracks[i];
        const auto& w = wants[i];
        SCOPED_TRACE(w.path);
        EXPECT_EQ(t.path, w.path);
        EXPECT_EQ(t.title, w.title);
        EXPECT_EQ(t.track, w.track);
        EXPECT_EQ(t.artist, w.artist);
        EXPECT_EQ(t.album, w.album);
        EXPECT_EQ(t.origin, w.origin);
    }
    EXPECT_TRUE(std::holds_alternative<MusicPlayer::Player>(player.kind));
    EXPECT_TRUE(player.notes.empty() && player.playlists.empty() && player.missing.empty());

    // On an iPod the folders say nothing.
    put(dir / "Pod/iPod_Control/Music/F00/12 Twelve.mp3");
    // F00 would be the album by the rule for plain folders. The number and title are still read
    // from the file name: "12 Twelve" gives 12 and "Twelve".
    MusicPlayer pod = scan(dir / "Pod");
    EXPECT_EQ(std::make_tuple(pod.tracks[0].title, pod.tracks[0].track, pod.tracks[0].album, pod.tracks[0].artist),
              std::make_tuple(std::string("Twelve"), std::int64_t{12}, std::string(), std::string()));
}

TEST(MusicScanner, PlaylistsAreRemapped) {
    SmallPod pod;
    // The list's ids 50 and 60 become the track ids 0 and 1. Id 70 has an entry but no file, and
    // 999 below has no entry either.
    pod.song("F00/A.mp3", tagsNamed("a"), 50, "A");
    pod.song("F00/B.mp3", tagsNamed("b"), 60, "B");
    pod.tracks.push_back(entry(70, "Gone", ":iPod_Control:Music:F00:GONE.mp3"));
    std::vector<ITunesDB::Playlist> lists = {
        ITunesDB::Playlist("The iPod", {50, 60, 70}, true),
        ITunesDB::Playlist("Mixed", {60, 70, 50, 60, 999}, false),
        ITunesDB::Playlist("All gone", {70, 999}, false),
        ITunesDB::Playlist("", {50}, false),
        ITunesDB::Playlist("Podcasts", {60}, false),
    };
    lists.back().isPodcasts = true;
    putSongList(pod.itunes / "iTunesDB", pod.tracks, lists);
    MusicPlayer player = scan(pod.root);
    EXPECT_EQ(player.name, "The iPod");
    // "Mixed" goes from 60, 70, 50, 60, 999 to 1, 0, 1: ids without a track drop out, while order
    // and repeats stay. "All gone" has nothing left and is dropped, the ids are then counted
    // without a gap, and the list without a name is called "Playlist". The master supplies just
    // the player's name.
    EXPECT_EQ(player.playlists,
              (std::vector<MusicPlaylist>{{0, "Mixed", {1, 0, 1}}, {1, "Playlist", {0}}, {2, "Podcasts", {1}}}));
}

TEST(MusicScanner, ProgressEveryTwentyFiveAndAtTheEnd) {
    tt::TempDir dir;
    for (int i = 0; i < 60; ++i) put(dir / ("s" + std::to_string(i) + ".mp3"));
    std::vector<std::pair<std::int64_t, std::int64_t>> calls;
    // The callback gets the number of tracks made so far and the total, which is known by then
    // because the walk is finished.
    MS::open(dir.path(), [&](std::int64_t built, std::int64_t files) { calls.emplace_back(built, files); },
             {}, options());
    // The count of 60 isn't a multiple of 25, so the last call shows that the end is reported on
    // its own.
    EXPECT_EQ(calls, (std::vector<std::pair<std::int64_t, std::int64_t>>{{25, 60}, {50, 60}, {60, 60}}));
}

// ---- Limits and cancellation ----

TEST(MusicScanner, FileCapKeepsTheFirstMet) {
    tt::TempDir dir;
    for (int i = 0; i < 11; ++i) put(dir / ("s" + std::to_string(i) + ".mp3"));
    MS::Limits limits;
    // The cap equals the number of files, so nothing may be cut off yet.
    limits.files = 11;
    EXPECT_EQ(MS::collectAudioFiles(dir.path(), "", {}, {}, limits).size(), 11u);
    limits.files = 10;
    // An uncapped walk of the same folder is the reference for the order. The folder doesn't
    // change between the two walks, so the capped result has to be its first ten files.
    auto all = MS::collectAudioFiles(dir.path(), "", {}, {});
    auto capped = MS::collectAudioFiles(dir.path(), "", {}, {}, limits);
    ASSERT_EQ(capped.size(), 10u);
    EXPECT_TRUE(std::equal(capped.begin(), capped.end(), all.begin()));
    EXPECT_EQ(scan(dir.path(), limits).tracks.size(), 10u);
}

// The question is asked by entries met, not songs found, so a big tree with one song stays
// cancellable. Here with one question every 5 entries; the same at 500 is a slow test.
TEST(MusicScanner, CancellationIsAskedWhileFewSongsAreFound) {
    tt::TempDir dir;
    put(dir / "only.mp3");
    for (int f = 0; f < 10; ++f)
        for (int i = 0; i < 100; ++i) put(dir / ("d" + std::to_string(f)) / ("n" + std::to_string(i) + ".txt"));
    MS::Limits limits;
    limits.cancelEvery = 5;
    int asked = 0;
    // The comma expression counts the question and then answers no, so the walk runs to its end.
    auto files = MS::collectAudioFiles(dir.path(), "", {}, [&] { return ++asked, false; }, limits);
    EXPECT_EQ(files.size(), 1u);
    // The tree has 1001 files and 10 folders. One question for every 5 of these 1011 entries makes
    // about 202, where asking per song found would give hardly any.
    EXPECT_GE(asked, 200);

    int calls = 0;
    // Answers no n times and yes from then on. The lambda counts in the shared variable, which
    // therefore has to be set back to 0 before each use.
    auto stopAfter = [&](int n) { return [&calls, n] { return ++calls > n; }; };
    calls = 0;
    EXPECT_THROW(MS::open(dir.path(), {}, stopAfter(3), options(limits)), MS::Cancelled);
    // The fourth question is the first one answered with yes. The limit of 6 allows a few more on
    // the way out, but not a walk that goes on.
    EXPECT_LE(calls, 6);
    // Cancelled after the walk, while tracks are made: still the cancellation error.
    calls = 0;
    // Counts the questions of one complete scan, track making included. The next scan is told to
    // stop at the last of them, which works because the same tree leads to the same number of
    // questions.
    int walkQuestions = 0;
    MS::open(dir.path(), {}, [&] { return ++walkQuestions, false; }, options(limits));
    EXPECT_THROW(MS::open(dir.path(), {}, stopAfter(walkQuestions - 1), options(limits)), MS::Cancelled);
    // The cancellation error is no DiskError.
    try {
        // DiskError is caught first on purpose: if the cancellation error were derived from it,
        // this order would reveal it.
        MS::open(dir.path(), {}, [] { return true; }, options(limits));
        FAIL();
    } catch (const DiskError&) {
        FAIL() << "a DiskError";
    } catch (const MS::Cancelled&) {
    }
}

// The scan hands its song-list caps and its Cancel to the parse. Cancel: a song list of
// many songs that ends in a damaged dataset, on an iPod without song files. A parse that
// ran to the end would fail on the damage and the scan would find no songs; a parse that
// asks the scan's question is cancelled first.
TEST(MusicScanner, SongListParseHearsTheCapsAndCancel) {
    SmallPod pod;
    pod.song("F00/A.mp3", tagsNamed("Tag A"), 1, "List A");
    pod.song("F00/B.mp3", tagsNamed("Tag B"), 2, "List B");
    const ITunesDB::Playlist master("Capped", {1, 2}, true);
    put(pod.itunes / "iTunesDB", ITunesDBBuilder::build(pod.tracks, {master}, true, false, 388));
    MS::Limits limits;
    // With room for one record the parse keeps song A, so B is treated like a file the list
    // doesn't know and is named from its tag.
    limits.songList.records = 1;
    MusicPlayer capped = scan(pod.root, limits);
    EXPECT_EQ(titles(capped), (std::vector<std::string>{"List A", "Tag B"}));
    ASSERT_EQ(capped.playlists.size(), 0u); // the master playlist is never listed
    EXPECT_EQ(capped.name, "Capped");

    fs::remove_all(pod.music);
    // The empty music folder keeps the scan an iPod's while leaving the walk with no songs to
    // find.
    fs::create_directories(pod.music);
    std::vector<ITunesDB::Track> many;
    // The list has to be long enough for the parse to ask its Cancel question before it reaches
    // the damage at the end.
    for (std::uint32_t id = 1; id <= 10'000; ++id) many.push_back(entry(id, "", ""));
    Bytes list = ITunesDBBuilder::build(many, {}, true, false, 388);
    Bytes damaged = {'m', 'h', 's', 'd', 16, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0};
    // Appended after a complete list, so the damage isn't met until the entries before it have
    // been read.
    list.insert(list.end(), damaged.begin(), damaged.end());
    Bytes empty = ITunesDBBuilder::build({}, {}, true, false, 388);

    put(pod.itunes / "iTunesDB", empty);
    int walk = 0; // questions of the walk, before the song list is read
    // With an empty list the questions counted are those of the walk, provided that parsing so
    // short a list asks none. The scan throws because there are no songs.
    EXPECT_THROW(MS::open(pod.root, {}, [&walk] { return ++walk, false; }, options()), DiskError);
    put(pod.itunes / "iTunesDB", list);
    // Without a Cancel the damage makes the list unreadable, and the scan ends in the usual
    // message with the folder's name.
    EXPECT_EQ(scanError(pod.root), "No songs were found on \u201CPod\u201D. Its Music folder is empty.");
    int asked = 0;
    // Says no to the walk's questions and yes to the next one, which is the first asked by the
    // parse.
    EXPECT_THROW(MS::open(pod.root, {}, [&asked, walk] { return ++asked > walk; }, options()),
                 MS::Cancelled);
    // One question beyond the walk: the parse stopped at the first yes and asked nothing more.
    EXPECT_EQ(asked, walk + 1);
}

// ---- The sample iPod ----

TEST(MusicScanner, SampleIPodScansToSeventeenTracks) {
    tt::TempDir dir;
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed);
        const std::string name = compressed ? "Packed" : "Plain";
        fs::path root = SampleIPod::write(dir.path(), name, "Sample iPod", compressed, false);
        MusicPlayer player = scan(root);
        EXPECT_EQ(player.root, root);
        EXPECT_EQ(player.name, "Sample iPod");
        EXPECT_EQ(player.kind, MusicPlayer::Kind(MusicPlayer::IPod{compressed ? "iTunesCDB" : "iTunesDB"}));
        // Sixteen songs from the list and one file that isn't in it.
        ASSERT_EQ(player.tracks.size(), 17u);
        const auto& songs = SampleIPod::songs();
        // The listed tracks keep the order of the list, so track i can be compared with song i.
        for (int i = 0; i < 16; ++i) {
            SCOPED_TRACE(i);
            const auto& t = player.tracks[static_cast<std::size_t>(i)];
            const auto& s = songs[static_cast<std::size_t>(i)];
            EXPECT_EQ(t.id, i);
            // The songs are spread over four folders in turn: song 5 lies in F01 and song 7 in
            // F03.
            EXPECT_EQ(t.path, "iPod_Control/Music/F0" + std::to_string(i % 4) + "/" +
                                  SampleIPod::fileName(i) + "." + s.ext);
            EXPECT_EQ(std::tie(t.title, t.artist, t.album, t.albumArtist, t.genre),
                      std::tie(s.title, s.artist, s.album, s.albumArtist, s.genre));
            EXPECT_EQ(t.lengthMs, SampleIPod::lengthMs(i));
            EXPECT_EQ(t.plays, s.plays);
            EXPECT_EQ(t.skips, i % 3);
            EXPECT_EQ(t.stars, s.stars);
            EXPECT_EQ(t.origin, Origin::database);
            // In the sample, protection goes with the m4p extension alone.
            EXPECT_EQ(t.isProtected, s.ext == "m4p");
            EXPECT_EQ(t.kind, i == 15 ? Kind::audiobook : Kind::song);
            EXPECT_EQ(t.compilation, s.compilation);
            EXPECT_EQ(t.size, static_cast<std::int64_t>(fs::file_size(root / t.path)));
        }
        // A literal number, so at least one play count is checked against something other than the
        // sample's own table.
        EXPECT_EQ(player.tracks[9].plays, 102);
        // The unlisted file comes last although its path sorts before some of the others, and its
        // title, artist and length come from its tags.
        const auto& loose = player.tracks[16];
        EXPECT_EQ(loose.path, "iPod_Control/Music/F01/ZZZZ.mp3");
        EXPECT_EQ(loose.title, SampleIPod::looseSong().title);
        EXPECT_EQ(loose.artist, SampleIPod::looseSong().artist);
        EXPECT_EQ(loose.lengthMs, 180'000);
        EXPECT_EQ(loose.origin, Origin::tags);
        ASSERT_EQ(player.playlists.size(), 3u);
        for (std::size_t p = 0; p < 3; ++p) {
            const auto& want = SampleIPod::playlists()[p];
            EXPECT_EQ(player.playlists[p].id, static_cast<std::int64_t>(p));
            EXPECT_EQ(player.playlists[p].name, want.name);
            // The sample's playlists give song positions, and these equal the track ids because
            // the tracks keep the list's order.
            EXPECT_EQ(player.playlists[p].trackIDs, std::vector<std::int64_t>(want.songs.begin(), want.songs.end()));
        }
        EXPECT_TRUE(player.missing.empty());
        EXPECT_EQ(player.notes, std::vector<std::string>{"1 song wasn\u2019t in the iPod\u2019s song "
                                                         "list; its name comes from the file\u2019s own tags."});
    }
    // Real sizes: the tracks take the files' sizes.
    fs::path big = SampleIPod::write(dir.path(), "Big", "Big", false, true);
    MusicPlayer player = scan(big);
    EXPECT_EQ(player.tracks[15].size, 4'080'000);
}

// The sample song list cut short and with random byte changes: always a player or a
// DiskError, and never a track outside the root.
TEST(MusicScanner, DamagedSongListsGiveAPlayerOrAnError) {
    tt::TempDir dir;
    fs::path root = SampleIPod::write(dir.path(), "Pod", "Pod", false, false);
    const fs::path list = root / "iPod_Control/iTunes/iTunesDB";
    const Bytes original = tt::readFile(list);
    std::vector<Bytes> variants;
    // Starts at a length of 0, so an empty song list is among the variants.
    for (std::size_t cut = 0; cut < original.size(); cut += 512)
        variants.emplace_back(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(cut));
    // The fixed seed gives the same changes on every run, so the variant number in a failure
    // message leads back to the same bytes.
    std::mt19937 random(2026);
    for (int n = 0; n < 300; ++n) {
        Bytes changed = original;
        // Between 1 and 8 changes. Two can hit the same byte, and a new value can equal the old
        // one, so a variant may differ by less than that.
        int changes = 1 + static_cast<int>(random() % 8);
        for (int c = 0; c < changes; ++c)
            changed[random() % changed.size()] = static_cast<std::uint8_t>(random());
        variants.push_back(std::move(changed));
    }
    int players = 0;
    for (std::size_t v = 0; v < variants.size(); ++v) {
        tt::writeFile(list, variants[v]);
        try {
            MusicPlayer player = scan(root);
            ++players;
            // The song files themselves are untouched, so a scan that succeeds has to find some of
            // them whatever the list says.
            EXPECT_FALSE(player.tracks.empty()) << v;
            for (const auto& t : player.tracks) {
                // A search from the end limited to position 0 tests whether the path begins with
                // this folder.
                EXPECT_EQ(t.path.rfind("iPod_Control/Music/", 0), 0u) << v;
                EXPECT_EQ(t.path.find(".."), std::string::npos) << v;
            }
        } catch (const DiskError& error) {
            EXPECT_FALSE(error.errorDescription().empty()) << v;
        }
    }
    // Without this the loop would also pass if every variant ended in an error.
    EXPECT_GT(players, 0);
}

// Scans on several threads at once share only the once-built name and extension sets.
TEST(MusicScanner, ConcurrentScansAgree) {
    tt::TempDir dir;
    fs::path pod = SampleIPod::write(dir.path(), "Pod", "Pod", true, false);
    putSong(dir / "Plain/Artist/Album/a.mp3", tagsNamed("A"));
    put(dir / "Plain/02 Two.m4a");
    // All eight slots exist before the first thread starts, and each thread writes to its own, so
    // no lock is needed. The vector must not grow while they run.
    std::vector<std::vector<std::string>> results(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] {
            MusicPlayer player = scan(i % 2 ? pod : dir / "Plain");
            results[i] = titles(player);
            results[i].push_back(player.name);
        });
    // The results may be read once every thread has been joined.
    for (auto& t : threads) t.join();
    // Odd slots hold the iPod and even ones the plain folder, so each is compared with the first
    // of its kind.
    for (std::size_t i = 2; i < results.size(); ++i) EXPECT_EQ(results[i], results[i % 2]) << i;
    // Seventeen titles and the player's name.
    EXPECT_EQ(results[1].size(), 18u);
    // "02 Two.m4a" is empty and so is named from its file name, without the number. Its path sorts
    // before "Artist", which puts it first.
    EXPECT_EQ(results[0], (std::vector<std::string>{"Two", "A", "Plain"}));
}
