// The program's handle on the update machinery: made once when the program has started, it
// creates the banner controller (which starts the updater) and carries the action of "Check for
// Updates…". Before the updater checks, one quick HEAD request to the feed tells the user at
// once, in a plain alert, when the network or the feed cannot be reached. GUI thread only.
#pragma once

#include "UpdateBannerController.h"
#include "UpdateTransport.h"

#include <QAction>
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace tamsel {

class Updater : public QObject {
    Q_OBJECT
public:
    enum class ProbeOutcome { reachable, noFeed, failed };

    // Shows one alert and returns when it is closed.
    using AlertPresenter = std::function<void(const QString& title, const QString& message)>;

    struct Options {
        SoftwareUpdaterFactory makeUpdater;          // default: the feed updater of this build
        std::unique_ptr<UserDriver> standard;        // default: the updater's own windows
        std::shared_ptr<UpdateTransport> transport;  // default: the network
        AlertPresenter presenter;                    // default: showAlert's message box
        int probeTimeoutMs = 15'000;
        // The program's names and version; default: the running application's.
        std::function<QString()> displayName;
        std::function<QString()> applicationName;
        std::function<QString()> version;
        // Where the launcher's badge goes; default: the session bus. When the bus is connected
        // the banner's badge goes out as a launcher-entry count, else it stays in memory.
        std::optional<QDBusConnection> bus;
    };

    Updater(UpdateBanner& banner, Options options, QObject* parent = nullptr);
    ~Updater() override;

    // The one instance, made on first use with the shared banner and the defaults, and kept
    // until the program ends.
    static Updater& shared();

    UpdateBannerController& controller() { return *controller_; }
    bool checking() const { return checking_; }

    QString appName() const;
    QString appVersion() const;
    // The first of the display name and the application name that is not empty, else
    // "This app".
    static QString appName(const QString& displayName, const QString& applicationName);

    // What a probe's answer means: a status, or none when no HTTP answer came.
    static ProbeOutcome classify(std::optional<int> status);

    // The action of "Check for Updates…"; returns at once.
    void checkForUpdates();
    // The menu item "Check for Updates…" (no shortcut, always enabled) that runs it.
    QAction* makeAction(QObject* parent);
    // Sends the HEAD request and calls `done` with the outcome on this thread, later.
    void probe(const QUrl& feed, std::function<void(ProbeOutcome)> done);

    // Raises the program's window and shows an application-modal information alert with OK,
    // through the presenter.
    void showAlert(const QString& title, const QString& message);

    static QString upToDateTitle();
    QString upToDateMessage() const;
    static QString failureTitle();
    QString failureMessage() const;

private:
    void handle(ProbeOutcome outcome);

    std::unique_ptr<UpdateBannerController> controller_;
    bool checking_ = false;
    Options options_;
};

}  // namespace tamsel
