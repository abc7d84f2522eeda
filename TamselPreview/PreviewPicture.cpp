#include "PreviewProvider.h"

#include "bytes/DiskError.h"
#include "media/MacPaint.h"
#include "media/PICT.h"
#include "volumes/FileKinds.h"
#include "wrappers/ForkWriter.h"

namespace tamsel {

MacFile PreviewProvider::readFile(const ByteSource& data, const std::filesystem::path& path,
                                  const ExtendedAttributes& attributes) {
    // The size is known from the open descriptor: a huge file is refused unread.
    if (data.size() >= sizeLimit) throw DiskError::unsupported("Too big to preview.");
    return ForkWriter::readNative(data, path, attributes);
}

std::optional<Bitmap> PreviewProvider::picture(const MacFile& file) {
    std::optional<FourCC> type;
    if (file.finder.type != FourCC{}) type = file.finder.type;
    const FileKinds::Class kind = FileKinds::classify(file.name, type);
    // A PICT's frame and version opcode in place: the body would pass the looser MacPaint
    // test (a zero header and enough bytes to unpack), so it is never asked.
    const bool framed = PICT::isPicture(file.data);

    auto paint = [&]() -> std::optional<Bitmap> {
        if (framed || (kind != FileKinds::Class::macPaint && !MacPaint::looksLike(file.data)))
            return std::nullopt;
        try {
            return MacPaint::decode(file.data);
        } catch (const DiskError&) {
            return std::nullopt;
        }
    };
    auto pict = [&]() -> std::optional<Bitmap> {
        if (kind != FileKinds::Class::pict && !PICT::looksLike(file.data, std::nullopt))
            return std::nullopt;
        try {
            PICT::Result result = PICT::decode(file.data);
            if (result.bitmapsDrawn > 0) return std::move(result.bitmap);
        } catch (const DiskError&) {
        }
        return std::nullopt;
    };

    if (framed || kind == FileKinds::Class::pict) {
        if (auto bitmap = pict()) return bitmap;
        return paint();
    }
    if (auto bitmap = paint()) return bitmap;
    return pict();
}

} // namespace tamsel
