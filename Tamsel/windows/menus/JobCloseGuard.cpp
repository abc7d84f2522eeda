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

bool JobCloseGuard::shouldClose() {
    if (!hooks_.jobRunning || !hooks_.jobRunning())
        return true;
    // Already stopping, or already asking (a second close request while the question is up):
    // the window closes when the job has ended.
    if (stopping_ || asking_)
        return false;
    asking_ = true;
    const bool stop = ask_ && ask_(window_.data());
    asking_ = false;
    if (!stop)
        return false;
    stopping_ = true;
    if (hooks_.cancelJob)
        hooks_.cancelJob();
    // A job that ended while the question was up needs no wait.
    if (!hooks_.jobRunning()) {
        stopping_ = false;
        return true;
    }
    return false;
}

void JobCloseGuard::jobEnded() {
    if (!stopping_)
        return;
    stopping_ = false;
    if (window_)
        ferrowin::CloseGuard::shared().closeIfAllowed(window_.data());
}

bool JobCloseGuard::askWithMessageBox(QWidget* window) {
    QMessageBox box(window);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(tr("Morvane"));
    box.setText(tr("Morvane is still working."));
    box.setInformativeText(tr("Stopping finishes the file it’s on, then quits."));
    QPushButton* stop = box.addButton(tr("Stop and Quit"), QMessageBox::DestructiveRole);
    QPushButton* keep = box.addButton(tr("Keep Working"), QMessageBox::RejectRole);
    box.setDefaultButton(keep);
    box.setEscapeButton(keep);
    box.exec();
    return box.clickedButton() == stop;
}

} // namespace tamsel
