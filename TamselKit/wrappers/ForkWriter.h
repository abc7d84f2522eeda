#pragma once

#include "bytes/ByteSource.h"
#include "volumes/MacFile.h"
#include "volumes/Volume.h"
#include "wrappers/ExtendedAttributes.h"

#include <array>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel {

// How a classic file's forks and Finder information are laid on the host's file system.
enum class ForkFormat { native, macBinary, appleDouble, dataOnly };

inline constexpr std::array<ForkFormat, 4> allForkFormats = {
    ForkFormat::native, ForkFormat::macBinary, ForkFormat::appleDouble, ForkFormat::dataOnly};

// The stable identity kept in settings ("native", "macBinary", …).
std::string_view id(ForkFormat format);
// The format with that identity, or nothing for any other text.
std::optional<ForkFormat> forkFormat(std::string_view id);
std::string_view title(ForkFormat format);
std::string_view detail(ForkFormat format);

namespace ForkWriter {

struct Result {
    std::vector<std::filesystem::path> written; // in the order written
    int forkFallbacks = 0; // 1 when the native form had to put the forks into a "._" file
    // 1 when that was only because the resource fork is larger than an extended attribute
    // may be (maxAttributeFork): the drive itself took the attributes.
    int largeForkFallbacks = 0;
    bool operator==(const Result&) const = default;
};

// Linux keeps no attribute value above 64 KiB; larger forks go to the "._" companion at once.
inline constexpr std::int64_t maxAttributeFork = 65536;

// The host's limit on one name, in bytes.
inline constexpr std::size_t maxNameBytes = 255;

// A name that can only ever name an entry inside the folder it is written to: every "/"
// becomes ":", control characters become "_" (CR LF together one "_"), "", "." and ".."
// become "Untitled", and long names are cut to 255 bytes keeping their extension. The
// custom-icon file "Icon\r" is left as it is.
std::string safeName(std::string_view name);

// `name`, or the first of "base 2.ext" … "base 9999.ext" that is neither in `taken` nor
// present in `folder`; a random UUID with the extension when all are taken. At most 255
// bytes. Never throws.
std::string unique(std::string_view name, const std::filesystem::path& folder,
                   const std::set<std::string>& taken);

// A file to write whose forks are read in pieces while they are written.
struct ForkedFile {
    std::string name;
    FinderInfo finder;
    std::optional<Date> created;
    std::optional<Date> modified;
    ByteSourcePtr data;
    ByteSourcePtr resource;
};

// The largest piece of a fork read at once while writing; runs of zeros of 64 KiB and
// more are left as holes, so a huge empty fork costs no disk.
inline constexpr std::int64_t pieceBytes = 8 * 1024 * 1024;
// A piece is read in parts of at least partBytes, side by side (ParallelParts): a compressed
// image decodes the chunks of each part on a thread of its own.
inline constexpr std::int64_t partBytes = 1024 * 1024;
// The piece a copy reads and writes at once: pieceBytes when helpers read its parts side by
// side, and a single part on one processor, where a piece is read on the caller anyway and
// what was just decoded is still in the processor's cache when it is written.
std::int64_t copyPieceBytes();

// Reads `piece` from `at` of `source` as the copy of a fork does: in parts side by side when
// it is long enough, throwing the error of the first part that failed. Never while an
// opening budget counts on this thread (its charges stay on it).
void readPiece(const ByteSource& source, std::int64_t at, std::span<std::uint8_t> piece);

// Writes the file into `folder` in the given form. Nothing existing is ever replaced: a
// name that is taken gets a unique one, and a file that appears meanwhile makes the write
// fail. Throws DiskError::io with the host's reason when a file cannot be written; a data
// file already written stays. Attribute and date failures are not errors. On Linux only
// the modification date can be set.
Result write(const MacFile& file, const std::filesystem::path& folder, ForkFormat format,
             const ExtendedAttributes& attributes = ExtendedAttributes::host());
Result write(const ForkedFile& file, const std::filesystem::path& folder, ForkFormat format,
             const ExtendedAttributes& attributes = ExtendedAttributes::host());
// A file of a volume, its forks copied piece by piece from the volume (extraction and batch
// copying never hold a whole fork). Read errors of the volume are passed on, and the file
// being written is removed.
Result write(const Volume& volume, const DiskNode& node, const std::filesystem::path& folder,
             ForkFormat format, const ExtendedAttributes& attributes = ExtendedAttributes::host());

// Writes `bytes` as a new file `name` in `folder` through the same exclusive create as
// write(): an entry of that name of any kind (a symbolic link included) makes it fail, and
// a file not written whole is removed. Returns its path; throws DiskError::io.
std::filesystem::path writeNew(const std::filesystem::path& folder, const std::string& name,
                               ByteSpan bytes);

// A host file with its resource fork and Finder information from the extended attributes
// or, for what they lack, from its "._" AppleDouble companion; its birth time (where the file
// system keeps one) and modification date. Throws
// DiskError::io only when the contents cannot be read.
MacFile readNative(const std::filesystem::path& path,
                   const ExtendedAttributes& attributes = ExtendedAttributes::host());
// The same, with the contents read from `data`, already open on the file at `path` (so a
// caller can look at its size first).
MacFile readNative(const ByteSource& data, const std::filesystem::path& path,
                   const ExtendedAttributes& attributes = ExtendedAttributes::host());

} // namespace ForkWriter
} // namespace tamsel
