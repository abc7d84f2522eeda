/*
 * Copies both forks of each file into shared buffers while building the tree, so read() works from
 * the node's own location and touches no member of the volume.
 */
#include "volumes/FilesVolume.h"

namespace tamsel {

FilesVolume::FilesVolume(std::string name, const std::vector<MacFile>& files)
    : name_(std::move(name)) {
    root_.id = "root";
    root_.name = name_;
    root_.isFolder = true;
    // Creates the list even when no files are given, so the root is then a folder with zero
    // children.
    root_.children.emplace();
    root_.children->reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const MacFile& file = files[i];
        DiskNode node;
        node.id = "file-" + std::to_string(i);
        node.name = file.name;
        node.dataSize = static_cast<std::int64_t>(file.data.size());
        node.resourceSize = static_cast<std::int64_t>(file.resource.size());
        node.finder = file.finder;
        node.created = file.created;
        node.modified = file.modified;
        node.location = MemoryLocation{std::make_shared<const Bytes>(file.data),
                                       std::make_shared<const Bytes>(file.resource)};
        // Added before the push below moves the node away.
        capacity_ += node.size();
        root_.children->push_back(std::move(node));
    }
}

Bytes FilesVolume::read(const DiskNode& node, Fork fork) const {
    const auto* memory = std::get_if<MemoryLocation>(&node.location);
    // A node located elsewhere gives empty bytes, indistinguishable here from an empty fork.
    if (!memory) return {};
    const auto& bytes = fork == Fork::data ? memory->data : memory->resource;
    return bytes ? *bytes : Bytes{};
}

} // namespace tamsel
