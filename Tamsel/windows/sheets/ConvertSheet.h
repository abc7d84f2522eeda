#pragma once

#include "OutputFormat.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;
class QTreeView;

namespace tamsel {

class AppModel;
namespace kit {
class EmptyState;
}

// The explanation of a format where formats are offered as option rows.
QString formatDetail(OutputFormat format);
QString formatTitle(OutputFormat format);

// The convert list as a table over the model's `convertItems`: the file (name, and its kind
// and path or the failure reason under it), the status symbol, and the format, editable
// while the item waits and no job runs. Appended items arrive as inserted rows, so a list
// that grows one file at a time is never rebuilt.
class ConvertListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { fileColumn, statusColumn, formatColumn, columnCount_ };
    // The second line under the file's name.
    static constexpr int subtitleRole = Qt::UserRole + 1;
    // Whether the second line is a failure reason.
    static constexpr int failedRole = Qt::UserRole + 2;
    // The item's offered formats, as ints, for the editor.
    static constexpr int formatsRole = Qt::UserRole + 3;

    explicit ConvertListModel(AppModel& model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  private:
    void itemsChanged();

    AppModel& model_;
    int shown_ = 0;
    bool writing_ = false;
};

// The convert sheet: the list with a format per file, then a run with its progress and Stop,
// then each file's outcome and the job's summary. It stays open through the job until Done.
// Window-modal; Return is Convert…, Escape is Cancel or Done; during a job only Stop, which
// answers to no key, and Escape does nothing.
class ConvertSheet : public QDialog {
    Q_OBJECT
  public:
    explicit ConvertSheet(AppModel& model, QWidget* parent = nullptr);

    // The footer's status text, as shown.
    QString statusText() const;
    QTreeView* list() const { return list_; }
    ConvertListModel* listModel() const { return items_; }
    kit::EmptyState* emptyState() const { return empty_; }
    QProgressBar* progressBar() const { return progress_; }
    QLabel* summarySymbol() const { return symbol_; }
    QPushButton* stopButton() const { return stop_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* convertButton() const { return convert_; }

    void reject() override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void refresh();
    void close_();
    void chooseFolder();
    int failedCount() const;

    AppModel& model_;
    ConvertListModel* items_;
    QTreeView* list_;
    kit::EmptyState* empty_;
    QProgressBar* progress_;
    QLabel* symbol_;
    QLabel* status_;
    QPushButton* stop_;
    QPushButton* cancel_;
    QPushButton* convert_;
};

} // namespace tamsel
