/*
 * Turns the model's waiting problems and job summary into message boxes, one after another. Model
 * signals and the closing of a box all lead to `refresh()`, which decides whether something may
 * show and what. `box_` marks the box on screen and blocks further ones until its finished handler
 * clears it. That handler also takes what was shown out of the model before it calls `refresh()`
 * again, so the same alert doesn't come back.
 */
#include "windows/AlertPresenter.h"

#include "model/AppModel.h"
#include "windows/Kit.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace tamsel {

AlertPresenter::AlertPresenter(AppModel& model, QWidget* window)
    : QObject(window), model_(model), window_(window) {
    // Queued, so `refresh()` runs from the event loop, after the code that changed the model has
    // returned.
    for (auto signal : {&AppModel::problemsChanged, &AppModel::showConvertChanged,
                        &AppModel::showArchiveChanged, &AppModel::jobSummaryChanged}) {
        connect(&model_, signal, this, &AlertPresenter::refresh, Qt::QueuedConnection);
    }
    // Problems queued before the window came up.
    QMetaObject::invokeMethod(this, &AlertPresenter::refresh, Qt::QueuedConnection);
}

void AlertPresenter::refresh() {
    // A call turned away here is not repeated by itself: the box's own handler, the next model
    // signal or another `refresh()` picks up what waits.
    if (box_ || (holdBack_ && holdBack_())) return;
    if (auto* other = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        // `refresh()` may run several times while the same box is up; the unique connection still
        // brings just one call when it closes.
        connect(other, &QDialog::finished, this, &AlertPresenter::refresh,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        return;
    }
    // Problems come before the summary.
    if (!model_.problems().empty() && !model_.showConvert() && !model_.showArchive()) showProblem();
    else if (model_.jobSummary() && !model_.showConvert()) showSummary();
}

void AlertPresenter::showProblem() {
    const Problem problem = model_.problems().front();
    auto* box = new QMessageBox(window_);
    box->setObjectName(kit::names::alert);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(problem.title);
    box->setText(problem.title);
    box->setInformativeText(problem.message);
    QPushButton* samples = nullptr;
    QPushButton* help = nullptr;
    if (problem.offersSamples)
        samples = box->addButton(QStringLiteral("Try a Sample Disk"), QMessageBox::ActionRole);
    if (problem.offersHelp) help = box->addButton(QStringLiteral("Show Help"), QMessageBox::ActionRole);
    // One role for all three keeps them in this order whatever the desktop's button layout;
    // OK answers Return and Escape.
    QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::ActionRole);
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    // Kept by value: the queue may change while the box is open, and the handler compares this id
    // with the one then in front.
    const QUuid id = problem.id;
    connect(box, &QMessageBox::finished, this, [this, box, samples, help, id] {
        QAbstractButton* clicked = box->clickedButton();
        // Cleared by hand, since a box that deletes itself on close still exists at this point and
        // `refresh()` below would turn back.
        box_ = nullptr;
        // Only the problem that was shown leaves the queue.
        if (!model_.problems().empty() && model_.problems().front().id == id) model_.removeFirstProblem();
        // A button that wasn't offered is null, and so is `clicked` when no button closed the box;
        // the first test keeps the two from matching.
        if (clicked && clicked == samples) model_.openSamples(false);
        else if (clicked && clicked == help) model_.setShowHelp(true);
        refresh();
    });
    box_ = box;
    kit::fitTitle(box);
    box->open();
}

void AlertPresenter::showSummary() {
    auto* box = new QMessageBox(window_);
    box->setObjectName(kit::names::alert);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Information);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(QStringLiteral("Done"));
    box->setText(QStringLiteral("Done"));
    box->setInformativeText(model_.jobSummary().value_or(QString()));
    QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    connect(box, &QMessageBox::finished, this, [this] {
        box_ = nullptr;
        // Emptied before `refresh()`, which would otherwise show the same summary again.
        model_.setJobSummary(std::nullopt);
        refresh();
    });
    box_ = box;
    kit::fitTitle(box);
    box->open();
}

} // namespace tamsel
