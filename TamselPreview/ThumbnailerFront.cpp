// morvane-thumbnailer -s SIZE IN OUT: a freedesktop.org thumbnailer for classic files. Writes
// a PNG of at most SIZE by SIZE pixels of IN's preview to OUT and exits 0. A file that has
// no preview, or a thumbnail that can't be written, exits 1 and leaves OUT as it was; wrong
// arguments exit 2. It keeps no state and reads nothing but IN (and its attributes), as
// file managers run thumbnailers in a sandbox without network or a writable home.
//
// File managers ask for every file in a folder, so pictures are drawn here with the core
// alone: no Qt and no document library is loaded. Anything else is handed, with the same
// arguments, to morvane-thumbnailer-documents (in libexec/morvane beside bin), which lays
// documents out with Qt.

#include "PreviewOutput.h"
#include "PreviewProvider.h"
#include "ThumbnailPicture.h"

#include "bytes/DiskError.h"
#include "bytes/FileSource.h"

#include <unistd.h>

#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <utility>

namespace {

namespace fs = std::filesystem;

// The document program: libexec/morvane/ beside the folder this program runs from.
fs::path documentProgram(const char* argv0) {
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error || self.empty()) self = fs::absolute(argv0, error);
    return self.parent_path().parent_path() / "libexec" / "morvane" / "morvane-thumbnailer-documents";
}

} // namespace

int main(int argc, char** argv) {
    using namespace tamsel::Thumbnail;
    const std::optional<Request> request = tamsel::Thumbnail::request(argc, argv);
    if (!request) return exitUsage;

    try {
        auto source = tamsel::FileSource::open(request->in);
        const tamsel::MacFile file = tamsel::PreviewProvider::readFile(*source, request->in);
        // Drawn no larger than the thumbnail needs.
        if (std::optional<tamsel::Bitmap> picture =
                tamsel::PreviewProvider::picture(file, drawingBudget(request->size))) {
            const std::optional<tamsel::Bytes> png =
                thumbnail(std::move(*picture), request->size).png();
            if (!png) return fail("the preview couldn\u2019t be drawn");
            return writeThumbnail(request->out, *png);
        }
    } catch (const tamsel::DiskError& error) {
        return fail(error.errorDescription());
    } catch (const std::exception& error) {
        return fail(error.what());
    }

    // Not a picture: a document, or nothing the document program can draw either.
    const fs::path program = documentProgram(argv[0]);
    ::execv(program.c_str(), argv);
    return fail("\u201C" + program.string() + "\u201D couldn\u2019t be started");
}
