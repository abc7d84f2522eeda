// The alerts for problems and finished jobs, and the bottom bars.
#include "model/AppModel.h"
#include "support/FakeServices.h"
#include "windows/AlertPresenter.h"
#include "windows/BottomBar.h"
#include "windows/Desktop.h"
#include "windows/Kit.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

namespace tamsel {
namespace {

namespace fs = std::filesystem;
using testing::FakeServices;

// The message is derived from the title, so "One" carries "One message" and queued problems stay
// distinguishable.
Problem problem(const QString& title, bool samples = false, bool help = false) {
    Problem p;
    p.title = title;
    p.message = title + QStringLiteral(" message");
    p.offersSamples = samples;
    p.offersHelp = help;
    return p;
}

// Member order matters: the presenter refers to the model and the window, so it is declared last
// and destroyed first.
struct Alerts {
    FakeServices fakes;
    AppModel model{fakes.services()};
    QWidget window;
    AlertPresenter alerts{model, &window};

    Alerts() {
        window.resize(600, 400);
        window.show();
    }
    // The box on screen once queued work has run.
    QMessageBox* box() {
        // A new box appears through queued work, so events must run before current() is read. The
        // result is null when nothing is shown.
        QCoreApplication::processEvents();
        return alerts.current();
    }
    // The buttons as they stand, left to right.
    static QStringList buttons(QMessageBox* box) {
        // The list from QMessageBox need not match the screen, because the platform style arranges
        // the buttons. Sorting by global x gives the visible order, which is meaningful once the
        // box has been laid out.
        QList<QAbstractButton*> shown = box->buttons();
        std::sort(shown.begin(), shown.end(), [](QAbstractButton* a, QAbstractButton* b) {
            return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
        });
        QStringList texts;
        for (QAbstractButton* b : shown) texts.push_back(b->text());
        return texts;
    }
    // Returns null when no button carries the text. The tests that click the result directly rely
    // on the text being exact.
    static QAbstractButton* button(QMessageBox* box, const QString& text) {
        for (QAbstractButton* b : box->buttons())
            if (b->text() == text) return b;
        return nullptr;
    }
};

TEST(Alerts, ButtonsFollowTheProblemsOffers) {
    struct Case {
        bool samples, help;
        QStringList buttons;
    };
    // The four combinations of the two offers. OK is expected in all of them, and in the rightmost
    // place.
    const Case cases[] = {
        {true, true, {"Try a Sample Disk", "Show Help", "OK"}},
        {true, false, {"Try a Sample Disk", "OK"}},
        {false, true, {"Show Help", "OK"}},
        {false, false, {"OK"}},
    };
    for (const Case& c : cases) {
        // A fresh fixture for each case keeps an undismissed problem from holding back the next
        // one.
        Alerts t;
        t.model.appendProblem(problem(QStringLiteral("Title"), c.samples, c.help));
        QMessageBox* box = t.box();
        ASSERT_TRUE(box);
        // Button positions are compared next, so the box has to be on screen first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
        EXPECT_EQ(Alerts::buttons(box), c.buttons);
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        // Escape must mean OK even when other buttons are present, so that dismissing an alert
        // never starts an action.
        EXPECT_EQ(box->escapeButton(), Alerts::button(box, QStringLiteral("OK")));
    }
}

TEST(Alerts, ShowHelpAndTrySampleDiskDoTheirWork) {
    Alerts t;
    t.model.appendProblem(problem(QStringLiteral("One"), true, true));
    Alerts::button(t.box(), QStringLiteral("Show Help"))->click();
    EXPECT_TRUE(t.model.showHelp());
    // Choosing an offer also counts as dismissing the alert, so its problem leaves the model.
    EXPECT_TRUE(t.model.problems().empty());
    // No samples folder: trying one queues the missing-samples problem, shown next.
    t.model.appendProblem(problem(QStringLiteral("Two"), true, false));
    Alerts::button(t.box(), QStringLiteral("Try a Sample Disk"))->click();
    ASSERT_TRUE(t.box());
    EXPECT_EQ(t.box()->text(), QStringLiteral("The Sample Disks Are Missing"));
}

TEST(Alerts, OneBoxAtATimeOKAndEscapeShowTheNextAtOnce) {
    Alerts t;
    for (const char* title : {"First", "Second", "Third"}) t.model.appendProblem(problem(QString::fromUtf8(title)));
    QMessageBox* first = t.box();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text(), QStringLiteral("First"));
    // The later problems wait in the model and not as hidden boxes, so the window has a single
    // message box child.
    EXPECT_EQ(t.window.findChildren<QMessageBox*>().size(), 1);
    Alerts::button(first, QStringLiteral("OK"))->click();
    // Without turning the event loop: the second is already up.
    QMessageBox* second = t.alerts.current();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->text(), QStringLiteral("Second"));
    QTest::keyClick(second, Qt::Key_Escape);
    ASSERT_TRUE(t.alerts.current());
    EXPECT_EQ(t.alerts.current()->text(), QStringLiteral("Third"));
    // Third is on screen yet still counted: a problem stays in the model until its box is
    // dismissed.
    EXPECT_EQ(t.model.problems().size(), 1u);
    QTest::keyClick(t.alerts.current(), Qt::Key_Escape);
    EXPECT_FALSE(t.box());
    EXPECT_TRUE(t.model.problems().empty());
}

TEST(Alerts, ProblemsComeBeforeDoneAndWaitForTheSheets) {
    Alerts t;
    // An open sheet holds alerts back; the problem is kept and not dropped, as the later steps
    // show.
    t.model.setShowArchive(true);
    t.model.appendProblem(problem(QStringLiteral("Held")));
    EXPECT_FALSE(t.box()) << "the batch sheet is up";
    t.model.setShowArchive(false);
    // The summary is set before events run again, so both alerts are ready together and the order
    // seen next is the presenter's choice.
    t.model.setJobSummary(QStringLiteral("3 files extracted."));
    ASSERT_TRUE(t.box());
    EXPECT_EQ(t.box()->text(), QStringLiteral("Held"));
    Alerts::button(t.box(), QStringLiteral("OK"))->click();
    ASSERT_TRUE(t.box());
    EXPECT_EQ(t.box()->text(), QStringLiteral("Done"));
    EXPECT_EQ(t.box()->informativeText(), QStringLiteral("3 files extracted."));
    Alerts::button(t.box(), QStringLiteral("OK"))->click();
    // Dismissing the Done box clears the summary in the model, which keeps it from being shown
    // again.
    EXPECT_FALSE(t.model.jobSummary());
    // The convert sheet shows its own summary.
    t.model.setShowConvert(true);
    t.model.setJobSummary(QStringLiteral("Converted."));
    EXPECT_FALSE(t.box());
}

TEST(Alerts, TextIsShownLiterally) {
    Alerts t;
    // The title and message contain tags that Qt's automatic format detection could treat as rich
    // text and swallow.
    Problem p = problem(QStringLiteral("Morvane Can\u2019t Open \u201C<b>x</b>\u201D"));
    p.message = QStringLiteral("<i>not italic</i>");
    t.model.appendProblem(p);
    QMessageBox* box = t.box();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    bool found = false;
    // The label that displays the title is searched for by its exact text. The found flag keeps
    // the test from passing when no label matches and the loop checks nothing.
    for (QLabel* label : box->findChildren<QLabel*>()) {
        if (label->text() == p.title) {
            found = true;
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(box->informativeText(), p.message);
}

// The width a title bar needs: the whole title in its bold font and, beside it, the window's
// icon and three buttons at least as wide as a line of it is tall.
TEST(Alerts, TheTitleBarWidthRule) {
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    const QFontMetrics metrics(font);
    // The titles below run from short to long, so each width must exceed the one before; a fixed
    // minimum width covering two of them would fail.
    int previous = 0;
    for (const char* title :
         {"Done", "Morvane Can\u2019t Show the Folder",
          "Morvane Can\u2019t Open \u201CA Disk With a Rather Long Name.img\u201D"}) {
        SCOPED_TRACE(title);
        const QString text = QString::fromUtf8(title);
        const int width = kit::titleBarWidth(text);
        // Four line heights stand for the icon and three buttons. A title 100 pixels long in a
        // 20-pixel font needs at least 100 + 4 * 20 = 180.
        EXPECT_GE(width, metrics.horizontalAdvance(text) + 4 * metrics.height());
        EXPECT_GT(width, previous);
        previous = width;
    }
}

// Every alert of the window is at least as wide as its title bar needs, so a window manager
// shows its whole title: problems, the summary of a finished job and the folder alert.
TEST(Alerts, AlertsAreWideEnoughForTheirTitles) {
    struct Case {
        const char* what;
        // Raises one kind of alert in the given fixture and returns its box, or null if none
        // appeared.
        std::function<QMessageBox*(Alerts&)> show;
    };
    const std::vector<Case> cases = {
        {"a problem",
         [](Alerts& t) {
             Problem p = problem(QStringLiteral(
                 "Morvane Can\u2019t Open \u201CA Disk With a Rather Long Name.img\u201D"));
             p.message = QStringLiteral("Short.");
             t.model.appendProblem(p);
             return t.box();
         }},
        {"a finished job",
         [](Alerts& t) {
             t.model.setJobSummary(QStringLiteral("1 file."));
             return t.box();
         }},
        {"the folder alert",
         [](Alerts& t) -> QMessageBox* {
             // This alert takes its parent from a global setting instead of the presenter. The
             // setting is reset right after use, so it does not outlive the fixture's window.
             DesktopServices::setWindow(&t.window);
             showPathAlert(QStringLiteral("Morvane Can\u2019t Show the Folder"),
                           QStringLiteral("/tmp/a"));
             DesktopServices::setWindow(nullptr);
             // The presenter does not track this box, so it is looked up among the window's
             // children by object name.
             return t.window.findChild<QMessageBox*>(QStringLiteral("pathAlert"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Alerts t;
        QMessageBox* box = c.show(t);
        ASSERT_TRUE(box);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
        QCoreApplication::processEvents();
        // Screenshots are taken when this variable names a folder, and skipped when it is unset or
        // empty. "a problem" is saved as alert-a-problem.png.
        if (const QByteArray shots = qgetenv("MORVANE_TEST_SHOTS"); !shots.isEmpty()) {
            const QDir folder(QString::fromLocal8Bit(shots));
            folder.mkpath(QStringLiteral("."));
            box->grab().save(folder.filePath(
                QStringLiteral("alert-%1.png").arg(QString::fromUtf8(c.what).replace(' ', '-'))));
        }
        EXPECT_GE(box->width(), kit::titleBarWidth(box->windowTitle()))
            << box->windowTitle().toStdString() << " in " << box->width();
        // The texts still fit in it: nothing is cut for the title's sake.
        for (QLabel* label : box->findChildren<QLabel*>())
            if (label->isVisible())
                EXPECT_LE(label->geometry().right(), box->width()) << label->text().toStdString();
        box->close();
    }
}

// --- Bars -----------------------------------------------------------------------------------

TEST(Bars, JobTexts) {
    struct Case {
        int done, total;
        const char* text;
        const char* accessible;
        int progress;
    };
    // The visible text names the item in progress, done + 1 capped at the total: 2 of 5 reads 3,
    // and 5 of 5 stays 5. The accessible name gives the finished count unchanged. Progress runs
    // from 0 to 1000, so 2 of 5 is 400. The last two rows pin totals of zero and below, which must
    // not divide by zero or leave that range.
    const Case cases[] = {
        {0, 5, "Converting 1 of 5\u2026", "Converting, 0 of 5 done", 0},
        {2, 5, "Converting 3 of 5\u2026", "Converting, 2 of 5 done", 400},
        {5, 5, "Converting 5 of 5\u2026", "Converting, 5 of 5 done", 1000},
        {0, 0, "Converting 0 of 0\u2026", "Converting, 0 of 0 done", 0},
        {3, -1, "Converting -1 of -1\u2026", "Converting, 3 of -1 done", 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(bartext::jobText(QStringLiteral("Converting"), c.done, c.total), QString::fromUtf8(c.text));
        EXPECT_EQ(bartext::jobAccessibleName(QStringLiteral("Converting"), c.done, c.total),
                  QString::fromUtf8(c.accessible));
        EXPECT_EQ(bartext::jobProgress(c.done, c.total), c.progress);
    }
    EXPECT_EQ(bartext::openingText(QStringLiteral("a"), 1), QStringLiteral("Opening \u201Ca\u201D\u2026"));
    // The count includes the image named in the text, so 3 reads as one name and 2 more. The
    // accessible form drops the name and gives the full count.
    EXPECT_EQ(bartext::openingText(QStringLiteral("a"), 3), QStringLiteral("Opening \u201Ca\u201D and 2 more\u2026"));
    EXPECT_EQ(bartext::openingAccessibleName(QStringLiteral("a"), 1), QStringLiteral("Opening a"));
    EXPECT_EQ(bartext::openingAccessibleName(QStringLiteral("a"), 3), QStringLiteral("Opening 3 images"));
}

// The bar is a child of the content widget and refers to the model, so it is declared after both.
struct Bar {
    FakeServices fakes;
    AppModel model{fakes.services()};
    QWidget content;
    BottomBar bar{model, &content};
    Bar() {
        content.resize(900, 600);
        content.show();
    }
    // The tooltip is read instead of the label's own text, so the comparisons do not depend on how
    // much the label can display at its width.
    QString text() const { return bar.findChild<QLabel*>(kit::names::barText)->toolTip(); }
};

TEST(Bars, TheJobBarWinsUnlessTheConvertSheetIsUp) {
    Bar t;
    EXPECT_FALSE(t.bar.isVisible());
    t.model.appendOpeningImage({QUuid::createUuid(), QStringLiteral("a")});
    // An opening image and a job now exist together, which is what makes the precedence visible.
    t.model.setJob(Job{QStringLiteral("Converting"), 0, 5});
    ASSERT_TRUE(t.bar.isJobBar());
    EXPECT_EQ(t.text(), QStringLiteral("Converting 1 of 5\u2026"));
    EXPECT_EQ(t.bar.accessibleName(), QStringLiteral("Converting, 0 of 5 done"));
    t.model.setJobDone(5);
    EXPECT_EQ(t.text(), QStringLiteral("Converting 5 of 5\u2026"));
    EXPECT_EQ(t.bar.findChild<QProgressBar*>()->value(), 1000);
    // The opening image was waiting all along; the bar switches to it while the job is still in
    // the model.
    t.model.setShowConvert(true);
    EXPECT_TRUE(t.bar.isOpeningBar());
    EXPECT_EQ(t.text(), QStringLiteral("Opening \u201Ca\u201D\u2026"));
    // Laid over the bottom centre of the content.
    const QRect r = t.bar.geometry();
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. In content 600 high,
    // 583 + 1 + 16 = 600 leaves a 16-pixel gap.
    EXPECT_EQ(r.bottom() + 1 + 16, t.content.height());
    // One pixel of tolerance absorbs integer rounding when the bar's width is odd or even.
    EXPECT_NEAR(r.center().x(), t.content.width() / 2, 1);
}

TEST(Bars, CancelHidesTheOpeningBarAndTheReadAddsNothing) {
    Bar t;
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int waiting = 0;
    t.model.setImageReader([&](const fs::path& url) {
        std::unique_lock lock(mutex);
        ++waiting;
        // Holds the reads until the test releases them, so Cancel is pressed while they are
        // unfinished. The predicate also lets through a read that starts after open was set, when
        // no further notification would come.
        changed.wait(lock, [&] { return open; });
        // The reads end in an error on purpose: if a cancelled read still reported its result, a
        // problem would turn up in the model.
        return AppModel::ReadResult{std::nullopt, std::nullopt,
                                    std::make_exception_ptr(std::runtime_error(url.string()))};
    });
    t.model.open({"/nowhere/a", "/nowhere/b", "/nowhere/c"});
    ASSERT_TRUE(t.bar.isOpeningBar());
    EXPECT_EQ(t.text(), QStringLiteral("Opening \u201Ca\u201D and 2 more\u2026"));
    EXPECT_EQ(t.bar.accessibleName(), QStringLiteral("Opening 3 images"));
    t.bar.findChild<QPushButton*>(kit::names::barCancel)->click();
    // Checked while the reads are still blocked, so the bar must hide on Cancel without waiting
    // for them.
    EXPECT_FALSE(t.bar.isVisible());
    {
        std::lock_guard lock(mutex);
        open = true;
        // Several readers can be waiting on the same condition, so waking one would not be enough.
        changed.notify_all();
    }
    // Every read ends (each ends its access) and none leaves anything behind.
    ASSERT_TRUE(QTest::qWaitFor([&] { return t.fakes.access->stopped.size() == 3; }, 20000));
    EXPECT_TRUE(t.model.problems().empty());
    EXPECT_TRUE(t.model.images().empty());
    EXPECT_FALSE(t.bar.isVisible());
}

} // namespace
} // namespace tamsel
