/*
 * Checks how a track's tags become folder and file names and how names are cleaned, cut and kept
 * clear of names Windows reserves for devices. placement() is tried on whole tracks, for the
 * artist folder, album folder and file name, while safeName() is tried on single texts with a
 * fallback and a limit in bytes. The cases are tables of input and expected result, with the
 * cutting cases chosen so that a cut one byte off shows up. The last tests cover the export
 * folder's own name and the text that names a song to the user.
 */
#include "music/MusicExport.h"

#include <gtest/gtest.h>

#include <string>

using namespace tamsel;
namespace ME = tamsel::MusicExport;

namespace {

// The path matters because its extension, and its stem when there is no title, end up in the file
// name.
MusicTrack song(std::string path) {
    MusicTrack track(1, std::move(path));
    return track;
}

} // namespace

TEST(MusicExportNames, ArtistFolderPrefersAlbumArtistThenCompilationsThenArtist) {
    struct Case {
        std::string albumArtist, artist;
        bool compilation;
        std::string folder;
    };
    // The album artist wins even for a compilation. Without one, the compilation flag decides
    // before the singer is looked at.
    const Case cases[] = {
        {"Various", "Singer", true, "Various"},
        {"", "Singer", true, "Compilations"},
        {"", "Singer", false, "Singer"},
        {"", "", false, "Unknown Artist"},
        {" . ", "Singer", false, "Unknown Artist"}, // not empty, so it wins, then falls back
    };
    for (const Case& c : cases) {
        MusicTrack track = song("Music/F00/A.mp3");
        track.albumArtist = c.albumArtist;
        track.artist = c.artist;
        track.compilation = c.compilation;
        EXPECT_EQ(ME::placement(track).artist, c.folder) << c.albumArtist << "|" << c.artist;
    }
}

TEST(MusicExportNames, FileNameFromNumberTitleAndExtension) {
    struct Case {
        std::string path, title;
        std::int64_t track, trackCount, disc, discCount;
        std::string file;
    };
    // Numbers have at least two digits, and more when the track count needs them: 5 of 120 becomes
    // 005. Two discs put the disc in front, with a missing disc number taken as 1; a single disc
    // adds nothing. Without a positive track number the disc is left out as well. An empty title
    // falls back to the source's stem, while a title of only dots and spaces becomes "Untitled".
    const Case cases[] = {
        {"Music/F01/ABCD.MP3", "", 0, 0, 0, 0, "ABCD.mp3"},
        {"Music/F01/ABCD.MP3", "", 3, 0, 0, 0, "03 ABCD.mp3"},
        {"Music/F01/X.m4a", "Song", 5, 12, 0, 0, "05 Song.m4a"},
        {"Music/F01/X.m4a", "Song", 5, 120, 0, 0, "005 Song.m4a"},
        {"Music/F01/X.m4a", "Song", 100, 0, 0, 0, "100 Song.m4a"},
        {"Music/F01/X.m4a", "Song", 7, 0, 2, 2, "2-07 Song.m4a"},
        {"Music/F01/X.m4a", "Song", 7, 0, 0, 2, "1-07 Song.m4a"},
        {"Music/F01/X.m4a", "Song", 7, 0, 1, 1, "07 Song.m4a"},
        {"Music/F01/X.m4a", "Song", 0, 0, 2, 2, "Song.m4a"},
        {"Music/F01/X.m4a", "Song", -4, 0, 0, 0, "Song.m4a"},
        {"Music/F01/X", "Song", 0, 0, 0, 0, "Song"},
        {"Music/F01/X.mp3", ". . ..", 0, 0, 0, 0, "Untitled.mp3"},
        {"Music/F01/X.mp3", ".hidden", 0, 0, 0, 0, "hidden.mp3"},
        {"Music/F01/X.mp3", "Ends. ", 0, 0, 0, 0, "Ends.mp3"},
        {"Music/F01/X.M\nP|3", "Odd", 0, 0, 0, 0, "Odd.m_p_3"}, // the extension is a name too
    };
    for (const Case& c : cases) {
        MusicTrack track = song(c.path);
        track.title = c.title;
        track.track = c.track;
        track.trackCount = c.trackCount;
        track.disc = c.disc;
        track.discCount = c.discCount;
        EXPECT_EQ(ME::placement(track).file, c.file) << c.path << " " << c.title;
    }
}

TEST(MusicExportNames, AlbumFolderIsSafeWithFallback) {
    MusicTrack track = song("a.mp3");
    EXPECT_EQ(ME::placement(track).album, "Unknown Album");
    // Slash, colon and question mark each become one underscore, so the name stays a single folder
    // and the text keeps its length.
    track.album = "AC/DC: Live?";
    EXPECT_EQ(ME::placement(track).album, "AC_DC_ Live_");
}

TEST(MusicExportNames, SafeNameCases) {
    struct Case {
        std::string text;
        std::string safe;
    };
    // Trimming takes spaces, also the wide and no-break ones, and dots from both ends; if nothing
    // is left the fallback is used. A letter and its combining accent are joined into one
    // character. A device name gets its underscore at the very end, so nul.txt becomes nul.txt_
    // and not nul_.txt.
    const Case cases[] = {
        {"AC/DC: Live?", "AC_DC_ Live_"},
        {"a\\b*c\"d<e>f|g", "a_b_c_d_e_f_g"},
        {"tab\there\x7F", "tab_here_"},
        {"  \u2003padded\u00A0 ", "padded"},
        {"\n\rline", "__line"},        // control characters become "_" before trimming
        {"..", "Fallback"},
        {".", "Fallback"},
        {"", "Fallback"},
        {" . . ", "Fallback"},
        {"..a..", "a"},
        {"e\u0301", "\u00E9"},          // composed
        {"con", "con_"},
        {"Con.live", "Con.live_"},
        {"LPT1", "LPT1_"},
        {"COM\u00B9", "COM\u00B9_"},
        {"nul.txt", "nul.txt_"},
        {"COM10", "COM10"},
        {"CONSOLE", "CONSOLE"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ME::safeName(c.text, "Fallback", 180), c.safe) << c.text;
}

TEST(MusicExportNames, ReservedDeviceNames) {
    struct Case {
        std::string name;
        bool reserved;
    };
    // Case is ignored and only the part before the first dot counts, so Con.live is reserved,
    // while .CON has nothing before its dot and is not. COM and LPT need exactly one digit behind
    // them, where superscript one, two and three count as digits and superscript four does not.
    const Case cases[] = {
        {"CON", true},      {"con", true},        {"Con.live", true},   {"PRN", true},
        {"aux", true},      {"NUL", true},        {"CONIN$", true},     {"conout$.x", true},
        {"COM0", true},     {"com9", true},       {"LPT1", true},       {"lpt\u00B2", true},
        {"COM\u00B3", true}, {"COM\u00B9.txt", true}, {"COM10", false}, {"CONSOLE", false},
        {"COM", false},     {"LPTX", false},      {"COM\u2074", false}, {"xCON", false},
        {".CON", false},    {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ME::isReservedDeviceName(c.name), c.reserved) << c.name;
}

TEST(MusicExportNames, LongNamesAreCutOnCharacterBoundaries) {
    // 200 letters with an "mp3" extension: 177 letters, then ".mp3".
    MusicTrack track = song("F/X.mp3");
    // The three letters of the extension come off the 180 bytes, the dot does not: 180 - 3 = 177,
    // and the whole name is 181 bytes long.
    track.title = std::string(200, 'a');
    EXPECT_EQ(ME::placement(track).file, std::string(177, 'a') + ".mp3");

    // A two-byte letter never split: 179 bytes of room holds 89 of them.
    std::string accented;
    // 100 letters of two bytes make 200 bytes; 89 of them take 178, and a 90th would need 180
    // where 179 are allowed.
    for (int i = 0; i < 100; ++i) accented += "\u00E9";
    EXPECT_EQ(ME::safeName(accented, "F", 179).size(), 178u);

    // A combining mark right at the cut stays with its letter: both go.
    // ę́ composes only as far as U+0119 U+0301; cut per scalar, the ę would stay alone.
    std::string marked = std::string(177, 'a') + "e\u0328\u0301";
    // Composed, the last letter takes two bytes and its mark two more: 177 + 4 = 181, one over the
    // limit. A cut between the two would fit in 179 bytes but change the letter.
    EXPECT_EQ(ME::safeName(marked, "F", 180), std::string(177, 'a'));

    // Spaces and dots before the cut are dropped after it.
    EXPECT_EQ(ME::safeName("abc . defgh", "F", 6), "abc");
    // The first letter takes two bytes. The cut stops there instead of passing over it to the x,
    // which would have fitted.
    EXPECT_EQ(ME::safeName("\u00E9xyz", "F", 1), "F"); // nothing fits
}

TEST(MusicExportNames, CutNamesStayClearOfDeviceNames) {
    // "con." and 200 letters is a device name; cut to 180 bytes it must still end in "_".
    std::string name = ME::safeName("con." + std::string(200, 'a'), "F", 180);
    // The underscore counts towards the limit: 4 + 175 + 1 = 180.
    EXPECT_EQ(name, "con." + std::string(175, 'a') + "_");
    // Four bytes of name and the underscore fill the limit of five. The dot, the fifth byte of the
    // input, has to give way.
    EXPECT_EQ(ME::safeName("LPT1.mp3", "F", 5), "LPT1_");
}

TEST(MusicExportNames, NameLimitsAtTheBoundary) {
    struct Case {
        std::size_t length, limit, kept;
    };
    // Holds the two limits at 180 and 170 bytes: a name of exactly that length is kept whole, and
    // one byte more is cut off.
    const Case cases[] = {
        {180, ME::nameLimit, 180},
        {181, ME::nameLimit, 180},
        {170, ME::playlistNameLimit, 170},
        {171, ME::playlistNameLimit, 170},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ME::safeName(std::string(c.length, 'n'), "F", c.limit).size(), c.kept)
            << c.length << " in " << c.limit;
}

TEST(MusicExportNames, ExportFolderName) {
    // The player's name is cleaned like other names. An empty one leaves "Music from" without the
    // space that would have followed.
    EXPECT_EQ(ME::exportFolderName("iPod/Mine"), "Music from iPod_Mine");
    EXPECT_EQ(ME::exportFolderName(""), "Music from");
    EXPECT_EQ(ME::exportFolderName(std::string(300, 'x')).size(), ME::nameLimit);
}

TEST(MusicExportNames, DisplayName) {
    MusicTrack track = song("a.mp3");
    track.title = "Song";
    // Without an artist the title stands alone, with no dash left hanging. The report's lists of
    // failures, duplicates and protected songs show songs in this form.
    EXPECT_EQ(ME::displayName(track), "Song");
    track.artist = "Band";
    EXPECT_EQ(ME::displayName(track), "Song \u2014 Band");
}
