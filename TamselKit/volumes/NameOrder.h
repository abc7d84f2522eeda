#pragma once

#include "volumes/DiskNode.h"

#include <string>
#include <string_view>
#include <vector>

namespace tamsel::NameOrder {

// The file browser's order: the user's locale, letter case ignored, digit runs by value.
// Negative, zero or positive like strcmp.
int compare(std::string_view a, std::string_view b);
inline bool less(std::string_view a, std::string_view b) {
    return compare(a, b) < 0;
}
// A byte string whose plain comparison orders names as compare() does, for sorting many
// names many times.
std::string sortKey(std::string_view name);

// Stable sorts of a folder's entries.
void sortByName(std::vector<DiskNode>& nodes);
void sortFoldersFirst(std::vector<DiskNode>& nodes);

// Tests pin the collation locale (an ICU locale id such as "en_US"); "" means the default.
void setLocaleForTesting(const char* localeId);

} // namespace tamsel::NameOrder
