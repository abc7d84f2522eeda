#pragma once

#include "bytes/DiskError.h"

#include <cstdint>

namespace tamsel {

// The work that opening one image may do, like the pixel budget of a picture: the bytes
// decoded from compressed chunks and the folder bytes read while volumes build their trees
// have fixed ceilings, so a file of a few kilobytes cannot make opening hold gigabytes or
// run for hours. A budget is counted on the thread that opens the image, while a Scope for
// it lives; reads made later (preview, extraction) are not counted.
//
// Real images stay far below the ceilings: opening a 650 MB CD of 20,000 files in 3,200
// folders from a .dmg of 1 MiB chunks decodes 8 MiB and reads 6.3 MiB of folders. A
// chunk larger than the decoding ceiling (up to 256 MiB are allowed) is never decoded while
// opening: only crafted images put folders in such chunks.
class OpeningBudget {
  public:
    static constexpr std::int64_t maxDecodedBytes = 128LL * 1024 * 1024;
    static constexpr std::int64_t maxFolderBytes = 32LL * 1024 * 1024;

    // Thrown once a charge would pass a ceiling. Readers that walk folders catch it, show
    // the folder empty and report the volume as partly listed; elsewhere it ends the
    // opening as a damaged image.
    class Spent : public DiskError {
      public:
        Spent() : DiskError(DiskError::corrupt("disk image")) {}
    };

    explicit OpeningBudget(std::int64_t decodedBytes = maxDecodedBytes,
                           std::int64_t folderBytes = maxFolderBytes)
        : decodedLimit_(decodedBytes), folderLimit_(folderBytes) {}
    OpeningBudget(const OpeningBudget&) = delete;
    OpeningBudget& operator=(const OpeningBudget&) = delete;

    // Makes a budget the current thread's while it lives, unless the thread already has one
    // (an outer opening, or a test's lowered budget, keeps counting).
    class Scope {
      public:
        explicit Scope(OpeningBudget& budget);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        bool installed_ = false;
    };

    // The current thread's budget, or none.
    static OpeningBudget* current();

    // Before decoding `bytes` of a chunk; throws Spent when they would pass the ceiling.
    static void chargeDecoded(std::int64_t bytes);
    // Before reading `bytes` of a folder; throws Spent when they would pass the ceiling.
    static void chargeFolder(std::int64_t bytes);

    std::int64_t decodedBytes() const { return decoded_; }
    std::int64_t folderBytes() const { return folder_; }
    // Whether some charge was refused.
    bool spent() const { return spent_; }

  private:
    void charge(std::int64_t& used, std::int64_t limit, std::int64_t bytes);

    std::int64_t decodedLimit_;
    std::int64_t folderLimit_;
    std::int64_t decoded_ = 0;
    std::int64_t folder_ = 0;
    bool spent_ = false;
};

} // namespace tamsel
