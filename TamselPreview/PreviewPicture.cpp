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

std::optional<Bitmap> PreviewProvider::picture(const MacFile& file, std::int64_t mostPixels) {
    std::optional<FourCC> type;
    if (file.finder.type != FourCC{}) type = file.finder.type;
    const FileKinds::Class kind = FileKinds::classify(file.name, type);
    // A PICT's frame and version opcode in place: PICT is asked first, and MacPaint only when
    // the bytes hold a whole MacPaint picture too, as the looser decoding would take most
    // PICT files behind a zero header. A MacPaint picture whose packed rows happen to read
    // as a PICT opening is still one when the PICT draws nothing.
    const bool framed = PICT::isPicture(file.data);

    auto paint = [&]() -> std::optional<Bitmap> {
        if ((framed || kind != FileKinds::Class::macPaint) && !MacPaint::looksLike(file.data))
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
            PICT::Result result = PICT::decode(file.data, mostPixels);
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
