/*
 * Builds the nested, sorted rows of a volume's tree that match a search. The walk goes depth first
 * over an explicit stack of frames; a finished folder's rows are sorted, then attached to the
 * folder's own row in the frame below. A separate helper trims blanks from the ends of a query.
 */
#include "model/Rows.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace tamsel {

namespace {

struct Kept {
    // Kept beside the row because the index compares entries by number.
    std::uint32_t entry;
    Row row;
};

bool lessBy(const VolumeIndex& index, const std::vector<NodeComparator>& order, std::uint32_t a,
            std::uint32_t b) {
    // Later comparators only break ties of earlier ones. A full tie returns false, and the stable
    // sort then leaves the entries in index order.
    for (const NodeComparator& comparator : order) {
        int c = index.compare(comparator, a, b);
        if (c != 0) return c < 0;
    }
    return false;
}

// A folder's rows are built before the folder decides whether it stays, so the walk
// keeps one frame per open folder instead of recursing: a deep tree cannot exhaust the
// call stack.
struct Frame {
    // A view into the index, which must outlive the walk.
    std::span<const std::uint32_t> entries;
    std::size_t next = 0;
    std::vector<Kept> kept;
};

void sortLevel(const VolumeIndex& index, const std::vector<NodeComparator>& order,
               std::vector<Kept>& kept) {
    if (order.empty()) return;
    std::stable_sort(kept.begin(), kept.end(), [&](const Kept& a, const Kept& b) {
        return lessBy(index, order, a.entry, b.entry);
    });
}

Rows rowsOf(std::vector<Kept>& kept) {
    Rows rows;
    rows.reserve(kept.size());
    for (Kept& k : kept)
        rows.push_back(std::move(k.row));
    return rows;
}

} // namespace

Rows filteredRows(const VolumeIndex& index, std::span<const std::uint32_t> from,
                  std::string_view query, const std::vector<NodeComparator>& order) {
    const std::string folded = query.empty() ? std::string() : VolumeIndex::fold(query);
    auto matches = [&](std::uint32_t entry) {
        return folded.empty() || index.entry(entry).folded.find(folded) != std::string::npos;
    };

    std::vector<Frame> stack;
    stack.push_back(Frame{from, 0, {}});
    // The entry whose rows the frame on top of the stack is building.
    std::vector<std::uint32_t> owners;
    while (true) {
        Frame& top = stack.back();
        if (top.next < top.entries.size()) {
            // The position advances before a push, since pushing may move the frames and leave top
            // dangling.
            std::uint32_t entry = top.entries[top.next++];
            if (index.entry(entry).node->children) {
                // Pushed together with the frame, so owners is always one shorter than the stack;
                // the bottom frame has no owner.
                owners.push_back(entry);
                stack.push_back(Frame{index.children(entry), 0, {}});
            } else if (matches(entry)) {
                top.kept.push_back(Kept{entry, Row{index.handle(entry), {}}});
            }
            continue;
        }
        sortLevel(index, order, top.kept);
        if (stack.size() == 1) return rowsOf(top.kept);
        // Taken out before the pop destroys the frame.
        std::vector<Kept> done = std::move(top.kept);
        stack.pop_back();
        std::uint32_t folder = owners.back();
        owners.pop_back();
        // With the query "read", a folder "docs" holding "readme" and "art" stays with "readme"
        // alone. A folder that matches only by its own name stays without children.
        if (!done.empty() || matches(folder))
            stack.back().kept.push_back(Kept{folder, Row{index.handle(folder), rowsOf(done)}});
    }
}

Rows filteredRows(const VolumeIndex& index, std::string_view query,
                  const std::vector<NodeComparator>& order) {
    return filteredRows(index, index.children(0), query, order);
}

std::string trimmedQuery(std::string_view text) {
    // Tab is a control character, not a space separator, so it is tested apart. No-break spaces
    // are trimmed; line breaks are not.
    auto isBlank = [](UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; };
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t at = start;
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        // A negative value marks malformed UTF-8, which ends the trimming and is kept.
        if (c < 0 || !isBlank(c)) break;
        start = at;
    }
    int32_t end = length;
    // Stops at start, so an all-blank text gives an empty string.
    while (end > start) {
        int32_t at = end;
        UChar32 c;
        U8_PREV(bytes, start, at, c);
        if (c < 0 || !isBlank(c)) break;
        end = at;
    }
    return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

} // namespace tamsel
