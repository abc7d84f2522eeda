/*
 * Presents the result of a song copy as a dialog. The constructor does the building: a title and
 * message, then lines for playlists, the spreadsheet and notes, then a scrolling list of the songs
 * that need explaining, then the buttons. The static functions sections and sectionLines first
 * turn the report into plain titles, notes and entries, which the constructor wraps in widgets.
 * The texts and section boxes are also kept in members, so the accessors can return them without
 * searching the dialog.
 */
#include "windows/music/MusicSummarySheet.h"

#include "model/AppModel.h"
#include "windows/Kit.h"
#include "windows/music/MusicTexts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tamsel {

namespace {

// Plain text shows song and file names literally, even where they contain markup characters.
QLabel* wrapping(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// Starts with a space because it is appended straight after a song count.
const QString appleOnly = QStringLiteral(" protected (plays only in Apple\u2019s apps with the original account)");

} // namespace

// Only the last part of the folder's path is named: for "/home/me/Songs" the message says “Songs”.
QString reportMessage(const MusicExport::Report& report) {
    return songCount(report.filesCopied()) + QStringLiteral(" (") + kit::byteCount(report.bytes) +
           QStringLiteral(") copied into \u201C") + QString::fromStdString(report.folder.filename().string()) +
           QStringLiteral("\u201D, in a folder for each artist and album.");
}

// Eight entries give eight lines and no tail; eleven give eight lines and "and 3 more", nine in
// all.
QStringList MusicSummarySheet::sectionLines(const std::vector<std::string>& items) {
    QStringList lines;
    for (std::size_t i = 0; i < items.size() && i < 8; ++i) lines << QString::fromStdString(items[i]);
    if (items.size() > 8)
        lines << QStringLiteral("and ") + QString::number(static_cast<qulonglong>(items.size() - 8)) +
                     QStringLiteral(" more");
    return lines;
}

// The order is fixed: protected songs skipped, protected songs copied, duplicates, missing files,
// failures. Skipped protected songs and failures get a status colour, the rest grey.
std::vector<MusicSummarySheet::Section> MusicSummarySheet::sections(const MusicExport::Report& report,
                                                                    const QPalette& palette) {
    const QColor grey = palette.color(QPalette::PlaceholderText);
    auto count = [](const std::vector<std::string>& list) { return songCount(static_cast<std::int64_t>(list.size())); };
    std::vector<Section> out;
    auto add = [&](const std::vector<std::string>& list, QString title, QColor colour, QString note) {
        // An empty list makes no section, so the titles built below for a count of zero are thrown
        // away here.
        if (list.empty()) return;
        out.push_back(Section{std::move(title), std::move(colour), std::move(note), sectionLines(list)});
    };
    // Chooses between "it" and "them" in the note; the advice is the same.
    const bool oneSkipped = report.protectedSkipped.size() == 1;
    add(report.protectedSkipped, QStringLiteral("Not copied: ") + count(report.protectedSkipped) + appleOnly,
        kit::statusColor(kit::Status::warning, palette),
        oneSkipped ? QStringLiteral("To copy it as it is anyway, tick \u201CAlso copy protected songs\u201D and copy "
                                    "again. It\u2019s never unlocked.")
                   : QStringLiteral("To copy them as they are anyway, tick \u201CAlso copy protected songs\u201D and "
                                    "copy again. They\u2019re never unlocked."));
    add(report.protectedCopied,
        (report.protectedCopied.size() == 1 ? QStringLiteral("Copied as it is: ") : QStringLiteral("Copied as they are: ")) +
            count(report.protectedCopied) + appleOnly,
        grey, QString());
    add(report.duplicates,
        QStringLiteral("Not copied again: ") + count(report.duplicates) + QStringLiteral(" identical to one already copied"),
        grey, QStringLiteral("The player holds them more than once. Playlists use the copy that was made."));
    add(report.missing, QStringLiteral("In the iPod\u2019s song list but not on it: ") + count(report.missing), grey,
        QStringLiteral("Their files were already gone from the player, so there was nothing to copy."));
    add(report.failures, QStringLiteral("Couldn\u2019t be copied: ") + count(report.failures),
        kit::statusColor(kit::Status::failed, palette), QString());
    return out;
}

MusicSummarySheet::MusicSummarySheet(AppModel& model, std::optional<MusicExport::Report> report, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("musicReport"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(580);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);

    if (report) {
        // A stopped copy differs only in this title; what was copied until then is reported in the
        // same way as for a finished one.
        setWindowTitle(report->cancelled ? QStringLiteral("Copy Stopped") : QStringLiteral("Songs Copied"));
        title_ = wrapping(windowTitle());
        QFont big = title_->font();
        // A font sized in pixels reports -1 here, so it stays at its size and is only made bold.
        if (big.pointSizeF() > 0) big.setPointSizeF(big.pointSizeF() * 1.4);
        big.setBold(true);
        title_->setFont(big);
        column->addWidget(title_);
        message_ = wrapping(reportMessage(*report));
        column->addWidget(message_);
        // The playlists and the play counts, each behind its symbol; the export's own notes after
        // them.
        auto addLine = [&](const QString& symbol, const QString& text) {
            // Kept beside the widget, since labelTexts returns this list.
            labels_ << text;
            auto* line = new kit::SymbolLine(symbol, text);
            line->setObjectName(QStringLiteral("reportLine"));
            column->addWidget(line);
        };
        if (!report->playlists.empty()) {
            const std::size_t n = report->playlists.size();
            addLine(QStringLiteral("music.note.list"),
                    n == 1
                        ? QStringLiteral("1 playlist saved in its Playlists folder (.m3u8).")
                        : QString::number(static_cast<qulonglong>(n)) +
                              QStringLiteral(" playlists saved in its Playlists folder (.m3u8)."));
        }
        if (report->csv)
            addLine(QStringLiteral("tablecells"),
                    QStringLiteral("Plays, skips and ratings are in \u201C") +
                        QString::fromStdString(*report->csv) + QStringLiteral("\u201D."));
        // Notes carry no symbol but join labels_ too, so labelTexts gives them after the playlist
        // and spreadsheet lines.
        for (const std::string& note : report->notes) {
            labels_ << QString::fromStdString(note);
            column->addWidget(wrapping(labels_.back()));
        }

        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        // Only the sections scroll. The cap keeps a long report from pushing the buttons down,
        // while the title and message stay in view.
        scroll->setMaximumHeight(260);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        auto* list = new QWidget;
        auto* listColumn = new QVBoxLayout(list);
        listColumn->setContentsMargins(0, 0, 0, 0);
        listColumn->setSpacing(12);
        for (const Section& section : sections(*report, palette())) {
            auto* box = new QWidget;
            auto* boxColumn = new QVBoxLayout(box);
            boxColumn->setContentsMargins(0, 0, 0, 0);
            boxColumn->setSpacing(4);
            QLabel* heading = wrapping(section.title);
            QFont bold = heading->font();
            bold.setBold(true);
            heading->setFont(bold);
            QPalette tint = heading->palette();
            tint.setColor(QPalette::WindowText, section.colour);
            heading->setPalette(tint);
            boxColumn->addWidget(heading);
            // Gathers the title, the note if there is one, and the entries, so the whole box has
            // one accessible name, with a line break between the parts.
            QStringList spoken{section.title};
            if (!section.note.isEmpty()) {
                QLabel* note = wrapping(section.note);
                QPalette grey = note->palette();
                grey.setColor(QPalette::WindowText, grey.color(QPalette::PlaceholderText));
                note->setPalette(grey);
                boxColumn->addWidget(note);
                spoken << section.note;
            }
            // One label holds the entries together, so a mouse selection can run across several of
            // them.
            QLabel* lines = wrapping(section.lines.join(QLatin1Char('\n')));
            lines->setTextInteractionFlags(Qt::TextSelectableByMouse);
            boxColumn->addWidget(lines);
            spoken << section.lines;
            box->setAccessibleName(spoken.join(QLatin1Char('\n')));
            box->setObjectName(QStringLiteral("reportSection"));
            listColumn->addWidget(box);
            // A list for lookup only; the boxes belong to the scrolled widget.
            sectionWidgets_ << box;
        }
        // Takes up spare height, so a few sections stay at the top instead of spreading out.
        listColumn->addStretch(1);
        scroll->setWidget(list);
        column->addWidget(scroll);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    show_ = new QPushButton(QStringLiteral("Show in Folder"));
    // Buttons in a dialog are auto-default unless told otherwise, and a focused one would then
    // take Return. Turning it off leaves Return to Done even when this button has the focus.
    show_->setAutoDefault(false);
    done_ = new QPushButton(QStringLiteral("Done"));
    done_->setDefault(true);
    buttons->addWidget(show_);
    buttons->addWidget(done_);
    column->addLayout(buttons);
    show_->setEnabled(report.has_value());
    // The click comes after the constructor's report is gone, so the handler holds its own copy of
    // the path. The model is held by reference and must outlive the sheet.
    const std::filesystem::path folder = report ? report->folder : std::filesystem::path();
    connect(show_, &QPushButton::clicked, this, [&model, folder] {
        // The revealer is looked up at the click, and without one the button does nothing.
        if (model.services().revealer) model.services().revealer->reveal(folder);
    });
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
}

// A sheet made without a report has neither label, so this and messageText give an empty string.
QString MusicSummarySheet::titleText() const { return title_ ? title_->text() : QString(); }
QString MusicSummarySheet::messageText() const { return message_ ? message_->text() : QString(); }
QStringList MusicSummarySheet::labelTexts() const { return labels_; }

} // namespace tamsel
