/*
 * Drives the close guard through a fake job whose end the test controls, and checks when the
 * window closes and when the program is told to quit. The fixture wires the guard's hooks to the
 * job and the job's end back to jobEnded(), and replaces the question with a scripted answer. The
 * tests that use the real message box queue their actions on zero timers first, because the box
 * blocks the caller while it is up.
 */
#include "JobCloseGuard.h"
#include "MenuBaseline.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

using namespace tamsel;

namespace {

// A job that copies files one at a time; a cancel request takes effect after the file it is on.
struct FakeJob {
    bool running = true;
    bool cancelRequested = false;
    int filesDone = 0;
    std::function<void()> ended;

    // Without a cancel request the job just moves on to the next file. With one, running is
    // cleared before ended() is called, because the guard lets the window close only when
    // jobRunning() is false.
    void finishCurrentFile() {
        ++filesDone;
        if (cancelRequested) {
            running = false;
            if (ended)
                ended();
        }
    }
};

class JobCloseGuardTest : public testing::Test {
  protected:
    QWidget window;
    FakeJob job;
    int asked = 0;
    bool answer = false;
    // Declared last so that it is destroyed first, while the window and the job its hooks refer to
    // still exist.
    std::unique_ptr<JobCloseGuard> guard;

    void SetUp() override {
        guard = std::make_unique<JobCloseGuard>(
            &window, JobCloseGuard::Hooks{[this] { return job.running; }, [this] { job.cancelRequested = true; }});
        // Counts the questions and answers at once, so no message box blocks the test.
        guard->setAsk([this](QWidget* w) {
            EXPECT_EQ(w, &window);
            ++asked;
            return answer;
        });
        job.ended = [this] { guard->jobEnded(); };
        window.show();
        window.activateWindow();
        // The Close Window action used below works on the key window, so this one has to be
        // active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

TEST_F(JobCloseGuardTest, WithoutAJobTheWindowClosesUnasked) {
    job.running = false;
    window.windowHandle()->close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(asked, 0);
}

TEST_F(JobCloseGuardTest, KeepWorkingLeavesTheJobRunning) {
    answer = false;
    ferrowin::CloseWindowAction::keyWindow.run();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(job.cancelRequested);
    // The job finishes a file and keeps running, since Keep Working sent it no cancel request.
    job.finishCurrentFile();
    EXPECT_TRUE(job.running);
    EXPECT_TRUE(window.isVisible());
}

TEST_F(JobCloseGuardTest, StopAndQuitClosesOnlyAfterTheCurrentFile) {
    answer = true;
    window.windowHandle()->close();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(job.cancelRequested);
    EXPECT_TRUE(guard->stopping());
    EXPECT_TRUE(window.isVisible()) << "closed while the job was still writing";

    // A second request while stopping does not ask again.
    ferrowin::CloseWindowAction::keyWindow.run();
    // The guard refuses the second close because stopping_ is set, before it reaches the question.
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(window.isVisible());

    // The whole chain runs inside this call: the job ends, jobEnded() sees stopping_, and the
    // window closes.
    job.finishCurrentFile();
    EXPECT_EQ(job.filesDone, 1);
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(guard->stopping());
}

// The job ends while the question is still being asked: the close goes ahead and the program
// is told to quit, without waiting for an answer that no longer matters.
TEST_F(JobCloseGuardTest, AJobEndingUnderTheQuestionClosesAndQuits) {
    QSignalSpy quits(guard.get(), &JobCloseGuard::quitRequested);
    guard->setAsk([this](QWidget*) {
        ++asked;
        EXPECT_TRUE(guard->asking());
        job.running = false;
        // While the question is up, jobEnded() just notes the end; shouldClose() acts on it once
        // this callback returns, so the false below does not keep the window open.
        guard->jobEnded();
        return false; // the question was closed, not answered
    });
    window.windowHandle()->close();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(guard->quitting());
    // In this path quitRequested is queued, so it needs the event loop, although quitting() is
    // already true.
    ASSERT_TRUE(quits.wait(5000));
    EXPECT_EQ(quits.count(), 1);
}

TEST_F(JobCloseGuardTest, StopAndQuitAsksTheProgramToQuitOnceTheJobHasEnded) {
    QSignalSpy quits(guard.get(), &JobCloseGuard::quitRequested);
    answer = true;
    window.windowHandle()->close();
    // Delivers a quitRequested that was queued too early, so that the zero below means something.
    QCoreApplication::processEvents();
    EXPECT_EQ(quits.count(), 0);
    EXPECT_FALSE(guard->quitting());
    job.finishCurrentFile();
    EXPECT_FALSE(window.isVisible());
    // No wait is needed here: after a stop, jobEnded() leads to a direct emit.
    EXPECT_EQ(quits.count(), 1);
}

// The real question: the job's end takes it off the screen, with nothing left over it.
TEST_F(JobCloseGuardTest, TheQuestionOnScreenClosesWhenTheJobEnds) {
    guard->setAsk(&JobCloseGuard::askWithMessageBox);
    QSignalSpy quits(guard.get(), &JobCloseGuard::quitRequested);
    bool sawQuestion = false;
    bool questionStayed = false;
    // Queued before the close request, which blocks in the box's exec(); the timer then fires
    // inside that nested event loop.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        sawQuestion = box && box->isVisible();
        job.running = false;
        guard->jobEnded();
        // Still up once the end has been handled: noted, and answered so the test goes on.
        QTimer::singleShot(0, [&, box = QPointer<QMessageBox>(box)] {
            // If the box were still up, nothing else would end exec() and the test would hang.
            if (!box || !box->isVisible()) return;
            questionStayed = true;
            box->reject();
        });
    });
    window.windowHandle()->close();
    EXPECT_TRUE(sawQuestion);
    EXPECT_FALSE(questionStayed);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ASSERT_TRUE(quits.wait(5000));
}

struct BoxCase {
    const char* name;
    std::function<void(QMessageBox*)> act;
    bool stop;
};

TEST(JobCloseGuardQuestion, KeepWorkingIsTheDefaultAndEscape) {
    QWidget window;
    window.show();
    const BoxCase cases[] = {
        {"Escape", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, false},
        {"Return", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }, false},
        {"StopAndQuit",
         [](QMessageBox* box) {
             for (QAbstractButton* button : box->buttons())
                 if (button->text() == "Stop and Quit")
                     button->click();
         },
         true},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList buttons;
        // Runs once the box below is on screen, since askWithMessageBox() returns only after an
        // answer.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            for (QAbstractButton* button : box->buttons())
                buttons << button->text();
            c.act(box);
        });
        EXPECT_EQ(JobCloseGuard::askWithMessageBox(&window), c.stop);
        // Sorted so that the check does not depend on the order in which the box lists its
        // buttons.
        buttons.sort();
        EXPECT_EQ(buttons, (QStringList{"Keep Working", "Stop and Quit"}));
    }
}

} // namespace
