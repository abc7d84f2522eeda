#include "CommandLine.h"

#include "MorvaneVersion.h"

#include <cstring>

namespace tamsel {

std::string versionLine() { return std::string("Morvane ") + morvane::version; }

std::string helpText() {
    return "Usage: morvane [OPTION]... [FILE]...\n"
           "Opens classic Macintosh and early PC disk images, lets you browse and preview the files\n"
           "inside, and copies them out or converts them; also copies the songs off an old iPod.\n"
           "A FILE given while Morvane runs opens in the window already open.\n"
           "\n"
           "Options:\n"
           "  -h, --help        show this help and exit\n"
           "  -v, --version     show the version and exit\n"
           "      --list-samples  print where the sample disks are and exit\n"
           "  --                take every later argument as a file\n"
           "\n"
           "Files it opens:\n"
           "  DiskCopy 4.2 images (.image, .dsk, .img), NDIF and UDIF images (.img, .dmg, .smi),\n"
           "  Toast and ISO 9660 images (.toast, .iso, .cdr), raw floppy, CD and hard-disk images\n"
           "  (.img, .dsk, .hda, .raw) with HFS, MFS, FAT12/16 or ISO 9660 volumes;\n"
           "  MacBinary (.bin), AppleSingle and AppleDouble files, BinHex (.hqx);\n"
           "  single classic files: MacPaint (.pntg, .mac), PICT (.pict, .pct), MacWrite, WriteNow,\n"
           "  AppleWorks and WordPerfect documents.\n";
}

std::optional<int> answerInformationOptions(int argc, const char* const* argv, std::FILE* out) {
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "--") == 0) return std::nullopt;
        if (std::strcmp(argument, "--version") == 0 || std::strcmp(argument, "-v") == 0) {
            std::fprintf(out, "%s\n", versionLine().c_str());
            return 0;
        }
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            std::fputs(helpText().c_str(), out);
            return 0;
        }
    }
    return std::nullopt;
}

}  // namespace tamsel
