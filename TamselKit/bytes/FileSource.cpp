#include "bytes/FileSource.h"

#include "bytes/DiskError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamsel {

std::shared_ptr<FileSource> FileSource::open(const std::filesystem::path& path) {
    std::string name = path.filename().string();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw DiskError::io("\u201C" + name + "\u201D couldn\u2019t be opened (" +
                            std::strerror(errno) + ").");
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        throw DiskError::io("\u201C" + name + "\u201D couldn\u2019t be read.");
    }
    return std::shared_ptr<FileSource>(new FileSource(fd, static_cast<std::int64_t>(st.st_size)));
}

FileSource::~FileSource() {
    ::close(fd_);
}

Bytes FileSource::read(std::int64_t offset, std::int64_t count) const {
    if (offset < 0 || count < 0 || offset > size_ || count > size_ - offset)
        throw DiskError::truncated("image");
    if (count == 0) return {};
    Bytes buffer(static_cast<std::size_t>(count));
    std::int64_t total = 0;
    while (total < count) {
        ssize_t got = ::pread(fd_, buffer.data() + total, static_cast<std::size_t>(count - total),
                              static_cast<off_t>(offset + total));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // A read that ends early sets no error number; say what happened instead.
            std::string reason = got == 0 ? "the file ended early" : std::strerror(errno);
            throw DiskError::io("The image couldn\u2019t be read (" + reason + ").");
        }
        total += got;
    }
    return buffer;
}

} // namespace tamsel
