#pragma once

#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

class QSocketNotifier;
class QThread;

namespace tamsel {

// The handle of one piece of background work. Cancelling is a request: the work sees it
// through its stop token, and a cancelled task's completion never runs.
class Task {
  public:
    void cancel() { stop_.request_stop(); }
    bool isCancelled() const { return stop_.stop_requested(); }
    std::stop_token token() const { return stop_.get_token(); }

  private:
    std::stop_source stop_;
};

using TaskHandle = std::shared_ptr<Task>;

// A few worker threads fed from one queue. Work runs in the order posted, several at once.
// The pool outlives whoever posts to it; destroying it drops the work not yet started and
// waits for the running work to end. The workers are started by Qt (QThread::create), as
// the text layout and painting of conversions and previews need: Qt's timers and other
// per-thread state work only on threads it started. Work still never posts events or
// queued calls across threads; its results go through a CompletionQueue.
class TaskPool {
  public:
    explicit TaskPool(unsigned threads);
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // The application's pool, made on first use and kept until the process ends, with
    // sharedThreads() workers.
    static TaskPool& shared();
    // The processors the process may use (its affinity and CPU quota), two to four: two
    // even on one processor, so that one long task never holds back a quick one.
    static unsigned sharedThreads();

    void post(std::function<void()> work);

  private:
    void runWorker();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::unique_ptr<QThread>> threads_;
};

// Completions handed to the thread that owns this object (the GUI thread). Workers post a
// task with what should run when it is done; an eventfd watched by a QSocketNotifier wakes
// the owner's event loop, which runs the completions in the order posted, skipping those
// of cancelled tasks. Posting never touches Qt, so workers stay out of Qt's threads.
class CompletionQueue : public QObject {
    Q_OBJECT
  public:
    // Shared with the workers: it stays valid after the queue is gone, and then drops
    // whatever is posted.
    class Inbox {
      public:
        Inbox();
        ~Inbox();
        void post(TaskHandle task, std::function<void()> completion);

      private:
        friend class CompletionQueue;
        struct Item {
            TaskHandle task;
            std::function<void()> completion;
        };
        std::mutex mutex_;
        std::deque<Item> items_;
        bool closed_ = false;
        int fd_ = -1;
    };

    explicit CompletionQueue(QObject* parent = nullptr);
    // Closes the inbox: completions still waiting, or posted later, never run.
    ~CompletionQueue() override;

    const std::shared_ptr<Inbox>& inbox() const { return inbox_; }

  private:
    void drain();

    std::shared_ptr<Inbox> inbox_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace tamsel
