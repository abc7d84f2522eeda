#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tamsel {

// A window-modal sheet of 620 by 600: a vertically scrolling column, a divider, and a footer
// whose "Done" button is the default (Return or Enter closes the sheet).
class Sheet : public QDialog {
    Q_OBJECT
  public:
    static constexpr int width = 620;
    static constexpr int height = 600;

    explicit Sheet(int spacing, QWidget* parent = nullptr);

    QPushButton* doneButton() const { return done_; }
    QScrollArea* scrollArea() const { return scroll_; }

  protected:
    QVBoxLayout* column() const { return column_; }

    // Building blocks of the column.
    static QLabel* title(const QString& text);
    static QLabel* headline(const QString& text);
    // Secondary-style wrapping text; selectable when asked.
    static QLabel* secondary(const QString& text, bool selectable);

  private:
    QVBoxLayout* column_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QPushButton* done_ = nullptr;
};

} // namespace tamsel
