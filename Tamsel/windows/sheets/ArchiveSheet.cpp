/*
 * Builds the dialog that converts a folder of disk images and keeps it in step with the AppModel.
 * A click or a changed option goes to the model; the model's signals come back to refresh(), which
 * sets the widgets anew from what the model then holds. Setting a picker there fires the same
 * signal as a user's choice, so the flag refreshing_ keeps writeOptions() from sending it back.
 * Static functions turn the model's state into the source line, the progress line and the bar's
 * numbers. Closing, Escape and Return are overridden because they first have to ask whether a run
 * is going on.
 */
#include "windows/sheets/ArchiveSheet.h"

#include "model/AppModel.h"
#include "windows/Desktop.h"
#include "windows/Kit.h"
#include "windows/sheets/ConvertSheet.h"
#include "windows/sheets/SheetParts.h"
#include "windows/sheets/StatusSymbol.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace tamsel {

namespace {

// The bar counts in thousandths of an image.
constexpr int barScale = 1000;

// The length is passed along because a string_view need not end in a null character.
QString text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// A path that ends in a separator has an empty last part, so the name is then taken from its
// parent: "/disks/Floppies/" becomes "/disks/Floppies" and gives "Floppies". The root has no name
// at all and gives an empty string.
QString folderName(const std::filesystem::path& folder) {
    std::filesystem::path clean = folder;
    if (!clean.has_filename()) clean = clean.parent_path();
    return text(clean.filename().string());
}

// Each entry carries its enumeration value as item data. refresh() finds an entry by that value
// and writeOptions() reads it back, so the entries can be reordered without harm.
QComboBox* picker(const std::vector<std::pair<QString, int>>& entries) {
    auto* box = new QComboBox;
    for (const auto& [title, value] : entries)
        box->addItem(title, value);
    return box;
}

} // namespace

ArchiveSheet::OpenFile ArchiveSheet::desktopOpener() {
    return [](const std::filesystem::path& file) { openWithDesktop(file); };
}

// The scan is tested before the count, so no number appears while the folder is still being
// searched. An empty folder reads "0 files to try".
QString ArchiveSheet::sourceLine(const AppModel& model) {
    if (!model.archiveSource()) return QStringLiteral("No folder chosen");
    const QString name = folderName(*model.archiveSource());
    if (model.archiveScanning()) return name + QStringLiteral(": looking\u2026");
    const std::size_t n = model.archiveImages().size();
    return name + QStringLiteral(": ") +
           (n == 1 ? QStringLiteral("1 file") : QString::number(n) + QStringLiteral(" files")) +
           QStringLiteral(" to try");
}

QString ArchiveSheet::progressLine(const AppModel& model) {
    if (!model.archiveProgress()) return QString();
    const ArchiveProgress& p = *model.archiveProgress();
    if (p.name.empty()) return QStringLiteral("Starting\u2026");
    // The name is appended after both arg() calls, so a disk called "%1" is not mistaken for a
    // placeholder.
    QString line = QStringLiteral("Disk %1 of %2: ").arg(p.image).arg(p.images) + text(p.name);
    if (p.files >= 1) line += QStringLiteral(", file %1 of %2").arg(p.file).arg(p.files);
    return line;
}

// Images count from 1, so image - 1 of them are finished. Image 2 of 5 at file 14 of 40 gives 1 +
// 14/40 = 1.35 out of 5. An image whose file count is still 0 adds no fraction. The total is at
// least 1, because a bar with the range 0 to 0 shows a busy animation.
std::pair<double, double> ArchiveSheet::progressValue(const AppModel& model) {
    if (!model.archiveProgress()) return {0, 1};
    const ArchiveProgress& p = *model.archiveProgress();
    double value = std::max(p.image - 1, 0);
    if (p.files >= 1) value += static_cast<double>(p.file) / p.files;
    return {value, static_cast<double>(std::max(p.images, 1))};
}

ArchiveSheet::ArchiveSheet(AppModel& model, QWidget* parent, OpenFile open)
    : QDialog(parent), model_(model), open_(std::move(open)) {
    setWindowTitle(QStringLiteral("Convert a Folder of Disk Images"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(620);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(sheetparts::title(QStringLiteral("Convert a Folder of Disk Images")));
    header->addWidget(sheetparts::secondary(QStringLiteral(
        "Each disk image gets a folder of its own, with its documents and pictures converted and its "
        "folders kept. An index (index.html and index.csv) lists every file and anything that couldn\u2019t "
        "be converted, and why.")));
    column->addLayout(header);

    auto* sourceRow = new QHBoxLayout;
    auto* sourceLabel = new QLabel(QStringLiteral("Disk images"));
    source_ = new kit::ElidedLabel;
    sourceLabel->setBuddy(source_);
    choose_ = new QPushButton(QStringLiteral("Choose Folder\u2026"));
    // A push button in a dialog is auto-default unless told otherwise, and with the focus it would
    // become the default in place of Convert…. Here and in the footer that is turned off, so that
    // refresh() decides through setDefault().
    choose_->setAutoDefault(false);
    sourceRow->addWidget(sourceLabel);
    sourceRow->addWidget(source_, 1);
    sourceRow->addWidget(choose_);
    column->addLayout(sourceRow);
    connect(choose_, &QPushButton::clicked, this, [this] { model_.chooseArchiveSource(); });

    options_ = new QWidget;
    auto* form = new QFormLayout(options_);
    form->setContentsMargins(0, 0, 0, 0);
    auto format = [](OutputFormat f) { return std::pair{formatTitle(f), static_cast<int>(f)}; };
    documents_ = picker({format(OutputFormat::docx), format(OutputFormat::rtf), format(OutputFormat::pdf),
                         format(OutputFormat::txt)});
    pictures_ = picker({format(OutputFormat::png), format(OutputFormat::pdf)});
    copyOthers_ = new QCheckBox(
        QStringLiteral("Also copy files that can\u2019t be converted (applications, fonts, sounds\u2026)"));
    std::vector<std::pair<QString, int>> forkEntries;
    for (ForkFormat f : allForkFormats)
        forkEntries.push_back({text(title(f)), static_cast<int>(f)});
    forks_ = picker(forkEntries);
    form->addRow(QStringLiteral("Documents become"), documents_);
    form->addRow(QStringLiteral("Pictures and drawings become"), pictures_);
    form->addRow(copyOthers_);
    form->addRow(QStringLiteral("Keep their resource forks as"), forks_);
    column->addWidget(options_);
    // Connected after the pickers are filled: adding the first entry changes the current index,
    // and that must not be written to the model as a choice.
    for (QComboBox* box : {documents_, pictures_, forks_})
        connect(box, &QComboBox::currentIndexChanged, this, &ArchiveSheet::writeOptions);
    connect(copyOthers_, &QCheckBox::toggled, this, &ArchiveSheet::writeOptions);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(10);
    progress_ = new QProgressBar;
    progress_->setFixedWidth(160);
    progress_->setTextVisible(false);
    progressText_ = new QLabel;
    progressText_->setForegroundRole(QPalette::PlaceholderText);
    symbol_ = new QLabel;
    summary_ = new QLabel;
    summary_->setObjectName(QStringLiteral("archiveSummary"));
    // Plain text, so that "<" or "&" in a message is shown and not read as markup.
    summary_->setTextFormat(Qt::PlainText);
    summary_->setWordWrap(true);
    // Two pairs share this place, the bar with its text and the symbol with the summary. refresh()
    // shows one pair or neither, and the visible text takes the width that is left over.
    footer->addWidget(progress_);
    footer->addWidget(progressText_, 1);
    footer->addWidget(symbol_);
    footer->addWidget(summary_, 1);
    openIndex_ = new QPushButton(QStringLiteral("Open Index"));
    stop_ = new QPushButton(QStringLiteral("Stop"));
    cancel_ = new QPushButton(QStringLiteral("Cancel"));
    convert_ = new QPushButton(QStringLiteral("Convert\u2026"));
    for (QPushButton* b : {openIndex_, stop_, cancel_, convert_}) {
        b->setAutoDefault(false);
        footer->addWidget(b);
    }
    column->addLayout(footer);

    connect(openIndex_, &QPushButton::clicked, this, [this] {
        // An empty std::function throws when called, so open_ is tested along with the report and
        // its index.
        if (model_.archiveReport() && model_.archiveReport()->indexHTML && open_)
            open_(*model_.archiveReport()->indexHTML);
    });
    connect(stop_, &QPushButton::clicked, this, [this] {
        // This asks the run to end and changes nothing in the sheet. Stop stays visible until
        // archiveTask() is null and the model has signalled it.
        if (model_.archiveTask()) model_.archiveTask()->cancel();
    });
    connect(cancel_, &QPushButton::clicked, this, &ArchiveSheet::reject);
    connect(convert_, &QPushButton::clicked, this, [this] {
        if (convert_->isEnabled()) model_.startArchive();
    });

    // One list of member pointers needs one type, so a signal added here must have the same
    // signature as the others. As refresh() rewrites everything, the order in which they arrive
    // does not matter.
    for (auto signal : {&AppModel::archiveSourceChanged, &AppModel::archiveImagesChanged,
                        &AppModel::archiveScanningChanged, &AppModel::archiveOptionsChanged,
                        &AppModel::archiveProgressChanged, &AppModel::archiveReportChanged,
                        &AppModel::archiveTaskChanged, &AppModel::archiveRefusalChanged})
        connect(&model_, signal, this, &ArchiveSheet::refresh);
    // No signal announces what the model already holds, so the first fill is done by hand.
    refresh();
}

// Starts from a copy of the model's options, so fields without a widget here keep their values.
// Without the guard, a refresh that brings a new document format and a new fork format would come
// here after setting the first, while forks_ still shows the old value, and write that old value
// over the new one.
void ArchiveSheet::writeOptions() {
    if (refreshing_) return;
    ArchiveOptions options = model_.archiveOptions();
    options.documents = static_cast<OutputFormat>(documents_->currentData().toInt());
    options.pictures = static_cast<OutputFormat>(pictures_->currentData().toInt());
    options.copyOthers = copyOthers_->isChecked();
    options.forkFormat = static_cast<ForkFormat>(forks_->currentData().toInt());
    model_.setArchiveOptions(options);
}

// The flag is raised for the whole body and lowered on its last line; an early return in between
// would leave writeOptions() switched off for good.
void ArchiveSheet::refresh() {
    refreshing_ = true;
    const bool running = model_.archiveTask() != nullptr;
    source_->setFullText(sourceLine(model_));
    source_->setForegroundRole(model_.archiveSource() ? QPalette::WindowText : QPalette::PlaceholderText);
    choose_->setEnabled(!running);
    options_->setEnabled(!running);

    const ArchiveOptions& options = model_.archiveOptions();
    // findData() gives -1 for a value the picker does not offer, which leaves the box with no
    // selection, so the options must stay within the entries the constructor adds.
    documents_->setCurrentIndex(documents_->findData(static_cast<int>(options.documents)));
    pictures_->setCurrentIndex(pictures_->findData(static_cast<int>(options.pictures)));
    copyOthers_->setChecked(options.copyOthers);
    forks_->setCurrentIndex(forks_->findData(static_cast<int>(options.forkFormat)));
    // The fork format counts only when other files are copied. During a run this line does not
    // bring the picker back, since Qt keeps a child disabled while its parent, options_, is.
    forks_->setEnabled(options.copyOthers);

    const bool showProgress = model_.archiveProgress().has_value();
    const auto& report = model_.archiveReport();
    progress_->setVisible(showProgress);
    progressText_->setVisible(showProgress);
    if (showProgress) {
        const auto [value, total] = progressValue(model_);
        // The bar takes whole numbers, hence the scale: 1.35 of 5 becomes 1350 of 5000. The range
        // is set first because the bar ignores a value outside it.
        progress_->setRange(0, static_cast<int>(total * barScale));
        progress_->setValue(static_cast<int>(value * barScale + 0.5));
        progressText_->setText(progressLine(model_));
    }
    // Progress comes before the summary and the summary before a refusal, so at most one of the
    // three is visible.
    const bool showSummary = !showProgress && report.has_value();
    // An output folder that was refused says why here at once, in the warning's colour.
    const bool showRefusal = !showProgress && !showSummary && model_.archiveRefusal().has_value();
    symbol_->setVisible(showSummary || showRefusal);
    summary_->setVisible(showSummary || showRefusal);
    if (showRefusal) {
        symbol_->setPixmap(statusSymbol(kit::Status::failed, palette()).pixmap(16, 16));
        symbol_->setAccessibleName(QStringLiteral("Warning"));
        summary_->setText(*model_.archiveRefusal());
        // Both branches that show this label set its colour again, so a tint left by an earlier
        // state does not last.
        QPalette tinted = summary_->palette();
        tinted.setColor(QPalette::WindowText, kit::statusColor(kit::Status::warning, palette()));
        summary_->setPalette(tinted);
    }
    if (showSummary) {
        // A run that reached no image at all did nothing to be glad about.
        const bool warn = report->count(ArchiveEntry::Outcome::failed) + report->count(ArchiveEntry::Outcome::notOpened) >
                              0 ||
                          report->images == 0;
        // A run with problems takes the failed symbol but the warning colour, as a refusal does.
        // One image that could not be opened out of five is enough for that.
        const kit::Status state = warn ? kit::Status::warning : kit::Status::done;
        symbol_->setPixmap(statusSymbol(warn ? kit::Status::failed : kit::Status::done, palette()).pixmap(16, 16));
        symbol_->setAccessibleName(warn ? QStringLiteral("Warning") : QStringLiteral("Done"));
        summary_->setText(text(report->summary()));
        QPalette tinted = summary_->palette();
        tinted.setColor(QPalette::WindowText, kit::statusColor(state, palette()));
        summary_->setPalette(tinted);
    }

    stop_->setVisible(running);
    openIndex_->setVisible(!running && report && report->indexHTML);
    cancel_->setVisible(!running);
    convert_->setVisible(!running);
    // Only the word changes: the button calls reject() in both cases.
    cancel_->setText(report ? QStringLiteral("Done") : QStringLiteral("Cancel"));
    // Says nothing about a run, which is why keyPressEvent() tests the task as well as the button.
    const bool canConvert = !model_.archiveImages().empty() && !model_.archiveScanning();
    convert_->setEnabled(canConvert);
    convert_->setDefault(!running && canConvert);
    refreshing_ = false;
}

// Escape and the Cancel button both arrive here. The model is told before the dialog hides, so its
// flag does not go on saying that the sheet is open.
void ArchiveSheet::reject() {
    if (model_.archiveTask()) return; // the sheet stays up until the run has ended
    model_.setShowArchive(false);
    QDialog::reject();
}

void ArchiveSheet::closeEvent(QCloseEvent* event) {
    if (model_.archiveTask()) {
        event->ignore();
        return;
    }
    // QDialog's handler calls reject(), so closing by the window's frame tells the model too.
    QDialog::closeEvent(event);
}

// A plain Return ends here even when nothing can start. Enter on the keypad carries a modifier of
// its own, so it goes on to QDialog, which clicks the default button; Escape goes the same way and
// ends in reject().
void ArchiveSheet::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && event->modifiers() == Qt::NoModifier) {
        if (!model_.archiveTask() && convert_->isEnabled()) model_.startArchive();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace tamsel
