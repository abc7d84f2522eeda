#include "CSV.h"

namespace tamsel::CSV {

// UTF-8 is read byte by byte: every character that matters here is ASCII, and no byte of a
// multi-byte sequence is below 0x80, so the bytes of other characters pass through whole.
std::vector<Row> parse(std::string_view text, std::size_t maxRows) {
    std::vector<Row> rows;
    if (maxRows == 0) return rows;
    Row row;
    std::string field;
    bool quoted = false;

    auto endRow = [&] {
        row.push_back(std::move(field));
        field.clear();
        rows.push_back(std::move(row));
        row.clear();
        return rows.size() >= maxRows;
    };

    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c != '"') {
                field += c;
            } else if (i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                quoted = false;
            }
            continue;
        }
        switch (c) {
        case '"': quoted = true; break;
        case ',':
            row.push_back(std::move(field));
            field.clear();
            break;
        case '\r':
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            [[fallthrough]];
        case '\n':
            if (endRow()) return rows;
            break;
        default: field += c;
        }
    }
    if (!row.empty() || !field.empty()) endRow();
    return rows;
}

} // namespace tamsel::CSV
