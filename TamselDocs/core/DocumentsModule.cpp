// The module morvane-documents: the document bridge and the libraries under it (libmwaw,
// libwpd, librevenge), which a program opens when it first reads a document.
#include "ModuleLoader.h"
#include "core/DocumentBridgeFunctions.h"

namespace {
const tamsel::DocumentBridgeFunctions bridge;
}

MORVANE_MODULE_TABLE(bridge)
