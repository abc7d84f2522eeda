#include "wrappers/ForkWriter.h"

#include "bytes/DiskError.h"
#include "bytes/FileSource.h"
#include "bytes/Unicode.h"
#include "wrappers/AppleDouble.h"
#include "wrappers/MacBinary.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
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
constexpr std::int64_t maxAttributeFork = 16 * 1024 * 1024;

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

bool writeAll(int fd, ByteSpan bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Creates a new file; an existing entry of that name, of any kind, makes it fail.
fs::path createNew(const fs::path& folder, const std::string& name, ByteSpan bytes) {
    if (!staysInside(name)) writeFailed(name, EINVAL);
    fs::path path = folder / name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) writeFailed(name, errno);
    bool ok = writeAll(fd, bytes);
    int error = errno;
    if (::close(fd) != 0 && ok) ok = false, error = errno;
    if (!ok) {
        ::unlink(path.c_str()); // ours, half written
        writeFailed(name, error);
    }
    return path;
}

bool hasFinderInfo(const FinderInfo& finder) {
    return !finder.type.isZero() || !finder.creator.isZero() ||
           (finder.flags & writtenFlagsMask) != 0;
}

// Linux cannot set a creation date; the modification date is what can travel.
void setDates(const fs::path& path, const MacFile& file) {
    if (!file.modified) return;
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(file.modified->time_since_epoch().count());
    times[1].tv_nsec = 0;
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

Result writeNative(const MacFile& file, const fs::path& folder, const std::string& safe,
                   const ExtendedAttributes& attributes) {
    std::string name = uniqueWithin(safe, folder, {}, companionRoom);
    fs::path path = createNew(folder, name, file.data);
    bool companion = false;
    if (!file.resource.empty() &&
        !attributes.set(path, AttributeNames::resourceFork, file.resource))
        companion = true;
    // Where the Finder information cannot be kept beside the file either, the type and
    // creator would be lost without a word: the companion keeps them.
    auto finder = file.finder.bytes();
    if (hasFinderInfo(file.finder) && !attributes.set(path, AttributeNames::finderInfo, finder))
        companion = true;
    setDates(path, file);
    if (companion) createNew(folder, "._" + name, AppleDouble::encode(file, false));
    return {{path}, companion ? 1 : 0};
}

Result writeAppleDouble(const MacFile& file, const fs::path& folder, const std::string& safe) {
    std::string name = uniqueWithin(safe, folder, {}, companionRoom);
    for (int step = 0; step < maxCopySteps && occupied(folder / ("._" + name)); ++step)
        name = uniqueWithin(name + " copy", folder, {}, companionRoom);
    // Only a folder full of stray companions gets here; a random name settles it.
    if (occupied(folder / ("._" + name)))
        name = uniqueWithin(randomUuid(), folder, {}, companionRoom);
    fs::path path = createNew(folder, name, file.data);
    setDates(path, file);
    fs::path companion = createNew(folder, "._" + name, AppleDouble::encode(file, false));
    return {{path, companion}, 0};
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

Result write(const MacFile& file, const fs::path& folder, ForkFormat format,
             const ExtendedAttributes& attributes) {
    std::string safe = safeName(file.name);
    switch (format) {
    case ForkFormat::native:
        return writeNative(file, folder, safe, attributes);
    case ForkFormat::dataOnly: {
        fs::path path = createNew(folder, unique(safe, folder, {}), file.data);
        setDates(path, file);
        return {{path}, 0};
    }
    case ForkFormat::macBinary: {
        std::string name = unique(fitted(safe, maxNameBytes - 4) + ".bin", folder, {});
        fs::path path = createNew(folder, name, MacBinary::encode(file));
        setDates(path, file);
        return {{path}, 0};
    }
    case ForkFormat::appleDouble:
        return writeAppleDouble(file, folder, safe);
    }
    return {};
}

MacFile readNative(const fs::path& path, const ExtendedAttributes& attributes) {
    MacFile file;
    file.data = FileSource::open(path)->all();
    file.name = path.filename().string();
    if (auto fork = attributes.get(path, AttributeNames::resourceFork, maxAttributeFork))
        file.resource = std::move(*fork);
    if (auto finder = attributes.get(path, AttributeNames::finderInfo, 32))
        file.finder = FinderInfo::fromBytes(*finder);
    struct statx st {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &st) == 0) {
        if (st.stx_mask & STATX_BTIME)
            file.created = Date{std::chrono::seconds{st.stx_btime.tv_sec}};
        if (st.stx_mask & STATX_MTIME)
            file.modified = Date{std::chrono::seconds{st.stx_mtime.tv_sec}};
    }
    return file;
}

} // namespace ForkWriter
} // namespace tamsel
