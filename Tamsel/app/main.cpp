// morvane: opens classic Mac and PC disk images, previews and converts their files.
#include "CommandLine.h"
#include "MorvaneVersion.h"
#include "SingleInstance.h"
#include "Updater.h"
#include "views/UpdateBannerWidgetHost.h"
#include "model/AppModel.h"
#include "windows/CellCheck.h"
#include "windows/Desktop.h"
#include "windows/Kit.h"
#include "windows/MainWindow.h"
#include "JobCloseGuard.h"
#ifdef MORVANE_HAS_MORE_APPS
#include "windows/moreapps/MoreAppsWindow.h"
#endif

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

// Starts the update machinery once the window is up and puts "Check for Updates…" in the
// Help menu.
void startUpdates(tamsel::MainWindow& window) {
    tamsel::Updater& updater = tamsel::Updater::shared();
    window.addUpdateCheck(updater.makeAction(&window));
}

std::vector<std::filesystem::path> filesFromArguments(const QStringList& arguments) {
    std::vector<std::filesystem::path> files;
    bool options = true;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (options && argument == QLatin1String("--")) {
            options = false;
            continue;
        }
        if (options && argument.startsWith(QLatin1Char('-'))) continue;
        QString path = argument;
        if (path.startsWith(QLatin1String("file://"))) path = QUrl(path).toLocalFile();
        files.emplace_back(QDir::cleanPath(QFileInfo(path).absoluteFilePath()).toStdString());
    }
    return files;
}

} // namespace

int main(int argc, char** argv) {
    // --version and --help are answered without a display.
    if (const std::optional<int> status = tamsel::answerInformationOptions(argc, argv, stdout)) return *status;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Morvane"));
    QApplication::setApplicationVersion(QString::fromLatin1(morvane::version));
    QApplication::setOrganizationName(QStringLiteral("pellow4213"));
    QApplication::setDesktopFileName(QStringLiteral("com.pellow4213.tamsel"));
    QApplication::setQuitOnLastWindowClosed(true);

    // Where the sample disks are found, for checking an installation.
    if (QApplication::arguments().contains(QStringLiteral("--list-samples"))) {
        for (const std::filesystem::path& disk : tamsel::AppModel::shared().sampleDiskURLs())
            std::printf("%s\n", disk.c_str());
        return 0;
    }

    const std::vector<std::filesystem::path> files = filesFromArguments(QApplication::arguments());
    tamsel::SingleInstance instance(tamsel::SingleInstance::defaultSocketPath());
    if (instance.handOff(files)) return 0;
    instance.listen();

    // The update bar goes in the main window's slot, or over another window's content.
    tamsel::installUpdateBannerWidgetHost();
#ifdef MORVANE_HAS_MORE_APPS
    tamsel::installMoreAppsCommand();
#endif
    tamsel::AppModel& model = tamsel::AppModel::shared();
    tamsel::MainWindow window(model);
    window.setWindowIcon(tamsel::kit::icon(QStringLiteral("archivebox")));
    tamsel::DesktopServices::setWindow(&window);
    // For checks of the running program: a key that writes down how each cell in view fits.
    tamsel::cells::installReportKey(window, qEnvironmentVariable("MORVANE_CELL_REPORT"));
    auto bringForward = [&window] {
        window.show();
        window.raise();
        window.activateWindow();
    };
    QObject::connect(&instance, &tamsel::SingleInstance::raiseRequested, &window, bringForward);
    QObject::connect(&instance, &tamsel::SingleInstance::filesReceived, &window,
                     [&model, bringForward](const std::vector<std::filesystem::path>& received) {
                         model.open(received);
                         bringForward();
                     });
    // Stop and Quit ends the program even while another window is open; from the moment it
    // begins to quit, a new launch starts a new program instead of handing over to this one.
    QObject::connect(window.closeGuard(), &tamsel::JobCloseGuard::quitRequested, &app,
                     [] { QCoreApplication::exit(0); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &instance, &tamsel::SingleInstance::close);
    window.show();
    if (!files.empty()) model.open(files);
    QTimer::singleShot(0, &window, [&window] { startUpdates(window); });
    return QApplication::exec();
}
