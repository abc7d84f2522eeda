// morvane-thumbnailer-documents -s SIZE IN OUT: the part of morvane-thumbnailer that needs Qt
// and the document libraries. File managers run it for the document types (its own entry),
// and morvane-thumbnailer runs it (with the same arguments) for every other file that is not
// a picture; it draws pictures too. Writes a PNG of at most SIZE by SIZE pixels of IN's
// preview to OUT and exits 0. A file that has no preview, or a thumbnail that can't be written, exits 1
// and leaves OUT as it was; wrong arguments exit 2. It keeps no state and reads nothing but
// IN (and its attributes), as file managers run thumbnailers in a sandbox without network or
// a writable home.

#include "PreviewOutput.h"
#include "PreviewProvider.h"
#include "Thumbnail.h"
#include "ThumbnailPicture.h"

#include "bytes/DiskError.h"
#include "bytes/FileSource.h"

#include <QGuiApplication>
#include <QString>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace {

QtMessageHandler passedOn = nullptr;

// Qt's complaints about the runtime folder (see below); everything else goes on as usual.
void withoutRuntimeFolderNotes(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("QStandardPaths:"))) return;
    passedOn(type, context, message);
}

// An application on the offscreen platform, with no display. While it starts, Qt looks for
// a Flatpak portal in the session's runtime folder; without XDG_RUNTIME_DIR (or with one it
// can't use) it makes a folder in the temporary folder and says so, on every run. A
// thumbnailer writes nothing but its thumbnail and needs no portal: for that moment Qt is
// shown a runtime folder and a temporary folder below /dev/null, where nothing can be made,
// and what it says about them is dropped.
std::unique_ptr<QGuiApplication> offscreenApplication() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const bool noRuntime = !runtime || !*runtime;
    std::optional<std::string> temporary;
    if (noRuntime) {
        if (const char* folder = std::getenv("TMPDIR")) temporary = folder;
        ::setenv("XDG_RUNTIME_DIR", "/dev/null/runtime", 1);
        ::setenv("TMPDIR", "/dev/null", 1);
        passedOn = qInstallMessageHandler(withoutRuntimeFolderNotes);
    }
    static int applicationArgc = 1;
    static char name[] = "morvane-thumbnailer";
    static char* applicationArgv[] = {name, nullptr};
    auto application = std::make_unique<QGuiApplication>(applicationArgc, applicationArgv);
    if (noRuntime) {
        qInstallMessageHandler(passedOn);
        ::unsetenv("XDG_RUNTIME_DIR");
        if (temporary) ::setenv("TMPDIR", temporary->c_str(), 1);
        else ::unsetenv("TMPDIR");
    }
    return application;
}

} // namespace

int main(int argc, char** argv) {
    using namespace tamsel::Thumbnail;
    const std::optional<Request> request = tamsel::Thumbnail::request(argc, argv);
    if (!request) return exitUsage;

    try {
        auto source = tamsel::FileSource::open(request->in);
        const tamsel::MacFile file = tamsel::PreviewProvider::readFile(*source, request->in);
        // A picture is drawn as morvane-thumbnailer draws it, no larger than the thumbnail needs.
        if (std::optional<tamsel::Bitmap> picture =
                tamsel::PreviewProvider::picture(file, drawingBudget(request->size))) {
            const std::optional<tamsel::Bytes> png =
                thumbnail(std::move(*picture), request->size).png();
            if (!png) return fail("the preview couldn\u2019t be drawn");
            return writeThumbnail(request->out, *png);
        }
        // A document is read no further than its first page needs.
        const tamsel::PreviewReply reply =
            tamsel::PreviewProvider::providePreview(file, tamsel::DocumentLimits::firstPage);

        // Only documents need fonts, and so an application; it never talks to a display.
        std::unique_ptr<QGuiApplication> application;
        if (reply.contentType == tamsel::PreviewReply::ContentType::html) application = offscreenApplication();

        const std::optional<tamsel::Bytes> png = thumbnailPNG(reply, request->size);
        if (!png) return fail("the preview couldn\u2019t be drawn");
        const int status = writeThumbnail(request->out, *png);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // The thumbnail is in place and nothing is left to flush: taking Qt, the fonts and
        // the libraries down again would only keep the file manager waiting.
        std::_Exit(status);
#endif
        return status;
    } catch (const tamsel::DiskError& error) {
        return fail(error.errorDescription());
    } catch (const std::exception& error) {
        return fail(error.what());
    }
}
