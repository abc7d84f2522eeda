#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace tamsel {

// One choice among a few, with a title and a line of explanation: a radio indicator at the
// top, the title, the detail wrapping onto as many lines as it needs, and an accent fill when
// selected. The whole row is clickable; Space clicks it, the arrow keys click the row above or
// below. The row never selects itself: `clicked` goes to the owner, which sets `selected` from
// its model. Accessible as a radio button named by the title and described by the detail.
class OptionRow : public QWidget {
    Q_OBJECT
  public:
    OptionRow(const QString& title, const QString& detail, QWidget* parent = nullptr);

    QString title() const;
    QString detail() const;
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    // The indicator's square, in the row's coordinates.
    QRect indicatorRect() const;

  signals:
    void clicked();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    OptionRow* neighbour(int step) const;

    QLabel* title_;
    QLabel* detail_;
    bool selected_ = false;
    bool pressed_ = false;
};

} // namespace tamsel
