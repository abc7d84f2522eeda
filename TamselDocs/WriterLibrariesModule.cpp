// The module morvane-writers: librsvg, cairo and libzip under the writers of drawings and
// Word documents.
#include "ModuleLoader.h"
#include "WriterLibraries.h"

namespace tamsel::DocumentWriter {
extern const WriterLibraries linkedWriters;
}

MORVANE_MODULE_TABLE(tamsel::DocumentWriter::linkedWriters)
