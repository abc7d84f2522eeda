#pragma once

#include "bytes/Bytes.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace tamsel::JobFiles {

// Whether `name`, joined to a folder, can only name an entry directly inside it: not empty,
// not "." or "..", no "/" or NUL, at most 255 bytes.
bool staysInside(std::string_view name);

// `name` cut at a character boundary so that it and `extension` together fit in 255 bytes,
// followed by `extension`.
std::string withExtension(std::string_view name, std::string_view extension);

// Writes a new file `name` in `folder` (mode 0644): an entry of that name, of any kind,
// makes it fail rather than be replaced, and a file not written whole is removed again.
// Throws DiskError::io with the host's reason.
std::filesystem::path writeNew(const std::filesystem::path& folder, const std::string& name,
                               ByteSpan bytes);

// Replaces (or creates) the file at `path` with `bytes` through a temporary file in the same
// folder renamed over it, so a failed write leaves the old file as it was. Throws
// DiskError::io with the host's reason.
void replace(const std::filesystem::path& path, ByteSpan bytes);

} // namespace tamsel::JobFiles
