// Background work: completions come back on the GUI thread, never for cancelled tasks,
// and never after the model is gone.
#include "bytes/ParallelParts.h"
#include "model/AppModel.h"
#include "model/TaskPool.h"
#include "support/FakeServices.h"
#include "support/ModelFixtures.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace tamsel {
namespace {

using testing::FakeServices;
using testing::GatedVolume;
using testing::file;

constexpr int waitLimitMs = 10000;

// Sets its flag when the last copy of the closure holding it is destroyed.
std::shared_ptr<void> dropFlag(std::atomic<bool>& flag) {
    return std::shared_ptr<void>(nullptr, [&flag](void*) { flag = true; });
}

TEST(Tasks, CompletionsRunOnTheGuiThread) {
    FakeServices fakes;
    AppModel m(fakes.services());
    constexpr int count = 200;
    std::vector<int> results;
    int offThread = 0;
    std::vector<TaskHandle> tasks;
    for (int i = 0; i < count; ++i) {
        tasks.push_back(m.startTask(
            [i](std::stop_token) {
                std::vector<int> squares(64, i);
                for (int& s : squares)
                    s *= i;
                return squares.back();
            },
            [&](int value) {
                if (QThread::currentThread() != QCoreApplication::instance()->thread()) ++offThread;
                results.push_back(value);
            }));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return results.size() == count; }, waitLimitMs));
    EXPECT_EQ(offThread, 0);
    std::sort(results.begin(), results.end());
    EXPECT_EQ(results[count - 1], (count - 1) * (count - 1));
}

TEST(Tasks, CancelledTaskNeverCompletes) {
    FakeServices fakes;
    AppModel m(fakes.services());
    auto volume = std::make_shared<GatedVolume>("Gate", std::vector<DiskNode>{file("f", "File", 4)});
    std::atomic<bool> dropped = false, sawStop = false;
    bool ran = false;
    TaskHandle task = m.startTask(
        [volume, &sawStop](std::stop_token stop) {
            Bytes bytes = volume->read(volume->root().children->front(), Fork::data);
            sawStop = stop.stop_requested();
            return bytes.size();
        },
        [&ran, guard = dropFlag(dropped)](std::size_t) { ran = true; });
    volume->waitForReader();
    task->cancel();
    volume->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dropped.load(); }, waitLimitMs));
    QCoreApplication::processEvents();
    EXPECT_TRUE(sawStop);
    EXPECT_FALSE(ran);
}

TEST(Tasks, CancelledBeforeTheQueueDrainsIsSkipped) {
    FakeServices fakes;
    AppModel m(fakes.services());
    std::atomic<bool> finished = false, dropped = false;
    bool ran = false;
    TaskHandle task = m.startTask([&](std::stop_token) { return 1; },
                                  [&ran, guard = dropFlag(dropped)](int) { ran = true; });
    // A second task posted after it, so its completion is drained in the same pass or later.
    m.startTask([](std::stop_token) { return 0; }, [&](int) { finished = true; });
    task->cancel(); // the GUI thread has not drained anything yet
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished && dropped; }, waitLimitMs));
    EXPECT_FALSE(ran);
}

TEST(Tasks, DestroyingTheModelWithWorkInFlightRunsNothing) {
    FakeServices fakes;
    auto model = std::make_unique<AppModel>(fakes.services());
    auto volume = std::make_shared<GatedVolume>("Gate", std::vector<DiskNode>{file("f", "File", 4)});
    std::atomic<bool> dropped = false, dropped2 = false;
    bool ran = false;
    model->setPreviewTask(model->startTask(
        [volume](std::stop_token) { return volume->read(volume->root().children->front(), Fork::data); },
        [&ran, guard = dropFlag(dropped)](Bytes) { ran = true; }));
    // One more that finishes before the model goes, its completion still waiting.
    std::atomic<bool> quickDone = false;
    model->startTask([&quickDone](std::stop_token) {
        quickDone = true;
        return 0;
    },
                     [&ran, guard = dropFlag(dropped2)](int) { ran = true; });
    volume->waitForReader();
    // Without running the event loop, so its completion cannot have been drained.
    while (!quickDone)
        std::this_thread::yield();
    model.reset();
    volume->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dropped && dropped2; }, waitLimitMs));
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

// The pool is sized from the processors the process may use, not those the machine has:
// held to one it keeps two workers, and it follows a wider set up to four.
TEST(Tasks, PoolFollowsTheAffinity) {
    cpu_set_t original;
    CPU_ZERO(&original);
    ASSERT_EQ(::sched_getaffinity(0, sizeof original, &original), 0);
    std::vector<int> processors;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &original)) processors.push_back(cpu);
    for (std::size_t allowed : {std::size_t{1}, std::size_t{3}, std::size_t{6}}) {
        if (allowed > processors.size()) break;
        SCOPED_TRACE(allowed);
        cpu_set_t set;
        CPU_ZERO(&set);
        for (std::size_t i = 0; i < allowed; ++i) CPU_SET(processors[i], &set);
        ASSERT_EQ(::sched_setaffinity(0, sizeof set, &set), 0);
        const std::size_t usable = ParallelParts::usableProcessors();
        EXPECT_LE(usable, allowed);
        EXPECT_EQ(TaskPool::sharedThreads(), std::clamp<std::size_t>(usable, 2, 4));
        if (allowed == 1) EXPECT_EQ(TaskPool::sharedThreads(), 2u);
    }
    ASSERT_EQ(::sched_setaffinity(0, sizeof original, &original), 0);
}

} // namespace
} // namespace tamsel
