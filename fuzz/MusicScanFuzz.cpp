#include "bytes/DiskError.h"
#include "music/MusicScanner.h"
#include "samples/SampleIPod.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

// Hostile song lists on a real iPod folder: the scan must return a player whose every track
// lies in the music folder, or throw DiskError. The folder is the sample iPod, written once
// into a scratch folder that is removed at exit; each input replaces its song list.
namespace {

namespace fs = std::filesystem;

class NoMounts final : public tamsel::MusicScanner::Volumes {
  public:
    bool isMountRoot(const fs::path&) const override { return false; }
    std::optional<std::string> label(const fs::path&) const override { return std::nullopt; }
};

fs::path scratch;

void removeScratch() {
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
}

const fs::path& sampleRoot() {
    static const fs::path root = [] {
        std::string pattern = (fs::temp_directory_path() / "music-scan-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        scratch = pattern;
        std::atexit(removeScratch);
        return tamsel::SampleIPod::write(scratch, "Pod", "Pod", false, false);
    }();
    return root;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path& root = sampleRoot();
    {
        std::ofstream out(root / "iPod_Control/iTunes/iTunesDB", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    static const NoMounts volumes;
    tamsel::MusicScanner::Options options;
    options.volumes = &volumes;
    try {
        tamsel::MusicPlayer player = tamsel::MusicScanner::open(root, {}, {}, options);
        if (player.tracks.empty()) __builtin_trap();
        for (std::size_t i = 0; i < player.tracks.size(); ++i) {
            const auto& track = player.tracks[i];
            if (track.id != static_cast<std::int64_t>(i)) __builtin_trap();
            if (track.path.rfind("iPod_Control/Music/", 0) != 0) __builtin_trap();
            if (track.path.find("..") != std::string::npos) __builtin_trap();
            if (track.stars < 0 || track.stars > 5) __builtin_trap();
        }
        for (const auto& playlist : player.playlists)
            for (std::int64_t id : playlist.trackIDs)
                if (id < 0 || id >= static_cast<std::int64_t>(player.tracks.size())) __builtin_trap();
    } catch (const tamsel::DiskError&) {
    }
    return 0;
}
