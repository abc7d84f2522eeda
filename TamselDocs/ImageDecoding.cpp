#include "Converter.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <cstring>

namespace tamsel::Converter {

namespace {

bool withinLimits(std::int64_t width, std::int64_t height) {
    return width > 0 && height > 0 && width <= maxPictureSide && height <= maxPictureSide &&
           width * height <= maxPicturePixels;
}

} // namespace

std::optional<Bitmap> decodeImage(ByteSpan data) {
    if (data.empty()) return std::nullopt;
    // The buffer reads the caller's bytes in place; they outlive the reader.
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()),
                                               static_cast<qsizetype>(data.size()));
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
    QImageReader reader(&buffer);
    // Our own picture limits, checked on the header before anything is decoded. Qt's
    // allocation limit is set to match (the largest picture in 32-bit pixels, in megabytes)
    // so that a reader that can't tell its size ahead still can't allocate more.
    reader.setAllocationLimit(static_cast<int>(maxPicturePixels * 4 / (1024 * 1024)) + 1);
    QSize size = reader.size();
    if (size.isValid() && !withinLimits(size.width(), size.height())) return std::nullopt;
    QImage image = reader.read();
    if (image.isNull() || !withinLimits(image.width(), image.height())) return std::nullopt;
    image = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull()) return std::nullopt;

    const std::int64_t width = image.width(), height = image.height();
    Bytes pixels(static_cast<std::size_t>(width * height * 4));
    const std::size_t row = static_cast<std::size_t>(width * 4);
    for (std::int64_t y = 0; y < height; ++y)
        std::memcpy(pixels.data() + y * row, image.constScanLine(static_cast<int>(y)), row);
    return Bitmap(width, height, std::move(pixels));
}

} // namespace tamsel::Converter
