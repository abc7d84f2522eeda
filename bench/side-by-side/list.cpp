#include "list.h"

#include "images/DiskImage.h"

#include <cstdio>
#include <exception>
#include <string>

namespace {

using namespace tamsel;

void print(const DiskNode& node, std::string& path) {
    for (const DiskNode& child : *node.children) {
        std::size_t keep = path.size();
        path += '/';
        path += child.name;
        std::fputs(path.c_str(), stdout);
        std::fputc('\n', stdout);
        if (child.isFolder) print(child, path);
        path.resize(keep);
    }
}

} // namespace

int listImage(const char* path) {
    try {
        DiskImage image = DiskImage::open(path);
        for (const VolumePtr& volume : image.volumes()) {
            std::string prefix = volume->name();
            print(volume->root(), prefix);
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "morvane-read: %s\n", error.what());
        return 1;
    }
}
