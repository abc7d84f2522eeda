// Writes the sample disks into the folder given: morvane-write-samples <folder>
#include "samples/SampleDisks.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: morvane-write-samples <folder>\n");
        return 2;
    }
    try {
        tamsel::SampleDisks::write(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "morvane-write-samples: %s\n", e.what());
        return 1;
    }
    return 0;
}
