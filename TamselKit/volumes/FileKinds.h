#pragma once

#include "bytes/FourCC.h"
#include "volumes/DiskNode.h"

#include <optional>
#include <string>
#include <string_view>

namespace tamsel::FileKinds {

enum class Class { macPaint, pict, text, image, document, other };
std::string_view title(Class c);

// "Folder" for folders, else the kind of the node's name and codes.
std::string describe(const DiskNode& node);
std::string describe(std::string_view name, std::optional<FourCC> type,
                     std::optional<FourCC> creator);
// The symbol image shown beside the node.
std::string symbol(const DiskNode& node);
Class classify(std::string_view name, std::optional<FourCC> type);

// The lower-cased text after the last dot of the last path component ("" when none).
std::string extension(std::string_view name);

} // namespace tamsel::FileKinds
