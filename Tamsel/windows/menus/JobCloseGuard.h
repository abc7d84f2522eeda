#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace tamsel {

// Keeps the main window from closing under a running job: closing it (its close button,
// Close Window or Quit) while a job or batch runs asks "Stop and Quit" or "Keep Working".
// Keep Working (the default, and Escape) leaves the job running; Stop and Quit cancels the
// job through its own path and closes the window once the job's end step has run. A job that
// ends while the question is up closes the question and the window: the user asked to quit.
// Either way quitRequested follows, for the program to end even if other windows are open.
class JobCloseGuard : public QObject {
    Q_OBJECT
  public:
    struct Hooks {
        std::function<bool()> jobRunning;
        std::function<void()> cancelJob;
    };
    // Answers true to stop and quit.
    using Ask = std::function<bool(QWidget* window)>;

    // Makes `window` the close guard's guarded window and answers its close requests.
    JobCloseGuard(QWidget* window, Hooks hooks, QObject* parent = nullptr);
    ~JobCloseGuard() override;

    // The application calls this after the job's end step; after Stop and Quit it closes the
    // window.
    void jobEnded();

    bool stopping() const { return stopping_; }
    // The question is on screen.
    bool asking() const { return asking_; }
    // The window has closed to quit (quitRequested has been or is about to be sent).
    bool quitting() const { return quitting_; }
    void setAsk(Ask ask) { ask_ = std::move(ask); }

    // The question as a message box with the two buttons, Keep Working the default and the
    // Escape button.
    static bool askWithMessageBox(QWidget* window);

  signals:
    // The window has closed after Stop and Quit, or after the job ended under the question.
    void quitRequested();
    // The question was answered (or closed by the job's end).
    void questionClosed();

  private:
    bool shouldClose();
    void closeAndQuit();

    QPointer<QWidget> window_;
    Hooks hooks_;
    Ask ask_ = &JobCloseGuard::askWithMessageBox;
    bool stopping_ = false;
    bool asking_ = false;
    bool endedWhileAsking_ = false;
    bool quitting_ = false;
};

} // namespace tamsel
