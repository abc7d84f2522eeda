#pragma once

#include "support/ModelFixtures.h"
#include "wrappers/ExtendedAttributes.h"

#include <QString>
#include <QTemporaryDir>

#include <ostream>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// Texts in test failures, as UTF-8.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace tamsel::testing {

// How long a test waits for another thread before it fails, so a broken job cannot hang
// the run. Only an upper bound: nothing here measures time.
inline constexpr int jobWaitMs = 20000;

// A file's whole contents, or nothing when it cannot be read.
std::string readAll(const std::filesystem::path& path);

// Holds worker threads until the test lets them go. Waits are bounded by jobWaitMs so a
// broken test fails instead of hanging.
struct Latch {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int waiting = 0;
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    void pass() {
        std::unique_lock lock(mutex);
        ++waiting;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::milliseconds(jobWaitMs), [&] { return open; });
    }
    // How many threads have reached pass().
    int held() {
        std::lock_guard lock(mutex);
        return waiting;
    }
};

// A folder of its own for one test, removed afterwards.
struct TempFolder {
    QTemporaryDir dir;
    std::filesystem::path path() const { return dir.path().toStdString(); }
};

// Every entry below `root` by its path relative to it: "dir" for a folder, else the hex
// SHA-256 of the file's bytes. Symbolic links are listed as "link".
std::map<std::string, std::string> snapshot(const std::filesystem::path& root);

// Whether every entry below `folder` is a real file or folder inside it (no link, no path
// that resolves elsewhere).
bool allInside(const std::filesystem::path& folder);

// A volume whose data-fork reads of files wait for a pass from the test, one pass per
// read. Waits are bounded by jobWaitMs: a read that gets no pass fails, so does a test
// that waits for a reader that never comes.
class SteppedVolume : public FakeVolume {
  public:
    using FakeVolume::FakeVolume;
    Bytes read(const DiskNode& node, Fork fork) const override;
    // Lets `count` more data reads through.
    void pass(int count = 1);
    // Waits until a data read is held at the gate (false when none came in time).
    bool waitForHeldRead() const;
    // Lets everything through from now on.
    void openWide();

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable int passes_ = 0;
    mutable int held_ = 0;
    bool wide_ = false;
};

// A volume whose reads of the named files fail as a damaged image's would.
class FailingVolume : public FakeVolume {
  public:
    FailingVolume(std::string name, std::vector<DiskNode> topLevel, std::set<std::string> failing)
        : FakeVolume(std::move(name), std::move(topLevel)), failing_(std::move(failing)) {}
    Bytes read(const DiskNode& node, Fork fork) const override;

  private:
    std::set<std::string> failing_;
};

// Extended attributes that the destination refuses, as on a drive that cannot keep them.
class RefusingAttributes final : public ExtendedAttributes {
  public:
    bool set(int, const std::string&, ByteSpan) const override { return false; }
};

// Every message Qt prints, from any thread, while one of these lives; what was printed
// before and after goes to the handler that was there.
class QtMessages {
  public:
    QtMessages();
    ~QtMessages();
    QtMessages(const QtMessages&) = delete;
    QtMessages& operator=(const QtMessages&) = delete;
    std::vector<std::string> texts() const;
};

// Runs a program to its end and gives its output; `ok` false when it could not
// start, did not finish in time or exited non-zero.
struct ToolRun {
    bool ok = false;
    std::string out;
    std::string err;
};
ToolRun runTool(const std::vector<std::string>& argv, const std::filesystem::path& workdir,
                const std::map<std::string, std::string>& environment = {});

} // namespace tamsel::testing
