// The main window's menus, its help sheet, its update check item and its guard against closing
// under a running job, wired to a real model.
#include "AppMenus.h"
#include "FakeUpdater.h"
#include "JobCloseGuard.h"
#include "RecordingUserDriver.h"
#include "Updater.h"
#include "model/AppModel.h"
#include "support/FakeServices.h"
#include "windows/AlertPresenter.h"
#include "windows/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>

#include <gtest/gtest.h>

namespace tamsel {
namespace {

using testing::FakeServices;

struct Wired {
    FakeServices fakes;
    AppModel model{fakes.services()};
    MainWindow window{model};

    QAction* action(AppCommand command) const { return window.menus()->action(command); }
    void show() {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

QStringList texts(const QList<QAction*>& actions) {
    QStringList result;
    for (QAction* action : actions)
        if (!action->isSeparator()) result << action->text();
    return result;
}

// An update check with a fake updater: no network and no window of its own.
std::unique_ptr<Updater> fakeUpdater(UpdateBanner& banner) {
    Updater::Options options;
    options.makeUpdater = [](UserDriver& driver) { return std::make_unique<testing::FakeUpdater>(driver); };
    options.standard = std::make_unique<testing::RecordingUserDriver>();
    options.presenter = [](const QString&, const QString&) {};
    return std::make_unique<Updater>(banner, std::move(options));
}

TEST(WindowMenus, FileViewAndHelpWithQuitAndTheUpdateCheckAfterAbout) {
    Wired t;
    QStringList menus;
    for (QAction* menu : t.window.menuBar()->actions()) menus << menu->text().remove(QLatin1Char('&'));
    EXPECT_EQ(menus, (QStringList{"File", "View", "Help"}));

    QAction* quit = t.action(AppCommand::quit);
    ASSERT_TRUE(quit);
    EXPECT_EQ(quit->text(), QStringLiteral("Quit"));
    EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_TRUE(t.window.menus()->fileMenu()->actions().contains(quit));

    UpdateBanner banner;
    std::unique_ptr<Updater> updater = fakeUpdater(banner);
    t.window.addUpdateCheck(updater->makeAction(&t.window));
    const QStringList help = texts(t.window.menus()->helpMenu()->actions());
    const qsizetype about = help.indexOf(QStringLiteral("About Morvane"));
    ASSERT_GE(about, 0);
    ASSERT_LT(about + 1, help.size());
    EXPECT_EQ(help[about + 1], QStringLiteral("Check for Updates…"));
    EXPECT_LT(help.indexOf(QStringLiteral("Acknowledgements")), about);
}

TEST(WindowMenus, MenuStateFollowsTheModel) {
    Wired t;
    EXPECT_FALSE(t.action(AppCommand::closeImage)->isEnabled());
    EXPECT_EQ(t.action(AppCommand::togglePreview)->text(), QStringLiteral("Hide Preview"));
    t.model.setShowInspector(false);
    EXPECT_EQ(t.action(AppCommand::togglePreview)->text(), QStringLiteral("Show Preview"));
    EXPECT_TRUE(t.action(AppCommand::convertFolder)->isEnabled());
    t.model.setJob(Job{QStringLiteral("Extracting"), 0, 3});
    EXPECT_FALSE(t.action(AppCommand::convertFolder)->isEnabled());
    t.action(AppCommand::togglePreview)->trigger();
    EXPECT_TRUE(t.model.showInspector());
}

TEST(WindowMenus, F1OpensTheHelpSheetAndReturnClosesIt) {
    Wired t;
    t.show();
    EXPECT_FALSE(t.window.helpSheet());
    QTest::keyClick(&t.window, Qt::Key_F1);
    EXPECT_TRUE(t.model.showHelp());
    QDialog* sheet = t.window.helpSheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_EQ(sheet->parentWidget(), &t.window);

    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : sheet, Qt::Key_Return);
    EXPECT_FALSE(t.model.showHelp());
    QTRY_VERIFY(!t.window.helpSheet());

    // The flag alone opens and closes the acknowledgements.
    t.model.setShowAcknowledgements(true);
    ASSERT_TRUE(t.window.acknowledgementsSheet());
    t.model.setShowAcknowledgements(false);
    QTRY_VERIFY(!t.window.acknowledgementsSheet());
}

// Quit under a running job: Keep Working leaves the job and the window; Stop and Quit cancels
// the job's task and closes the window once the job has ended.
TEST(WindowMenus, QuitDuringAJobAsksFirst) {
    // The window's close must not end the test program.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    Wired t;
    t.show();
    auto task = std::make_shared<Task>();
    t.model.setJob(Job{QStringLiteral("Extracting"), 1, 3});
    t.model.setJobTask(task);

    int asked = 0;
    bool stop = false;
    t.window.closeGuard()->setAsk([&](QWidget*) { return ++asked, stop; });
    t.action(AppCommand::quit)->trigger();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(t.window.isVisible());
    EXPECT_FALSE(task->isCancelled());

    stop = true;
    t.action(AppCommand::quit)->trigger();
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(task->isCancelled());
    EXPECT_TRUE(t.window.isVisible()); // until the job's end step
    t.model.setJobTask(nullptr);
    t.model.setJob(std::nullopt);
    QTRY_VERIFY(!t.window.isVisible());
    QGuiApplication::setQuitOnLastWindowClosed(true);
}

// Ctrl+Q under a job that ends while the question is up: the question goes, the window
// closes and the program is told to quit; the job's "Done" never shows, over the question or
// after it.
TEST(WindowMenus, AJobEndingUnderTheQuitQuestionQuitsWithNothingOnTop) {
    QGuiApplication::setQuitOnLastWindowClosed(false);
    Wired t;
    t.show();
    t.model.setJob(Job{QStringLiteral("Extracting"), 2, 3});
    t.model.setJobTask(std::make_shared<Task>());
    t.window.closeGuard()->setAsk(&JobCloseGuard::askWithMessageBox);
    QSignalSpy quits(t.window.closeGuard(), &JobCloseGuard::quitRequested);
    QStringList modalsSeen;
    QTimer::singleShot(0, [&] {
        // The job's end step, as the model runs it: no job, a summary.
        t.model.setJobTask(nullptr);
        t.model.setJob(std::nullopt);
        t.model.setJobSummary(QStringLiteral("3 files extracted."));
        // Whatever is up once the end step has been handled is seen here, and put away so
        // that the test goes on.
        QTimer::singleShot(0, [&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) {
                    modalsSeen << (box->objectName() == QLatin1String("jobCloseQuestion") ? QStringLiteral("question")
                                                                                          : box->windowTitle());
                    box->reject();
                }
        });
    });
    t.action(AppCommand::quit)->trigger();
    EXPECT_FALSE(t.window.isVisible());
    EXPECT_TRUE(quits.count() > 0 || quits.wait(5000));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(modalsSeen.isEmpty()) << modalsSeen.join(", ").toStdString();
    EXPECT_EQ(t.window.alerts()->current(), nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    QGuiApplication::setQuitOnLastWindowClosed(true);
}

// A summary that arrives while another message box is up waits for it, then shows.
TEST(WindowMenus, TheJobsAlertWaitsForTheMessageBoxOnScreen) {
    Wired t;
    t.show();
    QMessageBox other(&t.window);
    other.setWindowTitle(QStringLiteral("Other"));
    other.setWindowModality(Qt::WindowModal);
    other.open();
    ASSERT_EQ(QApplication::activeModalWidget(), &other);
    t.model.setJobSummary(QStringLiteral("1 file extracted."));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(t.window.alerts()->current(), nullptr);
    other.accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return t.window.alerts()->current() != nullptr; }, 5000));
    EXPECT_EQ(t.window.alerts()->current()->windowTitle(), QStringLiteral("Done"));
    t.window.alerts()->current()->accept();
}

} // namespace
} // namespace tamsel
