#pragma once

#include "bytes/Bytes.h"
#include "music/AudioTags.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Small synthetic MP3 and M4A files whose tags exercise the tag reader. The audio is
// silence or zero bytes. Nothing in the application calls these builders; their limits
// (below) are the caller's to keep.
namespace tamsel::AudioSamples {

// (frame identifier, text) pairs, such as ("TIT2", title).
using FrameList = std::vector<std::pair<std::string, std::string>>;

// The three-letter identifiers of ID3v2.2 for the four-letter ones.
const std::array<std::pair<std::string_view, std::string_view>, 12>& shortFrameIDs();

// A whole ID3v2 tag. `encoding`: 0 Latin 1 (and any code but 1 to 3), 1 UTF-16 with a
// little-endian mark, 2 UTF-16 big-endian, 3 UTF-8. `plainSizes` writes version 4 frame
// sizes as plain numbers; `picture` > 0 adds a front cover of that many bytes. With
// `unsync`, versions 2 and 3 unsynchronise the whole body; version 4 unsynchronises each
// frame's body and marks the frame, its size counting the inserted bytes.
// Version 0 to 255; bodies below 2^24 bytes for version 2, the body below 2^28 bytes.
Bytes id3v2(int version, const FrameList& frames, std::uint8_t encoding, bool unsync,
            bool plainSizes, std::int64_t padding, std::int64_t picture);

// The 128-byte ID3v1.1 tag. A track above 255 is written as 255.
Bytes id3v1(std::string_view title, std::string_view artist, std::string_view album, int year,
            int track, std::uint8_t genre);

// The frames that describe `tags`: only set fields; composer and the protected flag are
// never written.
FrameList frames(const AudioTags& tags);

// An ID3v2 tag with 64 bytes of padding, `frameCount` silent MPEG audio frames of 417
// bytes, and with `v1` an ID3v1 tag (genre 12).
Bytes mp3(const AudioTags& tags, int version, std::uint8_t encoding, bool v1, int frameCount);

// An M4A file with an iTunes item list and a movie header whose duration is lengthMs;
// `isProtected` marks it as a store purchase, `moovLast` puts the media data first.
// lengthMs below 2^32, numbers below 65,536.
Bytes m4a(const AudioTags& tags, bool isProtected, bool moovLast);

// Pieces of the above.
Bytes text(std::string_view text, std::uint8_t encoding);
Bytes frame(std::string_view id, ByteSpan body, int version, bool plainSizes);
Bytes field(std::string_view text, std::size_t width);
Bytes box(std::string_view type, ByteSpan body);
// ISO Latin 1; a character Latin 1 cannot hold becomes "?".
Bytes latin1(std::string_view text);
// Inserts 0x00 after every 0xFF.
Bytes unsynchronised(ByteSpan bytes);

} // namespace tamsel::AudioSamples
