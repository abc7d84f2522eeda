/*
 * Builds the widgets that show a previewed file's content, stacked in one vertical layout.
 * setContent() empties the layout and fills it again by the kind of content it is given, except
 * when a document follows a document: then the view and its caption stay and take the new text.
 * document_ and documentCaption_ point at widgets in that layout and are set and cleared together,
 * so a document_ that is not null means both can be used.
 */
#include "windows/preview/ContentBox.h"

#include "model/AppModel.h"
#include "windows/Kit.h"
#include "windows/preview/PreviewWidgets.h"
#include "windows/preview/SoundViews.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <cmath>

namespace tamsel {

using namespace previewview;

namespace {

QLabel* captionLabel(const QString& text, const char* name = names::caption, double scale = 0.85) {
    auto* label = new QLabel(text);
    label->setObjectName(name);
    // Shows angle brackets in a note or message as they are, where Qt might otherwise take the
    // string for rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setForegroundRole(QPalette::PlaceholderText);
    QFont font = label->font();
    // Scales the label's own default size, so captions follow the system font: 10 points at 0.85
    // become 8.5.
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    return label;
}

QString documentCaption(const QString& format, int length) {
    return format + QStringLiteral(" document \u00B7 ") +
           (length == 1 ? QStringLiteral("1 character") : QString::number(length) + QStringLiteral(" characters"));
}

// "576 × 720 pixels"; a single pixel is "1 × 1 pixel".
QString pixelsText(long long width, long long height, const QString& by) {
    return QString::number(width) + by + QString::number(height) +
           (width == 1 && height == 1 ? QStringLiteral(" pixel") : QStringLiteral(" pixels"));
}

} // namespace

ContentBox::ContentBox(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
}

void ContentBox::clear() {
    QLayout* box = layout();
    // takeAt() hands over the item, and deleting an item does not delete its widget, so both are
    // deleted here.
    while (QLayoutItem* item = box->takeAt(0)) {
        if (QWidget* widget = item->widget()) delete widget;
        delete item;
    }
    // The widgets are gone by now. If these kept their values, the next document would take the
    // shortcut in setContent() and write to a deleted view.
    document_ = nullptr;
    documentCaption_ = nullptr;
}

void ContentBox::setContent(const PreviewContent& content, const QString& file) {
    auto* box = static_cast<QVBoxLayout*>(layout());
    // Has to come before clear(), which would delete the view this branch keeps. The first
    // document after another kind of content finds document_ null and goes the long way round.
    if (const auto* document = std::get_if<preview::Document>(&content); document && document_) {
        document_->show(document->text);
        // The member is a plain QWidget pointer, but it is only set from captionLabel(), which
        // makes a QLabel, so the cast holds.
        auto* caption = static_cast<QLabel*>(documentCaption_);
        // A QTextDocument counts its closing paragraph separator as a character, hence the - 1: an
        // empty document reads "0 characters". No text at all gives 0 too.
        const int length = document->text ? std::max(0, document->text->characterCount() - 1) : 0;
        caption->setText(documentCaption(document->format, length));
        return;
    }
    clear();
    std::visit(
        [&](const auto& item) {
            using T = std::decay_t<decltype(item)>;
            if constexpr (std::is_same_v<T, preview::Picture>) {
                // Parts of a pixel are cut off, not rounded: 575.9 reads as 575.
                const int width = int(std::trunc(item.pixelSize.width()));
                const int height = int(std::trunc(item.pixelSize.height()));
                auto* picture = new PictureView(item.image, std::max(320, width), 520, false);
                picture->setObjectName(names::picture);
                // The spoken name has the word "by" where the caption has a multiplication sign:
                // "Picture, 576 by 720 pixels".
                picture->setAccessibleName(QStringLiteral("Picture, ") +
                                           pixelsText(std::llround(std::trunc(item.pixelSize.width())),
                                                      std::llround(std::trunc(item.pixelSize.height())),
                                                      QStringLiteral(" by ")));
                box->addWidget(picture);
                box->addWidget(captionLabel(pixelsText(width, height, QStringLiteral(" \u00D7 "))));
                if (item.note) box->addWidget(captionLabel(*item.note, names::note, 0.95));
            } else if constexpr (std::is_same_v<T, preview::Document>) {
                document_ = new DocumentView;
                document_->show(item.text);
                box->addWidget(document_);
                const int length = item.text ? std::max(0, item.text->characterCount() - 1) : 0;
                auto* caption = captionLabel(documentCaption(item.format, length));
                documentCaption_ = caption;
                box->addWidget(caption);
            } else if constexpr (std::is_same_v<T, preview::Drawing>) {
                int number = 0;
                for (const QImage& page : item.pages) {
                    auto* view = new PictureView(page, 0, 520, true);
                    view->setObjectName(names::page);
                    // The number goes up before it is used, so the first page is "page 1".
                    view->setAccessibleName(item.format + QStringLiteral(" drawing, page ") + QString::number(++number));
                    box->addWidget(view);
                }
                box->addWidget(captionLabel(item.format + QStringLiteral(" drawing (drawn on a best-effort basis)")));
            } else if constexpr (std::is_same_v<T, preview::Text>) {
                auto* view = new QPlainTextEdit;
                view->setObjectName(names::text);
                view->setReadOnly(true);
                // Comes after setReadOnly(), which sets these flags itself. The keyboard flag lets
                // the reader move through the text and select it without a mouse.
                view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
                view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
                view->document()->setDocumentMargin(10);
                view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
                view->setMinimumHeight(260);
                // Text that needs more than 520 pixels scrolls inside its own view and does not
                // stretch the box further.
                view->setMaximumHeight(520);
                view->setPlainText(cutText(item.text));
                box->addWidget(view);
            } else if constexpr (std::is_same_v<T, preview::Table>) {
                box->addWidget(new TablePreview(item.rows));
                box->addWidget(captionLabel(tableCaption(item.format, int(item.rows.size()), item.more, item.sheets)));
            } else if constexpr (std::is_same_v<T, preview::Sounds>) {
                box->addWidget(new SoundList(model_, item.sounds, file));
            } else if constexpr (std::is_same_v<T, preview::Audio>) {
                box->addWidget(new AudioRow(item.bytes, file));
            } else if constexpr (std::is_same_v<T, preview::Nothing>) {
                auto* row = new QWidget;
                row->setObjectName(names::nothing);
                auto* line = new QHBoxLayout(row);
                line->setContentsMargins(0, 8, 0, 8);
                auto* symbol = new QLabel;
                symbol->setPixmap(kit::icon(QStringLiteral("info.circle"), palette().color(QPalette::PlaceholderText))
                                      .pixmap(QSize(16, 16)));
                // Aligned to the top so that the symbol stays beside the first line when the
                // message wraps.
                line->addWidget(symbol, 0, Qt::AlignTop);
                auto* message = captionLabel(item.message, names::caption, 1.0);
                line->addWidget(message, 1);
                box->addWidget(row);
            }
        },
        content);
}

} // namespace tamsel
