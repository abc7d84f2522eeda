#pragma once

#include "bytes/ByteSource.h"
#include "music/AudioTags.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Reads the tags of one song file: ID3v1, ID3v2.2 to 2.4, and the item list of MP4 files.
// Never throws, never writes, and reads only the tags, never the audio.
namespace tamsel::AudioTagReader {

using ExtensionSet = std::set<std::string, std::less<>>;

// Lower-case extensions without the dot. Built once, safe from several threads.
const ExtensionSet& mediaExtensions();     // the song files a player scan lists (22)
const ExtensionSet& videoExtensions();     // m4v, mp4, mov
const ExtensionSet& protectedExtensions(); // m4p, aa, aax: protected store purchases
const ExtensionSet& mp4Extensions();       // read only by the MP4 reader
const ExtensionSet& id3Extensions();       // read by the ID3 readers whatever the bytes say

// The 80 genre names of ID3v1, indexed by code 0 to 79.
const std::array<std::string_view, 80>& genres();

// Empty tags when the file cannot be opened; otherwise read(source, extension).
AudioTags read(const std::filesystem::path& path);
// `ext` is the file's extension in lower case. Never fails: no tags give empty tags.
AudioTags read(const ByteSource& source, std::string_view ext);

// Bytes 4 to 7 are "ftyp", "moov", "wide" or "mdat".
bool looksLikeMP4(const ByteSource& source);
std::optional<AudioTags> readID3v2(const ByteSource& source);
std::optional<AudioTags> readID3v1(const ByteSource& source);
std::optional<AudioTags> readMP4(const ByteSource& source);

// One box of a buffer: its type (Mac OS Roman), payload start and end, as offsets.
struct Box {
    std::string type;
    std::size_t start = 0;
    std::size_t end = 0;
    bool operator==(const Box&) const = default;
};
// The boxes of buffer[from, to), in order; stops at the first broken one or at 4096.
std::vector<Box> boxes(ByteSpan buffer, std::size_t from, std::size_t to);
// Reads the items of an "ilst" payload into `tags`; the last item of a kind wins.
void readItemList(ByteSpan buffer, std::size_t from, std::size_t to, AudioTags& tags);

// "(17)" gives "Rock", "(17)Rock and Roll" the text after the code, "RX" "Remix",
// "CR" "Cover"; anything else stays as it is.
std::string parseGenre(std::string_view text);
// "3/12" gives 3 and 12; a missing, malformed or negative piece gives 0.
std::pair<int, int> parseNumberPair(std::string_view text);
// Windows code page 1252; a text holding one of its five unassigned bytes is read wholly
// as ISO Latin 1.
std::string latin1Text(ByteSpan bytes);
// UTF-16 up to the first zero unit; a byte-order mark overrides `bigEndian`.
std::string utf16Text(ByteSpan bytes, bool bigEndian);
// Drops the 0x00 that follows each 0xFF.
Bytes removeUnsynchronisation(ByteSpan bytes);

// Limits of the readers.
inline constexpr std::int64_t maxUnsynchronisedTag = 8 * 1024 * 1024;
inline constexpr int maxFrames = 512;
inline constexpr std::int64_t maxFrameSize = 65536;
inline constexpr int maxTopLevelBoxes = 4096;
inline constexpr std::size_t maxListedBoxes = 4096;
inline constexpr std::int64_t maxMovieBox = 64 * 1024 * 1024;

} // namespace tamsel::AudioTagReader
