// morvane-thumbnailer-documents -s SIZE IN OUT: the part of morvane-thumbnailer that needs Qt
// and the document libraries, which that program runs (with the same arguments) for every
// file that is not a picture. Writes a PNG of at most SIZE by SIZE pixels of IN's preview to
// OUT and exits 0. A file that has no preview, or a thumbnail that can't be written, exits 1
// and leaves OUT as it was; wrong arguments exit 2. It keeps no state and reads nothing but
// IN (and its attributes), as file managers run thumbnailers in a sandbox without network or
// a writable home.

#include "PreviewOutput.h"
#include "PreviewProvider.h"
#include "Thumbnail.h"

#include "bytes/DiskError.h"

#include <QGuiApplication>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

namespace {

constexpr int exitError = 1;
constexpr int exitUsage = 2;

int usage() {
    std::cerr << "Usage: morvane-thumbnailer -s SIZE IN OUT\n"
                 "Writes a PNG thumbnail of at most SIZE by SIZE pixels of the classic file IN "
                 "to OUT.\n";
    return exitUsage;
}

int fail(const std::string& text) {
    std::cerr << "morvane-thumbnailer: " << tamsel::PreviewOutput::validUTF8(text) << "\n";
    return exitError;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5 || std::string(argv[1]) != "-s" || argv[3][0] == '\0' || argv[4][0] == '\0')
        return usage();
    const std::optional<int> size = tamsel::Thumbnail::parseSize(argv[2]);
    if (!size) return usage();
    const std::filesystem::path in = argv[3];
    const std::filesystem::path out = argv[4];
    if (tamsel::PreviewOutput::sameFile(in, out)) return usage();

    try {
        // A document is read no further than its first page needs.
        const tamsel::PreviewReply reply = tamsel::PreviewProvider::providePreview(
            in, tamsel::ExtendedAttributes::host(), tamsel::DocumentLimits::firstPage);

        // Only documents need fonts, and so an application; it never talks to a display.
        std::unique_ptr<QGuiApplication> application;
        if (reply.contentType == tamsel::PreviewReply::ContentType::html) {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::unsetenv("DISPLAY");
            ::unsetenv("WAYLAND_DISPLAY");
            static int applicationArgc = 1;
            static char name[] = "morvane-thumbnailer";
            static char* applicationArgv[] = {name, nullptr};
            application = std::make_unique<QGuiApplication>(applicationArgc, applicationArgv);
        }

        const tamsel::Bytes png = tamsel::Thumbnail::png(tamsel::Thumbnail::thumbnail(reply, *size));
        if (png.empty()) return fail("the preview couldn\u2019t be drawn");
        const std::string failure = tamsel::PreviewOutput::writeAtomically(out, png, false);
        if (!failure.empty()) return fail("\u201C" + out.string() + "\u201D " + failure);
    } catch (const tamsel::DiskError& error) {
        return fail(error.errorDescription());
    } catch (const std::exception& error) {
        return fail(error.what());
    }
    return 0;
}
