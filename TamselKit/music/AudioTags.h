#pragma once

#include <cstdint>
#include <string>

namespace tamsel {

// The descriptive tags of one song file. Texts are empty and numbers 0 when unknown.
struct AudioTags {
    std::string title;
    std::string artist;
    std::string album;
    std::string albumArtist;
    std::string genre;
    std::string composer;
    int year = 0; // 1000 to 2999 when set
    int track = 0;
    int trackCount = 0;
    int disc = 0;
    int discCount = 0;
    bool compilation = false;
    std::int64_t lengthMs = 0;
    bool isProtected = false; // a protected store purchase

    // No title, artist or album; the other fields do not count.
    bool isEmpty() const { return title.empty() && artist.empty() && album.empty(); }
    // Empty texts and zero numbers take the other value's; the flags become true when
    // either has them.
    void fillBlanks(const AudioTags& other);

    bool operator==(const AudioTags&) const = default;
};

} // namespace tamsel
