#include "Thumbnail.h"

#include "Converter.h"
#include "DocumentWriter.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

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

std::optional<Bytes> thumbnailPNG(const PreviewReply& reply, int limit) {
    if (reply.contentType != PreviewReply::ContentType::html) {
        const std::optional<Bitmap> picture = Converter::decodeImage(reply.body);
        if (!picture) return std::nullopt;
        return thumbnail(std::move(*picture), limit).png();
    }
    // Painted straight into the bitmap's bytes, which are what this format keeps.
    Bitmap page(documentWidth, documentHeight, std::uint8_t(255));
    QImage view(page.pixels.data(), documentWidth, documentHeight, documentWidth * 4,
                QImage::Format_RGBA8888_Premultiplied);
    drawPage(reply, view);
    return thumbnail(std::move(page), limit).png();
}

} // namespace tamsel::Thumbnail
