#pragma once

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <optional>

#include <QMessageBox>
class QWidget;

namespace tamsel {

class AppModel;

// Shows the model's problems, then a finished job's summary, as one window-modal message
// box at a time. While the convert or batch sheet is up, problems wait; closing a box
// takes its problem off the queue and the next one shows at once.
class AlertPresenter : public QObject {
    Q_OBJECT
  public:
    AlertPresenter(AppModel& model, QWidget* window);
    // The box on screen, if any.
    QMessageBox* current() const { return box_; }

  private:
    void refresh();
    void showProblem();
    void showSummary();

    AppModel& model_;
    QWidget* window_;
    QPointer<QMessageBox> box_;
};

} // namespace tamsel
