#include "bytes/FileSource.h"

#include "bytes/DiskError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamsel {

std::shared_ptr<FileSource> FileSource::open(const std::filesystem::path& path) {
    std::string name = path.filename().string();
    // Non-blocking, so that a named pipe cannot hold the open forever; it is refused below.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        throw DiskError::io("\u201C" + name + "\u201D couldn\u2019t be opened (" +
                            std::strerror(errno) + ").");
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        throw DiskError::io("\u201C" + name + "\u201D couldn\u2019t be read.");
    }
    std::int64_t size = static_cast<std::int64_t>(st.st_size);
    std::uint64_t deviceSize = 0;
    if (S_ISBLK(st.st_mode) && ::ioctl(fd, BLKGETSIZE64, &deviceSize) == 0) {
        size = static_cast<std::int64_t>(deviceSize); // a disk or card reader opened directly
    } else if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw DiskError::io("\u201C" + name + "\u201D isn\u2019t a file Morvane can read.");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return std::shared_ptr<FileSource>(new FileSource(fd, size));
}

FileSource::~FileSource() {
    ::close(fd_);
}

namespace {

constexpr std::size_t hugePageBytes = 2 * 1024 * 1024;
// Reads from this size on (a whole song list of tens of MB, a whole floppy image is far
// below) ask for huge pages.
constexpr std::size_t largeReadBytes = 8 * 1024 * 1024;

// A buffer of `count` bytes. A large one asks the kernel, before it is first touched, to back
// it with huge pages where it can: filling tens of MB of fresh memory otherwise costs a page
// fault every 4 KiB, which takes longer than reading the file itself. The advice is only a
// hint; the bytes are the same either way.
Bytes buffer(std::size_t count) {
    Bytes out;
    if (count >= largeReadBytes) {
        out.reserve(count);
        auto begin = reinterpret_cast<std::uintptr_t>(out.data());
        std::uintptr_t first = (begin + hugePageBytes - 1) & ~(hugePageBytes - 1);
        std::uintptr_t last = (begin + count) & ~(hugePageBytes - 1);
        if (last > first)
            ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
    out.resize(count);
    return out;
}

} // namespace

Bytes FileSource::read(std::int64_t offset, std::int64_t count) const {
    checkRange(offset, count, "image");
    if (count == 0) return {};
    Bytes out = buffer(static_cast<std::size_t>(count));
    read(offset, out);
    return out;
}

void FileSource::read(std::int64_t offset, std::span<std::uint8_t> into) const {
    auto count = static_cast<std::int64_t>(into.size());
    checkRange(offset, count, "image");
    std::int64_t total = 0;
    while (total < count) {
        ssize_t got = ::pread(fd_, into.data() + total, static_cast<std::size_t>(count - total),
                              static_cast<off_t>(offset + total));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // A read that ends early sets no error number; say what happened instead.
            std::string reason = got == 0 ? "the file ended early" : std::strerror(errno);
            throw DiskError::io("The image couldn\u2019t be read (" + reason + ").");
        }
        total += got;
    }
}

} // namespace tamsel
