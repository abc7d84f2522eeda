#pragma once

// Drives hfsutils (hformat, hmkdir, hcopy, hattrib, hls) to make and inspect HFS images
// independently of our own reader. hfsutils keeps its current volume in $HOME/.hcwd, so each
// instance runs the tools with a private HOME.

#include "bytes/Bytes.h"
#include "support/TestSupport.h"
#include "volumes/MacFile.h"
#include "volumes/Volume.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tamsel::testing {

// One entry of `hls -1aRilN`.
struct HlsEntry {
    std::uint32_t id = 0;
    bool isFolder = false;
    std::string type, creator; // files only
    std::int64_t resourceSize = 0, dataSize = 0;
    std::int64_t items = 0; // folders only
    std::string date;       // as hls shows it, e.g. "Dec 17 10:17"
};

class HFSUtils {
  public:
    const std::filesystem::path& dir() const { return home_.path(); }
    std::filesystem::path operator/(const std::string& name) const { return home_ / name; }

    // Runs one hfsutils command, failing the test when it fails.
    RunResult ok(const std::vector<std::string>& argv) const;
    RunResult tryRun(const std::vector<std::string>& argv) const;

    // A blank image of `kilobytes`, formatted and mounted.
    std::filesystem::path format(const std::string& file, const std::string& label,
                                 std::int64_t kilobytes) const;
    void mount(const std::filesystem::path& image, int partition = -1) const;

    // Every entry below the root of the mounted volume, keyed by its path from the root with
    // "/" between names (names decoded as Mac OS Roman).
    std::map<std::string, HlsEntry> listing() const;

    // Writes each file with MacBinary::encode and imports them all into `folder` (names from
    // the root) with one `hcopy -m`.
    void import(const std::vector<MacFile>& files, const std::vector<std::string>& folder) const;
    // Exports the named files of `folder` with one `hcopy -m` and decodes them, by name.
    std::map<std::string, MacFile> exportFiles(const std::vector<std::string>& folder,
                                               const std::vector<std::string>& names) const;

    // An HFS path (":a:b") from names in UTF-8, as the Mac OS Roman bytes hfsutils expects.
    static std::string hfsPath(const std::vector<std::string>& names);

  private:
    TempDir home_;
};

// Every path, id, kind, size, type and creator of the volume's tree (and each folder's entry
// count and date) matches `hls` of the volume mounted in `hfs`.
void expectMatchesListing(const Volume& volume, const HFSUtils& hfs);

} // namespace tamsel::testing
