#include "support/JobFixtures.h"

#include "bytes/DiskError.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>

namespace fs = std::filesystem;

namespace tamsel::testing {

std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::path relative = fs::relative(it->path(), root);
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
        auto [end, _] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
        if (end != root.end() || real == root) return false;
    }
    return true;
}

Bytes SteppedVolume::read(const DiskNode& node, Fork fork) const {
    if (fork == Fork::data && !node.isFolder) {
        std::unique_lock lock(mutex_);
        ++held_;
        changed_.notify_all();
        bool passed = changed_.wait_for(lock, std::chrono::milliseconds(jobWaitMs),
                                        [this] { return wide_ || passes_ > 0; });
        --held_;
        if (!passed) throw DiskError::io("The test never let this read through.");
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
    return changed_.wait_for(lock, std::chrono::milliseconds(jobWaitMs),
                             [this] { return held_ > passes_; });
}

void SteppedVolume::openWide() {
    std::lock_guard lock(mutex_);
    wide_ = true;
    changed_.notify_all();
}

Bytes FailingVolume::read(const DiskNode& node, Fork fork) const {
    if (failing_.contains(node.name)) throw DiskError::truncated("file\u2019s data");
    return FakeVolume::read(node, fork);
}

ToolRun runTool(const std::vector<std::string>& argv, const fs::path& workdir,
                const std::map<std::string, std::string>& environment) {
    QProcess process;
    process.setWorkingDirectory(QString::fromStdString(workdir.string()));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : environment)
        env.insert(QString::fromStdString(name), QString::fromStdString(value));
    process.setProcessEnvironment(env);
    QStringList arguments;
    for (std::size_t i = 1; i < argv.size(); ++i)
        arguments.push_back(QString::fromStdString(argv[i]));
    process.start(QString::fromStdString(argv[0]), arguments);
    ToolRun run;
    if (!process.waitForFinished(jobWaitMs)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    run.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return run;
}

} // namespace tamsel::testing
