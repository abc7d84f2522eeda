#pragma once

#include "bytes/Bytes.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tamsel {

// The extended attributes of files on the host, under their classic names
// ("com.apple.ResourceFork"); Linux keeps them in the "user." namespace. Writers and
// readers take the layer as an argument so that tests can stand in a failing one.
class ExtendedAttributes {
  public:
    virtual ~ExtendedAttributes() = default;

    // The attribute's bytes when it is 1 to `limit` bytes long and reads back whole;
    // otherwise (missing, too large, unreadable, changed between size and read) nothing.
    // Symbolic links are followed. Never throws.
    virtual std::optional<Bytes> get(const std::filesystem::path& file, const std::string& name,
                                     std::int64_t limit) const;
    // Whether the attribute was set on the file open as `fd` (never through a path, which a
    // link swapped in meanwhile could redirect). Never throws.
    virtual bool set(int fd, const std::string& name, ByteSpan value) const;

    // The host's own attributes.
    static const ExtendedAttributes& host();
};

namespace AttributeNames {
inline constexpr const char* resourceFork = "com.apple.ResourceFork";
inline constexpr const char* finderInfo = "com.apple.FinderInfo";
} // namespace AttributeNames

} // namespace tamsel
