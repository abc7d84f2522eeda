#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace ferrowin {

// Lets an application decide whether its main window may close, both when the window
// manager's close button is used and when Close Window is chosen. One instance per process;
// it never keeps a window alive.
class CloseGuard : public QObject {
    Q_OBJECT
  public:
    static CloseGuard& shared();

    // Asked before a guarded window closes; answers true until the application sets it.
    std::function<bool()> shouldClose = [] { return true; };

    // The last window attached; none once that window is gone.
    QWidget* main() const { return main_.data(); }

    // Makes `window` the guarded one: its close requests go through shouldClose. Attaching
    // again only refreshes main(); a window carries one filter however often it is attached.
    void attach(QWidget* window);

    // Closes `window` when shouldClose allows; false when it was refused or there is nothing
    // to close.
    bool closeIfAllowed(QWidget* window);

    // Closes the active window (else main()): the guarded one through shouldClose, any other
    // one through its own close checks. Nothing without a window.
    void closeFront();

    // How many close filters of this guard `window` carries (0 or 1).
    static int filterCount(const QWidget* window);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    CloseGuard() = default;

    QPointer<QWidget> main_;
    QWidget* closing_ = nullptr; // the window this guard is closing, already allowed
};

} // namespace ferrowin
