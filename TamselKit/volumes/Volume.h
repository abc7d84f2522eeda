#pragma once

#include "bytes/Bytes.h"
#include "bytes/MacDate.h"
#include "volumes/DiskNode.h"
#include "volumes/MacFile.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tamsel {

// Every volume reader. Readers build their whole tree when created and never change it;
// read() keeps no state and may run on several threads at once.
class Volume {
  public:
    virtual ~Volume() = default;

    virtual std::string name() const = 0;
    virtual VolumeFormat format() const = 0;
    virtual const DiskNode& root() const = 0;
    virtual std::int64_t capacity() const = 0;
    virtual std::optional<std::int64_t> free() const { return std::nullopt; }
    virtual std::optional<Date> created() const { return std::nullopt; }
    virtual std::optional<Date> modified() const { return std::nullopt; }

    // One whole fork of a file node. Nodes of another reader's kind read as empty.
    virtual Bytes read(const DiskNode& node, Fork fork) const = 0;

    // Both forks and the Finder information; fails when either fork read fails.
    MacFile file(const DiskNode& node) const;
};

using VolumePtr = std::shared_ptr<const Volume>;

} // namespace tamsel
