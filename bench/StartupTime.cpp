// Start-up of the main window, a plain program (run it from a Release build):
//   StartupTime            runs itself 10 times and prints the median time from the start of
//                          main() to the window's first paint, and the memory in use then
//   StartupTime --once     one start; prints "<milliseconds> <resident kilobytes>"
// It uses the platform Qt picks (xcb under Xvfb, or QT_QPA_PLATFORM=offscreen). The time
// from exec to a mapped window as the X server sees it is measured by startup-xvfb.sh.
// Links: TamselWindows
#include "model/AppModel.h"
#include "windows/MainWindow.h"

#include <QApplication>
#include <QEvent>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

class FirstPaint : public QObject {
  public:
    explicit FirstPaint(Clock::time_point start) : start_(start) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            // After this paint has been handed to the window system.
            QTimer::singleShot(0, [this] {
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start_).count();
                std::printf("%.1f %ld\n", ms, residentKilobytes());
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    Clock::time_point start_;
    bool seen_ = false;
};

int once(int argc, char** argv, Clock::time_point start) {
    QApplication app(argc, argv);
    tamsel::AppModel model;
    tamsel::MainWindow window(model);
    FirstPaint watcher(start);
    window.installEventFilter(&watcher);
    window.show();
    return QApplication::exec();
}

} // namespace

int main(int argc, char** argv) {
    const Clock::time_point start = Clock::now();
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--once") return once(argc, argv, start);
    }
    QCoreApplication app(argc, argv);
    std::vector<double> times;
    std::vector<long> memory;
    for (int run = 0; run < 10; ++run) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--once")});
        if (!child.waitForFinished(60000)) return 1;
        double ms = 0;
        long kb = 0;
        if (std::sscanf(child.readAllStandardOutput().constData(), "%lf %ld", &ms, &kb) != 2) return 1;
        times.push_back(ms);
        memory.push_back(kb);
    }
    std::sort(times.begin(), times.end());
    std::sort(memory.begin(), memory.end());
    std::printf("start to first paint, median of 10: %.1f ms (fastest %.1f, slowest %.1f)\n",
                (times[4] + times[5]) / 2, times.front(), times.back());
    std::printf("resident memory of the empty window, median: %.1f MB\n", (memory[4] + memory[5]) / 2 / 1024.0);
    return 0;
}
