// The thumbnailer's document road on hostile input. An even first byte makes the rest a file
// (the second byte picks its name's extension) whose preview is made as the thumbnailer makes
// it, within the first page's budget; an odd one makes the rest the HTML of a document reply.
// A document reply is drawn as the thumbnailer draws it: one page of 800 × 1000, or, for
// blank HTML, the damaged-document error and nothing else.
// Links: TamselThumbnail
#include "PreviewProvider.h"
#include "Thumbnail.h"

#include "bytes/DiskError.h"

#include "OffscreenQt.h"

#include <array>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    startQt();
    if (size < 2) return 0;
    tamsel::PreviewReply reply;
    if (data[0] % 2 == 0) {
        static const std::array<const char*, 4> names{"a.wp5", "a.mw", "a", "a.wpd"};
        tamsel::MacFile file;
        file.name = names[data[1] % names.size()];
        file.data.assign(data + 2, data + size);
        try {
            reply = tamsel::PreviewProvider::providePreview(file, tamsel::DocumentLimits::firstPage);
        } catch (const tamsel::DiskError&) {
            return 0;
        }
        if (reply.contentType != tamsel::PreviewReply::ContentType::html) return 0;
    } else {
        reply.contentType = tamsel::PreviewReply::ContentType::html;
        reply.width = 800;
        reply.height = 1000;
        reply.body.assign(data + 1, data + size);
    }
    try {
        const QImage picture = tamsel::Thumbnail::picture(reply);
        if (picture.isNull() || picture.size() != QSize(800, 1000)) __builtin_trap();
    } catch (const tamsel::DiskError& error) {
        if (error.kind() != tamsel::DiskError::Kind::corrupt) __builtin_trap();
    }
    return 0;
}
