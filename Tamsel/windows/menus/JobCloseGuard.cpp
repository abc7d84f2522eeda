#include "JobCloseGuard.h"

#include "CloseGuard.h"

#include <QMessageBox>
#include <QPushButton>

namespace tamsel {

JobCloseGuard::JobCloseGuard(QWidget* window, Hooks hooks, QObject* parent)
    : QObject(parent), window_(window), hooks_(std::move(hooks)) {
    auto& guard = ferrowin::CloseGuard::shared();
    guard.attach(window);
    guard.shouldClose = [this] { return shouldClose(); };
}

JobCloseGuard::~JobCloseGuard() { ferrowin::CloseGuard::shared().shouldClose = [] { return true; }; }

namespace {
// The question askWithMessageBox has on screen, for a job's end to close it.
QPointer<QMessageBox>& openQuestion() {
    static QPointer<QMessageBox> box;
    return box;
}
} // namespace

bool JobCloseGuard::shouldClose() {
    if (!hooks_.jobRunning || !hooks_.jobRunning())
        return true;
    // Already stopping, or already asking (a second close request while the question is up):
    // the window closes when the job has ended.
    if (stopping_ || asking_)
        return false;
    asking_ = true;
    endedWhileAsking_ = false;
    const bool stop = ask_ && ask_(window_.data());
    asking_ = false;
    emit questionClosed();
    if (endedWhileAsking_ || (stop && !hooks_.jobRunning())) {
        // Nothing is left to stop: close now and quit, as asked.
        quitting_ = true;
        QMetaObject::invokeMethod(this, &JobCloseGuard::quitRequested, Qt::QueuedConnection);
        return true;
    }
    if (!stop)
        return false;
    stopping_ = true;
    if (hooks_.cancelJob)
        hooks_.cancelJob();
    // A job that ended while being cancelled needs no wait.
    if (!hooks_.jobRunning()) {
        stopping_ = false;
        quitting_ = true;
        QMetaObject::invokeMethod(this, &JobCloseGuard::quitRequested, Qt::QueuedConnection);
        return true;
    }
    return false;
}

void JobCloseGuard::jobEnded() {
    if (asking_) {
        // The question has nothing left to ask: it closes, and the close it held goes ahead.
        endedWhileAsking_ = true;
        if (QMessageBox* box = openQuestion())
            box->done(QDialog::Rejected);
        return;
    }
    if (!stopping_)
        return;
    stopping_ = false;
    closeAndQuit();
}

void JobCloseGuard::closeAndQuit() {
    if (window_ && !ferrowin::CloseGuard::shared().closeIfAllowed(window_.data()))
        return;
    quitting_ = true;
    emit quitRequested();
}

bool JobCloseGuard::askWithMessageBox(QWidget* window) {
    QMessageBox box(window);
    box.setObjectName(QStringLiteral("jobCloseQuestion"));
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(tr("Morvane"));
    box.setText(tr("Morvane is still working."));
    box.setInformativeText(tr("Stopping finishes the file it’s on, then quits."));
    QPushButton* stop = box.addButton(tr("Stop and Quit"), QMessageBox::DestructiveRole);
    QPushButton* keep = box.addButton(tr("Keep Working"), QMessageBox::RejectRole);
    box.setDefaultButton(keep);
    box.setEscapeButton(keep);
    openQuestion() = &box;
    box.exec();
    openQuestion() = nullptr;
    return box.clickedButton() == stop;
}

} // namespace tamsel
