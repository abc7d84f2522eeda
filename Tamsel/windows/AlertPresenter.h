#pragma once

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <optional>

#include <QMessageBox>
class QWidget;

namespace tamsel {

class AppModel;

// Shows the model's problems, then a finished job's summary, as one window-modal message
// box at a time. While the convert or batch sheet is up, problems wait; closing a box
// takes its problem off the queue and the next one shows at once. Nothing is put over
// another message box (a question, or another alert of the window): it waits for that one
// to close. Nothing shows while the hold-back answers true (the program is quitting).
class AlertPresenter : public QObject {
    Q_OBJECT
  public:
    AlertPresenter(AppModel& model, QWidget* window);
    // The box on screen, if any.
    QMessageBox* current() const { return box_; }
    void setHoldBack(std::function<bool()> holdBack) { holdBack_ = std::move(holdBack); }

    // Shows what waits, when nothing is in the way.
    void refresh();

  private:
    void showProblem();
    void showSummary();

    AppModel& model_;
    QWidget* window_;
    QPointer<QMessageBox> box_;
    std::function<bool()> holdBack_;
};

} // namespace tamsel
