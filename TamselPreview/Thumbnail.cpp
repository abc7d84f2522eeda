#include "Thumbnail.h"

#include "DocumentWriter.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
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

QImage document(const PreviewReply& reply) {
    AttributedText text = pageText(reply);
    std::unique_ptr<QTextDocument> layout(text.document().clone());

    QImage page(documentWidth, documentHeight, QImage::Format_RGB32);
    page.setDotsPerMeterX(pointsPerMetre);
    page.setDotsPerMeterY(pointsPerMetre);
    page.fill(Qt::white);
    layout->documentLayout()->setPaintDevice(&page);
    layout->setTextWidth(documentWidth);
    QPainter painter(&page);
    painter.setRenderHint(QPainter::TextAntialiasing);
    layout->drawContents(&painter, QRectF(0, 0, documentWidth, documentHeight));
    painter.end();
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

QImage thumbnail(const PreviewReply& reply, int limit) {
    const QImage full = picture(reply);
    if (full.isNull()) return {};
    const QSize size = fitted(full.size(), limit);
    if (size.isEmpty()) return {};
    if (size == full.size()) return full;
    return full.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

Bytes png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "PNG")) return {};
    return Bytes(bytes.begin(), bytes.end());
}

} // namespace tamsel::Thumbnail
