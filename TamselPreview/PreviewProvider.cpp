#include "PreviewProvider.h"

#include "bytes/DiskError.h"
#include "bytes/FileSource.h"
#include "core/ClassicDocuments.h"
#include "core/WordPerfect.h"
#include "media/Bitmap.h"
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

} // namespace

PreviewReply PreviewProvider::providePreview(const std::filesystem::path& path,
                                             const ExtendedAttributes& attributes,
                                             const DocumentLimits::TextBudget& budget) {
    auto source = FileSource::open(path);
    return providePreview(readFile(*source, path, attributes), budget);
}

PreviewReply PreviewProvider::providePreview(const MacFile& file, const DocumentLimits::TextBudget& budget) {
    if (static_cast<std::int64_t>(file.data.size()) >= sizeLimit) throw tooBig();
    if (file.data.empty() && file.resource.empty()) throw DiskError::unsupported("This file is empty.");

    if (std::optional<Bitmap> bitmap = picture(file)) return pictureReply(*bitmap);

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
