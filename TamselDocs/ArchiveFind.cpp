// Finding the disk images of a folder tree, and paths relative to it.
#include "ArchiveBatch.h"

#include "volumes/FileKinds.h"
#include "volumes/NameOrder.h"

#include <fts.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>

namespace fs = std::filesystem;

namespace tamsel::Archive {

namespace {

// A path without "." and ".." components and without a trailing "/".
std::string normalised(const fs::path& path) {
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// Folders that hold an application or a plug-in as a whole; their insides are no images.
bool isBundle(std::string_view name) {
    static constexpr std::array<std::string_view, 12> extensions = {
        "app", "bundle", "framework", "plugin", "pkg", "mpkg",
        "kext", "component", "appex", "xpc", "prefpane", "qlgenerator"};
    std::string extension = FileKinds::extension(name);
    return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

} // namespace

std::string relativePath(const fs::path& file, const fs::path& folder) {
    std::string base = normalised(folder);
    std::string path = normalised(file);
    if (base == "/") {
        if (path.size() > 1 && path.front() == '/') return path.substr(1);
    } else if (path.size() > base.size() + 1 && path.compare(0, base.size(), base) == 0 &&
               path[base.size()] == '/') {
        return path.substr(base.size() + 1);
    }
    return file.filename().string();
}

bool isWithin(const fs::path& path, const fs::path& folder) {
    std::string base = normalised(folder);
    std::string text = normalised(path);
    if (text == base) return true;
    if (base == "/") return !text.empty() && text.front() == '/';
    return text.size() > base.size() && text.compare(0, base.size(), base) == 0 &&
           text[base.size()] == '/';
}

std::vector<fs::path> findImages(const fs::path& folder, const std::optional<fs::path>& excluding) {
    std::vector<fs::path> found;
    std::string root = folder.string();
    char* roots[] = {root.data(), nullptr};
    // Physical: symbolic links below the folder are listed as links and never followed, so no
    // loop is entered; the folder itself may be reached through one.
    FTS* walk = ::fts_open(roots, FTS_PHYSICAL | FTS_COMFOLLOW | FTS_NOCHDIR, nullptr);
    if (!walk) return found;
    while (FTSENT* entry = ::fts_read(walk)) {
        const bool top = entry->fts_level == FTS_ROOTLEVEL;
        std::string_view name = entry->fts_name;
        fs::path path = entry->fts_path;
        if (!top && excluding && isWithin(path, *excluding)) {
            if (entry->fts_info == FTS_D) ::fts_set(walk, entry, FTS_SKIP);
            continue;
        }
        switch (entry->fts_info) {
        case FTS_D:
            if (!top && (name.starts_with(".") || isBundle(name))) ::fts_set(walk, entry, FTS_SKIP);
            break;
        case FTS_F:
            if (top || name.starts_with(".")) break; // dot-names and "._" companions
            if (entry->fts_statp->st_size < 1) break;
            found.push_back(std::move(path));
            break;
        default:
            // Links, devices, pipes, sockets, folders visited twice and entries that
            // could not be read or examined: nothing to open, and the walk goes on.
            break;
        }
    }
    ::fts_close(walk);

    std::vector<std::pair<std::string, fs::path>> keyed;
    keyed.reserve(found.size());
    for (fs::path& path : found)
        keyed.emplace_back(relativePath(path, folder), std::move(path));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return NameOrder::compare(a.first, b.first) < 0;
    });
    std::vector<fs::path> sorted;
    sorted.reserve(keyed.size());
    for (auto& [key, path] : keyed)
        sorted.push_back(std::move(path));
    return sorted;
}

} // namespace tamsel::Archive
