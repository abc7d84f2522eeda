#pragma once

#include "model/NodeSort.h"
#include "model/VolumeIndex.h"

#include <string_view>
#include <vector>

namespace tamsel {

// One row of the file table: a node and, for a folder, its rows as filtered and sorted.
struct Row {
    NodeRef node;
    std::vector<Row> children; // always empty for files

    bool isFolder() const { return node && node->isFolder; }

    // The same node of the same volume, with the same rows below in the same order. A node
    // held by a row keeps its volume alive, so its address cannot be reused meanwhile.
    bool operator==(const Row& other) const {
        return node.get() == other.node.get() && children == other.children;
    }
};

using Rows = std::vector<Row>;

// The entries `from` keeps for `query` (already trimmed), each level sorted by `order`.
// A node stays when the query is empty, its name holds the query (case folded), or it
// keeps rows below it; a kept folder may so have no rows. Stable: ties keep tree order.
Rows filteredRows(const VolumeIndex& index, std::span<const std::uint32_t> from,
                  std::string_view query, const std::vector<NodeComparator>& order);

// The whole top level of the index's volume, filtered and sorted.
Rows filteredRows(const VolumeIndex& index, std::string_view query,
                  const std::vector<NodeComparator>& order);

// The text with spaces (Unicode space separators) and tabs trimmed from both ends;
// line breaks stay.
std::string trimmedQuery(std::string_view text);

} // namespace tamsel
