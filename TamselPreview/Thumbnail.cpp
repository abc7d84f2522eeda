#include "Thumbnail.h"

#include "DocumentWriter.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <memory>

namespace tamsel::Thumbnail {
namespace {

// 72 dots per inch, so that a point of the document is a pixel of the picture.
constexpr int pointsPerMetre = 2835;

// More than one page of 800 by 1000 points can show: only this much of a document's HTML
// is imported and laid out, however long the document.
constexpr std::size_t pageElements = 4'000;
constexpr std::size_t pageCharacters = 16'000;

// Lays the reply's HTML out on `page` (800 by 1000 points) and paints its first page there.
void drawPage(const PreviewReply& reply, QImage& page) {
    AttributedText text = pageText(reply);
    std::unique_ptr<QTextDocument> layout(text.document().clone());

    page.setDotsPerMeterX(pointsPerMetre);
    page.setDotsPerMeterY(pointsPerMetre);
    page.fill(Qt::white);
    layout->documentLayout()->setPaintDevice(&page);
    layout->setTextWidth(documentWidth);
    QPainter painter(&page);
    painter.setRenderHint(QPainter::TextAntialiasing);
    layout->drawContents(&painter, QRectF(0, 0, documentWidth, documentHeight));
    painter.end();
}

QImage document(const PreviewReply& reply) {
    QImage page(documentWidth, documentHeight, QImage::Format_RGB32);
    drawPage(reply, page);
    return page;
}

} // namespace

AttributedText pageText(const PreviewReply& reply) {
    const std::string_view whole(reinterpret_cast<const char*>(reply.body.data()), reply.body.size());
    const std::string_view html = DocumentLimits::beginning(whole, pageElements, pageCharacters);
    if (DocumentLimits::exceeded(html))
        return DocumentWriter::plainAttributedString(DocumentLimits::plainText(html, pageCharacters));
    return DocumentWriter::attributedString(html);
}

QSize fitted(QSize size, int limit) {
    const auto [width, height] = fittedSize(size.width(), size.height(), limit);
    if (width < 1) return {};
    return {width, height};
}

QImage picture(const PreviewReply& reply) {
    if (reply.contentType == PreviewReply::ContentType::html) return document(reply);
    QImage image;
    image.loadFromData(reinterpret_cast<const uchar*>(reply.body.data()), int(reply.body.size()), "PNG");
    return image;
}

Bitmap bitmap(const QImage& image) {
    if (image.isNull()) return {};
    // A page (RGB32) is read pixel by pixel rather than converted by Qt, which for a picture
    // this size starts a pool of threads.
    const QImage source = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32_Premultiplied
                              ? image
                              : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const bool opaque = source.format() == QImage::Format_RGB32;
    Bitmap out(source.width(), source.height(), std::uint8_t(0));
    std::uint8_t* to = out.pixels.data();
    for (int y = 0; y < source.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        for (int x = 0; x < source.width(); ++x, to += 4) {
            to[0] = std::uint8_t(qRed(row[x]));
            to[1] = std::uint8_t(qGreen(row[x]));
            to[2] = std::uint8_t(qBlue(row[x]));
            to[3] = opaque ? 255 : std::uint8_t(qAlpha(row[x]));
        }
    }
    return out;
}

std::optional<Bytes> thumbnailPNG(const PreviewReply& reply, int limit) {
    Bitmap full;
    if (reply.contentType == PreviewReply::ContentType::html) {
        // Painted straight into the bitmap's bytes, which are what this format keeps.
        full = Bitmap(documentWidth, documentHeight, std::uint8_t(255));
        QImage page(full.pixels.data(), documentWidth, documentHeight, documentWidth * 4,
                    QImage::Format_RGBA8888_Premultiplied);
        drawPage(reply, page);
    } else {
        full = bitmap(picture(reply));
    }
    if (full.width < 1 || full.height < 1) return std::nullopt;
    return thumbnail(full, limit).png();
}

} // namespace tamsel::Thumbnail
