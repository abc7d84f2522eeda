/*
 * Shares the numbered parts of a job between the calling thread and a few helper threads, and
 * works out how many processors may be used. helpers() starts the threads; run() uses only those
 * already started, so without an earlier helpers() call the caller does the parts alone. Parts are
 * claimed through an atomic counter and counted as finished under the pool's lock, which tells the
 * caller when to return. The processor count comes from the affinity mask, capped by the cgroup
 * quota.
 */
#include "bytes/ParallelParts.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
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

// Held by shared_ptr because a helper may still look at a job after run() has returned. The
// function behind `part` belongs to the caller and may be gone by then, but such a helper finds
// `next` at or past `count` and never calls it.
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

    ~Pool() {
        // Released at the end of this body, before helpers_ is destroyed and joins its threads; a
        // helper needs the same lock to wake and see the stop.
        std::lock_guard lock(lock_);
        for (std::jthread& helper : helpers_)
            helper.request_stop();
        wake_.notify_all();
    }

    // As many helpers as the processors the caller may use allow, started when first wanted.
    std::size_t helpers() {
        // The caller works too, so one processor is left for it: 4 usable give 3 helpers, 1 gives
        // none. usableProcessors() is at least 1, so the subtraction cannot wrap.
        const std::size_t wanted = std::min(maxHelpers, usableProcessors() - 1);
        std::lock_guard lock(lock_);
        try {
            while (helpers_.size() < wanted && !cannotStart_)
                helpers_.emplace_back([this](std::stop_token stop) { serve(stop); });
        } catch (const std::system_error&) {
            cannotStart_ = true; // fewer helpers, or none: callers do their parts themselves
        }
        // The pool never shrinks, so it may hold more helpers than are wanted now.
        return std::min(wanted, helpers_.size());
    }

    void run(std::size_t count, const std::function<void(std::size_t)>& part) {
        if (count == 0) return;
        auto job = std::make_shared<Job>();
        job->part = &part;
        job->count = count;
        if (count > 1) {
            std::unique_lock lock(lock_);
            if (!helpers_.empty()) {
                jobs_.push_back(job);
                lock.unlock();
                wake_.notify_all();
            }
        }
        // The caller takes parts itself, so the job moves on even when each helper is busy with
        // another one.
        work(*job);
        std::unique_lock lock(lock_);
        // No part is left to take by now, but helpers may still be inside theirs, using the
        // caller's function.
        done_.wait(lock, [&] { return job->finished == job->count; });
    }

  private:
    // Takes parts of `job` until none is left.
    void work(Job& job) {
        // fetch_add gives each index to one thread. With 3 parts the claims 0, 1 and 2 are run,
        // and a claim of 3 or more ends the loop.
        for (std::size_t k; (k = job.next.fetch_add(1)) < job.count;) {
            (*job.part)(k);
            std::lock_guard lock(lock_);
            // Counted under the lock, so the last notification cannot slip in between the caller's
            // check and its wait.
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
                    // Also returns on a stop request, with the queue still empty; the loop then
                    // goes round and leaves at the check above.
                    wake_.wait(lock, stop, [&] { return !jobs_.empty(); });
                }
                if (stop.stop_requested()) return;
                // The job stays at the front of the queue, so other helpers can join it while it
                // has parts left.
                job = jobs_.front();
            }
            work(*job);
        }
    }

    std::mutex lock_;
    std::condition_variable_any wake_;
    std::condition_variable done_;
    std::deque<std::shared_ptr<Job>> jobs_;
    bool cannotStart_ = false;          // under the lock
    std::vector<std::jthread> helpers_; // under the lock; last: they stop before the rest goes
};

std::optional<std::string> readText(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\n' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Processor time per period as processors, rounded up; nothing unless both are positive.
std::optional<std::size_t> processorsOf(long long quota, long long period) {
    if (quota <= 0 || period <= 0) return std::nullopt;
    // A quota of 150000 in a period of 100000 gives 2 processors, and 50000 gives 1.
    return static_cast<std::size_t>(std::max(1LL, (quota + period - 1) / period));
}

std::optional<long long> number(std::string_view text) {
    text = trimmed(text);
    long long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number, so a word such as "max" gives nothing.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The least quota `quotaIn(folder)` finds in the group's folder under `mount` and in each
// folder above it, up to the mount itself. A group whose folder is not there (a container
// that sees its own group as the mount) is looked for at the mount alone.
template <typename QuotaIn>
std::optional<std::size_t> leastQuota(const std::filesystem::path& mount, std::string_view group,
                                      QuotaIn quotaIn) {
    // The leading slash has to go: joining an absolute path to the mount would replace the mount.
    // A path that still starts with ".." after normalising would leave the mount, so the mount
    // alone is searched.
    std::filesystem::path relative = std::filesystem::path(std::string(group)).relative_path().lexically_normal();
    if (relative.empty() || *relative.begin() == "..") relative.clear();
    std::error_code error;
    if (!std::filesystem::is_directory(mount / relative, error)) relative.clear();
    std::optional<std::size_t> least;
    for (;;) {
        // A limit on an outer group binds the groups inside it, so the least one counts. For
        // "/a/b" the folders read are a/b, a and the mount.
        if (auto quota = quotaIn(mount / relative); quota && (!least || *quota < *least))
            least = quota;
        if (relative.empty() || relative == ".") break;
        relative = relative.parent_path();
    }
    return least;
}

} // namespace

// Reads "quota period": "200000 100000" gives 2, while "max 100000" means no limit and gives
// nothing.
std::optional<std::size_t> quotaProcessors(std::string_view cpuMax) {
    cpuMax = trimmed(cpuMax);
    const std::size_t space = cpuMax.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    auto quota = number(cpuMax.substr(0, space));
    auto period = number(cpuMax.substr(space + 1));
    if (!quota || !period) return std::nullopt;
    return processorsOf(*quota, *period);
}

// Goes through the group list line by line and keeps the least quota of the hierarchies that can
// limit processor time. Lines without two colons are skipped.
std::optional<std::size_t> cgroupProcessors(std::string_view procSelfCgroup,
                                            const std::filesystem::path& mounts) {
    std::optional<std::size_t> least;
    auto keep = [&](std::optional<std::size_t> quota) {
        if (quota && (!least || *quota < *least)) least = quota;
    };
    std::error_code error;
    while (!procSelfCgroup.empty()) {
        const std::size_t end = procSelfCgroup.find('\n');
        const std::string_view line = procSelfCgroup.substr(0, end);
        procSelfCgroup.remove_prefix(end == std::string_view::npos ? procSelfCgroup.size() : end + 1);
        // "hierarchy:controllers:path"
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view group = line.substr(second + 1);
        // Version 2 of cgroups is listed as "0::path". It is mounted at the top when
        // cgroup.controllers is there, otherwise beside the version 1 hierarchies in "unified".
        if (line.substr(0, first) == "0" && controllers.empty()) {
            const std::filesystem::path unified = std::filesystem::exists(mounts / "cgroup.controllers", error)
                                                      ? mounts
                                                      : mounts / "unified";
            keep(leastQuota(unified, group, [](const std::filesystem::path& folder) {
                auto text = readText(folder / "cpu.max");
                return text ? quotaProcessors(*text) : std::nullopt;
            }));
            continue;
        }
        bool cpu = false;
        for (std::string_view rest = controllers; !rest.empty();) {
            const std::size_t comma = rest.find(',');
            // Whole names are compared, so "cpu,cpuacct" matches but "cpuset" does not.
            cpu = cpu || rest.substr(0, comma) == "cpu";
            rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
        }
        if (!cpu) continue;
        keep(leastQuota(mounts / "cpu", group, [](const std::filesystem::path& folder) {
            auto quota = readText(folder / "cpu.cfs_quota_us");
            auto period = readText(folder / "cpu.cfs_period_us");
            if (!quota || !period) return std::optional<std::size_t>();
            auto q = number(*quota), p = number(*period);
            // An unlimited version 1 group has a quota of -1, which processorsOf turns into
            // nothing.
            return q && p ? processorsOf(*q, *p) : std::nullopt;
        }));
    }
    return least;
}

std::size_t usableProcessors() {
    // The quota is read once: it is the container's or the service's, set before the start.
    static const std::optional<std::size_t> quota = [] {
        auto text = readText("/proc/self/cgroup");
        return text ? cgroupProcessors(*text, "/sys/fs/cgroup") : std::nullopt;
    }();
    // hardware_concurrency() may return 0 when the number is unknown.
    std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
    cpu_set_t set;
    CPU_ZERO(&set);
    // Asked on each call, for the calling thread; if it fails, the hardware count stands.
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        processors = static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
    // With 8 processors in the mask and a quota of 2, the result is 2.
    if (quota) processors = std::min(processors, *quota);
    return std::max<std::size_t>(1, processors);
}

void run(std::size_t count, const std::function<void(std::size_t)>& part) {
    Pool::shared().run(count, part);
}

std::size_t helpers() {
    return Pool::shared().helpers();
}

} // namespace tamsel::ParallelParts
