#pragma once

#include "bytes/ByteSource.h"
#include "bytes/Bytes.h"
#include "media/Bitmap.h"
#include "core/DocumentLimits.h"
#include "volumes/MacFile.h"
#include "wrappers/ExtendedAttributes.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tamsel {

// One answered preview request: a PNG picture sized in pixels (one point each), or an HTML
// document of 800 by 1000 points titled with the file's name.
struct PreviewReply {
    enum class ContentType { png, html };

    ContentType contentType = ContentType::png;
    double width = 0;
    double height = 0;
    Bytes body;
    std::optional<std::string> title;    // HTML only: the file's name, extension included
    std::optional<std::string> encoding; // HTML only: "utf-8"

    bool operator==(const PreviewReply&) const = default;
};

// Answers a preview request for one file with a picture, a document or a DiskError. Keeps
// nothing between calls; any number of threads may call it at once.
class PreviewProvider {
  public:
    // A data fork of this many bytes or more is not previewed.
    static constexpr std::int64_t sizeLimit = 67'108'864; // 64 MiB
    // The most pixels a picture is drawn with: 4096 by 4096, 64 MiB of RGBA, far beyond any
    // screen a preview is shown on. A PICT whose frame holds more is drawn scaled down to
    // fit, and its reply is that size.
    static constexpr std::int64_t pictureBudget = 16'777'216;

    // Reads the file (data fork, resource fork and Finder information from its extended
    // attributes) and answers for it. Throws DiskError.
    // A document's HTML holds as much of it as `budget` lets the document libraries make:
    // the whole of any real document in the preview's, its first page in a thumbnail's.
    static PreviewReply providePreview(const std::filesystem::path& path,
                                       const ExtendedAttributes& attributes =
                                           ExtendedAttributes::host(),
                                       const DocumentLimits::TextBudget& budget = DocumentLimits::preview);

    // Answers for a file already read: the size test, then the picture, then documents.
    static PreviewReply providePreview(const MacFile& file,
                                       const DocumentLimits::TextBudget& budget = DocumentLimits::preview);

    // The picture a MacPaint or PICT file shows, or nothing: the file's class only forces a
    // decoder to be tried, and a failed decode goes on to the next. Bytes that hold a PICT
    // opening, and a file named or typed PICT, try PICT first; after it, bytes with a PICT
    // opening are MacPaint only when they hold a whole MacPaint picture. A PICT that draws
    // no pixel image gives nothing. A picture holds at most `mostPixels` pixels (MacPaint's
    // 576 by 720 always). Needs neither Qt nor the document libraries (library
    // TamselPreviewPicture).
    static std::optional<Bitmap> picture(const MacFile& file,
                                         std::int64_t mostPixels = pictureBudget);

    // The file whose data fork is `data`, opened from `path`. A data fork at or over the
    // limit is refused before any of it is read: unsupported("Too big to preview.").
    static MacFile readFile(const ByteSource& data, const std::filesystem::path& path,
                            const ExtendedAttributes& attributes = ExtendedAttributes::host());
};

} // namespace tamsel
