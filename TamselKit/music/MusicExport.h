#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tamsel::MusicExport {

// The user's choices for a song copy.
struct Options {
    bool includeProtected = false;
    bool operator==(const Options&) const = default;
};

// What one song copy did. Every field starts empty; the run fills it.
struct Report {
    std::filesystem::path folder;                  // the export folder the run created
    std::map<std::int64_t, std::string> copied;    // track id → path relative to `folder`
    std::vector<std::string> duplicates;           // display names not copied again
    std::int64_t bytes = 0;
    std::vector<std::string> playlists;            // file names in "Playlists"
    std::optional<std::string> csv;                // the play-count table's file name
    std::vector<std::string> protectedCopied;
    std::vector<std::string> protectedSkipped;
    std::vector<std::string> failures;             // "display name: reason"
    std::vector<std::string> missing;              // the player's missing list
    bool cancelled = false;

    // Files actually written: duplicates point at an earlier copy.
    std::int64_t filesCopied() const {
        return static_cast<std::int64_t>(copied.size()) -
               static_cast<std::int64_t>(duplicates.size());
    }

    bool operator==(const Report&) const = default;
};

} // namespace tamsel::MusicExport
