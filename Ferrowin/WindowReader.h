#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QUndoGroup;
class QUndoStack;

namespace ferrowin {

// An invisible child widget that reports the window it is in: when it is shown and whenever
// it is moved under another parent that has a window. Giving it a new `found` while it is in a
// window reports that window at once.
class WindowReader : public QWidget {
    Q_OBJECT
  public:
    using Found = std::function<void(QWidget*)>;

    explicit WindowReader(Found found = {}, QWidget* parent = nullptr);
    void setFound(Found found);

  protected:
    bool event(QEvent* event) override;

  private:
    void report();
    Found found_;
};

// Puts a WindowReader into `view` that attaches its window to CloseGuard::shared(), making it
// the guarded window.
WindowReader* guardWindow(QWidget* view);

// An invisible child widget that reports the active stack of its window's undo group (the
// QUndoGroup that is a child of the window): once when it is shown, and again each time the
// active stack becomes another object (none counts as equal to none).
class WindowUndoReader : public QWidget {
    Q_OBJECT
  public:
    using Found = std::function<void(QUndoStack*)>;

    explicit WindowUndoReader(Found found, QWidget* parent = nullptr);

  protected:
    bool event(QEvent* event) override;

  private:
    void follow(QUndoGroup* group);
    void changed(QUndoStack* stack);

    Found found_;
    QPointer<QUndoGroup> group_;
    QPointer<QUndoStack> last_;
    bool reported_ = false;
    QMetaObject::Connection connection_;
};

} // namespace ferrowin
