// The tag reader against files written by Debian's tag writers, and our builders' files
// against Debian's tag readers.
#include "media/WAV.h"
#include "music/AudioTagReader.h"
#include "samples/AudioSamples.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace tamsel;
namespace fs = std::filesystem;
namespace tt = tamsel::testing;
namespace R = tamsel::AudioTagReader;
namespace S = tamsel::AudioSamples;

namespace {

using TagMap = std::map<std::string, std::string>;

// Mixes letters that exist in Latin 1, two characters that do not, and one outside the Basic
// Multilingual Plane, which takes a surrogate pair in UTF-16 and four bytes in UTF-8.
const std::string unicodeTitle = "Caf\u00E9 \u00DF \u6771\u4EAC \U0001F600";
// The part of the title that Latin 1 can hold, for ID3v1 tags and for ID3v2 frames written as
// Latin 1.
const std::string latinTitle = "Caf\u00E9 \u00DF";

// The tools get titles as UTF-8 arguments and print them to a captured stream. LC_ALL makes them
// take the arguments as UTF-8, and PYTHONIOENCODING fixes what the Python tools print, whatever
// the locale of the machine running the tests.
tt::RunOptions utf8Env() {
    tt::RunOptions options;
    options.env = {{"LC_ALL", "C.UTF-8"}, {"PYTHONIOENCODING", "utf-8"}};
    return options;
}

// Splits at line feeds and drops one carriage return before each, so "a\r\nb" gives "a" and "b".
// Empty lines in the middle are kept, a last line without a line feed counts, and a final line
// feed adds no empty entry.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) eol = text.size();
        std::string line = text.substr(pos, eol - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
        pos = eol + 1;
    }
    return out;
}

// The format tags that ffprobe shows, keys in lower case.
TagMap ffprobeTags(const fs::path& file) {
    // The noprint_wrappers option drops the section markers around the tags, and "-v error" keeps
    // ffprobe's banner out of the output.
    auto result = tt::runOk({"/usr/bin/ffprobe", "-v", "error", "-show_entries", "format_tags", "-of",
                             "default=noprint_wrappers=1", file.string()},
                            utf8Env());
    TagMap tags;
    for (const auto& line : lines(result.outText())) {
        if (line.rfind("TAG:", 0) != 0) continue;
        auto eq = line.find('=');
        // The key starts after the four characters of "TAG:". For "TAG:title=X" the equals sign is
        // at 9, so 9 - 4 = 5 characters give "title". Splitting at the first equals sign leaves
        // later ones in the value.
        std::string key = line.substr(4, eq - 4);
        for (char& c : key)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        tags[key] = line.substr(eq + 1);
    }
    return tags;
}

// mutagen's listings of the ID3v2 tags of several files, in one run: for each file, frame
// identifier to text.
std::vector<TagMap> mid3v2Frames(const std::vector<fs::path>& files) {
    std::vector<std::string> argv = {"/usr/bin/python3", "/usr/bin/mid3v2", "-l"};
    for (const auto& f : files)
        argv.push_back(f.string());
    // One process lists all the files, so Python starts once and not once per file. The result is
    // matched to the files by position, since mid3v2 lists them in the order of its arguments.
    auto result = tt::runOk(argv, utf8Env());
    std::vector<TagMap> listings;
    for (const auto& line : lines(result.outText())) {
        // A heading line opens the map for the next file; the frame lines after it go into the
        // last map, until the next heading.
        if (line.rfind("IDv2 tag info for ", 0) == 0) {
            listings.emplace_back();
            continue;
        }
        auto eq = line.find('=');
        // Frame identifiers have four characters, so a frame line has its equals sign at index 4:
        // "TIT2=Art" gives "TIT2" and "Art". Other lines are skipped, as are any before the first
        // heading. If an identifier occurs twice, the later text replaces the earlier one.
        if (eq == 4 && !listings.empty()) listings.back()[line.substr(0, 4)] = line.substr(5);
    }
    // This is EXPECT and not ASSERT because ASSERT can't be used in a function that returns a
    // value. The resize below then gives one map per file even after a mismatch, so callers can
    // index the result by file.
    EXPECT_EQ(listings.size(), files.size());
    listings.resize(files.size());
    return listings;
}

// The resize in the other overload makes index 0 valid even if mid3v2 printed no heading; the map
// is then empty.
TagMap mid3v2Frames(const fs::path& file) {
    return mid3v2Frames(std::vector<fs::path>{file})[0];
}

// AtomicParsley's listing of an item list: item type to text.
TagMap atomicParsleyItems(const fs::path& file) {
    auto result = tt::runOk({"/usr/bin/AtomicParsley", file.string(), "-t"}, utf8Env());
    TagMap items;
    for (auto line : lines(result.outText())) {
        // A UTF-8 byte order mark in front of a line would move "Atom" away from index 0, and the
        // check below would drop the item.
        if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        auto open = line.find("Atom \"");
        auto close = line.find("\" contains: ");
        if (open != 0 || close == std::string::npos) continue;
        items[line.substr(6, close - 6)] = line.substr(close + 12);
    }
    return items;
}

// Every value of ours is what ffprobe shows, except for the keys left out.
void expectAgreesWithFfprobe(const fs::path& file, const AudioTags& ours,
                             const std::set<std::string>& leftOut = {}) {
    // Names the file in the failure messages of all the checks below, since one test may come here
    // for many files.
    SCOPED_TRACE("ffprobe " + file.filename().string());
    TagMap probe = ffprobeTags(file);
    for (const auto& key : leftOut)
        probe.erase(key);
    const std::pair<const char*, const std::string*> texts[] = {
        {"title", &ours.title}, {"artist", &ours.artist},         {"album", &ours.album},
        {"genre", &ours.genre}, {"album_artist", &ours.albumArtist}, {"composer", &ours.composer},
    };
    for (const auto& [key, value] : texts) {
        // Values that are empty on our side are skipped, so a tag that we failed to read doesn't
        // show up here. Callers therefore also compare the whole AudioTags with the expected one.
        if (value->empty() || leftOut.contains(key)) continue;
        // A key that ffprobe didn't show is inserted as an empty string by the lookup, and so
        // fails the comparison with our non-empty value.
        EXPECT_EQ(probe[key], *value) << key;
    }
    if (ours.year && !leftOut.contains("date")) {
        // ffprobe may show a full date, so only the four digits of the year count: "1999-05-01" is
        // compared as "1999".
        EXPECT_EQ(probe["date"].substr(0, 4), std::to_string(ours.year));
    }
    if (ours.track && !leftOut.contains("track")) {
        // Comparing parsed pairs and not texts lets "3/12" match 3 and 12, and a bare "7" match
        // track 7 with a count of 0.
        EXPECT_EQ(R::parseNumberPair(probe["track"]), std::make_pair(ours.track, ours.trackCount));
    }
    if (ours.disc && !leftOut.contains("disc")) {
        EXPECT_EQ(R::parseNumberPair(probe["disc"]), std::make_pair(ours.disc, ours.discCount));
    }
}

// ffprobe shows the bytes of an ID3v1 tag as UTF-8, so its Latin 1 texts are checked
// against mutagen, which reads them as Latin 1.
void expectID3v1AgreesWithMutagen(const fs::path& file, const AudioTags& ours) {
    TagMap frames = mid3v2Frames(file);
    EXPECT_EQ(frames["TIT2"], ours.title);
    EXPECT_EQ(frames["TPE1"], ours.artist);
    EXPECT_EQ(frames["TALB"], ours.album);
    EXPECT_EQ(frames["TCON"], ours.genre);
    // Only the title is left out: callers put their non-ASCII letters there, and the other texts
    // are ASCII, which reads the same in Latin 1 and UTF-8. This also checks year and track, which
    // are not compared with mutagen above.
    expectAgreesWithFfprobe(file, ours, {"title"});
}

// Each test gets a fresh directory with a short silent WAV, and an MP3 and an M4A encoded from it
// without any tag options. Tests tag copies of these, or encode the WAV again with tags.
class AudioTagTools : public ::testing::Test {
  protected:
    void SetUp() override {
        // 44100 / 5 = 8820 sample frames of 4 bytes (two channels of 16 bits) make 0.2 seconds.
        // The lengths that the lame and ffmpeg tests expect follow from this, so a change here
        // must be carried over to them.
        ClassicSound silence{44100, 2, 16, Bytes(44100 / 5 * 4, 0), "16-bit"};
        tt::writeFile(dir / "in.wav", WAV::encode(silence));
        tt::runOk({"/usr/bin/lame", "--quiet", "-b", "128", wav().string(), base().string()});
        tt::runOk({"/usr/bin/ffmpeg", "-v", "error", "-y", "-i", wav().string(), "-c:a", "aac",
                   (dir / "base.m4a").string()});
    }
    fs::path wav() const { return dir / "in.wav"; }
    fs::path base() const { return dir / "base.mp3"; }
    // Tools that edit tags in place work on such a copy, so the base file stays untagged for the
    // next case.
    fs::path copyOf(const fs::path& from, const std::string& name) const {
        fs::copy_file(from, dir / name, fs::copy_options::overwrite_existing);
        return dir / name;
    }
    tt::TempDir dir;
};

// With nothing but a title set, expectAgreesWithFfprobe skips all the other fields, which limits
// the comparison to that one frame.
AudioTags titled(const std::string& title) {
    AudioTags t;
    t.title = title;
    return t;
}

// The common set of values that the tools are told to write. Composer, compilation flag, length
// and protection keep their defaults; tests add these, or clear what their tool wasn't given.
AudioTags full(std::string title) {
    AudioTags t;
    t.title = std::move(title);
    t.artist = "Art";
    t.album = "Alb";
    t.albumArtist = "AA";
    t.genre = "Rock";
    t.year = 1999;
    t.track = 3;
    t.trackCount = 12;
    t.disc = 1;
    t.discCount = 2;
    return t;
}

} // namespace

// --- Files written by other tools -------------------------------------------------------

TEST_F(AudioTagTools, Id3v2ToolWritesVersion3AndID3v1) {
    fs::path file = copyOf(base(), "id3v2.mp3");
    // id3v2 stores the argument's bytes as Latin 1.
    tt::runOk({"/usr/bin/id3v2", "-t", "Caf\xE9", "-a", "Stra\xDF" "e", "-A", "Album", "-y", "1999", "-T",
               "3/12", "-g", "17", file.string()});
    AudioTags expected;
    expected.title = "Caf\u00E9";
    // The argument is split into two literals after \xDF because a hex escape takes all the hex
    // digits that follow, and would otherwise swallow the "e".
    expected.artist = "Stra\u00DFe";
    expected.album = "Album";
    // The tool was given the number 17, which is Rock in the ID3v1 genre list; the reader has to
    // turn it into the name.
    expected.genre = "Rock";
    expected.year = 1999;
    expected.track = 3;
    expected.trackCount = 12;
    AudioTags tags = R::read(file);
    EXPECT_EQ(tags, expected);
    expectAgreesWithFfprobe(file, tags);
    // The file now holds both kinds of tag. The track count of 12 above can only come from the
    // ID3v2 tag, so the ID3v1 tag is read on its own here.
    auto v1 = R::readID3v1(DataSource(tt::readFile(file)));
    ASSERT_TRUE(v1);
    EXPECT_EQ(v1->title, "Caf\u00E9");
    EXPECT_EQ(v1->artist, "Stra\u00DFe");
    EXPECT_EQ(v1->genre, "Rock");
    EXPECT_EQ(v1->track, 3);
}

TEST_F(AudioTagTools, EyeD3WritesEachVersionAndEncoding) {
    for (const char* version : {"--to-v2.3", "--to-v2.4"}) {
        for (const char* encoding : {"latin1", "utf8", "utf16", "utf16-be"}) {
            SCOPED_TRACE(std::string(version) + " " + encoding);
            // Latin 1 can't hold the last characters of the long title, so that encoding gets the
            // short one.
            std::string title = std::string(encoding) == "latin1" ? latinTitle : unicodeTitle;
            // Adding 5 skips the "--to-" of the option, so "--to-v2.3" gives a name like
            // "eyed3-v2.3-utf8.mp3".
            fs::path file = copyOf(base(), std::string("eyed3-") + (version + 5) + "-" + encoding + ".mp3");
            tt::runOk({"/usr/bin/python3", "/usr/bin/eyeD3", "-Q", version, "--encoding", encoding, "-t", title,
                       "-a", "Art", "-A", "Alb", "-b", "AA", "-G", "Rock", "-n", "3", "-N", "12", "-d", "1",
                       "-D", "2", "--recording-date", "1999", file.string()},
                      utf8Env());
            AudioTags tags = R::read(file);
            EXPECT_EQ(tags, full(title));
            expectAgreesWithFfprobe(file, tags);
        }
    }
    fs::path v1 = copyOf(base(), "eyed3-v1.mp3");
    tt::runOk({"/usr/bin/python3", "/usr/bin/eyeD3", "-Q", "--to-v1.1", "-t", latinTitle, "-a", "Art", "-A",
               "Alb", "-Y", "1999", "-n", "7", "-G", "Rock", v1.string()},
              utf8Env());
    // Makes sure that the file has no ID3v2 tag, so that the values read below must come from the
    // ID3v1 tag.
    ASSERT_FALSE(R::readID3v2(DataSource(tt::readFile(v1))));
    AudioTags expected;
    expected.title = latinTitle;
    expected.artist = "Art";
    expected.album = "Alb";
    expected.year = 1999;
    expected.track = 7;
    expected.genre = "Rock";
    EXPECT_EQ(R::read(v1), expected);
    expectID3v1AgreesWithMutagen(v1, expected);
}

TEST_F(AudioTagTools, Mid3v2WritesVersion4UTF8) {
    fs::path file = copyOf(base(), "mid3v2.mp3");
    tt::runOk({"/usr/bin/python3", "/usr/bin/mid3v2", "-t", unicodeTitle, "-a", "Art", "-A", "Alb", "-y", "1999",
               "-T", "3/12", "-g", "Rock", "--TPOS", "1/2", "--TPE2", "AA", "--TCMP", "1", "--TCOM", "Comp",
               "--TLEN", "4321", file.string()},
              utf8Env());
    Bytes bytes = tt::readFile(file);
    // The ID3v2 header is ten bytes long: "ID3", then the major version at index 3, which is
    // checked next.
    ASSERT_GE(bytes.size(), 10u);
    EXPECT_EQ(bytes[3], 4);
    AudioTags expected = full(unicodeTitle);
    expected.compilation = true;
    expected.composer = "Comp";
    expected.lengthMs = 4321;
    AudioTags tags = R::read(file);
    EXPECT_EQ(tags, expected);
    expectAgreesWithFfprobe(file, tags);
}

TEST_F(AudioTagTools, LameWritesTagsWhileEncoding) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        // These two flags say which tags lame must write. They also pick the title, the expected
        // fields and the tool to compare with.
        bool v1;
        bool v2;
    };
    const Case cases[] = {
        {"default", {}, true, true},
        {"v1 only", {"--id3v1-only"}, true, false},
        {"v2 only", {"--id3v2-only"}, false, true},
        {"padded", {"--pad-id3v2-size", "1000"}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without an ID3v2 tag the title has to fit into the Latin 1 text of ID3v1.
        std::string title = c.v2 ? unicodeTitle : latinTitle;
        fs::path file = dir / (std::string("lame-") + c.name + ".mp3");
        std::vector<std::string> argv = {"/usr/bin/lame", "--quiet"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        for (const char* arg : {"--tt", title.c_str(), "--ta", "Art", "--tl", "Alb", "--ty", "1999", "--tn",
                                      "3/12", "--tg", "Rock"})
            argv.push_back(arg);
        argv.push_back(wav().string());
        argv.push_back(file.string());
        tt::runOk(argv, utf8Env());
        Bytes bytes = tt::readFile(file);
        // Comparing with the flag checks both directions: a tag that was asked for must be there,
        // and one that was turned off must not.
        EXPECT_EQ(R::readID3v2(DataSource(bytes)).has_value(), c.v2);
        EXPECT_EQ(R::readID3v1(DataSource(bytes)).has_value(), c.v1);
        AudioTags expected = full(title);
        // lame was given no album artist and no disc number, so these must come back empty and
        // zero.
        expected.albumArtist.clear();
        expected.disc = expected.discCount = 0;
        if (c.v2) {
            expected.lengthMs = 200; // lame adds the length
        } else {
            expected.trackCount = 0; // ID3v1 holds no count
        }
        AudioTags tags = R::read(file);
        EXPECT_EQ(tags, expected);
        if (c.v2)
            expectAgreesWithFfprobe(file, tags);
        else
            expectID3v1AgreesWithMutagen(file, tags);
    }
}

TEST_F(AudioTagTools, FfmpegWritesMP3AndM4A) {
    std::vector<std::string> metadata;
    // The same options serve the MP3 and the M4A files below, though the compilation flag ends up
    // in a compilation field in M4A alone.
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"title", unicodeTitle}, {"artist", "Art"}, {"album", "Alb"}, {"album_artist", "AA"},
             {"genre", "Rock"}, {"date", "1999"}, {"track", "3/12"}, {"disc", "1/2"},
             {"compilation", "1"}, {"composer", "Comp"}}) {
        metadata.push_back("-metadata");
        metadata.push_back(key + "=" + value);
    }
    AudioTags expected = full(unicodeTitle);
    expected.composer = "Comp";
    for (const char* version : {"3", "4"}) {
        SCOPED_TRACE(std::string("ID3v2.") + version);
        fs::path file = dir / (std::string("ffmpeg-") + version + ".mp3");
        // The audio is copied and not encoded again, so the two files differ in the version of
        // their ID3v2 tag.
        std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-v", "error", "-y", "-i", base().string(), "-c", "copy",
                                         "-id3v2_version", version, "-write_id3v1", "1"};
        argv.insert(argv.end(), metadata.begin(), metadata.end());
        argv.push_back(file.string());
        tt::runOk(argv, utf8Env());
        Bytes bytes = tt::readFile(file);
        EXPECT_EQ(bytes[3], version[0] - '0');
        ASSERT_TRUE(R::readID3v1(DataSource(bytes)));
        AudioTags tags = R::read(file);
        // ffmpeg keeps the compilation flag in a user-defined text frame, which is no
        // compilation frame.
        EXPECT_EQ(tags, expected);
        expectAgreesWithFfprobe(file, tags);
    }
    for (bool faststart : {false, true}) {
        SCOPED_TRACE(faststart ? "moov first" : "moov last");
        fs::path file = dir / (faststart ? "ffmpeg-first.m4a" : "ffmpeg-last.m4a");
        std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-v", "error", "-y", "-i", wav().string(), "-c:a", "aac"};
        // With faststart ffmpeg moves the moov box, which holds the tags, in front of the audio
        // data. Otherwise it comes after, and the reader has to get past the audio to find it.
        if (faststart) {
            argv.push_back("-movflags");
            argv.push_back("+faststart");
        }
        argv.insert(argv.end(), metadata.begin(), metadata.end());
        argv.push_back(file.string());
        tt::runOk(argv, utf8Env());
        Bytes bytes = tt::readFile(file);
        auto moov = std::search(bytes.begin(), bytes.end(), std::begin("moov"), std::end("moov") - 1);
        auto mdat = std::search(bytes.begin(), bytes.end(), std::begin("mdat"), std::end("mdat") - 1);
        EXPECT_EQ(moov < mdat, faststart);
        AudioTags tags = R::read(file);
        // AAC is coded in whole blocks of samples and the encoder adds some padding, so the length
        // is near 200 ms but not exact. Once it is in range, the measured value goes into the
        // expectation so that the other fields can be compared at once.
        EXPECT_GE(tags.lengthMs, 150);
        EXPECT_LE(tags.lengthMs, 300);
        AudioTags m4aExpected = expected;
        m4aExpected.compilation = true;
        m4aExpected.lengthMs = tags.lengthMs;
        EXPECT_EQ(tags, m4aExpected);
        expectAgreesWithFfprobe(file, tags);
    }
}

TEST_F(AudioTagTools, AtomicParsleyWritesItemsWithGenreCode) {
    fs::path file = copyOf(dir / "base.m4a", "ap.m4a");
    tt::runOk({"/usr/bin/AtomicParsley", file.string(), "--title", unicodeTitle, "--artist", "Art", "--album",
               "Alb", "--tracknum", "5/12", "--disk", "1/2", "--genre", "Rock", "--compilation", "true",
               "--overWrite"},
              utf8Env());
    // The test is about the numeric genre item. If AtomicParsley wrote the genre as text, the
    // reader's conversion from a code to "Rock" would go untested.
    ASSERT_TRUE(atomicParsleyItems(file).contains("gnre"));
    AudioTags tags = R::read(file);
    AudioTags expected = full(unicodeTitle);
    // No album artist or year was passed to the tool, and the track is 5 and not the usual 3; the
    // counts and the disc stay as in full().
    expected.albumArtist.clear();
    expected.year = 0;
    expected.track = 5;
    expected.compilation = true;
    expected.lengthMs = tags.lengthMs;
    EXPECT_GT(tags.lengthMs, 0);
    EXPECT_EQ(tags, expected);
    expectAgreesWithFfprobe(file, tags);
}

// --- Our builders' files read by other tools --------------------------------------------

TEST_F(AudioTagTools, OtherReadersReadOurMP3Tags) {
    AudioTags input = full(unicodeTitle);
    input.title = "Caf\u00E9 \u00FF \u6771\u4EAC \U0001F600"; // 0xFF bytes to unsynchronise
    input.compilation = true;
    input.lengthMs = 1668;
    struct Case {
        int version;
        std::uint8_t encoding;
        bool unsync;
    };
    // Four encodings in each of three versions make 12 cases, and the unsynchronised ones bring
    // them to 16. The numbers are the ID3v2 encoding bytes: 0 is Latin 1, 1 is UTF-16 with a byte
    // order mark, 2 is big-endian UTF-16 without one, 3 is UTF-8. The last two are defined from
    // version 4 on, but are tried in the older versions too.
    std::vector<Case> cases;
    for (int version : {2, 3, 4})
        for (std::uint8_t encoding : {0, 1, 2, 3})
            cases.push_back({version, encoding, false});
    for (std::uint8_t encoding : {0, 1, 3})
        cases.push_back({4, encoding, true});
    cases.push_back({3, 1, true});
    Bytes audio = S::mp3(AudioTags(), 3, 0, false, 4);
    // Keeps the last 4 * 417 = 1668 bytes, so each case can put its own tag in front of the same
    // audio. The built file must be at least that long.
    audio.erase(audio.begin(), audio.end() - 4 * 417);
    std::vector<fs::path> paths;
    std::vector<AudioTags> expectations;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "version " << c.version << " encoding " << int(c.encoding) << " unsync "
                                          << c.unsync);
        Bytes file = S::id3v2(c.version, S::frames(input), c.encoding, c.unsync, false, 16, 0);
        file.insert(file.end(), audio.begin(), audio.end());
        fs::path path = dir / ("ours-" + std::to_string(paths.size()) + ".mp3");
        tt::writeFile(path, file);
        AudioTags expected = input;
        // Latin 1 has a byte for the accented letter and for U+00FF. Each other character becomes
        // one question mark, however many bytes or UTF-16 units it takes: two for the pair, one
        // for the last.
        if (c.encoding == 0) expected.title = "Caf\u00E9 \u00FF ?? ?";
        // A file that our own reader gets wrong ends the test, as comparing it with other tools
        // would say little. It also means that paths and expectations gain one entry per case, so
        // the index in the second loop fits all the lists.
        ASSERT_EQ(R::read(path), expected);
        paths.push_back(path);
        expectations.push_back(expected);

        // ffmpeg has no disc number in version 2, and reads a version 3 frame that holds
        // an unsynchronised 0xFF as if its size counted the inserted bytes (mutagen, below,
        // reads all of them), so only the first frame is compared there.
        if (c.version == 3 && c.unsync)
            expectAgreesWithFfprobe(path, titled(expected.title));
        else
            expectAgreesWithFfprobe(path, expected, c.version == 2 ? std::set<std::string>{"disc"} : std::set<std::string>{});
    }
    std::vector<TagMap> listings = mid3v2Frames(paths);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(::testing::Message() << "mid3v2: version " << c.version << " encoding " << int(c.encoding)
                                          << " unsync " << c.unsync);
        TagMap& frames = listings[i];
        // The same four-letter keys work for version 2, as mutagen lists its three-letter frames
        // under the newer names.
        EXPECT_EQ(frames["TIT2"], expectations[i].title);
        EXPECT_EQ(frames["TPE1"], "Art");
        EXPECT_EQ(frames["TALB"], "Alb");
        EXPECT_EQ(frames["TPE2"], "AA");
        EXPECT_EQ(frames["TCON"], "Rock");
        EXPECT_EQ(frames["TRCK"], "3/12");
        EXPECT_EQ(frames["TPOS"], "1/2");
        EXPECT_EQ(frames["TCMP"], "1");
        EXPECT_EQ(frames["TLEN"], "1668");
        // mutagen turns the year frame of the older versions into a recording date.
        EXPECT_EQ(frames.contains("TYER") ? frames["TYER"] : frames["TDRC"], "1999");
    }
}

TEST_F(AudioTagTools, OtherReadersReadOurM4AItems) {
    AudioTags input = full(unicodeTitle);
    input.compilation = true;
    input.lengthMs = 90500;
    for (bool isProtected : {false, true}) {
        for (bool moovLast : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "protected " << isProtected << " moov last " << moovLast);
            // Both positions of moov use the same path, so the second file replaces the first; the
            // file is fully checked before that.
            fs::path path = dir / (isProtected ? "ours.m4p" : "ours.m4a");
            tt::writeFile(path, S::m4a(input, isProtected, moovLast));
            AudioTags expected = input;
            expected.isProtected = isProtected;
            ASSERT_EQ(R::read(path), expected);
            expectAgreesWithFfprobe(path, expected);
            TagMap items = atomicParsleyItems(path);
            EXPECT_EQ(items["\u00A9nam"], unicodeTitle);
            EXPECT_EQ(items["\u00A9ART"], "Art");
            EXPECT_EQ(items["\u00A9alb"], "Alb");
            EXPECT_EQ(items["aART"], "AA");
            // Our builder stores the genre as text, whereas the AtomicParsley test above covers
            // the numeric item.
            EXPECT_EQ(items["\u00A9gen"], "Rock");
            EXPECT_EQ(items["\u00A9day"], "1999");
            // AtomicParsley prints number pairs in words, so they are compared as text here and
            // not through parseNumberPair.
            EXPECT_EQ(items["trkn"], "3 of 12");
            EXPECT_EQ(items["disk"], "1 of 2");
            EXPECT_EQ(items["cpil"], "true");
        }
    }
}
