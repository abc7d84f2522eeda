#pragma once

#include <string>

namespace morvane {

// Opens one of the programs' own modules, the libraries a program needs only for some files
// (the document readers, the drawing renderer, the sound output), so that starting the
// program does not load them and everything they bring. A module named NAME is the file
// NAME.so in lib/morvane beside the program's bin folder (installed and in the build tree
// alike), or in $MORVANE_MODULE_DIR when that is set. It exports one C function,
// morvane_module_table, returning the address of its table of functions.
//
// Returns that address, or nullptr after writing why to `error` (when given). A module is
// opened once per process; the answer is kept, so later calls cost a lookup.
const void* moduleTable(const char* name, std::string* error = nullptr);

// The folder the modules are looked for in.
std::string moduleFolder();

} // namespace morvane

// The one export of a module: `MORVANE_MODULE_TABLE(table)` in its source.
#define MORVANE_MODULE_TABLE(table)                                                             \
    extern "C" __attribute__((visibility("default"))) const void* morvane_module_table() {     \
        return &(table);                                                                       \
    }
