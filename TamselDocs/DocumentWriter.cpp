#include "DocumentWriter.h"

#include "Converter.h"
#include "bytes/DiskError.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFontDatabase>
#include <QImageReader>
#include <QPainter>
#include <QPdfWriter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextList>
#include <QTextTable>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace tamsel {

namespace {

// The largest picture a document may carry, the same limits as a picture file's.
bool pictureWithinLimits(QSize size) {
    return size.width() > 0 && size.height() > 0 && size.width() <= Converter::maxPictureSide &&
           size.height() <= Converter::maxPictureSide &&
           std::int64_t(size.width()) * size.height() <= Converter::maxPicturePixels;
}

QImage decodePicture(const QByteArray& bytes) {
    QByteArray data = bytes;
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&buffer);
    reader.setAllocationLimit(static_cast<int>(Converter::maxPicturePixels * 4 / (1024 * 1024)) + 1);
    const QSize size = reader.size();
    if (size.isValid() && !pictureWithinLimits(size)) return {};
    QImage image = reader.read();
    if (image.isNull() || !pictureWithinLimits(image.size())) return {};
    return image;
}

// A `data:` address split into its payload; nothing for any other address. Qt's own
// decoder of data addresses is private, so this one reads the two forms HTML uses: base64
// and percent-encoded text.
std::optional<QByteArray> dataPayload(const QUrl& url) {
    if (url.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) != 0) return std::nullopt;
    const QByteArray whole = url.toEncoded(QUrl::RemoveScheme);
    const qsizetype comma = whole.indexOf(',');
    if (comma < 0) return std::nullopt;
    const QByteArray header = whole.left(comma).toLower();
    const QByteArray body = QByteArray::fromPercentEncoding(whole.mid(comma + 1));
    if (header.endsWith(";base64")) {
        auto decoded = QByteArray::fromBase64Encoding(body, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            // Line breaks and spaces inside the payload are common; drop them and try again.
            QByteArray compact = body;
            compact.removeIf([](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; });
            decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
        }
        if (!decoded) return std::nullopt;
        return *decoded;
    }
    return body;
}

// The document of an import: resources come from `data:` addresses only. QTextDocument's
// own loader would read local files and files relative to the document.
class ImportedDocument : public QTextDocument {
  protected:
    QVariant loadResource(int type, const QUrl& name) override {
        const auto payload = dataPayload(name);
        if (type == QTextDocument::ImageResource) {
            QImage image = payload ? decodePicture(*payload) : QImage();
            // A null image is still a value: it stops every later lookup of this name.
            return QVariant::fromValue(image);
        }
        if (type == QTextDocument::StyleSheetResource)
            return payload ? QVariant(QString::fromUtf8(*payload)) : QVariant(QString());
        return QVariant(QByteArray());
    }
};

// Every picture the text names, made a resource of its own, so that a copy of the
// document (which keeps its resources but not its loader) reads nothing either.
void pinPictures(QTextDocument& document) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat()) continue;
            const QUrl name(format.toImageFormat().name());
            const QVariant value = document.resource(QTextDocument::ImageResource, name);
            document.addResource(QTextDocument::ImageResource, name,
                                 value.canConvert<QImage>() ? value : QVariant::fromValue(QImage()));
        }
    }
}

Bytes bytesOf(const QByteArray& data) {
    return Bytes(reinterpret_cast<const std::uint8_t*>(data.constData()),
                 reinterpret_cast<const std::uint8_t*>(data.constData()) + data.size());
}

[[noreturn]] void refuse(OutputFormat format) {
    throw DiskError::unsupported("Documents can’t be saved as " + std::string(title(format)) + ".");
}

} // namespace

AttributedText::AttributedText(std::unique_ptr<QTextDocument> document) : document_(std::move(document)) {}
AttributedText::AttributedText(AttributedText&&) noexcept = default;
AttributedText& AttributedText::operator=(AttributedText&&) noexcept = default;
AttributedText::~AttributedText() = default;

std::vector<TextParagraph> AttributedText::paragraphs() const {
    std::vector<TextParagraph> out;
    for (QTextBlock block = document_->begin(); block.isValid(); block = block.next()) {
        TextParagraph paragraph;
        paragraph.block = block;
        paragraph.format = block.blockFormat();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) continue;
            paragraph.runs.push_back({fragment.text(), fragment.charFormat()});
        }
        if (QTextList* list = block.textList()) {
            paragraph.list = list;
            paragraph.listItem = list->itemNumber(block);
        }
        QTextCursor cursor(block);
        if (QTextTable* table = cursor.currentTable()) {
            const QTextTableCell cell = table->cellAt(cursor);
            paragraph.table = table;
            paragraph.row = cell.row();
            paragraph.column = cell.column();
        }
        out.push_back(std::move(paragraph));
    }
    return out;
}

QImage AttributedText::picture(const TextRun& run) const {
    if (!run.isPicture()) return {};
    const QVariant value =
        document_->resource(QTextDocument::ImageResource, QUrl(run.format.toImageFormat().name()));
    return value.canConvert<QImage>() ? value.value<QImage>() : QImage();
}

std::string AttributedText::plainText() const {
    if (document_->isEmpty()) return {};
    QString text;
    for (QTextBlock block = document_->begin(); block.isValid(); block = block.next()) {
        text += block.text();
        text += QLatin1Char('\n');
    }
    text.remove(QChar::ObjectReplacementCharacter);
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text.toStdString();
}

namespace DocumentWriter {

AttributedText attributedString(std::string_view html) {
    const QString text = QString::fromUtf8(html.data(), static_cast<qsizetype>(html.size()));
    if (text.trimmed().isEmpty()) throw DiskError::corrupt("document");
    auto document = std::make_unique<ImportedDocument>();
    document->setHtml(text);
    pinPictures(*document);
    return AttributedText(std::move(document));
}

AttributedText plainAttributedString(std::string_view plain) {
    QFont font = QFontDatabase::hasFamily(QStringLiteral("Geneva"))
                     ? QFont(QStringLiteral("Geneva"))
                     : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(12);
    auto document = std::make_unique<ImportedDocument>();
    document->setDefaultFont(font);
    document->setPlainText(QString::fromUtf8(plain.data(), static_cast<qsizetype>(plain.size())));
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(Qt::black);
    QTextCursor cursor(document.get());
    cursor.select(QTextCursor::Document);
    cursor.mergeCharFormat(format);
    return AttributedText(std::move(document));
}

Bytes write(const AttributedText& text, OutputFormat format) {
    switch (format) {
    case OutputFormat::pdf: return pdf(text);
    case OutputFormat::txt: {
        const std::string plain = text.plainText();
        return Bytes(plain.begin(), plain.end());
    }
    default: refuse(format);
    }
}

PaginatedPDF paginatedPDF(const AttributedText& text, int pageLimit) {
    PaginatedPDF result;
    QByteArray out;
    QBuffer buffer(&out);
    if (!buffer.open(QIODevice::WriteOnly)) return result;
    {
        QPdfWriter writer(&buffer);
        writer.setCreator(QStringLiteral("Morvane"));
        writer.setPageSize(QPageSize(QSizeF(pageWidth, pageHeight), QPageSize::Point, QString(),
                                     QPageSize::ExactMatch));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);

        // Laid out on a copy, in the writer's own units, so that line breaks and page
        // breaks are the ones drawn. The copy keeps the pictures pinned at import.
        std::unique_ptr<QTextDocument> document(text.document().clone());
        document->documentLayout()->setPaintDevice(&writer);
        document->setDocumentMargin(0);
        const double unit = writer.resolution() / 72.0;
        const QSizeF area((pageWidth - 2 * margin) * unit, (pageHeight - 2 * margin) * unit);
        document->setPageSize(area);

        const int laidOut = std::max(1, document->pageCount());
        result.pages = std::min(laidOut, std::max(1, pageLimit));
        result.cut = laidOut > result.pages;

        QPainter painter;
        if (!painter.begin(&writer)) return result;
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette.setColor(QPalette::Text, Qt::black);
        for (int page = 0; page < result.pages; ++page) {
            if (page > 0) writer.newPage();
            painter.save();
            painter.translate(margin * unit, margin * unit);
            painter.setClipRect(QRectF(QPointF(0, 0), area));
            painter.translate(0, -page * area.height());
            context.clip = QRectF(QPointF(0, page * area.height()), area);
            document->documentLayout()->draw(&painter, context);
            painter.restore();
        }
        painter.end();
    }
    buffer.close();
    result.bytes = bytesOf(out);
    return result;
}

Bytes pdf(const AttributedText& text) {
    return paginatedPDF(text).bytes;
}

} // namespace DocumentWriter
} // namespace tamsel
