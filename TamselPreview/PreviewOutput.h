#pragma once

#include "PreviewProvider.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace tamsel::PreviewOutput {

// Text that is valid UTF-8: ill-formed sequences become U+FFFD.
std::string validUTF8(std::string_view bytes);

// A JSON string literal of the text made valid UTF-8, with quotes, backslashes and control
// characters escaped.
std::string jsonString(std::string_view bytes);

// The one line (without its line break) that describes a reply:
// {"contentType":"image/png","width":576,"height":720} or
// {"contentType":"text/html","encoding":"utf-8","width":800,"height":1000,"title":"…"}.
std::string jsonLine(const PreviewReply& reply);

// Writes the bytes to a new file beside `out`, then renames it onto `out`, so that `out` is
// either untouched or replaced whole. Returns an error text, or "" on success. `durable`
// flushes the new file to the disk before the rename; a thumbnail, which the file manager
// makes again when it is lost, goes without.
std::string writeAtomically(const std::filesystem::path& out, const Bytes& body, bool durable = true);

// True when both paths exist and name the same file.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

} // namespace tamsel::PreviewOutput
