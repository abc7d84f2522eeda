#pragma once

#include <QDialog>
#include <QString>

#include <filesystem>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace tamsel {

class AppModel;
namespace kit {
class ElidedLabel;
}

// The batch conversion sheet: the folder of disk images and how many files it holds, the
// run's four options, its progress with Stop, and its summary with Open Index. It keeps no
// state: everything is read from the model and every action goes to it. Window-modal; Return
// is Convert…, Escape is Cancel or Done; while a run goes on only Stop, which answers to no
// key, and the sheet refuses to close.
class ArchiveSheet : public QDialog {
    Q_OBJECT
  public:
    // Opens a file in the user's default application for it.
    using OpenFile = std::function<void(const std::filesystem::path&)>;
    static OpenFile desktopOpener();

    explicit ArchiveSheet(AppModel& model, QWidget* parent = nullptr, OpenFile open = desktopOpener());

    // "No folder chosen", "Floppies: looking…", "Floppies: 12 files to try".
    static QString sourceLine(const AppModel& model);
    // "Starting…", "Disk 2 of 5: Games.dsk, file 14 of 40".
    static QString progressLine(const AppModel& model);
    // The bar's value and total: images done plus the fraction of the current one's files.
    static std::pair<double, double> progressValue(const AppModel& model);

    kit::ElidedLabel* source() const { return source_; }
    QLabel* progressText() const { return progressText_; }
    QProgressBar* progressBar() const { return progress_; }
    QLabel* summary() const { return summary_; }
    QLabel* summarySymbol() const { return symbol_; }
    QWidget* options() const { return options_; }
    QComboBox* documentsPicker() const { return documents_; }
    QComboBox* picturesPicker() const { return pictures_; }
    QCheckBox* copyOthersBox() const { return copyOthers_; }
    QComboBox* forkPicker() const { return forks_; }
    QPushButton* chooseButton() const { return choose_; }
    QPushButton* openIndexButton() const { return openIndex_; }
    QPushButton* stopButton() const { return stop_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* convertButton() const { return convert_; }

    void reject() override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void refresh();
    void writeOptions();

    AppModel& model_;
    OpenFile open_;
    kit::ElidedLabel* source_;
    QWidget* options_;
    QComboBox* documents_;
    QComboBox* pictures_;
    QCheckBox* copyOthers_;
    QComboBox* forks_;
    QProgressBar* progress_;
    QLabel* progressText_;
    QLabel* symbol_;
    QLabel* summary_;
    QPushButton* choose_;
    QPushButton* openIndex_;
    QPushButton* stop_;
    QPushButton* cancel_;
    QPushButton* convert_;
    bool refreshing_ = false;
};

} // namespace tamsel
