/*
 * Builds a dialog whose choices are written straight to the model and read back from it. The
 * constructor lays out the widgets and connects the model's signals to refresh, which redraws the
 * summary, the rows and the checkbox. Choosing a folder closes the dialog first and then leaves
 * the rest to the model.
 */
#include "windows/sheets/ExtractSheet.h"

#include "model/AppModel.h"
#include "windows/sheets/OptionRow.h"
#include "windows/sheets/SheetParts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tamsel {

namespace {

QString fileCount(std::int64_t n) {
    return n == 1 ? QStringLiteral("1 file") : QString::number(n) + QStringLiteral(" files");
}

QString quoted(const std::string& name) {
    return QStringLiteral("\u201C") + QString::fromStdString(name) + QStringLiteral("\u201D");
}

} // namespace

// Counts files over the target nodes, skipping null ones, but words the line by the selection. A
// single file shows just its quoted name and a single folder adds its count. Three selected items
// whose totals are 2, 4 and 1 give "3 items: 7 files". With nothing selected the line names the
// current volume, or "this disk" when there is none.
QString ExtractSheet::summary(const AppModel& model) {
    std::int64_t files = 0;
    for (const NodeRef& node : model.targetNodes())
        if (node) files += node->totals().files;
    const std::vector<NodeRef> selected = model.selectedNodes();
    if (selected.size() == 1) {
        QString line = quoted(selected.front()->name);
        if (selected.front()->isFolder) line += QStringLiteral(": ") + fileCount(files);
        return line;
    }
    if (selected.size() > 1)
        return QString::number(selected.size()) + QStringLiteral(" items: ") + fileCount(files);
    VolumePtr volume = model.currentVolume();
    const QString name = volume ? quoted(volume->name()) : QStringLiteral("\u201Cthis disk\u201D");
    return QStringLiteral("Everything on ") + name + QStringLiteral(": ") + fileCount(files);
}

ExtractSheet::ExtractSheet(AppModel& model, QWidget* parent) : QDialog(parent), model_(model) {
    setWindowTitle(QStringLiteral("Extract Files"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(520);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);

    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(sheetparts::title(QStringLiteral("Extract Files")));
    summary_ = sheetparts::secondary(QString());
    header->addWidget(summary_);
    column->addLayout(header);

    auto* forms = new QVBoxLayout;
    forms->setSpacing(4);
    forms->addWidget(sheetparts::headline(QStringLiteral("Keep resource forks and type codes as")));
    for (ForkFormat format : allForkFormats) {
        auto* row = new OptionRow(QString::fromUtf8(title(format).data(), qsizetype(title(format).size())),
                                  QString::fromUtf8(detail(format).data(), qsizetype(detail(format).size())));
        connect(row, &OptionRow::clicked, this, [this, format] {
            if (model_.forkFormat() != format) model_.setForkFormat(format);
        });
        // Rows are kept in the order of allForkFormats, because refresh matches a row to its
        // format by index.
        rows_.push_back(row);
        forms->addWidget(row);
    }
    column->addLayout(forms);

    keepFolders_ = new QCheckBox(QStringLiteral("Keep the folders they\u2019re in"));
    connect(keepFolders_, &QCheckBox::toggled, this, [this](bool on) { model_.setKeepFolders(on); });
    column->addWidget(keepFolders_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"));
    choose_ = new QPushButton(QStringLiteral("Choose Folder\u2026"));
    choose_->setDefault(true);
    choose_->setAutoDefault(true);
    // Without this, Cancel would become the default button when focused, and Return would then
    // cancel instead of choosing a folder.
    cancel_->setAutoDefault(false);
    buttons->addWidget(cancel_);
    buttons->addWidget(choose_);
    column->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(choose_, &QPushButton::clicked, this, &ExtractSheet::choose);

    for (auto signal : {&AppModel::forkFormatChanged, &AppModel::keepFoldersChanged, &AppModel::selectionChanged,
                        &AppModel::volumeSelectionChanged, &AppModel::imagesChanged})
        connect(&model_, signal, this, &ExtractSheet::refresh);
    refresh();
}

void ExtractSheet::refresh() {
    summary_->setText(summary(model_));
    for (std::size_t i = 0; i < rows_.size(); ++i)
        rows_[i]->setSelected(allForkFormats[i] == model_.forkFormat());
    // Setting the box would otherwise emit toggled and write the value just read back into the
    // model.
    const QSignalBlocker quiet(keepFolders_);
    keepFolders_->setChecked(model_.keepFolders());
}

void ExtractSheet::choose() {
    // The sheet is gone before the folder panel opens.
    accept();
    // The callback may run after this function returns, so it captures a guarded pointer to the
    // model and nothing of the sheet. If the model has been destroyed by then, the chosen folder
    // is ignored.
    QPointer<AppModel> model(&model_);
    model_.chooseDestination(QStringLiteral("Extract Here"), [model](const std::filesystem::path& folder) {
        if (model) model->startExtract(folder);
    });
}

} // namespace tamsel
