#pragma once

#include "music/MusicExport.h"

#include <QDialog>
#include <QStringList>

#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;

namespace tamsel {

class AppModel;

// What a finished song copy did: window-modal, 580 wide. "Show in Folder" reveals the new
// folder and leaves the sheet open; "Done" (Return) closes it.
class MusicSummarySheet : public QDialog {
    Q_OBJECT
  public:
    // With no report the sheet is empty but for its buttons.
    MusicSummarySheet(AppModel& model, std::optional<MusicExport::Report> report, QWidget* parent = nullptr);

    // One list of the report: its title in the colour given, an optional note, the first
    // eight entries and "and N more".
    struct Section {
        QString title;
        QColor colour;
        QString note;
        QStringList lines;
    };
    static std::vector<Section> sections(const MusicExport::Report& report, const QPalette& palette);
    static QStringList sectionLines(const std::vector<std::string>& items);

    QString titleText() const;
    QString messageText() const;
    QStringList labelTexts() const; // the playlist and play-count lines shown
    QList<QWidget*> sectionWidgets() const { return sectionWidgets_; }
    QPushButton* showButton() const { return show_; }
    QPushButton* doneButton() const { return done_; }

  private:
    QLabel* title_ = nullptr;
    QLabel* message_ = nullptr;
    QStringList labels_;
    QList<QWidget*> sectionWidgets_;
    QPushButton* show_ = nullptr;
    QPushButton* done_ = nullptr;
};

// "1 song (4 MB) copied into “Folder”, in a folder for each artist and album."
QString reportMessage(const MusicExport::Report& report);

} // namespace tamsel
