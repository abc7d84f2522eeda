/*
 * Supplies what archive batch tests run on: in-memory volumes, a threaded executor, file
 * operations that fail on demand and a driver for a whole batch. Each piece of work gets its own
 * thread; its completion is queued and an eventfd wakes the Qt event loop, which runs it. That is
 * why runBatch() must keep processing events until the batch reports its end. Gates and forced
 * errors let a test hold a read or break one step.
 */
#include "ArchiveSupport.h"

#include "bytes/DiskError.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

namespace fs = std::filesystem;

namespace tamsel::testing {

namespace {

// Files and folders share one counter, so ids such as f1, d2, f3 never repeat between the trees
// built here.
int nextId = 1;

} // namespace

DiskNode stubFile(std::string name, Bytes data, const char* type, std::uint16_t flags) {
    DiskNode node;
    node.id = "f" + std::to_string(nextId++);
    node.name = std::move(name);
    // The size is taken before the next line moves the bytes away.
    node.dataSize = static_cast<std::int64_t>(data.size());
    node.location = MemoryLocation{std::make_shared<const Bytes>(std::move(data)), nullptr};
    if (type || flags) node.finder = FinderInfo::make(FourCC(type ? type : "????"), FourCC("????"), flags);
    return node;
}

DiskNode stubFolder(std::string name, std::vector<DiskNode> children) {
    DiskNode node;
    node.id = "d" + std::to_string(nextId++);
    node.name = std::move(name);
    node.isFolder = true;
    node.children = std::move(children);
    return node;
}

StubVolume::StubVolume(std::string name, std::vector<DiskNode> topLevel) : name_(std::move(name)) {
    root_.id = "root";
    root_.name = name_;
    root_.isFolder = true;
    root_.children = std::move(topLevel);
}

Bytes StubVolume::read(const DiskNode& node, Fork fork) const {
    if (fork == Fork::resource) return {};
    if (failing.contains(node.name)) throw DiskError::io("The block at 1600 couldn\u2019t be read.");
    if (!gated.empty() && node.name == gated) {
        std::unique_lock lock(mutex_);
        // The predicate also accepts a release() that came before this read, and released_ is
        // never set back, so later reads pass at once. Waiting gives up the mutex, which lets
        // release() take it.
        if (!opened_.wait_for(lock, std::chrono::milliseconds(batchWaitMs), [&] { return released_; }))
            throw DiskError::io("The gate was never opened.");
    }
    const auto* memory = std::get_if<MemoryLocation>(&node.location);
    return memory && memory->data ? *memory->data : Bytes{};
}

void StubVolume::release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    opened_.notify_all();
}

// One read returns the eventfd's whole count and zeroes it, so several completions may share a
// wake-up and drain() must empty the queue. Non-blocking mode keeps a read of a zero count from
// stalling the event loop.
ThreadExecutor::ThreadExecutor() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    notifier_ = std::make_unique<QSocketNotifier>(wake_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
        std::uint64_t count = 0;
        (void)!::read(wake_, &count, sizeof count);
        drain();
    });
}

// The threads use the mutex, queue and descriptor, so they are joined first; the notifier goes
// before its descriptor closes. Completions still queued are dropped without running.
ThreadExecutor::~ThreadExecutor() {
    for (auto& thread : threads_)
        thread->wait();
    notifier_.reset();
    ::close(wake_);
}

void ThreadExecutor::run(std::function<void()> work, std::function<void()> done) {
    std::lock_guard lock(mutex_);
    threads_.emplace_back(QThread::create([this, work = std::move(work), done = std::move(done)]() mutable {
        int now = ++active_;
        int most = most_.load();
        // A failed exchange reloads `most`. With now 3 and most 2, if another thread stores 4
        // first, most becomes 4 and the loop ends.
        while (now > most && !most_.compare_exchange_weak(most, now)) {
        }
        work();
        // Lowered before the completion is queued, so a piece started by that completion doesn't
        // count as overlapping this one.
        --active_;
        {
            std::lock_guard lock(mutex_);
            finished_.push_back(std::move(done));
        }
        const std::uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
    }));
    threads_.back()->start();
}

void ThreadExecutor::drain() {
    std::vector<std::function<void()>> ready;
    {
        std::lock_guard lock(mutex_);
        // Swapped out so that completions run without the mutex: one that calls run() would
        // otherwise lock it twice on the same thread.
        ready.swap(finished_);
    }
    for (auto& done : ready)
        done();
}

void FailingFiles::makeFolder(const fs::path& path) const {
    // The count covers the listed names together: with folderFailuresLeft at 2, the first two
    // tries fail and the third goes through.
    if (folders.contains(path.filename().string()) && folderFailures < folderFailuresLeft) {
        ++folderFailures;
        throw DiskError::io("The folder \u201C" + path.filename().string() +
                            "\u201D couldn\u2019t be made (No space left on device).");
    }
    ArchiveFiles::makeFolder(path);
}

fs::path FailingFiles::writeNew(const fs::path& folder, const std::string& name, ByteSpan bytes) const {
    if (writesFail) throw DiskError::io("\u201C" + name + "\u201D couldn\u2019t be written (No space left on device).");
    return ArchiveFiles::writeNew(folder, name, bytes);
}

ForkWriter::Result FailingFiles::copy(const ForkWriter::ForkedFile& file, const fs::path& folder,
                                      ForkFormat format) const {
    if (copiesFail)
        throw DiskError::io("\u201C" + file.name + "\u201D couldn\u2019t be written (Disk quota exceeded).");
    return ArchiveFiles::copy(file, folder, format);
}

BatchResult runBatch(Archive::Run::Setup setup,
                     std::function<void(const ArchiveProgress&, Archive::Run&)> onProgress) {
    BatchResult result;
    bool ended = false;
    auto holder = std::make_shared<std::shared_ptr<Archive::Run>>();
    setup.progress = [&, holder](const ArchiveProgress& progress) {
        result.progress.push_back(progress);
        // The holder is filled when start() returns, so a report made during start() is recorded
        // but not passed on.
        if (onProgress && *holder) onProgress(progress, **holder);
    };
    setup.finished = [&](ArchiveReport report) {
        result.report = std::move(report);
        ended = true;
    };
    {
        auto executor = std::make_shared<ThreadExecutor>();
        *holder = Archive::Run::start(std::move(setup), executor);
        QDeadlineTimer deadline(batchWaitMs);
        while (!ended && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        EXPECT_TRUE(ended) << "the batch did not end; progress reports: " << result.progress.size()
                           << (result.progress.empty() ? std::string() : ", last " + result.progress.back().name + " file " + std::to_string(result.progress.back().file));
        result.mostAtOnce = executor->mostAtOnce();
        // The progress callback shares this holder, so clearing it keeps the callback from holding
        // on to the run.
        holder->reset();
    }
    return result;
}

std::set<std::string> tree(const fs::path& root) {
    std::set<std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string relative = it->path().lexically_relative(root).string();
        // Links are tested first because is_directory() follows them and would list a link to a
        // folder as a folder.
        if (it->is_symlink()) out.insert(relative + "@");
        else if (it->is_directory()) out.insert(relative + "/");
        else out.insert(relative);
    }
    return out;
}

} // namespace tamsel::testing
