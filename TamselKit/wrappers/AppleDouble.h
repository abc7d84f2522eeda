#pragma once

#include "bytes/Bytes.h"
#include "bytes/MacDate.h"
#include "volumes/MacFile.h"

#include <optional>
#include <string>

namespace tamsel::AppleDouble {

// 2000-01-01 00:00:00 UTC, the origin of the format's signed dates.
inline constexpr Date epoch{std::chrono::seconds{946684800}};

// The value that stands for "no date" in a dates entry.
inline constexpr std::uint32_t noDate = 0x80000000u;

// Reads an AppleSingle file or an AppleDouble header file. `name` and `data` are what the
// file keeps when it has no entry of its own for them. Nothing when the magic number is
// wrong or an entry reaches outside the bytes. Never throws.
std::optional<MacFile> decode(ByteSpan bytes, const std::string& name, const Bytes& data);

// AppleSingle (single: true) holds name, dates, Finder information and both forks; the
// AppleDouble header file ("._" companion) everything but the data fork and the name.
// Each fork must be shorter than 4 GiB.
Bytes encode(const MacFile& file, bool single);
// The AppleDouble header file of `file` without the resource fork's bytes, which follow it
// and are `resourceLength` long: for writing a large fork in pieces after it.
Bytes encodeDoubleHead(const MacFile& file, std::int64_t resourceLength);

} // namespace tamsel::AppleDouble
