// Opens random small files the way a batch conversion or the main window does: as a disk
// image first, then as BinHex, MacBinary or a loose classic file. The first byte picks the
// file's name; the rest is the file.
#include "ArchiveLoad.h"

#include "OffscreenQt.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

const std::filesystem::path& folder() {
    static const std::filesystem::path path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "archive-load-XXXXXX").string();
        const char* made = ::mkdtemp(pattern.data());
        return std::filesystem::path(made ? made : ".");
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    startQt();
    static const std::array<const char*, 8> names{"Disk.img", "Disk.dsk", "Letter.hqx", "Letter.bin",
                                                  "Notes.txt", "Picture.pntg", "Sound.aiff", "Untitled"};
    if (size < 1) return 0;
    const std::filesystem::path path = folder() / names[data[0] % names.size()];
    if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data + 1, 1, size - 1, out);
        std::fclose(out);
    }
    try {
        tamsel::DiskImage image = tamsel::Archive::load(path);
        std::size_t files = 0;
        for (const auto& volume : image.volumes())
            files += volume->root().allFiles().size();
        (void)files;
    } catch (...) {
    }
    std::filesystem::remove(path);
    return 0;
}
