#pragma once

#include <string>
#include <vector>

namespace tamsel::testing {

using Sheet = std::vector<std::vector<std::string>>; // rows of cell texts; "" is an empty cell

// The CSV text librevenge's own CSV generator writes for the sheet, values not formulas,
// with the sheet's column list declared, the way libmwaw's spreadsheet parsers drive it.
std::string generatedSheet(const Sheet& sheet);

} // namespace tamsel::testing
