#include "PreviewProvider.h"

#include "bytes/DiskError.h"
#include "bytes/FileSource.h"
#include "core/ClassicDocuments.h"
#include "core/WordPerfect.h"
#include "media/Bitmap.h"
#include "media/MacPaint.h"
#include "media/PICT.h"
#include "volumes/FileKinds.h"
#include "wrappers/ForkWriter.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>

namespace tamsel {
namespace {

// The most of a resource fork kept in an extended attribute that is read.

DiskError tooBig() { return DiskError::unsupported("Too big to preview."); }

PreviewReply pictureReply(const Bitmap& bitmap) {
    std::optional<Bytes> png = bitmap.png();
    if (!png) throw DiskError::corrupt("picture");
    PreviewReply reply;
    reply.contentType = PreviewReply::ContentType::png;
    reply.width = static_cast<double>(bitmap.width);
    reply.height = static_cast<double>(bitmap.height);
    reply.body = std::move(*png);
    return reply;
}

bool isZero(FourCC type) {
    FourCC zero{};
    return type == zero;
}

} // namespace

MacFile PreviewProvider::readFile(const ByteSource& data, const std::filesystem::path& path,
                                  const ExtendedAttributes& attributes) {
    // The size is known from the open descriptor: a huge file is refused unread.
    if (data.size() >= sizeLimit) throw tooBig();
    return ForkWriter::readNative(data, path, attributes);
}

PreviewReply PreviewProvider::providePreview(const std::filesystem::path& path,
                                             const ExtendedAttributes& attributes,
                                             const DocumentLimits::TextBudget& budget) {
    auto source = FileSource::open(path);
    return providePreview(readFile(*source, path, attributes), budget);
}

PreviewReply PreviewProvider::providePreview(const MacFile& file, const DocumentLimits::TextBudget& budget) {
    if (static_cast<std::int64_t>(file.data.size()) >= sizeLimit) throw tooBig();

    std::optional<FourCC> type;
    if (!isZero(file.finder.type)) type = file.finder.type;
    const FileKinds::Class kind = FileKinds::classify(file.name, type);

    // A class only forces a decoder to be tried; a failed decode falls through to the next.
    if (kind == FileKinds::Class::macPaint || MacPaint::looksLike(file.data)) {
        std::optional<Bitmap> bitmap;
        try {
            bitmap = MacPaint::decode(file.data);
        } catch (const DiskError&) {
        }
        if (bitmap) return pictureReply(*bitmap);
    }

    if (kind == FileKinds::Class::pict || PICT::looksLike(file.data, std::nullopt)) {
        std::optional<PICT::Result> result;
        try {
            result = PICT::decode(file.data);
        } catch (const DiskError&) {
        }
        if (result && result->bitmapsDrawn > 0) return pictureReply(result->bitmap);
    }

    // Only the beginning of a document past the budget: the HTML stays as small as the
    // budget, however many paragraphs the file describes.
    std::string html = (WordPerfect::identify(file) ? WordPerfect::html(file, budget)
                                                    : ClassicDocuments::html(file, budget))
                           .text;
    PreviewReply reply;
    reply.contentType = PreviewReply::ContentType::html;
    reply.width = 800;
    reply.height = 1000;
    reply.body = Bytes(html.begin(), html.end());
    reply.title = file.name;
    reply.encoding = "utf-8";
    return reply;
}

} // namespace tamsel
