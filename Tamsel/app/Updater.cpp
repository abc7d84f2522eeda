/*
 * Puts a quick HEAD request before the update check and turns its answer into either the real
 * check or an alert. checkForUpdates sends the probe, classify maps the status to an outcome and
 * handle acts on it; checking_ is true from the sending to the handling, so a command given in
 * between does nothing. Without a feed address the probe is skipped and the controller is asked
 * directly. The constructor fills each empty option it uses itself, so the later methods call them
 * without a test.
 */
#include "Updater.h"

#include "DockTile.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

namespace tamsel {
namespace {

QString tr(const char* text) { return QCoreApplication::translate("Updater", text); }

// The program's window for an alert to sit over: the active one, else the first main window.
QWidget* programWindow() {
    if (QWidget* active = QApplication::activeWindow()) return active;
    // inherits goes by class name up the whole chain, so subclasses of QMainWindow match as well.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->inherits("QMainWindow")) return widget;
    return nullptr;
}

void presentAlert(const QString& title, const QString& message) {
    if (QWidget* window = programWindow()) {
        window->raise();
        window->activateWindow();
    }
    QMessageBox box;
    box.setIcon(QMessageBox::Information);
    box.setText(title);
    box.setInformativeText(message);
    box.addButton(tr("OK"), QMessageBox::AcceptRole);
    box.setWindowModality(Qt::ApplicationModal);
    // Runs an event loop of its own until the box is closed, so timers and network answers are
    // still handled while this call waits.
    box.exec();
}

}  // namespace

Updater::Updater(UpdateBanner& banner, Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
    if (!options_.transport) options_.transport = defaultUpdateTransport();
    if (!options_.presenter) options_.presenter = presentAlert;
    if (!options_.displayName)
        options_.displayName = [] { return QGuiApplication::applicationDisplayName(); };
    if (!options_.applicationName)
        options_.applicationName = [] { return QCoreApplication::applicationName(); };
    if (!options_.version) options_.version = [] { return QCoreApplication::applicationVersion(); };
    // The update badge reaches the desktop's launcher (a Unity launcher-entry count) where a
    // session bus is there to carry it.
    const QDBusConnection bus = options_.bus ? *options_.bus : QDBusConnection::sessionBus();
    if (bus.isConnected()) banner.setDockTile(std::make_shared<LauncherEntryDockTile>(bus));
    // Made last, because this starts the updater and the banner should have its dock tile by then.
    // makeUpdater and standard are moved out and spent here; the other options stay in use.
    controller_ = std::make_unique<UpdateBannerController>(true, banner, std::move(options_.makeUpdater),
                                                           std::move(options_.standard));
}

Updater::~Updater() = default;

Updater& Updater::shared() {
    // Kept until the process ends; the updater may still report while the program quits.
    static Updater* updater = new Updater(UpdateBanner::shared(), Options{});
    return *updater;
}

QString Updater::appName(const QString& displayName, const QString& applicationName) {
    if (!displayName.isEmpty()) return displayName;
    if (!applicationName.isEmpty()) return applicationName;
    return tr("This app");
}

QString Updater::appName() const { return appName(options_.displayName(), options_.applicationName()); }

QString Updater::appVersion() const { return options_.version(); }

Updater::ProbeOutcome Updater::classify(std::optional<int> status) {
    if (!status) return ProbeOutcome::failed;
    // 405 and 501 refuse the HEAD method, not the address: the server is there, so the updater may
    // go on with its own request.
    if ((*status >= 200 && *status <= 299) || *status == 405 || *status == 501)
        return ProbeOutcome::reachable;
    // A feed the server calls missing or gone: nothing is published, so nothing is newer.
    if (*status == 404 || *status == 410) return ProbeOutcome::noFeed;
    // The rest lands here, for example 300, 403 and 503.
    return ProbeOutcome::failed;
}

QString Updater::upToDateTitle() { return tr("You’re up to date"); }

QString Updater::upToDateMessage() const {
    const QString name = appName();
    // Filled in by one call, so a "%2" inside the program's name is left as it stands; chained
    // calls would replace it.
    return tr("%1 %2 is the newest version. %3 checks for updates on its own and will let you know "
              "when there’s a new one.")
        .arg(name, appVersion(), name);
}

QString Updater::failureTitle() { return tr("Couldn’t check for updates"); }

QString Updater::failureMessage() const {
    return tr("Check your internet connection and try again. %1 also checks on its own about once "
              "a day.")
        .arg(appName());
}

void Updater::checkForUpdates() {
    if (checking_) return;
    const std::optional<QUrl> feed = controller_->updater().feedURL();
    if (!feed) {
        controller_->checkForUpdates();
        return;
    }
    // Set before the probe goes out, so that handle clears it even if a transport answers from
    // within send.
    checking_ = true;
    // The answer may come after this object is gone; the pointer is null by then and the answer is
    // dropped.
    QPointer<Updater> self(this);
    probe(*feed, [self](ProbeOutcome outcome) {
        if (self) self->handle(outcome);
    });
}

QAction* Updater::makeAction(QObject* parent) {
    auto* action = new QAction(tr("Check for Updates…"), parent);
    action->setMenuRole(QAction::ApplicationSpecificRole);
    connect(action, &QAction::triggered, this, &Updater::checkForUpdates);
    return action;
}

void Updater::handle(ProbeOutcome outcome) {
    // Cleared before the alert, because the default presenter returns only when its box is closed
    // and checking() would stay true until then.
    checking_ = false;
    switch (outcome) {
    case ProbeOutcome::reachable: controller_->checkForUpdates(); break;
    case ProbeOutcome::noFeed: showAlert(upToDateTitle(), upToDateMessage()); break;
    case ProbeOutcome::failed: showAlert(failureTitle(), failureMessage()); break;
    }
}

void Updater::probe(const QUrl& feed, std::function<void(ProbeOutcome)> done) {
    UpdateRequest request;
    request.url = feed;
    request.method = UpdateRequest::Method::head;
    request.timeoutMs = options_.probeTimeoutMs;
    // The status alone decides the outcome, so no body is wanted.
    request.maxBodyBytes = 0;
    // The callback holds `done` but not this object, and classify is static, so it can run after
    // the Updater has been destroyed.
    options_.transport->send(request, [done = std::move(done)](UpdateResponse response) {
        done(classify(response.answered ? std::optional<int>(response.status) : std::nullopt));
    });
}

void Updater::showAlert(const QString& title, const QString& message) { options_.presenter(title, message); }

}  // namespace tamsel
