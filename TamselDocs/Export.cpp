/*
 * Turns an already rendered file into the bytes of one output format, and works out the name to
 * save it under. exportAs hands the rendering to Writer, whose overload for that kind of rendering
 * either returns the bytes, with an optional remark, or throws a DiskError. Text and HTML go
 * through attributed text and document(), while pictures and drawings go to the PDF and PNG
 * writers. Nothing is kept between calls, and outputName can be called independently of exportAs.
 */
#include "Converter.h"
#include "DocumentWriter.h"
#include "bytes/DiskError.h"
#include "core/DocumentLimits.h"
#include "media/WAV.h"
#include "wrappers/ForkWriter.h"

#include <QImage>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace tamsel::Converter {

namespace {

[[noreturn]] void refuse(OutputFormat format) {
    throw DiskError::unsupported("This file can’t be saved as " + std::string(title(format)) + ".");
}

// The bitmap's pixels as an image the writers take (premultiplied RGBA), read in place: the
// image must not outlive the bitmap.
QImage image(const Bitmap& bitmap) {
    // The side limits are tested before the product is formed, so only bounded sides are
    // multiplied. The size must match exactly because QImage trusts the dimensions it is given and
    // would read past a shorter buffer. A mismatch gives a null image, which the caller tests for.
    if (bitmap.width <= 0 || bitmap.height <= 0 || bitmap.width > maxPictureSide ||
        bitmap.height > maxPictureSide ||
        bitmap.pixels.size() != static_cast<std::size_t>(bitmap.width * bitmap.height * 4))
        return {};
    return QImage(bitmap.pixels.data(), static_cast<int>(bitmap.width),
                  static_cast<int>(bitmap.height), static_cast<qsizetype>(bitmap.width * 4),
                  QImage::Format_RGBA8888_Premultiplied);
}

Exported document(const AttributedText& text, OutputFormat format) {
    if (format != OutputFormat::pdf) return {DocumentWriter::write(text, format), std::nullopt};
    DocumentWriter::PaginatedPDF pdf = DocumentWriter::paginatedPDF(text);
    Exported out{std::move(pdf.bytes), std::nullopt};
    // A cut document still counts as a success: the pages written are returned and the remark
    // tells of the rest.
    if (pdf.cut)
        out.remark = "Only the first " + std::to_string(DocumentWriter::maxPages) + " pages were written.";
    return out;
}

// Overloads can end in refuse() without a return because it is [[noreturn]]. A new kind of
// rendering needs an overload that accepts it, or std::visit won't compile.
struct Writer {
    OutputFormat format;

    Exported operator()(const rendered::Picture& picture) const {
        // The picture's own refusal comes first, so it is reported whatever the format.
        if (picture.refusal) throw DiskError::unsupported(*picture.refusal);
        if (format == OutputFormat::png) {
            if (auto png = picture.bitmap.png()) return {std::move(*png), std::nullopt};
        } else if (format == OutputFormat::pdf) {
            const QImage platform = image(picture.bitmap);
            if (!platform.isNull()) {
                Bytes pdf = DocumentWriter::pdf(std::vector<QImage>{platform});
                if (!pdf.empty()) return {std::move(pdf), std::nullopt};
            }
        }
        refuse(format);
    }
    Exported operator()(const rendered::Document& doc) const {
        return document(DocumentWriter::attributedString(doc.html), format);
    }
    Exported operator()(const rendered::Drawing& drawing) const {
        if (format == OutputFormat::pdf) {
            if (auto pdf = DocumentWriter::pdf(drawing.svg)) return {std::move(*pdf), std::nullopt};
        } else if (format == OutputFormat::png && !drawing.svg.empty()) {
            // A PNG holds only the first page, at scale 2: a 300 by 200 drawing gives 600 by 400
            // pixels.
            if (auto png = DocumentWriter::png(drawing.svg.front(), 2)) return {std::move(*png), std::nullopt};
        }
        refuse(format);
    }
    Exported operator()(const rendered::Text& text) const {
        if (format == OutputFormat::txt) return {Bytes(text.text.begin(), text.text.end()), std::nullopt};
        return document(DocumentWriter::plainAttributedString(text.text), format);
    }
    Exported operator()(const rendered::Table& table) const {
        if (format != OutputFormat::csv) refuse(format);
        std::string joined;
        // Newlines go between tables, not after the last: "a" and "b" give "a\nb", and no tables
        // give an empty file.
        for (std::size_t i = 0; i < table.csv.size(); ++i) {
            if (i > 0) joined += '\n';
            joined += table.csv[i];
        }
        return {Bytes(joined.begin(), joined.end()), std::nullopt};
    }
    Exported operator()(const rendered::Sounds& sounds) const {
        if (format == OutputFormat::wav) {
            // Entries without a sound are passed over and the first one present is written; later
            // sounds are left out.
            for (const NamedSound& sound : sounds.sounds)
                if (sound.sound) return {WAV::encode(*sound.sound), std::nullopt};
        }
        refuse(format);
    }
    Exported operator()(const rendered::Audio& audio) const {
        if (format != OutputFormat::aiff) refuse(format);
        return {audio.bytes, std::nullopt};
    }
    Exported operator()(const rendered::Unsupported& u) const {
        // What is true of the file in every format, said as the rendering says it.
        if (u.reason == emptyFileText || isPasswordProblem(u.reason) ||
            u.reason == DocumentLimits::tooComplexText)
            throw DiskError::unsupported(u.reason);
        // Any other reason is dropped in favour of the message about the format.
        refuse(format);
    }
};

std::string lowered(std::string text) {
    // Works byte by byte, so the length stays the same, which outputName relies on when it cuts
    // the extension off. The unsigned char parameter keeps bytes above 127 from reaching tolower
    // as negative values.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

Exported exportAs(const Rendered& rendition, OutputFormat format) {
    return std::visit(Writer{format}, rendition);
}

std::string outputName(std::string_view sourceName, OutputFormat format) {
    std::string name = ForkWriter::safeName(sourceName);
    const std::filesystem::path path(name);
    std::string extension = path.extension().string();
    // Only a listed extension is replaced, in any case: if "doc" is listed, "Report.DOC" saved as
    // PDF becomes "Report.pdf", otherwise "Report.DOC.pdf".
    if (!extension.empty()) {
        extension = lowered(extension.substr(1));
        if (std::find(replacedExtensions.begin(), replacedExtensions.end(), extension) != replacedExtensions.end())
            name.resize(name.size() - extension.size() - 1);
    }
    // The safe-name rules once more: they keep a name within 255 bytes and its new extension.
    return ForkWriter::safeName(name + "." + std::string(fileExtension(format)));
}

} // namespace tamsel::Converter
