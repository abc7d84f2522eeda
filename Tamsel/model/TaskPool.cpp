/*
 * Runs posted work on a fixed set of threads and carries completions back to the owner's event
 * loop. Workers take functions from one locked queue; a completion posted to an Inbox raises its
 * eventfd, and the notifier then calls drain(). Both sides shut down by setting a flag under their
 * mutex, and both run functions outside the lock, so that a function may post again without
 * deadlock.
 */
#include "model/TaskPool.h"

#include "bytes/ParallelParts.h"

#include <QSocketNotifier>
#include <QThread>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tamsel {

TaskPool::TaskPool(unsigned threads) {
    threads = std::max(1u, threads);
    for (unsigned i = 0; i < threads; ++i) {
        std::unique_ptr<QThread> thread(QThread::create([this] { runWorker(); }));
        thread->setObjectName(QStringLiteral("TaskPool"));
        thread->start();
        threads_.push_back(std::move(thread));
    }
}

TaskPool::~TaskPool() {
    // Destroyed after the lock is released, since destroying a function also destroys what it
    // captured, and that code may take any lock.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(queue_);
    }
    wake_.notify_all();
    // The workers use the mutex, the condition and the queue, so they must end before these
    // members go.
    for (auto& thread : threads_)
        thread->wait();
    threads_.clear();
}

TaskPool& TaskPool::shared() {
    static TaskPool pool(sharedThreads());
    return pool;
}

unsigned TaskPool::sharedThreads() {
    // One processor gives 2 threads, three give 3, sixteen give 4.
    return static_cast<unsigned>(std::clamp<std::size_t>(ParallelParts::usableProcessors(), 2, 4));
}

void TaskPool::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void TaskPool::runWorker() {
    while (true) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        work();
    }
}

CompletionQueue::Inbox::Inbox() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CompletionQueue::Inbox::~Inbox() {
    if (fd_ >= 0) close(fd_);
}

void CompletionQueue::Inbox::post(TaskHandle task, std::function<void()> completion) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return; // the completion is destroyed here, on the worker
        items_.push_back(Item{std::move(task), std::move(completion)});
    }
    const std::uint64_t one = 1;
    // Only a counter at its maximum makes this fail, and then the reader is woken anyway.
    while (write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

CompletionQueue::CompletionQueue(QObject* parent)
    : QObject(parent), inbox_(std::make_shared<Inbox>()) {
    if (inbox_->fd_ >= 0) {
        notifier_ = new QSocketNotifier(inbox_->fd_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &CompletionQueue::drain);
    }
}

CompletionQueue::~CompletionQueue() {
    std::deque<Inbox::Item> dropped;
    {
        std::lock_guard lock(inbox_->mutex_);
        inbox_->closed_ = true;
        dropped.swap(inbox_->items_);
    }
    // As a child it would otherwise live until ~QObject, after inbox_ may have closed the
    // descriptor it watches.
    delete notifier_;
}

void CompletionQueue::drain() {
    std::uint64_t count = 0;
    // Reading resets the counter, and must come before the swap: a post landing after the swap
    // then raises it again and gets its own wake.
    while (read(inbox_->fd_, &count, sizeof count) < 0 && errno == EINTR) {
    }
    std::deque<Inbox::Item> ready;
    {
        std::lock_guard lock(inbox_->mutex_);
        ready.swap(inbox_->items_);
    }
    // A completion may cancel a later task of this batch; that one is then skipped.
    for (auto& item : ready) {
        if (item.task && item.task->isCancelled()) continue;
        item.completion();
    }
}

} // namespace tamsel
