/*
 * Turns a table of strings into CSV by sending librevenge's generator the events of a one-sheet
 * document. The events must nest as document, sheet, row and cell, each closed before its parent,
 * and the text is taken from the result vector after the document ends.
 */
#include "support/GeneratedSheets.h"

#include <librevenge-generators/librevenge-generators.h>
#include <librevenge/librevenge.h>

namespace tamsel::testing {

std::string generatedSheet(const Sheet& sheet) {
    // The generator writes its output into this vector, so it is declared first and outlives the
    // generator.
    librevenge::RVNGStringVector sheets;
    librevenge::RVNGCSVSpreadsheetGenerator generator(sheets, false);
    generator.startDocument(librevenge::RVNGPropertyList());
    std::size_t columns = 0;
    // The widest row sets the column count: rows of 3 and 1 cells declare 3 columns.
    for (const auto& row : sheet) columns = std::max(columns, row.size());
    librevenge::RVNGPropertyList sheetProps;
    librevenge::RVNGPropertyListVector columnList;
    for (std::size_t c = 0; c < columns; ++c) {
        librevenge::RVNGPropertyList column;
        column.insert("style:column-width", 1.0, librevenge::RVNG_INCH);
        columnList.append(column);
    }
    sheetProps.insert("librevenge:columns", columnList);
    generator.openSheet(sheetProps);
    for (std::size_t r = 0; r < sheet.size(); ++r) {
        librevenge::RVNGPropertyList rowProps;
        generator.openSheetRow(rowProps);
        for (std::size_t c = 0; c < sheet[r].size(); ++c) {
            librevenge::RVNGPropertyList cell;
            cell.insert("librevenge:column", static_cast<int>(c));
            cell.insert("librevenge:row", static_cast<int>(r));
            generator.openSheetCell(cell);
            // An empty cell is still opened and closed, but gets no text event.
            if (!sheet[r][c].empty()) generator.insertText(sheet[r][c].c_str());
            generator.closeSheetCell();
        }
        generator.closeSheetRow();
    }
    generator.closeSheet();
    generator.endDocument();
    // Only one sheet is opened, so its text is the first entry. No output gives an empty string.
    return sheets.size() == 0 ? std::string() : std::string(sheets[0].cstr());
}

} // namespace tamsel::testing
