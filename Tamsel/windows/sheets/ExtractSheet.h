#pragma once

#include <QDialog>
#include <QString>

#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;

namespace tamsel {

class AppModel;
class OptionRow;

// The extract sheet: what will be copied, the form forks and type codes are written in, and
// whether files keep their folders. It copies nothing itself: Choose Folder… closes the sheet,
// then asks for the folder and hands it to the model's extract job. Window-modal; Return is
// Choose Folder…, Escape is Cancel; the choices live in the model and outlast the sheet.
class ExtractSheet : public QDialog {
    Q_OBJECT
  public:
    explicit ExtractSheet(AppModel& model, QWidget* parent = nullptr);

    // "“Letters”: 12 files", "3 items: 7 files", "Everything on “Install Disk”: 1 file".
    static QString summary(const AppModel& model);

    QLabel* summaryLabel() const { return summary_; }
    const std::vector<OptionRow*>& rows() const { return rows_; }
    QCheckBox* keepFoldersBox() const { return keepFolders_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* chooseButton() const { return choose_; }

  private:
    void refresh();
    void choose();

    AppModel& model_;
    QLabel* summary_;
    std::vector<OptionRow*> rows_;
    QCheckBox* keepFolders_;
    QPushButton* cancel_;
    QPushButton* choose_;
};

} // namespace tamsel
