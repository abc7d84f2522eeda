/*
 * Builds on the read() each reader supplies; an exception from either fork's read leaves file()
 * with no partial result.
 */
#include "volumes/Volume.h"

namespace tamsel {

ByteSourcePtr Volume::forkSource(const DiskNode& node, Fork fork) const {
    return std::make_shared<DataSource>(read(node, fork));
}

MacFile Volume::file(const DiskNode& node) const {
    MacFile file;
    file.data = read(node, Fork::data);
    file.resource = read(node, Fork::resource);
    file.name = node.name;
    // A node without Finder information gets a default FinderInfo.
    file.finder = node.finder.value_or(FinderInfo{});
    file.created = node.created;
    file.modified = node.modified;
    return file;
}

} // namespace tamsel
