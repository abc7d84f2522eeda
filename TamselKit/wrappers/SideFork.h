#pragma once

#include "bytes/Bytes.h"
#include "volumes/FinderInfo.h"
#include "volumes/MacFile.h"
#include "wrappers/ExtendedAttributes.h"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tamsel::SideFork {

// The forks that travel beside a file's data: extended attributes, or the AppleDouble
// "._" companion in the same folder. Nothing here writes, and nothing throws.

// The "com.apple.ResourceFork" attribute when it is 1 to `limit` bytes long.
std::optional<Bytes> native(const std::filesystem::path& file, std::int64_t limit,
                            const ExtendedAttributes& attributes = ExtendedAttributes::host());
// The "com.apple.FinderInfo" attribute (at most 32 bytes).
std::optional<FinderInfo>
finderInfo(const std::filesystem::path& file,
           const ExtendedAttributes& attributes = ExtendedAttributes::host());
// The same folder, "._" followed by the file's name.
std::filesystem::path appleDoubleURL(const std::filesystem::path& file);
// The companion read whole and decoded with the file's own name and an empty data fork;
// nothing when it is missing, unreadable, larger than `limit` + 4096 bytes, or not AppleDouble.
std::optional<MacFile> appleDouble(const std::filesystem::path& file, std::int64_t limit);

} // namespace tamsel::SideFork
