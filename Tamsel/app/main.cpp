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

} // namespace

int main(int argc, char** argv) {
    // The command line is read, and --version, --help and mistakes answered, without a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const tamsel::CommandLine command = tamsel::readCommandLine(arguments);
    if (const std::optional<int> status = tamsel::answerCommandLine(command, stdout, stderr))
        return *status;
    // Qt's application object is given the program's name and Qt's own options, never a file:
    // it would take a file named like one of its options for that option.
    std::vector<QByteArray> qtArguments{argc > 0 ? QByteArray(argv[0])
                                                 : QByteArrayLiteral("morvane")};
    for (const QString& option : command.qtOptions)
        qtArguments.push_back(option.toLocal8Bit());
    std::vector<char*> qtArgv;
    for (QByteArray& argument : qtArguments)
        qtArgv.push_back(argument.data());
    qtArgv.push_back(nullptr);
    int qtArgc = static_cast<int>(qtArguments.size());
    QApplication app(qtArgc, qtArgv.data());
    QApplication::setApplicationName(QStringLiteral("Morvane"));
    QApplication::setApplicationVersion(QString::fromLatin1(morvane::version));
    QApplication::setOrganizationName(QStringLiteral("pellow4213"));
    QApplication::setDesktopFileName(QStringLiteral("com.pellow4213.tamsel"));
    QApplication::setQuitOnLastWindowClosed(true);

    // Where the sample disks are found, for checking an installation.
    if (command.request == tamsel::CommandLine::Request::listSamples) {
        for (const std::filesystem::path& disk : tamsel::AppModel::shared().sampleDiskURLs())
            std::printf("%s\n", disk.c_str());
        return 0;
    }

    const std::vector<std::filesystem::path>& files = command.files;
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
