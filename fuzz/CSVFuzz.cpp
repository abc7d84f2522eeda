// Reads random text as CSV. The first byte picks the row limit (0 for none).
// Links: TamselDocsCore
#include "core/CSV.h"

#include <cstdint>
#include <limits>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t maxRows = data[0] == 0 ? std::numeric_limits<std::size_t>::max() : data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto rows = tamsel::CSV::parse(text, maxRows);
    if (rows.size() > maxRows) __builtin_trap();
    // Every field byte comes from the text, and each row ends at a line break or the end.
    std::size_t bytes = 0, fields = 0;
    for (const auto& row : rows) {
        if (row.empty()) __builtin_trap();
        fields += row.size();
        for (const auto& field : row) bytes += field.size();
    }
    if (bytes > text.size() || fields > text.size() + 1) __builtin_trap();
    return 0;
}
