/*
 * Shows the current image's detected document and lets the user pick a format and convert it.
 * Model signals enter by two paths: image and volume changes go to refreshDocument, which rebuilds
 * the rows when the document differs, while job and inspector changes go to refreshState, which
 * updates only selection, button and note. The first path ends in the second, so the controls are
 * brought up to date either way. An explicit pick is held apart from the list of formats, and
 * choice combines the two.
 */
#include "windows/sheets/LooseDocumentView.h"

#include "model/AppModel.h"
#include "volumes/FileKinds.h"
#include "windows/Kit.h"
#include "windows/sheets/ConvertSheet.h"
#include "windows/sheets/OptionRow.h"
#include "windows/sheets/SheetParts.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tamsel {

namespace {

// The byte length is passed along, so the conversion does not stop at an embedded null.
QString text(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The file table's style, so a file's date reads the same everywhere.
QString dateText(const std::optional<Date>& date) {
    // A missing date shows as an em dash, so the size line keeps its two parts.
    if (!date) return QStringLiteral("\u2014");
    return kit::dateText(*date, true);
}

} // namespace

LooseDocumentView::LooseDocumentView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);

    auto* page = new QWidget;
    auto* centre = new QHBoxLayout(page);
    centre->addStretch(1);
    auto* body = new QWidget;
    body->setMaximumWidth(560);
    // The large stretch gives the body nearly all the width until it reaches its 560 maximum, and
    // the two side stretches then share what is left. In a layout area 860 wide, that leaves 150
    // on each side.
    centre->addWidget(body, 100);
    centre->addStretch(1);
    scroll->setWidget(page);

    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(20);

    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    icon_ = new QLabel;
    icon_->setObjectName(QStringLiteral("documentSymbol"));
    icon_->setFixedWidth(52);
    icon_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    header->addWidget(icon_, 0, Qt::AlignTop);
    auto* facts = new QVBoxLayout;
    facts->setSpacing(4);
    name_ = sheetparts::title(QString());
    // The name comes from the document, so it is shown literally; automatic detection could take a
    // name containing tags for rich text.
    name_->setTextFormat(Qt::PlainText);
    name_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    name_->setWordWrap(true);
    facts->addWidget(name_);
    auto* detectedRow = new QHBoxLayout;
    auto* detectedLabel = new QLabel(QStringLiteral("Detected"));
    detectedLabel->setForegroundRole(QPalette::PlaceholderText);
    detected_ = new QLabel;
    detected_->setTextFormat(Qt::PlainText);
    QFont medium = detected_->font();
    medium.setWeight(QFont::Medium);
    detected_->setFont(medium);
    detectedRow->addWidget(detectedLabel);
    detectedRow->addWidget(detected_, 1);
    facts->addLayout(detectedRow);
    size_ = sheetparts::secondary(QString());
    facts->addWidget(size_);
    header->addLayout(facts, 1);
    column->addLayout(header);

    rowsBox_ = new QVBoxLayout;
    rowsBox_->setSpacing(4);
    heading_ = sheetparts::headline(QStringLiteral("Convert to"));
    // The heading is the first item in this box and stays there, while the rows for each document
    // are added after it and deleted again.
    rowsBox_->addWidget(heading_);
    column->addLayout(rowsBox_);
    // In place of the formats, why there are none (a document behind a password).
    problem_ = new QLabel;
    problem_->setTextFormat(Qt::PlainText);
    problem_->setWordWrap(true);
    problem_->hide();
    column->addWidget(problem_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    convert_ = new QPushButton(kit::icon(QStringLiteral("convert")), QStringLiteral("Convert\u2026"));
    convert_->setDefault(true);
    openAnother_ = new QPushButton(QStringLiteral("Open Another\u2026"));
    buttons->addWidget(convert_);
    buttons->addWidget(openAnother_);
    buttons->addStretch(1);
    column->addLayout(buttons);
    connect(convert_, &QPushButton::clicked, this, &LooseDocumentView::convert);
    connect(openAnother_, &QPushButton::clicked, this, [this] { model_.setShowImporter(true); });

    note_ = sheetparts::secondary(QString());
    column->addWidget(note_);
    column->addStretch(1);

    for (auto signal : {&AppModel::imagesChanged, &AppModel::volumeSelectionChanged})
        connect(&model_, signal, this, &LooseDocumentView::refreshDocument);
    for (auto signal : {&AppModel::jobChanged, &AppModel::showInspectorChanged})
        connect(&model_, signal, this, &LooseDocumentView::refreshState);
    refreshDocument();
}

// An explicit pick wins, and otherwise the first offered format stands in. The result is empty
// only when nothing was picked and no formats are offered, which also disables the convert button.
std::optional<OutputFormat> LooseDocumentView::choice() const {
    if (format_) return format_;
    if (!formats_.empty()) return formats_.front();
    return std::nullopt;
}

void LooseDocumentView::refreshDocument() {
    const OpenedImage* image = model_.currentImage();
    // A document counts only when there is an image, it has a detected document, and that document
    // has a node. The code below can therefore dereference the node after testing this one
    // pointer.
    const LooseDocument* document = image && image->detected && image->detected->node ? &*image->detected : nullptr;
    // The node's id is joined to the image's id, so nodes with equal ids in two images still count
    // as different documents. No document gives an empty id, which is also the initial shownId_.
    const std::string id = document ? document->node->id + "@" + image->id.toString().toStdString() : std::string();
    // The signals can fire while the same document stays current. Returning here keeps the user's
    // pick and the existing rows, which a rebuild would reset.
    if (id == shownId_) {
        refreshState();
        return;
    }
    // Another document: its own rows, and its first format chosen again.
    shownId_ = id;
    format_.reset();
    // Deleting a row also takes it out of the layout and drops its connections. A click on a row
    // runs refreshState and not this function, so the row is not deleted while it is still
    // emitting its own signal.
    for (OptionRow* row : rows_)
        delete row;
    rows_.clear();
    // This is a copy, so choice and refreshState can use the formats later without going back to
    // the image.
    formats_ = document ? document->formats : std::vector<OutputFormat>{};
    const QString problem = document ? text(document->problem) : QString();
    problem_->setText(problem);
    problem_->setVisible(!problem.isEmpty());
    // The heading and the problem text exclude each other: a document with a problem shows the
    // reason where "Convert to" would be.
    heading_->setVisible(problem.isEmpty());
    if (document) {
        const DiskNode& node = *document->node;
        // The kind's own symbol, as the file table and the preview show it.
        QString symbol = text(FileKinds::symbol(node));
        if (!kit::hasIcon(symbol)) symbol = QStringLiteral("doc");
        icon_->setProperty("symbol", symbol);
        icon_->setPixmap(kit::icon(symbol, palette().color(QPalette::Highlight)).pixmap(40, 40));
        name_->setText(text(node.name));
        detected_->setText(text(document->format));
        detected_->setAccessibleName(QStringLiteral("Detected: ") + text(document->format));
        // The size adds both forks, so 3000 data bytes and 500 resource bytes are passed on as
        // 3500.
        size_->setText(kit::byteCount(node.dataSize + node.resourceSize) + QStringLiteral(" \u00B7 ") +
                       dateText(node.modified));
    }
    for (OutputFormat format : formats_) {
        auto* row = new OptionRow(formatTitle(format), formatDetail(format));
        connect(row, &OptionRow::clicked, this, [this, format] {
            format_ = format;
            refreshState();
        });
        rowsBox_->addWidget(row);
        // Each row is pushed in step with formats_, so equal indexes in the two vectors mean the
        // same format. refreshState depends on this.
        rows_.push_back(row);
    }
    refreshState();
}

void LooseDocumentView::refreshState() {
    const std::optional<OutputFormat> chosen = choice();
    // Rows are matched against the effective choice and not format_ alone, so the first row is
    // marked even before the user has clicked anything.
    for (std::size_t i = 0; i < rows_.size(); ++i)
        rows_[i]->setSelected(chosen && formats_[i] == *chosen);
    convert_->setEnabled(!model_.job() && chosen.has_value());
    convert_->setToolTip(chosen ? QStringLiteral("Choose a folder for the ") + formatTitle(*chosen) +
                                      QStringLiteral(" file")
                                : QString());
    note_->setText(model_.showInspector()
                       ? QStringLiteral("The preview on the right shows the document as it will convert. The "
                                        "original is only read, never changed.")
                       : QStringLiteral("Show the preview (View > Show Preview) to read it first. The original "
                                        "is only read, never changed."));
}

void LooseDocumentView::convert() {
    // The same conditions as the button's enabled state are tested again here, because a job may
    // have begun or the choice may be empty when this is called. The test also makes dereferencing
    // the choice valid.
    if (model_.job() || !choice()) return;
    model_.convertDocument(*choice());
}

void LooseDocumentView::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && event->modifiers() == Qt::NoModifier) {
        if (convert_->isEnabled()) convert();
        // The key is consumed even when the button is disabled, so it does not travel on to the
        // parent widget. Return with a modifier, like other keys, gets the default handling.
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace tamsel
