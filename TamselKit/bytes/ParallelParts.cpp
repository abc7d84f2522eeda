#include "bytes/ParallelParts.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>
#include <vector>

namespace tamsel::ParallelParts {

namespace {

constexpr std::size_t maxHelpers = 3;

struct Job {
    const std::function<void(std::size_t)>* part;
    std::size_t count;
    std::atomic<std::size_t> next{0};
    std::size_t finished = 0; // under the pool's lock
};

class Pool {
  public:
    static Pool& shared() {
        static Pool pool;
        return pool;
    }

    Pool() {
        const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
        const std::size_t wanted = std::min(maxHelpers, cores - 1);
        try {
            for (std::size_t i = 0; i < wanted; ++i)
                helpers_.emplace_back([this](std::stop_token stop) { serve(stop); });
        } catch (const std::system_error&) {
            // Fewer helpers, or none: callers do their parts themselves.
        }
    }

    ~Pool() {
        for (std::jthread& helper : helpers_)
            helper.request_stop();
        wake_.notify_all();
    }

    std::size_t helpers() const { return helpers_.size(); }

    void run(std::size_t count, const std::function<void(std::size_t)>& part) {
        if (count == 0) return;
        auto job = std::make_shared<Job>();
        job->part = &part;
        job->count = count;
        if (count > 1 && !helpers_.empty()) {
            {
                std::lock_guard lock(lock_);
                jobs_.push_back(job);
            }
            wake_.notify_all();
        }
        work(*job);
        std::unique_lock lock(lock_);
        done_.wait(lock, [&] { return job->finished == job->count; });
    }

  private:
    // Takes parts of `job` until none is left.
    void work(Job& job) {
        for (std::size_t k; (k = job.next.fetch_add(1)) < job.count;) {
            (*job.part)(k);
            std::lock_guard lock(lock_);
            if (++job.finished == job.count) done_.notify_all();
        }
    }

    void serve(std::stop_token stop) {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(lock_);
                // Jobs whose parts are all taken leave the queue; their callers finish them.
                for (;;) {
                    while (!jobs_.empty() && jobs_.front()->next.load() >= jobs_.front()->count)
                        jobs_.pop_front();
                    if (!jobs_.empty() || stop.stop_requested()) break;
                    wake_.wait(lock, stop, [&] { return !jobs_.empty(); });
                }
                if (stop.stop_requested()) return;
                job = jobs_.front();
            }
            work(*job);
        }
    }

    std::mutex lock_;
    std::condition_variable_any wake_;
    std::condition_variable done_;
    std::deque<std::shared_ptr<Job>> jobs_;
    std::vector<std::jthread> helpers_; // last: they stop before the rest goes
};

} // namespace

void run(std::size_t count, const std::function<void(std::size_t)>& part) {
    Pool::shared().run(count, part);
}

std::size_t helpers() {
    return Pool::shared().helpers();
}

} // namespace tamsel::ParallelParts
