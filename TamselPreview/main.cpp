// morvane-preview FILE OUT: answers one preview request. On success the reply's body is in
// OUT, one JSON line describing it is on standard output, and the exit status is 0. A
// preview error exits 1 with its text on standard error and writes nothing; wrong
// arguments (or OUT naming FILE itself) exit 2.

#include "PreviewOutput.h"
#include "PreviewProvider.h"

#include "bytes/DiskError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int exitError = 1;
constexpr int exitUsage = 2;

int usage() {
    std::cerr << "Usage: morvane-preview FILE OUT\n"
                 "Writes a preview of FILE (a PNG picture or an HTML document) to OUT and "
                 "prints one JSON line describing it.\n";
    return exitUsage;
}

bool sameFile(const char* a, const char* b) {
    struct stat sa {}, sb {};
    if (::stat(a, &sa) != 0 || ::stat(b, &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Writes the body to a new file beside OUT, then renames it onto OUT, so that OUT is either
// untouched or replaced whole. Returns an error text, or "" on success.
std::string writeAtomically(const fs::path& out, const tamsel::Bytes& body) {
    fs::path folder = out.parent_path();
    if (folder.empty()) folder = ".";
    std::string pattern = (folder / ("." + out.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC); // created exclusively
    if (fd < 0) return std::string("couldn\u2019t be written (") + std::strerror(errno) + ")";
    const std::string temporary(name.data());
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return std::string("couldn\u2019t be written (") + std::strerror(error) + ")";
    };
    mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd, 0666 & ~mask) != 0) return fail(errno);
    std::size_t done = 0;
    while (done < body.size()) {
        ssize_t n = ::write(fd, body.data() + done, body.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return fail(errno);
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        return std::string("couldn\u2019t be written (") + std::strerror(error) + ")";
    }
    if (::rename(temporary.c_str(), out.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        return std::string("couldn\u2019t be written (") + std::strerror(error) + ")";
    }
    return {};
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || argv[1][0] == '\0' || argv[2][0] == '\0') return usage();
    const fs::path file = argv[1];
    const fs::path out = argv[2];
    if (sameFile(argv[1], argv[2])) {
        std::cerr << "morvane-preview: OUT names FILE itself\n";
        return exitUsage;
    }

    tamsel::PreviewReply reply;
    try {
        reply = tamsel::PreviewProvider::providePreview(file);
    } catch (const tamsel::DiskError& error) {
        std::cerr << error.errorDescription() << "\n";
        return exitError;
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return exitError;
    }

    std::string failure = writeAtomically(out, reply.body);
    if (!failure.empty()) {
        std::cerr << tamsel::PreviewOutput::validUTF8("\u201C" + out.string() + "\u201D ") << failure
                  << "\n";
        return exitError;
    }
    std::cout << tamsel::PreviewOutput::jsonLine(reply) << "\n" << std::flush;
    return std::cout ? 0 : exitError;
}
