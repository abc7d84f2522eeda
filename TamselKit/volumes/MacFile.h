#pragma once

#include "bytes/Bytes.h"
#include "bytes/MacDate.h"
#include "volumes/FinderInfo.h"

#include <optional>
#include <string>

namespace tamsel {

// A classic file lifted out of a volume or a wrapper.
struct MacFile {
    std::string name;
    Bytes data;
    Bytes resource;
    FinderInfo finder;
    std::optional<Date> created;
    std::optional<Date> modified;

    FourCC type() const { return finder.type; }
    FourCC creator() const { return finder.creator; }

    bool operator==(const MacFile&) const = default;
};

} // namespace tamsel
