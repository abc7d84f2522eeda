// The writers' libraries linked in (tests and tools).
#include "WriterLibraries.h"

namespace tamsel::DocumentWriter {

extern const WriterLibraries linkedWriters;

const WriterLibraries& writerLibraries() { return linkedWriters; }

} // namespace tamsel::DocumentWriter
