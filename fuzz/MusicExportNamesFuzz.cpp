#include "music/MusicExport.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Song names come from the player's song list and tags. Whatever they hold, each name the
// export makes is one path component within its limit, and the playlist and table texts
// keep their line structure.
namespace {

namespace ME = tamsel::MusicExport;

bool isComponent(const std::string& name, std::size_t limit) {
    if (name.empty() || name == "." || name == ".." || name.size() > limit) return false;
    for (unsigned char c : name)
        if (c == '/' || c < 0x20 || c == 0x7F || c == '\\' || c == ':' || c == '*' || c == '?' ||
            c == '"' || c == '<' || c == '>' || c == '|')
            return false;
    return true;
}

void check(bool condition) {
    if (!condition) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Fields separated by 0xFF: title, artist, album, album artist, path, then numbers.
    std::vector<std::string> fields(6);
    std::size_t field = 0;
    for (std::size_t i = 0; i < size && field < fields.size(); ++i) {
        if (data[i] == 0xFF) ++field;
        else if (field < fields.size()) fields[field] += static_cast<char>(data[i]);
    }
    tamsel::MusicTrack track(1, fields[4]);
    track.title = fields[0];
    track.artist = fields[1];
    track.album = fields[2];
    track.albumArtist = fields[3];
    const std::string& numbers = fields[5];
    auto number = [&](std::size_t at) -> std::int64_t {
        return at < numbers.size() ? static_cast<std::int8_t>(numbers[at]) * 7 : 0;
    };
    track.track = number(0);
    track.trackCount = number(1);
    track.disc = number(2);
    track.discCount = number(3);
    track.lengthMs = number(4) * 1'000'003;
    track.compilation = number(5) > 0;

    ME::Placement place = ME::placement(track);
    check(isComponent(place.artist, ME::nameLimit));
    check(isComponent(place.album, ME::nameLimit));
    check(isComponent(place.file, SIZE_MAX));

    for (std::size_t limit : {std::size_t{1}, std::size_t{6}, ME::playlistNameLimit}) {
        std::string safe = ME::safeName(fields[0], "Fallback", limit);
        check(safe == "Fallback" || isComponent(safe, limit));
    }

    std::string list = ME::m3u8({{track, place.artist + "/" + place.album + "/" + place.file}});
    std::size_t lines = 0;
    for (char c : list) lines += c == '\n';
    check(lines == 3 && list.find('\r') == std::string::npos);

    std::string table = ME::csv({track}, {});
    check(table.size() >= 3 && table.compare(table.size() - 2, 2, "\r\n") == 0);
    return 0;
}
