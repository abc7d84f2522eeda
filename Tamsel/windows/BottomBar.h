#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tamsel {

class AppModel;
namespace kit {
class ElidedLabel;
}

// The texts of the two bars, shared with their tests.
namespace bartext {
// "Converting 3 of 10…": the step under way, never past the total.
QString jobText(const QString& title, int done, int total);
// "Converting, 2 of 10 done".
QString jobAccessibleName(const QString& title, int done, int total);
// The progress bar's value on a scale of 0 to 1000.
int jobProgress(int done, int total);
// "Opening “a”…" or "Opening “a” and 2 more…".
QString openingText(const QString& name, int count);
// "Opening a" or "Opening 3 images".
QString openingAccessibleName(const QString& name, int count);
} // namespace bartext

// The job bar or the opening bar, laid over the bottom centre of its parent (the window's
// content) and following its size; hidden when neither applies.
class BottomBar : public QWidget {
    Q_OBJECT
  public:
    BottomBar(AppModel& model, QWidget* overlayParent);

    bool isJobBar() const { return mode_ == Mode::job; }
    bool isOpeningBar() const { return mode_ == Mode::opening; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    enum class Mode { none, job, opening };
    void refresh();
    void place();
    void cancel();

    AppModel& model_;
    Mode mode_ = Mode::none;
    QProgressBar* progress_;
    kit::ElidedLabel* text_;
    QPushButton* cancel_;
};

} // namespace tamsel
