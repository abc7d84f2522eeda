#include "wrappers/SideFork.h"

#include "bytes/DiskError.h"
#include "bytes/FileSource.h"
#include "wrappers/AppleDouble.h"

namespace tamsel::SideFork {

namespace {

// Room for the companion's header, dates, name and Finder information beside its fork.
constexpr std::int64_t companionOverhead = 4096;
constexpr std::int64_t finderInfoBytes = 32;

} // namespace

std::optional<Bytes> native(const std::filesystem::path& file, std::int64_t limit,
                            const ExtendedAttributes& attributes) {
    return attributes.get(file, AttributeNames::resourceFork, limit);
}

std::optional<FinderInfo> finderInfo(const std::filesystem::path& file,
                                     const ExtendedAttributes& attributes) {
    auto bytes = attributes.get(file, AttributeNames::finderInfo, finderInfoBytes);
    if (!bytes) return std::nullopt;
    return FinderInfo::fromBytes(*bytes);
}

std::filesystem::path appleDoubleURL(const std::filesystem::path& file) {
    return file.parent_path() / ("._" + file.filename().string());
}

std::optional<MacFile> appleDouble(const std::filesystem::path& file, std::int64_t limit) {
    // Only a regular file is opened: a pipe of that name would block the open forever.
    std::error_code error;
    if (!std::filesystem::is_regular_file(appleDoubleURL(file), error)) return std::nullopt;
    try {
        auto companion = FileSource::open(appleDoubleURL(file));
        if (companion->size() > limit + companionOverhead) return std::nullopt;
        return AppleDouble::decode(companion->all(), file.filename().string(), {});
    } catch (const DiskError&) {
        return std::nullopt;
    }
}

} // namespace tamsel::SideFork
