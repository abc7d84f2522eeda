// Writes the sample disks into the folder given: morvane-write-samples <folder>
// With --ipod, writes the sample iPod's music folder "IPOD" there instead (for trying the
// music window): morvane-write-samples --ipod <folder>
#include "samples/SampleDisks.h"
#include "samples/SampleIPod.h"

#include <cstdio>
#include <cstring>
#include <exception>

int main(int argc, char** argv) {
    const bool ipod = argc == 3 && std::strcmp(argv[1], "--ipod") == 0;
    if (argc != 2 && !ipod) {
        std::fprintf(stderr, "usage: morvane-write-samples [--ipod] <folder>\n");
        return 2;
    }
    try {
        if (ipod) tamsel::SampleIPod::write(argv[2], "IPOD", "Pocket Jukebox", false, false);
        else tamsel::SampleDisks::write(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "morvane-write-samples: %s\n", e.what());
        return 1;
    }
    return 0;
}
