/*
 * Turns a preview reply into one line of JSON and puts its body on disk. The JSON is assembled by
 * hand: text passes through UTF-8 repair and escaping, numbers through a formatter that yields
 * only valid JSON numbers. The file writer reports failure as text instead of throwing, and
 * removes its temporary file on the error paths after creating it.
 */
#include "PreviewOutput.h"

#include "bytes/Unicode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>
#include <cstdint>
#include <cstdio>

namespace tamsel::PreviewOutput {
namespace {

// Whole values below 1e15 print without a fraction, so 576.0 gives "576"; others get 17
// significant digits, enough to restore the same double. JSON has no infinity or NaN, so these
// become 0.
std::string number(double value) {
    char buffer[64];
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
        std::snprintf(buffer, sizeof buffer, "%.0f", value);
    else
        std::snprintf(buffer, sizeof buffer, "%.17g", std::isfinite(value) ? value : 0.0);
    return buffer;
}

} // namespace

std::string validUTF8(std::string_view bytes) {
    return unicode::repairUtf8(
        {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

std::string jsonString(std::string_view bytes) {
    std::string text = validUTF8(bytes);
    std::string out = "\"";
    for (char c : text) {
        // Where char is signed, the bytes of a multi-byte character would be negative and pass the
        // test for control characters below.
        auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (u < 0x20 || u == 0x7F) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", u);
                out += buffer;
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

std::string jsonLine(const PreviewReply& reply) {
    if (reply.contentType == PreviewReply::ContentType::png)
        return "{\"contentType\":\"image/png\",\"width\":" + number(reply.width) +
               ",\"height\":" + number(reply.height) + "}";
    return "{\"contentType\":\"text/html\",\"encoding\":" +
           jsonString(reply.encoding.value_or("utf-8")) + ",\"width\":" + number(reply.width) +
           ",\"height\":" + number(reply.height) +
           ",\"title\":" + jsonString(reply.title.value_or("")) + "}";
}

// Writes the body to a new file beside OUT, then renames it onto OUT, so that OUT is either
// untouched or replaced whole. Returns an error text, or "" on success.
std::string writeAtomically(const std::filesystem::path& out, const Bytes& body, bool durable) {
    std::filesystem::path folder = out.parent_path();
    // A bare file name has no parent path. The temporary file must be in the same folder as OUT
    // because rename() cannot cross file systems.
    if (folder.empty()) folder = ".";
    std::string pattern = (folder / ("." + out.filename().string() + ".XXXXXX")).string();
    // mkostemp() overwrites the six X characters in place, so it needs a writable, null-terminated
    // copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC); // created exclusively
    if (fd < 0) return std::string("couldn\u2019t be written (") + std::strerror(errno) + ")";
    const std::string temporary(name.data());
    // The caller's errno arrives by value, before close() and unlink() can change it.
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return std::string("couldn\u2019t be written (") + std::strerror(error) + ")";
    };
    // The mask can only be read by setting it, so the second call puts it back. mkostemp() creates
    // the file for its owner alone; a mask of 022 turns that into 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd, 0666 & ~mask) != 0) return fail(errno);
    std::size_t done = 0;
    while (done < body.size()) {
        // A write may take only part of the bytes; the loop goes on from `done`, and an
        // interrupted call is repeated.
        ssize_t n = ::write(fd, body.data() + done, body.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    if (durable && ::fsync(fd) != 0) return fail(errno);
    // The descriptor is not to be closed a second time, so this path does not use fail().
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

// Inode numbers are unique only within one device, so both are compared. stat() follows symbolic
// links, so a link and its target count as the same file, as do two hard links.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace tamsel::PreviewOutput
