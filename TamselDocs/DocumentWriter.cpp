#include "DocumentWriter.h"

#include "BoxFont.h"
#include "Converter.h"
#include "bytes/DiskError.h"
#include "core/DocumentHTML.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QPdfWriter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFragment>
#include <QTextLayout>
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

// Every picture the text names becomes a resource of its own, so that a copy of the
// document (which keeps its resources but not its loader) reads nothing either. A picture
// with no pixels is taken out: Qt's picture drawing would otherwise try its name as a file.
void pinPictures(QTextDocument& document) {
    std::vector<std::pair<int, int>> missing; // position and length
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (!format.isImageFormat()) continue;
            const QUrl name(format.toImageFormat().name());
            const QVariant value = document.resource(QTextDocument::ImageResource, name);
            const QImage image = value.canConvert<QImage>() ? value.value<QImage>() : QImage();
            if (image.isNull()) {
                missing.emplace_back(fragment.position(), fragment.length());
            } else {
                document.addResource(QTextDocument::ImageResource, name, QVariant::fromValue(image));
            }
        }
    }
    QTextCursor cursor(&document);
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        cursor.setPosition(it->first);
        cursor.setPosition(it->first + it->second, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
}

// The format without the symbol-encoded families (DocumentHTML::isSymbolEncodedFamily);
// false when it names none. A format left with no family takes the paragraph's and the
// document's font.
bool withoutSymbolFamilies(QTextCharFormat& format) {
    const QStringList families = format.fontFamilies().toStringList();
    QStringList kept;
    for (const QString& family : families)
        if (!DocumentHTML::isSymbolEncodedFamily(family.toStdString())) kept.append(family);
    if (kept.size() == families.size()) return false;
    if (kept.isEmpty()) {
        format.clearProperty(QTextFormat::FontFamilies);
    } else {
        format.setFontFamilies(kept);
    }
    return true;
}

// The text arrives as Unicode also where the document set it in a symbol font such as
// Symbol or Zapf Dingbats: the libraries have already turned the font's codes into
// characters ("a" in Symbol is "α"). Drawn in the font itself, Qt would apply its encoding
// a second time: letters became its symbols, and everything else (the Greek letters too)
// was missing, since a symbol font gets no fallback fonts. Such runs are drawn in the
// surrounding font instead, with fontconfig's fallback for what that font lacks.
void drawSymbolFontsAsText(QTextDocument& document) {
    struct Change {
        int position;
        int length; // 0 for a paragraph's own character format
        QTextCharFormat format;
    };
    std::vector<Change> changes;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextCharFormat own = block.charFormat();
        if (withoutSymbolFamilies(own)) changes.push_back({block.position(), 0, own});
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat format = fragment.charFormat();
            if (withoutSymbolFamilies(format))
                changes.push_back({fragment.position(), fragment.length(), format});
        }
    }
    if (changes.empty()) return;
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    for (const Change& change : changes) {
        cursor.setPosition(change.position);
        if (change.length == 0) {
            cursor.setBlockCharFormat(change.format);
        } else {
            cursor.setPosition(change.position + change.length, QTextCursor::KeepAnchor);
            cursor.setCharFormat(change.format);
        }
    }
    cursor.endEditBlock();
}

// Where the import keeps what a paragraph or run is part of (QTextFormat's user range).
constexpr int partProperty = QTextFormat::UserProperty + 0x4D00;
constexpr int partNumberProperty = QTextFormat::UserProperty + 0x4D01;
constexpr int noteProperty = QTextFormat::UserProperty + 0x4D02;
constexpr int noteNumberProperty = QTextFormat::UserProperty + 0x4D03;
constexpr int noteLabelProperty = QTextFormat::UserProperty + 0x4D04;

// The links the document bridge marks headers, footers and notes with.
struct PartLink {
    enum class Kind { paragraph, reference, label };
    TextPart part;
    int number;
    Kind kind;
};

std::optional<PartLink> partLink(const QString& href) {
    static const QLatin1String prefix("#morvane-");
    if (!href.startsWith(prefix)) return std::nullopt;
    const QStringList words = href.mid(prefix.size()).split(QLatin1Char('-'));
    if (words.size() < 2 || words.size() > 3) return std::nullopt;
    bool ok = false;
    const int number = words.back().toInt(&ok);
    if (!ok || number < 1) return std::nullopt;
    const QString& what = words[0];
    const QString how = words.size() == 3 ? words[1] : QString();
    if (what == QLatin1String("header") || what == QLatin1String("footer")) {
        if (!how.isEmpty()) return std::nullopt;
        return PartLink{what == QLatin1String("header") ? TextPart::header : TextPart::footer, number,
                        PartLink::Kind::paragraph};
    }
    if (what != QLatin1String("footnote") && what != QLatin1String("endnote")) return std::nullopt;
    const TextPart note = what == QLatin1String("footnote") ? TextPart::footnote : TextPart::endnote;
    if (how.isEmpty()) return PartLink{note, number, PartLink::Kind::reference};
    if (how == QLatin1String("text")) return PartLink{note, number, PartLink::Kind::label};
    if (how == QLatin1String("more")) return PartLink{note, number, PartLink::Kind::paragraph};
    return std::nullopt;
}

// The bridge's links made into marks: a paragraph's part as a property of its block
// format, a note's reference and label as superscript runs in the format of the text
// beside them; the links that only mark a paragraph (around a zero-width space) are taken
// out. Formats, unlike a block's user state, stay with a copy of the document.
void markParts(QTextDocument& document) {
    struct Run {
        int position;
        int length;
        QTextCharFormat format;
    };
    std::vector<std::pair<int, int>> removed; // position and length
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        std::vector<Run> runs;
        bool marked = false;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) continue;
            const QTextCharFormat format = fragment.charFormat();
            marked = marked || format.anchorHref().startsWith(QLatin1String("#morvane-"));
            runs.push_back({fragment.position(), fragment.length(), format});
        }
        if (!marked) continue;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const auto link = partLink(runs[i].format.anchorHref());
            if (!link) continue;
            if (link->kind != PartLink::Kind::reference) {
                QTextBlockFormat part;
                part.setProperty(partProperty, static_cast<int>(link->part));
                part.setProperty(partNumberProperty, link->number);
                cursor.setPosition(block.position());
                cursor.mergeBlockFormat(part);
            }
            if (link->kind == PartLink::Kind::paragraph) {
                removed.emplace_back(runs[i].position, runs[i].length);
                continue;
            }
            // The format of the text beside it: before a reference, after a label.
            auto isText = [&](std::size_t j) { return !partLink(runs[j].format.anchorHref()); };
            const bool label = link->kind == PartLink::Kind::label;
            std::optional<QTextCharFormat> beside;
            for (std::size_t step = 1; step <= runs.size() && !beside; ++step) {
                // Indexes past either end wrap around to values past the size.
                const std::size_t first = label ? i + step : i - step, second = label ? i - step : i + step;
                if (first < runs.size() && isText(first)) beside = runs[first].format;
                else if (second < runs.size() && isText(second)) beside = runs[second].format;
            }
            QTextCharFormat format = beside.value_or(runs[i].format);
            if (!beside) { // the link's own look goes
                format.clearProperty(QTextFormat::TextUnderlineStyle);
                format.clearProperty(QTextFormat::FontUnderline);
                format.clearProperty(QTextFormat::ForegroundBrush);
            }
            format.setAnchor(false);
            format.clearProperty(QTextFormat::AnchorHref);
            format.clearProperty(QTextFormat::AnchorName);
            format.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
            format.setProperty(noteProperty, static_cast<int>(link->part));
            format.setProperty(noteNumberProperty, link->number);
            format.setProperty(noteLabelProperty, label);
            cursor.setPosition(runs[i].position);
            cursor.setPosition(runs[i].position + runs[i].length, QTextCursor::KeepAnchor);
            cursor.setCharFormat(format);
        }
    }
    for (auto it = removed.rbegin(); it != removed.rend(); ++it) {
        cursor.setPosition(it->first);
        cursor.setPosition(it->first + it->second, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    cursor.endEditBlock();
}

// The empty paragraph Qt keeps after a table (and before one that opens the document or a
// cell): a block of no format of its own beside a table it is not in. The document never
// had it.
bool besideTable(const QTextBlock& block) {
    if (block.length() > 1 || !block.blockFormat().properties().isEmpty()) return false;
    const QTextTable* own = QTextCursor(block).currentTable();
    auto inOtherTable = [&](const QTextBlock& other) {
        if (!other.isValid()) return false;
        const QTextTable* table = QTextCursor(other).currentTable();
        return table && table != own;
    };
    return inOtherTable(block.previous()) || inOtherTable(block.next());
}

Bytes bytesOf(const QByteArray& data) {
    return Bytes(reinterpret_cast<const std::uint8_t*>(data.constData()),
                 reinterpret_cast<const std::uint8_t*>(data.constData()) + data.size());
}

// Qt draws a paragraph that runs on from one page to the next with its last line of the
// earlier page in it too (clipped from sight, but the PDF still holds that text, so a
// reader finds it twice and outside the text area). Each such paragraph is split where the
// new page begins; the second part starts that page, with the first part's format but no
// space above or first-line indent, and outside any list (it is no new item); the first
// part loses its space below, which would reach into the new page and bring its last line
// along again. Paragraphs
// in tables are left as they are. The splits are made from the end, so that the lines
// found before each split keep their places, and in one edit: Qt lays out again only once,
// when the edit ends, not once a split (which re-laid the rest of a long paragraph each
// time). Returns the number of splits.
int splitParagraphsAtPages(QTextDocument& document, double pageHeight) {
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    std::vector<int> splits; // document positions, in order
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QRectF box = layout->blockBoundingRect(block);
        const int firstPage = static_cast<int>(box.top() / pageHeight);
        if (box.bottom() <= (firstPage + 1) * pageHeight) continue;
        if (QTextCursor(block).currentTable()) continue;
        const QTextLayout* lines = block.layout();
        for (int i = 1; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            const QTextLine before = lines->lineAt(i - 1);
            if (static_cast<int>((box.top() + line.y()) / pageHeight) >
                static_cast<int>((box.top() + before.y()) / pageHeight))
                splits.push_back(block.position() + line.textStart());
        }
    }
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    for (auto it = splits.rbegin(); it != splits.rend(); ++it) {
        cursor.setPosition(*it);
        // A line break that ends the page's last line gives way to the split: left in, it
        // would add an empty line that no longer fits the page.
        if (document.characterAt(*it - 1) == QChar::LineSeparator) {
            cursor.setPosition(*it - 1, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
        QTextBlockFormat format = cursor.blockFormat();
        format.setTopMargin(0);
        format.setTextIndent(0);
        format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        QTextList* list = cursor.currentList();
        if (list) format.setIndent(format.indent() + list->format().indent());
        cursor.insertBlock(format, cursor.charFormat());
        if (list) list->remove(cursor.block());
        // The part before the split ends its page: space below it would only reach into
        // the next page, where Qt would draw its last line again.
        QTextCursor head(cursor.block().previous());
        QTextBlockFormat headFormat = head.blockFormat();
        headFormat.setBottomMargin(0);
        head.setBlockFormat(headFormat);
    }
    cursor.endEditBlock();
    return static_cast<int>(splits.size());
}

// Qt's PDF engine maps a ligature's glyph back to the ligature's own character, so text
// taken from the PDF would read "\uFB01sh" where the document says "fish", and a search for
// the word would miss it. The PDF's copy of the text is drawn without optional shaping
// (ligatures in Latin text); scripts that need shaping keep it. So do characters of no
// script (private use, unassigned): unshaped, Qt draws none of them, not even from the
// fallback font that has them.
void drawWithoutLigatures(QTextDocument& document) {
    QTextCharFormat plain;
    plain.setFontStyleStrategy(QFont::PreferNoShaping);
    QTextCursor all(&document);
    all.beginEditBlock();
    all.select(QTextCursor::Document);
    all.mergeCharFormat(plain);
    std::vector<std::pair<int, int>> shaped; // position and length
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        for (qsizetype i = 0; i < text.size(); ++i) {
            char32_t c = text[i].unicode();
            const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
            if (pair) c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            const int length = pair ? 2 : 1;
            if (QChar::script(c) == QChar::Script_Unknown) {
                const int at = block.position() + static_cast<int>(i);
                if (!shaped.empty() && shaped.back().first + shaped.back().second == at) {
                    shaped.back().second += length;
                } else {
                    shaped.emplace_back(at, length);
                }
            }
            if (pair) ++i;
        }
    }
    QTextCharFormat shaping;
    shaping.setFontStyleStrategy(QFont::PreferDefault);
    for (const auto& [at, length] : shaped) {
        all.setPosition(at);
        all.setPosition(at + length, QTextCursor::KeepAnchor);
        all.mergeCharFormat(shaping);
    }
    all.endEditBlock();
}

// Whether Qt draws the character with a glyph at all (not a control, format character,
// line or paragraph separator, surrogate, noncharacter or a picture's object character).
bool drawn(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph: return false;
    default: return !QChar::isNonCharacter(c) && c != QChar::ObjectReplacementCharacter;
    }
}

// The family of a font of boxes for every character of the Basic Multilingual Plane that no
// installed font has (BoxFont), made and registered with Qt the first time a text needs it,
// once a program; empty when it could not be. Registered, it is one of fontconfig's fallback
// fonts too, for exactly those characters.
QString missingCharacterFamily() {
    static const QString family = [] {
        const std::vector<bool>& installed = BoxFont::installedCharacters();
        std::vector<char32_t> missing;
        for (char32_t c = 0x20; c < 0xFFFF; ++c)
            if (drawn(c) && !installed[c]) missing.push_back(c);
        const QString name = QStringLiteral("Morvane Missing Characters");
        return QFontDatabase::addApplicationFontFromData(BoxFont::make(missing, name)) >= 0 ? name : QString();
    }();
    return family;
}

// Characters no installed font has. Qt draws the missing glyph of the first font for each,
// and its PDF engine maps that one glyph to no text at all, so they were missing from the
// PDF's text. They are drawn instead in the font of boxes (missingCharacterFamily), whose
// glyphs map back to their characters. Characters beyond the Basic Multilingual Plane are
// left as they are (Qt maps no glyph back to them).
void drawMissingCharactersAsBoxes(QTextDocument& document) {
    // Every character once, against what the installed fonts have (fontconfig's fallback
    // draws any character one of them has).
    const std::vector<bool>& installed = BoxFont::installedCharacters();
    std::vector<bool> seen(0x10000);
    std::vector<char32_t> missing;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (const QChar c : block.text()) {
            if (seen[c.unicode()]) continue;
            seen[c.unicode()] = true;
            if (drawn(c.unicode()) && !installed[c.unicode()]) missing.push_back(c.unicode());
        }
    }
    if (missing.empty()) return;
    const QString family = missingCharacterFamily();
    if (family.isEmpty()) return;
    QTextCharFormat boxes;
    boxes.setFontFamilies(QStringList{family});
    std::sort(missing.begin(), missing.end());
    std::vector<std::pair<int, int>> runs; // position and length
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (!std::binary_search(missing.begin(), missing.end(), char32_t(text[i].unicode()))) continue;
            const int at = block.position() + static_cast<int>(i);
            if (!runs.empty() && runs.back().first + runs.back().second == at) {
                ++runs.back().second;
            } else {
                runs.emplace_back(at, 1);
            }
        }
    }
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    for (const auto& [at, length] : runs) {
        cursor.setPosition(at);
        cursor.setPosition(at + length, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(boxes);
    }
    cursor.endEditBlock();
}

// The first header and footer of a text, laid out on their own to be drawn on every page.
struct Margins {
    std::unique_ptr<QTextDocument> header;
    std::unique_ptr<QTextDocument> footer;
};

bool inTable(const QTextBlock& block) {
    return block.isValid() && QTextCursor(block).currentTable() != nullptr;
}

// Takes the paragraphs of every header and footer out of the copy of the text that is laid
// out on the pages (paragraphs inside tables stay); the first header's and footer's come
// back as documents of their own. Where a header's paragraphs were, the text closes up:
// the paragraph after them keeps its own format.
Margins takeMargins(QTextDocument& document) {
    struct Range {
        PartOf part;
        int from; // the first paragraph's start
        int to;   // the last paragraph's end (its separator)
    };
    std::vector<Range> ranges;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const PartOf part = partOf(block);
        if ((part.part != TextPart::header && part.part != TextPart::footer) || inTable(block)) continue;
        const int end = block.position() + block.length() - 1;
        if (!ranges.empty() && ranges.back().part == part && ranges.back().to + 1 == block.position())
            ranges.back().to = end;
        else
            ranges.push_back({part, block.position(), end});
    }
    Margins out;
    auto copy = [&](const Range& range) {
        QTextCursor selection(&document);
        selection.setPosition(range.from);
        selection.setPosition(range.to, QTextCursor::KeepAnchor);
        auto margin = std::make_unique<ImportedDocument>();
        margin->setDefaultFont(document.defaultFont());
        QTextCursor(margin.get()).insertFragment(selection.selection());
        return margin;
    };
    for (const Range& range : ranges) {
        auto& slot = range.part.part == TextPart::header ? out.header : out.footer;
        if (!slot) slot = copy(range);
    }
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
        cursor.setPosition(it->from);
        cursor.setPosition(it->to, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        // One empty paragraph is left: it takes in the next one, or goes into the one before.
        const QTextBlock left = document.findBlock(it->from);
        const QTextBlock after = left.next(), before = left.previous();
        if (after.isValid() && !inTable(after)) {
            const QTextBlockFormat format = after.blockFormat();
            const QTextCharFormat characters = after.charFormat();
            cursor.setPosition(it->from);
            cursor.deleteChar();
            cursor.setBlockFormat(format);
            cursor.setBlockCharFormat(characters);
        } else if (before.isValid() && !inTable(before)) {
            cursor.setPosition(it->from);
            cursor.deletePreviousChar();
        } else {
            cursor.setPosition(it->from);
            cursor.setBlockFormat(QTextBlockFormat());
        }
    }
    cursor.endEditBlock();
    return out;
}

// The header in the top margin, the footer in the bottom one, each as wide as the text,
// half an inch from the page's edge and clear of the text by at least a few points.
void drawMargins(QPainter& painter, const Margins& margins, double unit) {
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, Qt::black);
    using DocumentWriter::margin, DocumentWriter::pageHeight;
    constexpr double edge = 36, gap = 6;
    if (margins.header) {
        const double height = margins.header->size().height() / unit;
        const double top = std::max(0.0, std::min(edge, margin - gap - height));
        painter.save();
        painter.translate(margin * unit, top * unit);
        margins.header->documentLayout()->draw(&painter, context);
        painter.restore();
    }
    if (margins.footer) {
        const double height = margins.footer->size().height() / unit;
        const double top = std::max(pageHeight - margin + gap, pageHeight - edge - height);
        painter.save();
        painter.translate(margin * unit, top * unit);
        margins.footer->documentLayout()->draw(&painter, context);
        painter.restore();
    }
}

[[noreturn]] void refuse(OutputFormat format) {
    throw DiskError::unsupported("Documents can’t be saved as " + std::string(title(format)) + ".");
}

} // namespace

PartOf partOf(const QTextBlock& block) {
    const QTextBlockFormat format = block.blockFormat();
    if (!format.hasProperty(partProperty)) return {};
    const int part = format.intProperty(partProperty);
    if (part < static_cast<int>(TextPart::header) || part > static_cast<int>(TextPart::endnote)) return {};
    return {static_cast<TextPart>(part), format.intProperty(partNumberProperty)};
}

std::optional<NoteMark> noteMark(const QTextCharFormat& format) {
    if (!format.hasProperty(noteProperty)) return std::nullopt;
    const int note = format.intProperty(noteProperty);
    if (note != static_cast<int>(TextPart::footnote) && note != static_cast<int>(TextPart::endnote))
        return std::nullopt;
    return NoteMark{static_cast<TextPart>(note), format.intProperty(noteNumberProperty),
                    format.boolProperty(noteLabelProperty)};
}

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
        paragraph.part = partOf(block);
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
    TextPart previous = TextPart::body;
    for (QTextBlock block = document_->begin(); block.isValid(); block = block.next()) {
        if (besideTable(block)) continue;
        const TextPart part = partOf(block).part;
        // Footnotes stand between empty lines; endnotes follow one.
        if (previous == TextPart::footnote && part != TextPart::footnote) text += QLatin1Char('\n');
        if ((part == TextPart::footnote || part == TextPart::endnote) && part != previous)
            text += QLatin1Char('\n');
        previous = part;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) continue;
            if (const auto mark = noteMark(fragment.charFormat())) {
                text += QLatin1Char('[') + fragment.text() + QLatin1Char(']');
                if (mark->label) text += QLatin1Char(' ');
                continue;
            }
            text += fragment.text();
        }
        text += QLatin1Char('\n');
    }
    if (previous == TextPart::footnote) text += QLatin1Char('\n');
    text.remove(QChar::ObjectReplacementCharacter);
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text.toStdString();
}

namespace DocumentWriter {

AttributedText attributedString(std::string_view html, const DocumentLimits::ImportLimits& limits) {
    if (DocumentLimits::exceeded(html, limits)) throw DocumentLimits::tooComplex();
    const QString text = QString::fromUtf8(html.data(), static_cast<qsizetype>(html.size()));
    if (text.trimmed().isEmpty()) throw DiskError::corrupt("document");
    auto document = std::make_unique<ImportedDocument>();
    document->setHtml(text);
    pinPictures(*document);
    drawSymbolFontsAsText(*document);
    markParts(*document);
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
    case OutputFormat::docx: return docx(text);
    case OutputFormat::rtf: return rtf(text);
    case OutputFormat::txt: {
        const std::string plain = text.plainText();
        return Bytes(plain.begin(), plain.end());
    }
    default: refuse(format);
    }
}

int startPagesWithParagraphs(QTextDocument& document, double pageHeight) {
    return splitParagraphsAtPages(document, pageHeight);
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
        // No layout until the page is set: without a width, Qt would lay out every line of
        // a paragraph of many line breaks once for each of the settings below, each time
        // in time that grows with the square of its lines.
        document->setPageSize(QSizeF(0, 0));
        const Margins margins = takeMargins(*document);
        const double unit = writer.resolution() / 72.0;
        const QSizeF area((pageWidth - 2 * margin) * unit, (pageHeight - 2 * margin) * unit);
        for (QTextDocument* laid : {document.get(), margins.header.get(), margins.footer.get()}) {
            if (!laid) continue;
            laid->setPageSize(QSizeF(0, 0));
            drawWithoutLigatures(*laid);
            drawMissingCharactersAsBoxes(*laid);
            laid->documentLayout()->setPaintDevice(&writer);
            laid->setDocumentMargin(0);
        }
        for (QTextDocument* band : {margins.header.get(), margins.footer.get()})
            if (band) band->setTextWidth(area.width());
        document->setPageSize(area);
        startPagesWithParagraphs(*document, area.height());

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
            // The lines of this page only: a line that starts on the next page's top edge,
            // or ends on this page's own top edge (the last line of the page before), touches
            // this page's rectangle without being on it.
            context.clip = QRectF(QPointF(0, page * area.height()), area).adjusted(0, unit / 4, 0, -unit / 4);
            document->documentLayout()->draw(&painter, context);
            painter.restore();
            drawMargins(painter, margins, unit);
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
