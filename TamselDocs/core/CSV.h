#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

// Reading CSV text back into rows, for showing a sheet as a table. Pure; safe anywhere.
namespace tamsel::CSV {

using Row = std::vector<std::string>;

// The rows of `text` (UTF-8), each a list of field texts, reading stopping as soon as
// `maxRows` rows are read (none for 0). Never fails: every text is some rows.
//  - A double quote outside quotes starts a quoted part wherever it stands in the field;
//    inside, two double quotes give one and a single one ends the part; line breaks and
//    commas inside quotes belong to the field.
//  - Outside quotes a comma ends the field; LF, CR and CR LF end the row.
//  - A final line break adds no empty row; an empty line inside the text is a row with
//    one empty field; a comma as the very last character adds an empty last field.
std::vector<Row> parse(std::string_view text,
                       std::size_t maxRows = std::numeric_limits<std::size_t>::max());

} // namespace tamsel::CSV
