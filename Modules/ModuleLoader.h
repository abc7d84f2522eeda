#pragma once

#include <filesystem>
#include <string>

namespace morvane {

// Opens one of the programs' own modules, the libraries a program needs only for some files
// (the document readers, the drawing renderer, the sound output), so that starting the
// program does not load them and everything they bring. A module named NAME is the file
// NAME.so in lib/morvane beside the bin or libexec folder the program runs from (installed
// and in the build tree alike), or in $MORVANE_MODULE_DIR when that is set. It exports one C
// function, morvane_module_table, returning the address of its table of functions.
//
// Returns that address, or nullptr after writing why to `error` (when given). A module is
// opened once per process; the answer is kept, so later calls cost a lookup.
const void* moduleTable(const char* name, std::string* error = nullptr);

// The folder the modules are looked for in.
std::string moduleFolder();
// The modules' folder of the program at that path: lib/morvane in the prefix whose bin/ or
// libexec/morvane/ holds it.
std::string moduleFolderOf(const std::filesystem::path& program);

} // namespace morvane

// The one export of a module: `MORVANE_MODULE_TABLE(table)` in its source.
#define MORVANE_MODULE_TABLE(table)                                                             \
    extern "C" __attribute__((visibility("default"))) const void* morvane_module_table() {     \
        return &(table);                                                                       \
    }
