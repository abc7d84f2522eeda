/*
 * Gives job tests control over reads, a view of what ended up on disk, a record of Qt's messages
 * and a way to run outside programs. The volumes hold back or fail a read and otherwise leave the
 * bytes to FakeVolume. Message capture works through file-wide state under one mutex, because Qt's
 * handler is a plain function with no object to carry it. Folder checks walk the tree themselves,
 * and programs run through the shell with their output read back from temporary files.
 */
#include "support/JobFixtures.h"

#include "bytes/DiskError.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdlib>
#include <fstream>
#include <mutex>

namespace fs = std::filesystem;

namespace tamsel::testing {

namespace {

std::mutex messagesMutex;
std::vector<std::string>* messagesKept = nullptr;
QtMessageHandler messagesBefore = nullptr;

void keepMessage(QtMsgType, const QMessageLogContext&, const QString& text) {
    std::lock_guard lock(messagesMutex);
    // A thread may already be in this handler when the capture ends, so the list can be null by
    // the time the lock is taken.
    if (messagesKept) messagesKept->push_back(text.toStdString());
}

} // namespace

QtMessages::QtMessages() {
    // Held across both assignments, so a message from another thread waits until the list and the
    // previous handler are in place.
    std::lock_guard lock(messagesMutex);
    messagesKept = new std::vector<std::string>;
    messagesBefore = qInstallMessageHandler(keepMessage);
}

QtMessages::~QtMessages() {
    // The old handler goes back first, so new messages stop arriving here before the list is
    // deleted. A straggler then finds null under the lock.
    qInstallMessageHandler(messagesBefore);
    std::lock_guard lock(messagesMutex);
    delete messagesKept;
    messagesKept = nullptr;
}

std::vector<std::string> QtMessages::texts() const {
    std::lock_guard lock(messagesMutex);
    return *messagesKept;
}

std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::path relative = fs::relative(it->path(), root);
        // Tested before is_directory(), which follows links and would list a link to a folder as
        // "dir".
        if (it->is_symlink()) {
            entries[relative.string()] = "link";
        } else if (it->is_directory()) {
            entries[relative.string()] = "dir";
        } else {
            QFile file(QString::fromStdString(it->path().string()));
            QCryptographicHash hash(QCryptographicHash::Sha256);
            if (file.open(QIODevice::ReadOnly)) hash.addData(&file);
            entries[relative.string()] = hash.result().toHex().toStdString();
        }
    }
    return entries;
}

bool allInside(const fs::path& folder) {
    const fs::path root = fs::canonical(folder);
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        if (it->is_symlink()) return false;
        const fs::path real = fs::canonical(it->path());
        // Compares whole path components, so /tmp/ab does not count as inside /tmp/a. All of
        // root's components must match, and an entry that resolves to the folder itself is refused
        // too.
        auto [end, _] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
        if (end != root.end() || real == root) return false;
    }
    return true;
}

Bytes SteppedVolume::read(const DiskNode& node, Fork fork) const {
    // Folders and resource forks skip the gate and use up no pass.
    if (fork == Fork::data && !node.isFolder) {
        std::unique_lock lock(mutex_);
        ++held_;
        changed_.notify_all();
        bool passed = changed_.wait_for(lock, std::chrono::milliseconds(jobWaitMs),
                                        [this] { return wide_ || passes_ > 0; });
        // Lowered before the timeout throws, so a failed read does not go on counting as held.
        --held_;
        if (!passed) throw DiskError::io("The test never let this read through.");
        // The pass is spent under the same lock that lowered `held_`, so waitForHeldRead() never
        // sees one change without the other.
        if (!wide_) --passes_;
    }
    return FakeVolume::read(node, fork);
}

void SteppedVolume::pass(int count) {
    std::lock_guard lock(mutex_);
    passes_ += count;
    changed_.notify_all();
}

bool SteppedVolume::waitForHeldRead() const {
    std::unique_lock lock(mutex_);
    // Comparing with `passes_` leaves out a reader that has its pass but has not woken yet. After
    // pass(1) with one reader held, 1 > 1 is false; once it has left and another read arrives, 1 >
    // 0 is true.
    return changed_.wait_for(lock, std::chrono::milliseconds(jobWaitMs),
                             [this] { return held_ > passes_; });
}

void SteppedVolume::openWide() {
    std::lock_guard lock(mutex_);
    wide_ = true;
    changed_.notify_all();
}

Bytes FailingVolume::read(const DiskNode& node, Fork fork) const {
    // Matched by name alone, so both forks fail, in whichever folder the node lies.
    if (failing_.contains(node.name)) throw DiskError::truncated("file\u2019s data");
    return FakeVolume::read(node, fork);
}

namespace {

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        // A single quote cannot be escaped inside single quotes, so the string is closed, an
        // escaped quote added and the string reopened: it's becomes 'it'\''s'.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

std::string slurp(const fs::path& path) {
    QFile file(QString::fromStdString(path.string()));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

} // namespace

// Through the shell with its output in files: QProcess's own descriptors (pidfds made by
// raw system calls) confuse ThreadSanitizer's tracking of the model's eventfd.
ToolRun runTool(const std::vector<std::string>& argv, const fs::path& workdir,
                const std::map<std::string, std::string>& environment) {
    QTemporaryDir capture;
    const fs::path out = fs::path(capture.path().toStdString()) / "out";
    const fs::path err = fs::path(capture.path().toStdString()) / "err";
    std::string command = "cd " + quoted(workdir.string()) + " && env";
    for (const auto& [name, value] : environment)
        command += " " + quoted(name + "=" + value);
    // 20000 ms becomes a limit of 20 seconds. A program cut off by it makes timeout exit non-zero,
    // so `ok` ends up false.
    command += " timeout " + std::to_string(jobWaitMs / 1000);
    for (const std::string& arg : argv)
        command += " " + quoted(arg);
    command += " >" + quoted(out.string()) + " 2>" + quoted(err.string()) + " </dev/null";
    ToolRun run;
    run.ok = std::system(command.c_str()) == 0;
    // Read before `capture` is destroyed, which removes the folder with both files.
    run.out = slurp(out);
    run.err = slurp(err);
    return run;
}

} // namespace tamsel::testing
