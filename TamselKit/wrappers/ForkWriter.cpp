#include "wrappers/ForkWriter.h"

#include "bytes/DiskError.h"
#include "bytes/FileSource.h"
#include "bytes/OpeningBudget.h"
#include "bytes/ParallelParts.h"
#include "bytes/Unicode.h"
#include "wrappers/AppleDouble.h"
#include "wrappers/MacBinary.h"
#include "wrappers/SideFork.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <random>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tamsel {

namespace {

struct FormatText {
    ForkFormat format;
    std::string_view id, title, detail;
};

constexpr FormatText formatTexts[] = {
    {ForkFormat::native, "native", "Mac files (forks kept)",
     "Best for keeping on this computer. Resource forks and type/creator codes go into "
     "extended attributes, or into a ._ file where the disk can\u2019t hold them."},
    {ForkFormat::macBinary, "macBinary", "MacBinary (.bin)",
     "One .bin file each, for emulators like Mini vMac, SheepShaver and Basilisk II, and for "
     "sharing."},
    {ForkFormat::appleDouble, "appleDouble", "AppleDouble (._ files)",
     "A data file plus a ._ file each, the way Macs write to USB drives and network shares."},
    {ForkFormat::dataOnly, "dataOnly", "Data fork only",
     "Just the data. Fine for pictures and text; old applications and fonts won\u2019t work "
     "without their forks."},
};

const FormatText& texts(ForkFormat format) {
    for (const auto& t : formatTexts)
        if (t.format == format) return t;
    return formatTexts[0];
}

} // namespace

std::string_view id(ForkFormat format) {
    return texts(format).id;
}

std::optional<ForkFormat> forkFormat(std::string_view id) {
    for (const auto& t : formatTexts)
        if (t.id == id) return t.format;
    return std::nullopt;
}

std::string_view title(ForkFormat format) {
    return texts(format).title;
}

std::string_view detail(ForkFormat format) {
    return texts(format).detail;
}

namespace ForkWriter {

namespace {

// Limits that keep a written name and its "._" companion or ".bin" within the host's limit.
constexpr std::size_t companionRoom = maxNameBytes - 2;
constexpr int maxCounter = 9999;
constexpr int maxCopySteps = 100;
// Reading native files back takes what other systems may have stored.
constexpr std::int64_t maxReadAttributeFork = 16 * 1024 * 1024;

struct Split {
    std::string base;
    std::optional<std::string> extension;
};

// The text after the last dot is the extension, unless the dot starts the name (a hidden
// file) or ends it.
Split splitExtension(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
        return {std::string(name), std::nullopt};
    return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

// At most `limit` bytes, never cutting a UTF-8 sequence in two.
std::string cutUtf8(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return std::string(text.substr(0, end));
}

std::string joined(std::string_view base, std::string_view suffix,
                   const std::optional<std::string>& extension, std::size_t limit) {
    std::string tail = std::string(suffix) + (extension ? "." + *extension : "");
    if (tail.size() >= limit) return cutUtf8(std::string(base) + tail, limit);
    return cutUtf8(base, limit - tail.size()) + tail;
}

// The name cut to `limit` bytes, its extension kept where it fits.
std::string fitted(std::string_view name, std::size_t limit) {
    if (name.size() <= limit) return std::string(name);
    Split parts = splitExtension(name);
    return joined(parts.base, "", parts.extension, limit);
}

// Anything at the path, a dangling symbolic link included; an unreadable entry counts too.
bool occupied(const fs::path& path) {
    std::error_code error;
    auto status = fs::symlink_status(path, error);
    if (error) return error != std::errc::no_such_file_or_directory;
    return status.type() != fs::file_type::not_found;
}

std::string randomUuid() {
    std::random_device device;
    std::uniform_int_distribution<unsigned> byte(0, 255);
    unsigned char b[16];
    for (auto& x : b)
        x = static_cast<unsigned char>(byte(device));
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

std::string uniqueWithin(std::string_view name, const fs::path& folder,
                         const std::set<std::string>& taken, std::size_t limit) {
    std::string first = fitted(name, limit);
    if (!taken.contains(first) && !occupied(folder / first)) return first;
    Split parts = splitExtension(name);
    for (int counter = 2; counter <= maxCounter; ++counter) {
        std::string candidate =
            joined(parts.base, " " + std::to_string(counter), parts.extension, limit);
        if (!taken.contains(candidate) && !occupied(folder / candidate)) return candidate;
    }
    return joined(randomUuid(), "", parts.extension, limit);
}

// A name that cannot leave the folder it is joined to.
bool staysInside(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.size() <= maxNameBytes &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

[[noreturn]] void writeFailed(const std::string& name, int error) {
    throw DiskError::io("\u201C" + name + "\u201D couldn\u2019t be written (" +
                        std::strerror(error) + ").");
}

bool writeAll(int fd, const std::uint8_t* bytes, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(fd, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The first byte is zero and every byte equals the one after it: memcmp compares many bytes
// at a time where a loop over single bytes would not.
bool allZero(const std::uint8_t* bytes, std::size_t count) {
    return count == 0 || (bytes[0] == 0 && std::memcmp(bytes, bytes + 1, count - 1) == 0);
}

// Linux cannot set a creation date; the modification date is what can travel.
void setModified(int fd, Date modified) {
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(modified.time_since_epoch().count());
    times[1].tv_nsec = 0;
    ::futimens(fd, times);
}

// A new file being written: nothing existing is replaced (an entry of that name, of any
// kind, makes it fail), blocks of zeros become holes, and a file that is not finished is
// removed again.
class OutFile {
  public:
    OutFile(const fs::path& folder, const std::string& name) : name_(name) {
        if (!staysInside(name)) writeFailed(name, EINVAL);
        path_ = folder / name;
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd_ < 0) writeFailed(name, errno);
    }
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;
    ~OutFile() {
        if (fd_ < 0) return;
        ::close(fd_);
        ::unlink(path_.c_str()); // ours, half written
    }

    int fd() const { return fd_; }

    void append(ByteSpan bytes) {
        for (std::size_t at = 0; at < bytes.size(); at += holeBytes) {
            std::size_t n = std::min(holeBytes, bytes.size() - at);
            const std::uint8_t* p = bytes.data() + at;
            if (n == holeBytes && allZero(p, n)) {
                if (::lseek(fd_, static_cast<off_t>(n), SEEK_CUR) < 0) fail(errno);
            } else if (!writeAll(fd_, p, n)) {
                fail(errno);
            }
            length_ += static_cast<std::int64_t>(n);
        }
    }

    // The whole source, read and written one piece at a time through one buffer.
    void copy(const ByteSource& source) {
        const std::int64_t size = source.size();
        const std::int64_t pieceSize = copyPieceBytes();
        Bytes buffer(static_cast<std::size_t>(std::min(pieceSize, size)));
        for (std::int64_t at = 0; at < size; at += pieceSize) {
            auto piece = std::span(buffer).first(static_cast<std::size_t>(std::min(pieceSize, size - at)));
            readPiece(source, at, piece);
            append(piece);
        }
    }

    void pad(std::int64_t multiple) {
        std::int64_t rest = (multiple - length_ % multiple) % multiple;
        append(Bytes(static_cast<std::size_t>(rest), 0));
    }

    // Closes the file at its full length (a hole at the end included), with the
    // modification date when one is given (a failure to set it is ignored).
    fs::path finish(const std::optional<Date>& modified = std::nullopt) {
        int error = 0;
        if (::ftruncate(fd_, static_cast<off_t>(length_)) != 0) error = errno;
        if (modified) setModified(fd_, *modified);
        int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && error == 0) error = errno;
        if (error != 0) {
            ::unlink(path_.c_str());
            writeFailed(name_, error);
        }
        return path_;
    }

  private:
    static constexpr std::size_t holeBytes = 64 * 1024;

    [[noreturn]] void fail(int error) {
        ::close(fd_);
        fd_ = -1;
        ::unlink(path_.c_str());
        writeFailed(name_, error);
    }

    std::string name_;
    fs::path path_;
    int fd_ = -1;
    std::int64_t length_ = 0;
};

bool hasFinderInfo(const FinderInfo& finder) {
    return !finder.type.isZero() || !finder.creator.isZero() ||
           (finder.flags & writtenFlagsMask) != 0;
}

// The file without its forks: what the headers of MacBinary and AppleDouble describe.
MacFile described(const ForkedFile& file) {
    MacFile info;
    info.name = file.name;
    info.finder = file.finder;
    info.created = file.created;
    info.modified = file.modified;
    return info;
}

fs::path writeCompanion(const fs::path& folder, const std::string& name,
                        const ForkedFile& file) {
    OutFile out(folder, "._" + name);
    out.append(AppleDouble::encodeDoubleHead(described(file), file.resource->size()));
    out.copy(*file.resource);
    return out.finish();
}

// A name free for the data file and for its "._" companion alike.
std::string pairName(const std::string& safe, const fs::path& folder) {
    std::string name = uniqueWithin(safe, folder, {}, companionRoom);
    for (int step = 0; step < maxCopySteps && occupied(folder / ("._" + name)); ++step)
        name = uniqueWithin(name + " copy", folder, {}, companionRoom);
    // Only a folder full of stray companions gets here; a random name settles it.
    if (occupied(folder / ("._" + name)))
        name = uniqueWithin(randomUuid(), folder, {}, companionRoom);
    return name;
}

Result writeNative(const ForkedFile& file, const fs::path& folder, const std::string& safe,
                   const ExtendedAttributes& attributes) {
    // The companion may be needed once the attributes are refused, so its name is free too.
    std::string name = pairName(safe, folder);
    OutFile out(folder, name);
    out.copy(*file.data);
    bool tooLarge = false; // no file system keeps an attribute that large
    bool refused = false;  // the drive took no attribute
    std::int64_t forkSize = file.resource->size();
    if (forkSize > maxAttributeFork) {
        tooLarge = true;
    } else if (forkSize > 0) {
        if (!attributes.set(out.fd(), AttributeNames::resourceFork, file.resource->all()))
            refused = true;
    }
    // Where the Finder information cannot be kept beside the file either, the type and
    // creator would be lost without a word: the companion keeps them.
    auto finder = file.finder.bytes();
    if (hasFinderInfo(file.finder) && !attributes.set(out.fd(), AttributeNames::finderInfo, finder))
        refused = true;
    fs::path path = out.finish(file.modified);
    const bool companion = tooLarge || refused;
    if (companion) writeCompanion(folder, name, file);
    return {{path}, companion ? 1 : 0, tooLarge && !refused ? 1 : 0};
}

Result writeAppleDouble(const ForkedFile& file, const fs::path& folder, const std::string& safe) {
    std::string name = pairName(safe, folder);
    OutFile out(folder, name);
    out.copy(*file.data);
    fs::path path = out.finish(file.modified);
    fs::path companion = writeCompanion(folder, name, file);
    return {{path, companion}, 0};
}

Result writeDataOnly(const ForkedFile& file, const fs::path& folder, const std::string& safe) {
    OutFile out(folder, unique(safe, folder, {}));
    out.copy(*file.data);
    return {{out.finish(file.modified)}, 0};
}

Result writeMacBinary(const ForkedFile& file, const fs::path& folder, const std::string& safe) {
    OutFile out(folder, unique(fitted(safe, maxNameBytes - 4) + ".bin", folder, {}));
    out.append(MacBinary::encodeHeader(described(file), file.data->size(), file.resource->size()));
    out.copy(*file.data);
    out.pad(128);
    out.copy(*file.resource);
    out.pad(128);
    return {{out.finish(file.modified)}, 0};
}

} // namespace

std::string safeName(std::string_view name) {
    if (name == "Icon\r") return std::string(name);
    std::u32string scalars = unicode::decodeUtf8(name);
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < scalars.size(); ++i) {
        char32_t c = scalars[i];
        if (c == U'/') {
            out += ':';
        } else if (c == U'\r' && i + 1 < scalars.size() && scalars[i + 1] == U'\n') {
            out += '_';
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            out += '_';
        } else {
            unicode::appendUtf8(out, c);
        }
    }
    if (out.empty() || out == "." || out == "..") return "Untitled";
    return fitted(out, maxNameBytes);
}

std::string unique(std::string_view name, const fs::path& folder,
                   const std::set<std::string>& taken) {
    return uniqueWithin(name, folder, taken, maxNameBytes);
}

Result write(const ForkedFile& file, const fs::path& folder, ForkFormat format,
             const ExtendedAttributes& attributes) {
    std::string safe = safeName(file.name);
    switch (format) {
    case ForkFormat::native:
        return writeNative(file, folder, safe, attributes);
    case ForkFormat::dataOnly:
        return writeDataOnly(file, folder, safe);
    case ForkFormat::macBinary:
        return writeMacBinary(file, folder, safe);
    case ForkFormat::appleDouble:
        return writeAppleDouble(file, folder, safe);
    }
    return {};
}

Result write(const MacFile& file, const fs::path& folder, ForkFormat format,
             const ExtendedAttributes& attributes) {
    ForkedFile forked{file.name, file.finder, file.created, file.modified,
                      std::make_shared<DataSource>(file.data),
                      std::make_shared<DataSource>(file.resource)};
    return write(forked, folder, format, attributes);
}

Result write(const Volume& volume, const DiskNode& node, const fs::path& folder,
             ForkFormat format, const ExtendedAttributes& attributes) {
    ForkedFile forked{node.name, node.finder.value_or(FinderInfo{}), node.created,
                      node.modified, volume.forkSource(node, Fork::data),
                      volume.forkSource(node, Fork::resource)};
    return write(forked, folder, format, attributes);
}

fs::path writeNew(const fs::path& folder, const std::string& name, ByteSpan bytes) {
    OutFile out(folder, name);
    out.append(bytes);
    return out.finish();
}

MacFile readNative(const fs::path& path, const ExtendedAttributes& attributes) {
    return readNative(*FileSource::open(path), path, attributes);
}

MacFile readNative(const ByteSource& data, const fs::path& path,
                   const ExtendedAttributes& attributes) {
    MacFile file;
    file.data = data.all();
    file.name = path.filename().string();
    if (auto fork = attributes.get(path, AttributeNames::resourceFork, maxReadAttributeFork))
        file.resource = std::move(*fork);
    auto finder = attributes.get(path, AttributeNames::finderInfo, 32);
    if (finder) file.finder = FinderInfo::fromBytes(*finder);
    // Most Linux file systems keep no attribute this large, and copies often drop them:
    // what the attributes lack comes from the file's "._" companion, as an image's does.
    if (file.resource.empty() || !finder) {
        if (auto companion = SideFork::appleDouble(path, maxReadAttributeFork)) {
            if (file.resource.empty()) file.resource = std::move(companion->resource);
            if (!finder) file.finder = companion->finder;
        }
    }
    struct statx st {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &st) == 0) {
        if (st.stx_mask & STATX_BTIME)
            file.created = Date{std::chrono::seconds{st.stx_btime.tv_sec}};
        if (st.stx_mask & STATX_MTIME)
            file.modified = Date{std::chrono::seconds{st.stx_mtime.tv_sec}};
    }
    return file;
}

std::int64_t copyPieceBytes() {
    return ParallelParts::helpers() == 0 ? partBytes : pieceBytes;
}

void readPiece(const ByteSource& source, std::int64_t at, std::span<std::uint8_t> piece) {
    const std::size_t parts = std::min(ParallelParts::helpers() + 1,
                                       piece.size() / static_cast<std::size_t>(partBytes));
    if (parts < 2 || OpeningBudget::current()) {
        source.read(at, piece);
        return;
    }
    const std::size_t each = (piece.size() + parts - 1) / parts;
    std::vector<std::exception_ptr> errors(parts);
    ParallelParts::run(parts, [&](std::size_t k) {
        try {
            const std::size_t from = k * each;
            source.read(at + static_cast<std::int64_t>(from),
                        piece.subspan(from, std::min(each, piece.size() - from)));
        } catch (...) {
            errors[k] = std::current_exception();
        }
    });
    for (const std::exception_ptr& error : errors)
        if (error) std::rethrow_exception(error);
}

} // namespace ForkWriter
} // namespace tamsel
