// The main window's menus, its guard against closing under a running job, and the help and
// acknowledgements sheets, all following the model.
#include "windows/MainWindow.h"

#include "AcknowledgementsView.h"
#include "AppMenus.h"
#include "HelpView.h"
#include "JobCloseGuard.h"
#include "model/AppModel.h"
#include "windows/AboutBox.h"
#include "windows/AlertPresenter.h"
#include "windows/MoreAppsCommand.h"
#include "windows/sheets/ArchiveSheet.h"
#include "windows/sheets/ConvertSheet.h"
#include "windows/sheets/ExtractSheet.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

namespace tamsel {

namespace {

// What the menus read of and ask of the model, with the few commands the window carries.
class WindowMenuModel : public QObject, public AppMenuModel {
  public:
    // Parented to the window, which deletes it along with its other children, so installMenus
    // keeps no pointer to it.
    WindowMenuModel(AppModel& model, MainWindow& window) : QObject(&window), model_(model), window_(window) {}

    AppMenuState menuState() const override {
        AppMenuState state;
        state.showingMusic = model_.showingMusic();
        state.hasMusicPlayer = model_.musicPlayer().has_value();
        state.hasCurrentImage = model_.currentImage() != nullptr;
        state.hasCurrentVolume = model_.currentVolume() != nullptr;
        // An archive task counts as a job here, by the same test the close guard's jobRunning hook
        // uses.
        state.hasJob = model_.job().has_value() || model_.archiveTask() != nullptr;
        state.showInspector = model_.showInspector();
        return state;
    }

    void setShowImporter(bool value) override { model_.setShowImporter(value); }
    // Goes out as the window's signal, as the welcome page's request does; the window's
    // constructor connects it to the model.
    void chooseMusicPlayer() override { emit window_.musicRequested(); }
    void closeMusicPlayer() override { model_.closeMusicPlayer(); }
    void closeCurrent() override { model_.closeCurrent(); }
    void copySongs() override { model_.copySongs(); }
    void extract() override { model_.extract(); }
    // Takes the toolbar button's path: installMenus connects this signal to the model's convert.
    void convert() override { emit window_.convertRequested(); }
    void convertFolder() override { model_.convertFolder(); }
    void setShowInspector(bool value) override { model_.setShowInspector(value); }
    void setShowAcknowledgements(bool value) override { model_.setShowAcknowledgements(value); }
    void setShowHelp(bool value) override { model_.setShowHelp(value); }
    void openSamples(bool all) override { model_.openSamples(all); }
    void showAbout() override { showAboutBox(&window_); }
    // Quitting closes the window, which the close guard may hold back while a job runs.
    void quit() override {
        // close returns false when the window refuses to close, and the application then keeps
        // running.
        if (window_.close()) QApplication::quit();
    }

  private:
    AppModel& model_;
    MainWindow& window_;
};

} // namespace

// Called from the window's constructor once alerts_ exists, since a hold-back test is installed on
// it below. menus_ and closeGuard_ are null until this has run.
void MainWindow::installMenus() {
    auto* menuModel = new WindowMenuModel(model_, *this);
    menus_ = new AppMenus(menuBar(), *menuModel, this);
    // "More Mac Apps…" right after Acknowledgements, in a build with a maker site: no shortcut,
    // always enabled.
    if (const std::optional<MoreAppsCommand>& command = moreAppsCommand()) {
        auto* moreApps = new QAction(command->title, menus_->helpMenu());
        moreApps->setObjectName(QStringLiteral("moreAppsAction"));
        // The function is copied into the connection, so a command set later doesn't change this
        // window's item. An empty std::function would throw when called, hence the test.
        connect(moreApps, &QAction::triggered, this, [show = command->show] {
            if (show) show();
        });
        const QList<QAction*> helpItems = menus_->helpMenu()->actions();
        const qsizetype acknowledgements = helpItems.indexOf(menus_->action(AppCommand::acknowledgements));
        // With Acknowledgements last, say at index 2 of 3, value(3) gives null and insertAction
        // appends. If it isn't in the menu, indexOf gives -1 and the new item goes first.
        menus_->helpMenu()->insertAction(helpItems.value(acknowledgements + 1), moreApps);
    }
    // These signals cover the values menuState reads; a value added there needs its signal here,
    // or the menus show an old state.
    for (auto signal : {&AppModel::showingMusicChanged, &AppModel::musicPlayerChanged, &AppModel::imagesChanged,
                        &AppModel::volumeSelectionChanged, &AppModel::jobChanged, &AppModel::archiveTaskChanged,
                        &AppModel::showInspectorChanged})
        connect(&model_, signal, menus_, &AppMenus::refresh);

    JobCloseGuard::Hooks hooks;
    hooks.jobRunning = [this] { return model_.job().has_value() || model_.archiveTask() != nullptr; };
    // Either task may be absent, so each is tested and both are cancelled when both exist.
    hooks.cancelJob = [this] {
        if (model_.jobTask()) model_.jobTask()->cancel();
        if (model_.archiveTask()) model_.archiveTask()->cancel();
    };
    closeGuard_ = new JobCloseGuard(this, std::move(hooks), this);
    // Both signals lead here, and they also come when a job starts or when one of two ends. The
    // guard is told only once neither a job nor an archive task is left.
    auto ended = [this] {
        if (!model_.job() && !model_.archiveTask()) closeGuard_->jobEnded();
    };
    connect(&model_, &AppModel::jobChanged, this, ended);
    connect(&model_, &AppModel::archiveTaskChanged, this, ended);
    // No alert over the question, and none while the window closes to quit.
    alerts_->setHoldBack([this] { return closeGuard_->asking() || closeGuard_->stopping() || closeGuard_->quitting(); });
    // Queued, so the alerts are looked at again from the event loop, after the code that closed
    // the question has returned. An alert held back meanwhile can then appear.
    connect(closeGuard_, &JobCloseGuard::questionClosed, alerts_, &AlertPresenter::refresh, Qt::QueuedConnection);

    connect(&model_, &AppModel::showHelpChanged, this, &MainWindow::refreshSheets);
    connect(&model_, &AppModel::showAcknowledgementsChanged, this, &MainWindow::refreshSheets);
    connect(&model_, &AppModel::showExtractChanged, this, &MainWindow::refreshSheets);
    connect(&model_, &AppModel::showConvertChanged, this, &MainWindow::refreshSheets);
    connect(&model_, &AppModel::showArchiveChanged, this, &MainWindow::refreshSheets);
    connect(this, &MainWindow::convertRequested, &model_, [this] { model_.convert(); });
    connect(this, &MainWindow::extractRequested, &model_, [this] { model_.extract(); });
    // Opens the sheets whose flags were set before the connections above were made.
    refreshSheets();
}

// Each sheet is open exactly while its flag is set; closing it clears the flag.
void MainWindow::refreshSheets() {
    // The pattern for each sheet: flag set and no sheet opens one, flag clear and a sheet present
    // closes it, and the other two cases do nothing. Repeated calls, such as those caused by
    // another sheet's flag, therefore leave an open sheet alone.
    if (model_.showHelp() && !helpSheet_) {
        helpSheet_ = new HelpView(this);
        // However the sheet ends, finished clears the flag, so model and window agree again.
        connect(helpSheet_, &QDialog::finished, this, [this] { model_.setShowHelp(false); });
        // The sheet deletes itself on closing and the QPointer turns null, so the next request
        // builds a fresh one.
        helpSheet_->setAttribute(Qt::WA_DeleteOnClose);
        helpSheet_->open();
    } else if (!model_.showHelp() && helpSheet_) {
        helpSheet_->close();
    }
    if (model_.showAcknowledgements() && !acknowledgementsSheet_) {
        acknowledgementsSheet_ = new AcknowledgementsView(this);
        connect(acknowledgementsSheet_, &QDialog::finished, this, [this] { model_.setShowAcknowledgements(false); });
        acknowledgementsSheet_->setAttribute(Qt::WA_DeleteOnClose);
        acknowledgementsSheet_->open();
    } else if (!model_.showAcknowledgements() && acknowledgementsSheet_) {
        acknowledgementsSheet_->close();
    }
    if (model_.showExtract() && !extractSheet_) {
        extractSheet_ = new ExtractSheet(model_, this);
        connect(extractSheet_, &QDialog::finished, this, [this] { model_.setShowExtract(false); });
        extractSheet_->setAttribute(Qt::WA_DeleteOnClose);
        extractSheet_->open();
    } else if (!model_.showExtract() && extractSheet_) {
        extractSheet_->close();
    }
    if (model_.showConvert() && !convertSheet_) {
        convertSheet_ = new ConvertSheet(model_, this);
        connect(convertSheet_, &QDialog::finished, this, [this] { model_.setShowConvert(false); });
        convertSheet_->setAttribute(Qt::WA_DeleteOnClose);
        convertSheet_->open();
    } else if (!model_.showConvert() && convertSheet_) {
        // done ends the dialog without sending a close event, which a sheet could refuse; close
        // would send one. The archive sheet is ended the same way.
        convertSheet_->done(QDialog::Rejected);
    }
    if (model_.showArchive() && !archiveSheet_) {
        archiveSheet_ = new ArchiveSheet(model_, this);
        connect(archiveSheet_, &QDialog::finished, this, [this] { model_.setShowArchive(false); });
        archiveSheet_->setAttribute(Qt::WA_DeleteOnClose);
        archiveSheet_->open();
    } else if (!model_.showArchive() && archiveSheet_) {
        archiveSheet_->done(QDialog::Rejected);
    }
}

// Needs installMenus to have run, because it looks up About through menus_.
void MainWindow::addUpdateCheck(QAction* action) {
    QMenu* help = menus_->helpMenu();
    const QList<QAction*> actions = help->actions();
    const qsizetype about = actions.indexOf(menus_->action(AppCommand::about));
    // About at index 0 of 3 gives the action at 1. About in last place, or not found, gives null,
    // which makes insertAction append.
    QAction* before = about >= 0 && about + 1 < actions.size() ? actions[about + 1] : nullptr;
    help->insertAction(before, action);
}

} // namespace tamsel
