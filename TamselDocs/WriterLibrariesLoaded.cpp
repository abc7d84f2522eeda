// The writers' libraries of the programs: the module morvane-writers, opened when a drawing or
// a Word document is first written or shown. Without it those writers fail as when a library
// refuses the work.
#include "ModuleLoader.h"
#include "WriterLibraries.h"

namespace tamsel::DocumentWriter {

namespace {

Bytes noPicturesPDF(const std::vector<QImage>&) { return {}; }
bool noDrawingSize(std::string_view, double*, double*) { return false; }
bool noRaster(std::string_view, double, std::int64_t, WriterLibraries::Sizer, int*, int*, Bytes*) { return false; }
bool noDrawingsPDF(const std::vector<std::string>&, Bytes*) { return false; }
bool noZip(const std::vector<std::pair<const char*, const std::string*>>&, Bytes*) { return false; }

} // namespace

const WriterLibraries& writerLibraries() {
    static const WriterLibraries* const libraries = [] {
        if (const void* table = morvane::moduleTable("morvane-writers"))
            return static_cast<const WriterLibraries*>(table);
        static const WriterLibraries missing{noPicturesPDF, noDrawingSize, noRaster, noDrawingsPDF, noZip};
        return &missing;
    }();
    return *libraries;
}

} // namespace tamsel::DocumentWriter
