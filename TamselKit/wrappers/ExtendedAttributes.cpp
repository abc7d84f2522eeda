/*
 * Reads and writes extended attributes through the Linux calls, adding the "user." prefix to each
 * name; failures come back as an empty result or false.
 */
#include "wrappers/ExtendedAttributes.h"

#include <sys/xattr.h>

namespace tamsel {

namespace {

std::string hostName(const std::string& name) {
    return "user." + name;
}

} // namespace

std::optional<Bytes> ExtendedAttributes::get(const std::filesystem::path& file,
                                             const std::string& name, std::int64_t limit) const {
    std::string key = hostName(name);
    // A null buffer of size zero asks only for the length.
    ssize_t size = ::getxattr(file.c_str(), key.c_str(), nullptr, 0);
    if (size <= 0 || size > limit) return std::nullopt;
    Bytes value(static_cast<std::size_t>(size));
    ssize_t got = ::getxattr(file.c_str(), key.c_str(), value.data(), value.size());
    // The value can change between the two calls: a grown one fails with -1, a shrunken one
    // returns fewer bytes.
    if (got != size) return std::nullopt;
    return value;
}

bool ExtendedAttributes::set(int fd, const std::string& name, ByteSpan value) const {
    std::string key = hostName(name);
    return ::fsetxattr(fd, key.c_str(), value.data(), value.size(), 0) == 0;
}

const ExtendedAttributes& ExtendedAttributes::host() {
    static const ExtendedAttributes attributes;
    return attributes;
}

} // namespace tamsel
