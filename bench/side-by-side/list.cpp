#include "list.h"

#include "images/DiskImage.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

namespace {

using namespace tamsel;

// Standard output in 64 KiB writes, one line per path.
class Output {
  public:
    void line(const std::string& text) {
        if (text.size() + 1 > sizeof(buffer_) - used_) flush();
        if (text.size() + 1 > sizeof(buffer_)) {
            write(text.data(), text.size());
            write("\n", 1);
            return;
        }
        std::memcpy(buffer_ + used_, text.data(), text.size());
        used_ += text.size();
        buffer_[used_++] = '\n';
    }
    void flush() {
        write(buffer_, used_);
        used_ = 0;
    }

  private:
    static void write(const char* data, std::size_t count) {
        while (count > 0) {
            ssize_t n = ::write(STDOUT_FILENO, data, count);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw std::runtime_error(std::string("write: ") + std::strerror(errno));
            data += n;
            count -= static_cast<std::size_t>(n);
        }
    }

    char buffer_[64 * 1024];
    std::size_t used_ = 0;
};

void print(const DiskNode& node, std::string& path, Output& out) {
    for (const DiskNode& child : *node.children) {
        std::size_t keep = path.size();
        path += '/';
        path += child.name;
        out.line(path);
        if (child.isFolder) print(child, path, out);
        path.resize(keep);
    }
}

} // namespace

// Opens the image the way the application does and prints every path of every volume. Like
// any command that is done, it leaves without taking the volume tree apart node by node.
int listImage(const char* path) {
    try {
        DiskImage image = DiskImage::open(path);
        Output out;
        for (const VolumePtr& volume : image.volumes()) {
            std::string prefix = volume->name();
            print(volume->root(), prefix, out);
        }
        out.flush();
        std::fflush(nullptr);
        std::_Exit(0);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "morvane-read: %s\n", error.what());
        return 1;
    }
}
