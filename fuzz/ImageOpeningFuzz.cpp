// The whole opening chain, from a file on disk: containers, wrappers and volume probing,
// then a piece from each end of both forks of the first files, as extraction reads them.
#include "bytes/DiskError.h"
#include "images/DiskImage.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// One file per process, removed at exit; named like a disk image so the chain sees a name.
// The path is never freed, so that the exit handler can still use it.
const std::filesystem::path& imagePath() {
    static const std::filesystem::path* path = [] {
        auto folder = std::filesystem::temp_directory_path() /
                      ("image-opening-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        auto* file = new std::filesystem::path(folder / "Disk.img");
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(imagePath().parent_path(), ignored);
        });
        return file;
    }();
    return *path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& path = imagePath();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);
    try {
        auto image = tamsel::DiskImage::open(path);
        if (image.volumes().empty()) __builtin_trap();
        for (const auto& volume : image.volumes()) {
            int files = 0;
            for (const auto& node : volume->root().allFiles()) {
                if (++files > 32) break;
                for (auto fork : {tamsel::Fork::data, tamsel::Fork::resource}) {
                    try {
                        auto source = volume->forkSource(node, fork);
                        std::int64_t size = source->size();
                        std::int64_t piece = std::min<std::int64_t>(size, 65536);
                        (void)source->read(0, piece);
                        (void)source->read(size - piece, piece);
                    } catch (const tamsel::DiskError&) {
                    }
                }
            }
        }
    } catch (const tamsel::DiskError&) {
    }
    return 0;
}
