/*
 * Tests the readers, widgets placed inside a window that report through a callback which window
 * they are in or which undo stack is active there. Each test puts a reader or guarded content into
 * a window, shows it, waits until it is exposed and checks what was reported. guardWindow is
 * checked through the shared CloseGuard, which must end up with the surrounding window as its main
 * one.
 */
#include "CloseGuard.h"
#include "WindowReader.h"

#include <QTest>
#include <QUndoGroup>
#include <QUndoStack>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

using namespace ferrowin;

namespace {

TEST(WindowReader, ReportsOnShowAndOnMovingIntoAnotherWindow) {
    std::vector<QWidget*> reports;
    QWidget first;
    auto* reader = new WindowReader([&](QWidget* w) { reports.push_back(w); }, &first);
    EXPECT_TRUE(reports.empty());
    first.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&first));
    EXPECT_EQ(reports, std::vector<QWidget*>{&first});

    QWidget second;
    second.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
    reader->setParent(&second);
    // setParent hides a widget, so the reader has to be shown again in its new window.
    reader->show();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), &second);

    // Taken out of every window, it reports nothing.
    const auto count = reports.size();
    reader->setParent(nullptr);
    EXPECT_EQ(reports.size(), count);
    // Without a parent no window deletes the reader any more, so the test has to.
    delete reader;
}

TEST(WindowReader, NewFoundInAShownWindowReportsAtOnce) {
    QWidget window;
    auto* reader = new WindowReader({}, &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int reports = 0;
    // The window is already shown, so no further show event is due; setFound itself must make the
    // report.
    reader->setFound([&](QWidget* w) {
        EXPECT_EQ(w, &window);
        ++reports;
    });
    EXPECT_EQ(reports, 1);
}

TEST(WindowReader, GuardWindowMakesTheWindowTheGuardedOne) {
    QWidget window;
    auto* content = new QWidget(&window);
    (new QVBoxLayout(&window))->addWidget(content);
    guardWindow(content);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(CloseGuard::shared().main(), &window);
    EXPECT_EQ(CloseGuard::filterCount(&window), 1);
}

TEST(WindowUndoReader, ReportsOnShowAndOnlyWhenTheStackBecomesAnother) {
    QWidget window;
    auto* group = new QUndoGroup(&window);
    // The stacks are declared after the window and so are destroyed first, which takes them out of
    // the group. In the other order the group would delete them as children although they live on
    // the stack.
    QUndoStack a(group);
    QUndoStack b(group);
    std::vector<QUndoStack*> reports;
    new WindowUndoReader([&](QUndoStack* s) { reports.push_back(s); }, &window);

    group->setActiveStack(&a); // before it is shown: not yet reported
    EXPECT_TRUE(reports.empty());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(reports, std::vector<QUndoStack*>{&a});

    group->setActiveStack(&a);
    // Of these four calls, setting &a again and the second nullptr change nothing, so two reports
    // are added: &b and nullptr.
    group->setActiveStack(&b);
    group->setActiveStack(nullptr);
    group->setActiveStack(nullptr);
    EXPECT_EQ(reports, (std::vector<QUndoStack*>{&a, &b, nullptr}));
}

TEST(WindowUndoReader, WindowWithoutAGroupReportsNoneOnce) {
    QWidget window;
    int reports = 0;
    // A non-null marker that is never dereferenced, so a null at the end proves that the callback
    // set it.
    QUndoStack* last = reinterpret_cast<QUndoStack*>(1);
    new WindowUndoReader(
        [&](QUndoStack* s) {
            ++reports;
            last = s;
        },
        &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(last, nullptr);
}

} // namespace
