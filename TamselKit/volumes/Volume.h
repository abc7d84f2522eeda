#pragma once

#include "bytes/ByteSource.h"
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

    // Whether opening left some folders unlisted (shown empty) because the image asked for
    // more work than the opening budget allows.
    virtual bool partlyListed() const { return false; }

    // One whole fork of a file node. Nodes of another reader's kind read as empty.
    virtual Bytes read(const DiskNode& node, Fork fork) const = 0;

    // One fork as a source of its bytes that reads only what is asked, so that a large fork
    // can be copied in pieces; its size is the fork's length. Fails as read() does when the
    // fork's layout cannot hold it (checked without reading); read errors come on reading.
    // Readers that do not lay forks out in runs answer with the whole fork in memory.
    virtual ByteSourcePtr forkSource(const DiskNode& node, Fork fork) const;

    // Both forks and the Finder information; fails when either fork read fails. Callers that
    // take a whole fork check its size first; extraction copies through forkSource().
    MacFile file(const DiskNode& node) const;
};

using VolumePtr = std::shared_ptr<const Volume>;

} // namespace tamsel
