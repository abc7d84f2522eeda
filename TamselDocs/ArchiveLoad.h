#pragma once

#include "images/DiskImage.h"

#include <cstdint>
#include <filesystem>

// How a file the user hands over becomes an open image.
namespace tamsel::Archive {

// The largest loose file read whole into memory; a file this size or larger is opened only
// as a disk image.
inline constexpr std::int64_t maxLooseFileSize = 134'217'728;

// The file as a disk image; failing that, a single classic file (BinHex text, MacBinary, or
// a file the converter handles) as an image of one volume holding that file. Otherwise
// throws the disk-image road's error, or the BinHex decoder's when the file is BinHex text
// that doesn't decode. Never writes; safe on any thread.
DiskImage load(const std::filesystem::path& path);

} // namespace tamsel::Archive
