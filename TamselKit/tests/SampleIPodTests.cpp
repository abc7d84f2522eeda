// The sample iPod folder: its fixed data, the files it writes, its song list and Play Counts
// read back through our reader, and its song files' tags as ffprobe reads them.
#include "bytes/FileSource.h"
#include "music/ITunesDB.h"
#include "samples/SampleIPod.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <set>

using namespace tamsel;
namespace fs = std::filesystem;
namespace tt = tamsel::testing;

namespace {

// Bound before main() runs and used by all the tests here, so songs() must return something that
// outlives the call and works during static initialisation.
const auto& songs = SampleIPod::songs();

// Names of one level only, without their path. A set, because directory_iterator gives entries in
// no particular order.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

// Songs are dealt out over four folders in turn: song 13 goes to F01, as 13 % 4 = 1.
std::string folderOf(int i) { return "F0" + std::to_string(i % 4); }

// The bytes are gone once this returns, so the Database must hold its own copies of whatever it
// keeps.
ITunesDB::Database readBack(const fs::path& root, const std::string& file) {
    Bytes bytes = tt::readFile(root / "iPod_Control/iTunes" / file);
    return ITunesDB::parse(bytes);
}

// ffprobe's format section: tag keys in lower case, plus "duration".
std::map<std::string, std::string> probe(const fs::path& file) {
    tt::RunOptions options;
    options.env = {{"LC_ALL", "C.UTF-8"}};
    auto result = tt::runOk({"/usr/bin/ffprobe", "-v", "error", "-show_format", file.string()},
                            options);
    std::map<std::string, std::string> values;
    std::string text = result.outText();
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        // A last line without a newline is still read. pos then becomes size + 1, which ends the
        // loop.
        if (eol == std::string::npos) eol = text.size();
        std::string line = text.substr(pos, eol - pos);
        pos = eol + 1;
        auto eq = line.find('=');
        // Skips lines such as [FORMAT] and [/FORMAT], which carry no value.
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        // Removes the prefix only at the start of the key. "TAG:TLEN=180000" ends up as "tlen"
        // with the value "180000".
        if (key.rfind("TAG:", 0) == 0) key = key.substr(4);
        std::transform(key.begin(), key.end(), key.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // Only the first equals sign splits the line, so a value may contain more of them. A
        // repeated key keeps its last value.
        values[key] = line.substr(eq + 1);
    }
    return values;
}

} // namespace

TEST(SampleIPod, FileNamesAreFourConsonants) {
    const std::pair<int, const char*> cases[] = {{0, "RNDB"}, {1, "QJDC"}, {15, "XMZS"}};
    for (const auto& [index, name] : cases) EXPECT_EQ(SampleIPod::fileName(index), name) << index;
    std::set<std::string> distinct;
    for (int i = 0; i < 16; ++i) {
        std::string name = SampleIPod::fileName(i);
        // The allowed letters leave out the vowels and Y.
        EXPECT_EQ(name.find_first_not_of("BCDFGHJKLMNPQRSTVWXZ"), std::string::npos) << name;
        EXPECT_EQ(name.size(), 4u);
        distinct.insert(name);
    }
    EXPECT_EQ(distinct.size(), 16u);
    // ZZZZ is the name of the loose song's file, so no listed song may get it.
    EXPECT_EQ(distinct.count("ZZZZ"), 0u);
}

TEST(SampleIPod, InventedTextsKeepTheirEqualities) {
    ASSERT_EQ(songs.size(), 16u);
    // Song indexes by album. Together the groups cover all 16 songs once, and the tests below rely
    // on these positions.
    const std::vector<std::vector<int>> groups = {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10},
                                                  {11, 12},     {13, 14},     {15}};
    std::set<std::string> albums, groupArtists;
    for (const auto& group : groups) {
        const auto& first = songs[static_cast<std::size_t>(group[0])];
        albums.insert(first.album);
        for (int i : group) EXPECT_EQ(songs[static_cast<std::size_t>(i)].album, first.album) << i;
        // Songs 13 and 14 share an album but not an artist, so the rule of one artist per group
        // leaves them out. That is why there are six albums but five group artists.
        if (group[0] != 13) {
            for (int i : group) EXPECT_EQ(songs[static_cast<std::size_t>(i)].artist, first.artist);
            groupArtists.insert(first.artist);
        }
    }
    EXPECT_EQ(albums.size(), 6u);
    EXPECT_EQ(groupArtists.size(), 5u);
    for (int i : {0, 4, 8}) EXPECT_EQ(songs[static_cast<std::size_t>(i)].title, songs[static_cast<std::size_t>(i)].album);

    const auto& a = songs[13];
    const auto& b = songs[14];
    EXPECT_NE(a.artist, b.artist);
    EXPECT_FALSE(groupArtists.contains(a.artist) || groupArtists.contains(b.artist));
    EXPECT_FALSE(a.albumArtist.empty());
    EXPECT_EQ(a.albumArtist, b.albumArtist);
    EXPECT_TRUE(a.compilation && b.compilation);
    // The compilation's album artist must differ from every song's artist, so that mixing up the
    // two fields shows.
    for (const auto& s : songs) EXPECT_NE(s.artist, a.albumArtist);
    for (int i = 0; i < 16; ++i) {
        const auto& s = songs[static_cast<std::size_t>(i)];
        if (i == 13 || i == 14) continue;
        EXPECT_TRUE(s.albumArtist.empty() && !s.compilation) << i;
        EXPECT_EQ(s.mediaType, i == 15 ? 8u : 1u) << i;
    }
    EXPECT_EQ(songs[15].ext, "m4b");
    EXPECT_EQ(songs[11].ext, "m4p");
    EXPECT_EQ(songs[12].ext, "m4p");

    // The loose song shares its artist with song 8 but has an album and title of its own, so it
    // can be told apart from every listed song.
    const auto& loose = SampleIPod::looseSong();
    EXPECT_EQ(loose.artist, songs[8].artist);
    EXPECT_FALSE(albums.contains(loose.album));
    for (const auto& s : songs) EXPECT_NE(s.title, loose.title);
    EXPECT_EQ(std::make_tuple(loose.track, loose.year, loose.genre, loose.ext),
              std::make_tuple(1, 2002, std::string("Acoustic"), std::string("mp3")));

    const auto& lists = SampleIPod::playlists();
    ASSERT_EQ(lists.size(), 3u);
    // The lists jump between albums and run out of index order, so a reader that sorted them would
    // be caught.
    EXPECT_EQ(lists[0].songs, (std::vector<int>{4, 5, 13, 14, 7, 0}));
    EXPECT_EQ(lists[1].songs, (std::vector<int>{9, 8, 10}));
    EXPECT_EQ(lists[2].songs, (std::vector<int>{13, 11, 12, 5}));
}

// The records of the song list and Play Counts, worked out here from the layout rules.
TEST(SampleIPod, SongListAndPlayCountsReadBack) {
    tt::TempDir dir;
    // Both rounds share one temporary folder under different names, P and C. The call after the
    // loop needs P to exist already.
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "compressed" : "plain");
        fs::path root = SampleIPod::write(dir.path(), compressed ? "C" : "P", "Pocket Jukebox",
                                          compressed, false);
        EXPECT_EQ(root, dir.path() / (compressed ? "C" : "P"));
        std::string list = compressed ? "iTunesCDB" : "iTunesDB";
        EXPECT_EQ(namesIn(root / "iPod_Control/iTunes"), (std::set<std::string>{list, "Play Counts"}));
        ITunesDB::Database db = readBack(root, list);
        EXPECT_EQ(db.compressed, compressed);
        ASSERT_EQ(db.tracks.size(), 16u);
        // Each count is the size of the song's album group: 4, 4, 3, 2, 2 and 1.
        const std::int64_t trackCounts[] = {4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2, 1};
        for (int i = 0; i < 16; ++i) {
            SCOPED_TRACE(i);
            const auto& song = songs[static_cast<std::size_t>(i)];
            const auto& t = db.tracks[static_cast<std::size_t>(i)];
            std::string file = SampleIPod::fileName(i) + "." + song.ext;
            EXPECT_EQ(t.id, static_cast<std::uint32_t>(100 + i));
            EXPECT_EQ(std::tie(t.title, t.artist, t.album, t.albumArtist, t.genre),
                      std::tie(song.title, song.artist, song.album, song.albumArtist, song.genre));
            EXPECT_EQ(t.composer, "");
            EXPECT_EQ(t.location, ":iPod_Control:Music:" + folderOf(i) + ":" + file);
            EXPECT_EQ(t.track, song.track);
            EXPECT_EQ(t.trackCount, trackCounts[i]);
            EXPECT_EQ(t.disc + t.discCount, 0);
            EXPECT_EQ(t.year, song.year);
            // Song 15 breaks the pattern with 3,723 seconds, an hour, two minutes and three
            // seconds. The others grow by 7 seconds each, from 150 to 248 for song 14.
            EXPECT_EQ(t.lengthMs, i == 15 ? 3'723'000 : 150'000 + 7'000 * i);
            // Compared with the file itself, so the audio has to be complete before its size goes
            // into the list.
            EXPECT_EQ(t.size, static_cast<std::int64_t>(fs::file_size(
                                  root / "iPod_Control/Music" / folderOf(i) / file)));
            // A song's plays are split: up to two go to Play Counts and the rest here. With a
            // total of 1 the list would hold 0 and Play Counts 1.
            EXPECT_EQ(t.plays, std::max(song.plays - 2, 0));
            EXPECT_EQ(t.skips, 0);
            // Stars are stored in steps of 20, so five of them make 100.
            EXPECT_EQ(t.rating, song.stars * 20);
            EXPECT_EQ(t.lastPlayed, Date{std::chrono::seconds{1'230'000'000 + 3'600 * i}});
            EXPECT_EQ(t.added, Date{std::chrono::seconds{1'120'000'000 + 86'400 * i}});
            EXPECT_EQ(t.compilation, song.compilation);
            EXPECT_EQ(t.mediaType, song.mediaType);
            EXPECT_EQ(t.drmUserID, 0u);
        }
        // The master playlist, which carries the iPod's name and all the tracks, plus the three
        // sample ones.
        ASSERT_EQ(db.playlists.size(), 4u);
        EXPECT_TRUE(db.playlists[0].isMaster);
        EXPECT_EQ(db.name(), "Pocket Jukebox");
        std::vector<std::uint32_t> all(16);
        for (std::uint32_t i = 0; i < 16; ++i) all[i] = 100 + i;
        EXPECT_EQ(db.playlists[0].trackIDs, all);
        EXPECT_EQ(db.playlists[1].trackIDs, (std::vector<std::uint32_t>{104, 105, 113, 114, 107, 100}));
        for (std::size_t p = 1; p < 4; ++p) {
            // Shifted by one, since the master sits at index 0 and has no counterpart in
            // playlists().
            EXPECT_EQ(db.playlists[p].name, SampleIPod::playlists()[p - 1].name);
            EXPECT_FALSE(db.playlists[p].isMaster || db.playlists[p].isPodcasts);
        }

        auto counts = ITunesDB::playCounts(tt::readFile(root / "iPod_Control/iTunes/Play Counts"));
        ASSERT_EQ(counts.size(), 16u);
        for (int i = 0; i < 16; ++i) {
            // Entries in Play Counts carry no track id here and are matched to tracks by position,
            // so both must keep the same order.
            const auto& c = counts[static_cast<std::size_t>(i)];
            const auto& song = songs[static_cast<std::size_t>(i)];
            EXPECT_EQ(c.plays + db.tracks[static_cast<std::size_t>(i)].plays, song.plays) << i;
            // Skips appear only in Play Counts; the list holds 0 for every song.
            EXPECT_EQ(c.skips, i % 3);
            EXPECT_EQ(c.rating, song.stars * 20);
            EXPECT_FALSE(c.lastPlayed);
        }
        // The splits the layout promises.
        EXPECT_EQ(std::make_pair(db.tracks[9].plays, counts[9].plays), std::make_pair(std::int64_t{100}, std::int64_t{2}));
        EXPECT_EQ(std::make_pair(db.tracks[15].plays, counts[15].plays), std::make_pair(std::int64_t{1}, std::int64_t{2}));

        // One song more on disk than in the list.
        EXPECT_TRUE(fs::is_regular_file(root / "iPod_Control/Music/F01/ZZZZ.mp3"));
        // The extra file must not be found through the list, so a program comparing disk and list
        // has one song to discover.
        for (const auto& t : db.tracks) EXPECT_EQ(t.location.find("ZZZZ"), std::string::npos);
        EXPECT_EQ(namesIn(root / "iPod_Control/Music"),
                  (std::set<std::string>{"F00", "F01", "F02", "F03"}));
    }
    // Written again with the other setting: nothing is removed.
    SampleIPod::write(dir.path(), "P", "Pocket Jukebox", true, false);
    EXPECT_EQ(namesIn(dir / "P/iPod_Control/iTunes"),
              (std::set<std::string>{"iTunesDB", "iTunesCDB", "Play Counts"}));
}

TEST(SampleIPod, RealSizesExtendTheFilesSparsely) {
    tt::TempDir dir;
    fs::path root = SampleIPod::write(dir.path(), "Big", "Big", false, true);
    ITunesDB::Database db = readBack(root, "iTunesDB");
    ASSERT_EQ(db.tracks.size(), 16u);
    EXPECT_EQ(SampleIPod::realSize(0), 2'400'000);
    EXPECT_EQ(SampleIPod::realSize(15), 4'080'000);
    for (int i = 0; i < 16; ++i) {
        fs::path file = root / "iPod_Control/Music" / folderOf(i) /
                        (SampleIPod::fileName(i) + "." + songs[static_cast<std::size_t>(i)].ext);
        // 16,000 bytes for each second: song 0 has 150 seconds and 2,400,000 bytes, song 15 has
        // 255 and 4,080,000. For song 15 this follows the common pattern and not the 3,723 seconds
        // in the list.
        std::int64_t expected = (7 * i + 150) * 16'000;
        EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(file)), expected) << i;
        // The list must state the extended size, so extending has to be accounted for before the
        // list is written.
        EXPECT_EQ(db.tracks[static_cast<std::size_t>(i)].size, expected) << i;
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        // st_blocks counts units of 512 bytes whatever the file system's own block size. Staying
        // under a quarter of the length shows that the added part is a hole, which needs a
        // temporary folder on a file system that supports them.
        EXPECT_LT(static_cast<std::int64_t>(info.st_blocks) * 512, expected / 4) << "not sparse";
        // The tags at the head survive the extension.
        Bytes head = FileSource::open(file)->read(0, 8);
        // MP3 files begin with "ID3", while MPEG-4 files have "ftyp" at byte 4, behind the length
        // of their first box.
        EXPECT_TRUE(head[0] == 'I' || head[4] == 'f') << i;
    }
    // The loose song is never extended.
    EXPECT_LT(fs::file_size(root / "iPod_Control/Music/F01/ZZZZ.mp3"), 4096u);
}

// Every song file's tags, as ffprobe reads them, are SampleIPod::tags of its song.
TEST(SampleIPod, SongFilesCarryTheirTagsForFfprobe) {
    tt::TempDir dir;
    fs::path root = SampleIPod::write(dir.path(), "Tags", "Tags", false, false);
    // Pairs each file with the song it should describe, so the loose song goes through the same
    // checks as the 16 listed ones.
    std::vector<std::pair<fs::path, SampleIPod::Song>> files;
    for (int i = 0; i < 16; ++i) {
        const auto& song = songs[static_cast<std::size_t>(i)];
        files.emplace_back(root / "iPod_Control/Music" / folderOf(i) / (SampleIPod::fileName(i) + "." + song.ext),
                           song);
    }
    files.emplace_back(root / "iPod_Control/Music/F01/ZZZZ.mp3", SampleIPod::looseSong());
    // One ffprobe per file, all at once: each takes a while to start.
    std::vector<std::future<std::map<std::string, std::string>>> probes;
    // launch::async forces a thread for each probe. The default policy might put the work off
    // until get() and run the probes one after another.
    for (const auto& file : files) probes.push_back(std::async(std::launch::async, probe, file.first));
    for (std::size_t n = 0; n < files.size(); ++n) {
        const auto& [file, song] = files[n];
        SCOPED_TRACE(file.filename().string());
        AudioTags t = SampleIPod::tags(song);
        // A copy that can be changed, because operator[] adds an empty string for a missing key. A
        // missing title thus fails as a mismatch, and optional tags are tested with count() first.
        auto p = probes[n].get();
        EXPECT_EQ(p["title"], t.title);
        EXPECT_EQ(p["artist"], t.artist);
        EXPECT_EQ(p["album"], t.album);
        EXPECT_EQ(p["genre"], t.genre);
        EXPECT_EQ(p["date"], std::to_string(t.year));
        EXPECT_EQ(p["track"], std::to_string(t.track));
        // Songs without an album artist must carry no such tag or an empty one, which both compare
        // equal to the empty string.
        EXPECT_EQ(p.count("album_artist") ? p["album_artist"] : "", t.albumArtist);
        EXPECT_EQ(p.count("compilation") ? p["compilation"] : "0", t.compilation ? "1" : "0");
        EXPECT_EQ(p.count("composer"), 0u);
        EXPECT_EQ(p.count("disc"), 0u);
        // MP3s state the length in a frame, M4As in the movie header.
        if (song.ext == "mp3")
            EXPECT_EQ(p["tlen"], "180000");
        else
            EXPECT_EQ(p["duration"], "180.000000");
        // The tags state 180 seconds for every song, whatever length the song list gives.
        EXPECT_EQ(t.lengthMs, 180'000);
        EXPECT_FALSE(t.isProtected);
        EXPECT_EQ(t.trackCount + t.disc + t.discCount, 0);
        // MP3 files have no major_brand, so the lookup gives an empty string and both sides are
        // false. For the others the brand has to start with M4P for m4p files and M4A for the
        // rest, m4b included.
        EXPECT_EQ(p["major_brand"].rfind(song.ext == "m4p" ? "M4P" : "M4A", 0) == 0, song.ext != "mp3");
    }
}

TEST(SampleIPod, CompilationFramesComeInOrder) {
    tt::TempDir dir;
    fs::path root = SampleIPod::write(dir.path(), "Order", "Order", false, false);
    // Song 13 belongs to the compilation, so its file has the album artist and compilation frames
    // that the others lack.
    Bytes bytes = tt::readFile(root / "iPod_Control/Music/F01" / (SampleIPod::fileName(13) + ".mp3"));
    std::string text(bytes.begin(), bytes.end());
    std::vector<std::size_t> at;
    for (const char* id : {"TIT2", "TPE1", "TALB", "TPE2", "TCON", "TRCK", "TYER", "TCMP", "TLEN"}) {
        // Keeps the first position of each frame id in the order the frames should come. A missing
        // id is reported here by name, before the check that the positions rise.
        at.push_back(text.find(id));
        EXPECT_NE(at.back(), std::string::npos) << id;
    }
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
    // The track number alone: the tags carry no count.
    EXPECT_EQ(text.substr(text.find("TRCK") + 10, 2), std::string("\0" "1", 2));
    Bytes plain = tt::readFile(root / "iPod_Control/Music/F00" / (SampleIPod::fileName(0) + ".mp3"));
    std::string plainText(plain.begin(), plain.end());
    // For an ordinary song the two frames are left out entirely, not written empty.
    EXPECT_EQ(plainText.find("TPE2"), std::string::npos);
    EXPECT_EQ(plainText.find("TCMP"), std::string::npos);
}

TEST(SampleIPod, UnwritableFolderThrowsTheFileError) {
    tt::TempDir dir;
    // A regular file stands where a folder is needed, so nothing can be created below it, and the
    // file system's own exception has to reach the caller.
    tt::writeFile(dir / "blocker", std::string("not a folder"));
    EXPECT_THROW(SampleIPod::write(dir / "blocker", "X", "X", false, false), fs::filesystem_error);
}
