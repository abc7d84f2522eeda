#pragma once

#include "ArchiveBatch.h"

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class QSocketNotifier;

// Stand-ins for the batch tests: a volume built from a tree, an executor over plain threads
// that hands results back through the Qt event loop, and file systems that fail on cue.
namespace tamsel::testing {

// How long a test waits on another thread before it fails, so that a broken run cannot
// hang the suite. Only an upper bound: nothing here measures time.
inline constexpr int batchWaitMs = 30000;

DiskNode stubFile(std::string name, Bytes data, const char* type = nullptr, std::uint16_t flags = 0);
DiskNode stubFolder(std::string name, std::vector<DiskNode> children);

// A volume over a tree given whole; each file's data fork is what stubFile() was given.
// Files named in `failing` cannot be read. A read of a file named `gated` waits until
// release() is called (at most batchWaitMs; then it fails).
class StubVolume : public Volume {
  public:
    StubVolume(std::string name, std::vector<DiskNode> topLevel);

    std::string name() const override { return name_; }
    VolumeFormat format() const override { return VolumeFormat::hfs; }
    const DiskNode& root() const override { return root_; }
    std::int64_t capacity() const override { return 0; }
    Bytes read(const DiskNode& node, Fork fork) const override;

    std::set<std::string> failing;
    std::string gated;
    void release();

  private:
    std::string name_;
    DiskNode root_;
    std::map<std::string, Bytes> data_;
    mutable std::mutex mutex_;
    mutable std::condition_variable opened_;
    bool released_ = false;
};

// Runs each piece on a new thread that Qt starts, as the application's workers are; its
// completion waits in a queue of ours and an eventfd wakes the Qt event loop to run it, so
// the worker posts nothing through Qt (whose locking ThreadSanitizer cannot see). Counts how
// many pieces ever ran at once.
class ThreadExecutor : public Archive::Executor {
  public:
    ThreadExecutor();
    ~ThreadExecutor() override;
    void run(std::function<void()> work, std::function<void()> done) override;
    int mostAtOnce() const { return most_; }

  private:
    void drain();

    std::mutex mutex_;
    std::vector<std::unique_ptr<QThread>> threads_;
    std::vector<std::function<void()>> finished_;
    std::atomic<int> active_{0};
    std::atomic<int> most_{0};
    int wake_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

// Makes the folders and files whose names are listed fail, as a full or read-only disk
// would (tests run as root, so permissions stop nothing).
class FailingFiles : public Archive::ArchiveFiles {
  public:
    void makeFolder(const std::filesystem::path& path) const override;
    std::filesystem::path writeNew(const std::filesystem::path& folder, const std::string& name,
                                   ByteSpan bytes) const override;
    ForkWriter::Result copy(const ForkWriter::ForkedFile& file, const std::filesystem::path& folder,
                            ForkFormat format) const override;

    std::set<std::string> folders; // folder names that cannot be made
    int folderFailuresLeft = 1000; // then they can
    bool writesFail = false;
    bool copiesFail = false;
    mutable std::atomic<int> folderFailures{0};
};

// Runs a batch to its end on the Qt event loop; `onProgress` sees every report (and may
// cancel the run). Fails the test when it does not end within batchWaitMs.
struct BatchResult {
    ArchiveReport report;
    std::vector<ArchiveProgress> progress;
    int mostAtOnce = 0;
};
BatchResult runBatch(Archive::Run::Setup setup,
                     std::function<void(const ArchiveProgress&, Archive::Run&)> onProgress = {});

// Every entry below `root` by its relative path: "/" after folders, "@" for links.
std::set<std::string> tree(const std::filesystem::path& root);

} // namespace tamsel::testing
