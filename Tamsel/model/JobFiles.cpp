/*
 * Writes whole files to disk in two ways: writeNew creates a file and refuses a name already
 * taken, and replace fills a temporary file and renames it over the target. Both open a descriptor
 * and hand it to finish, which closes it on success and failure alike, so callers must not touch
 * it afterwards. Failures reach the caller as DiskError::io, built by failed from the saved errno.
 */
#include "model/JobFiles.h"

#include "bytes/DiskError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tamsel::JobFiles {

namespace {

constexpr std::size_t maxNameBytes = 255;

[[noreturn]] void failed(const std::string& name, int error) {
    throw DiskError::io("\u201C" + name + "\u201D couldn\u2019t be saved (" + std::strerror(error) +
                        ").");
}

bool writeAll(int fd, ByteSpan bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as failure; otherwise the loop could spin without progress.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes and closes `fd`; on failure closes it, removes `path` and throws.
void finish(int fd, const std::filesystem::path& path, const std::string& name, ByteSpan bytes) {
    int error = 0;
    // EIO fills in when errno is 0, so a failed write cannot pass for success below.
    if (!writeAll(fd, bytes)) error = errno ? errno : EIO;
    // close can report a delayed write error; an earlier error takes precedence.
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
        ::unlink(path.c_str());
        failed(name, error);
    }
}

} // namespace

bool staysInside(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.size() <= maxNameBytes &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::string withExtension(std::string_view name, std::string_view extension) {
    std::size_t room = extension.size() < maxNameBytes ? maxNameBytes - extension.size() : 0;
    // With ".png" there is room for 251 bytes: a 300-byte ASCII name keeps 251, while a 10-byte
    // name stays whole and skips the loop.
    std::size_t cut = std::min(room, name.size());
    // Back up over continuation bytes so no character is split.
    while (cut > 0 && cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    std::string out(name.substr(0, cut));
    out += extension;
    return out;
}

std::filesystem::path writeNew(const std::filesystem::path& folder, const std::string& name,
                               ByteSpan bytes) {
    if (!staysInside(name)) failed(name, EINVAL);
    std::filesystem::path path = folder / name;
    // O_EXCL makes the existence check and the creation one step.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) failed(name, errno);
    finish(fd, path, name, bytes);
    return path;
}

void replace(const std::filesystem::path& path, ByteSpan bytes) {
    const std::string name = path.filename().string();
    std::filesystem::path folder = path.parent_path();
    // A bare file name has no parent path.
    if (folder.empty()) folder = ".";
    std::string pattern = (folder / ".morvane-save-XXXXXX").string();
    // Replaces the X's in place, so pattern then holds the real name. The file starts out private
    // to its owner, hence the fchmod.
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) failed(name, errno);
    const std::filesystem::path temporary = pattern;
    ::fchmod(fd, 0644);
    // Removes the temporary file on failure but names the target in the message.
    finish(fd, temporary, name, bytes);
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        failed(name, error);
    }
}

} // namespace tamsel::JobFiles
