#pragma once

#include "bytes/Bytes.h"
#include "bytes/MacDate.h"
#include "volumes/MacFile.h"

#include <optional>
#include <string_view>
#include <vector>

// Writes 400K floppy images with the flat Macintosh File System (sample disks and test
// media). Nothing in the application calls it.
namespace tamsel::MFSBuilder {

// A 409,600-byte image holding `files` in list order (file numbers from 1). The two forks
// of a file take blocks in turn, so their block-map chains skip over each other. No date
// means 1985-01-01 00:00 UTC; a file without dates carries the volume's. Names longer than
// 63 bytes (27 for the volume) are cut. The caller keeps within the floppy: all forks in
// 391 blocks of 1,024 bytes and the directory entries in 12 sectors; input beyond that
// throws DiskError::unsupported rather than writing a broken volume.
Bytes build(std::string_view name, const std::vector<MacFile>& files,
            std::optional<Date> created = std::nullopt);

} // namespace tamsel::MFSBuilder
