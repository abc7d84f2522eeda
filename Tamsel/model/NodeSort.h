#pragma once

#include <string_view>
#include <vector>

namespace tamsel {

// The file table's sort keys: its five columns.
enum class NodeKey { name, kind, size, typeCreator, modified };
enum class SortOrder { forward, reverse };

std::string_view title(NodeKey key);

// One column of the file table's sort: names by the browser's name order, kinds and
// type/creator texts by their text, sizes by value, dates with undated nodes first.
struct NodeComparator {
    NodeKey key = NodeKey::name;
    SortOrder order = SortOrder::forward;
    bool operator==(const NodeComparator&) const = default;
};

// The starting sort: by name, ascending.
inline std::vector<NodeComparator> defaultSortOrder() {
    return {NodeComparator{NodeKey::name, SortOrder::forward}};
}

} // namespace tamsel
