// The update check: its probe of the feed, the alerts it shows, and the program's start, with a
// fake updater and a transport that answers when told.
#include "FakeUpdater.h"
#include "FeedUpdater.h"
#include "RecordingUserDriver.h"
#include "Updater.h"
#include "DockTile.h"

#include <QAbstractButton>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tamsel;
using tamsel::testing::FakeUpdater;
using tamsel::testing::RecordingUserDriver;

namespace {

// Keeps each request with its callback and answers nothing by itself. A test plays the server by
// calling `sent[i].done`, so it can look at the state between the question and the answer.
class FakeTransport : public UpdateTransport {
public:
    struct Sent {
        UpdateRequest request;
        std::function<void(UpdateResponse)> done;
    };
    std::vector<Sent> sent;
    void send(const UpdateRequest& request, std::function<void(UpdateResponse)> done) override {
        sent.push_back({request, std::move(done)});
    }
};

const QUrl feed(QStringLiteral("https://pellow4213.example/morvane/update.json"));

struct Alert {
    QString title;
    QString message;
    // What checking() said at the moment the alert was shown, not afterwards.
    bool checking;
};

// Builds an Updater whose outside parts are all replaced: the updater, its windows, the network,
// the alerts, the names and the bus. Tests store what make returns in `updater`, which the
// presenter reads, and then look at `transport->sent`, `fake->checks` and `alerts`.
class UpdaterTest : public ::testing::Test {
protected:
    // The defaults give the names and version that the expected texts below contain. Passing
    // std::nullopt as the address makes an updater without a feed.
    std::unique_ptr<Updater> make(std::optional<QUrl> address = feed, QString displayName = QStringLiteral("Morvane"),
                                  QString applicationName = QStringLiteral("morvane"),
                                  QString version = QStringLiteral("2.0")) {
        Updater::Options options;
        options.makeUpdater = [this, address](UserDriver& driver) {
            auto made = std::make_unique<FakeUpdater>(driver);
            made->feed = address;
            // The factory runs inside the Updater's constructor, so `fake` is set by the time make
            // returns. Ownership goes to the caller of the factory, and the pointer is good only
            // as long as that Updater lives.
            fake = made.get();
            return made;
        };
        options.standard = std::make_unique<RecordingUserDriver>();
        options.transport = transport;
        options.presenter = [this](const QString& title, const QString& message) {
            // Reads `updater`, so no alert may be raised before the result of make has been stored
            // there.
            alerts.push_back({title, message, updater->checking()});
        };
        options.displayName = [displayName] { return displayName; };
        options.applicationName = [applicationName] { return applicationName; };
        options.version = [version] { return version; };
        // Nothing listens at this address, so the connection comes back unconnected. The
        // constructor then leaves the banner's dock tile alone, and the tests don't touch the
        // session bus of the machine they run on.
        options.bus = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/morvane-bus"),
                                                    QStringLiteral("updater-no-bus"));
        return std::make_unique<Updater>(banner, std::move(options));
    }

    // Declared before `updater` and so destroyed after it, since the controller inside the Updater
    // was built on this banner.
    UpdateBanner banner;
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    FakeUpdater* fake = nullptr;
    std::unique_ptr<Updater> updater;
    std::vector<Alert> alerts;
};

// The whole text as make's default name and version fill it in; the name appears twice. A change
// of wording in upToDateMessage has to be made here too.
const QString upToDate = QStringLiteral(
    "Morvane 2.0 is the newest version. Morvane checks for updates on its own and will let you know "
    "when there’s a new one.");
const QString failure =
    QStringLiteral("Check your internet connection and try again. Morvane also checks on its own about once a day.");

struct ProbeCase {
    std::optional<int> status;  // none: the request failed (no network, time-out, refusal)
    const char* alertTitle;     // none: the updater checks
};

TEST_F(UpdaterTest, ActsOnEachAnswerToTheProbe) {
    // The values sit at the edges of classify's ranges: 200 and 299 are the ends of the reachable
    // range and 300 is the first status past it. 405, 501, 404 and 410 are its single exceptions.
    const ProbeCase cases[] = {
        {200, nullptr},
        {204, nullptr},
        {299, nullptr},
        {405, nullptr},
        {501, nullptr},
        {404, "You’re up to date"},
        {410, "You’re up to date"},
        {300, "Couldn’t check for updates"},
        {403, "Couldn’t check for updates"},
        {500, "Couldn’t check for updates"},
        {503, "Couldn’t check for updates"},
        {std::nullopt, "Couldn’t check for updates"},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.status ? std::to_string(*c.status) : "error");
        // The alerts and the transport outlive each pass, so they are emptied to let the counts
        // below start from nothing.
        alerts.clear();
        transport->sent.clear();
        // The new Updater is built before the old one is destroyed by the assignment, so both
        // share the banner for a moment. `fake` already points to the new one's updater.
        updater = make();
        // Construction alone starts the updater once; checks are counted apart from that.
        ASSERT_EQ(fake->starts, 1);
        updater->checkForUpdates();
        // The transport is holding the request unanswered, so the check is still under way here.
        EXPECT_TRUE(updater->checking());
        ASSERT_EQ(transport->sent.size(), 1u);
        const UpdateRequest& request = transport->sent[0].request;
        EXPECT_EQ(request.url, feed);
        EXPECT_EQ(request.method, UpdateRequest::Method::head);
        EXPECT_EQ(request.timeoutMs, 15'000);
        UpdateResponse response;
        response.answered = c.status.has_value();
        // Without an answer the status is 0, which must not be read as a status: `answered` alone
        // decides whether there is one.
        response.status = c.status.value_or(0);
        if (!c.status) response.error = QStringLiteral("Connection timed out");
        // Runs the whole way through classify and handle before it returns, so the results can be
        // tested on the next line without an event loop.
        transport->sent[0].done(response);
        EXPECT_FALSE(updater->checking());
        if (!c.alertTitle) {
            EXPECT_EQ(fake->checks, 1);
            EXPECT_TRUE(alerts.empty());
            continue;
        }
        EXPECT_EQ(fake->checks, 0);
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].title, QString::fromUtf8(c.alertTitle));
        // Compared as a std::string because alertTitle is a plain pointer, and == on two pointers
        // would compare addresses instead of text.
        EXPECT_EQ(alerts[0].message, std::string(c.alertTitle) == "You’re up to date" ? upToDate : failure);
        // Shows that handle ends the check before it puts up the alert.
        EXPECT_FALSE(alerts[0].checking);
    }
}

TEST_F(UpdaterTest, TwoQuickCommandsSendOneRequest) {
    updater = make();
    updater->checkForUpdates();
    // Stopped by checking_, since the first request has no answer yet.
    updater->checkForUpdates();
    ASSERT_EQ(transport->sent.size(), 1u);
    UpdateResponse response;
    response.answered = true;
    response.status = 404;
    transport->sent[0].done(response);
    // One alert for two commands: the second wasn't queued for later either.
    EXPECT_EQ(alerts.size(), 1u);
    // Once the answer is handled, the command probes again.
    updater->checkForUpdates();
    // The transport never drops old entries, so 2 means the first request and one new one.
    EXPECT_EQ(transport->sent.size(), 2u);
}

TEST_F(UpdaterTest, TheMenuItemRunsTheCheck) {
    updater = make();
    // The action's parent. It is declared after the fixture's members exist and goes at the end of
    // the test body, so the action is gone before the Updater it is connected to.
    QObject owner;
    QAction* action = updater->makeAction(&owner);
    EXPECT_EQ(action->text(), QStringLiteral("Check for Updates…"));
    EXPECT_TRUE(action->shortcut().isEmpty());
    EXPECT_TRUE(action->isEnabled());
    action->trigger();
    EXPECT_EQ(transport->sent.size(), 1u);
    // An answered request with status 200, which lets the updater make its own check.
    transport->sent[0].done(UpdateResponse{true, 200, {}, {}});
    EXPECT_EQ(fake->checks, 1);
}

TEST_F(UpdaterTest, WithoutAFeedTheUpdaterChecksAtOnce) {
    updater = make(std::nullopt);
    updater->checkForUpdates();
    EXPECT_TRUE(transport->sent.empty());
    // This path goes straight to the controller and leaves checking_ untouched, so no answer is
    // needed to end it.
    EXPECT_FALSE(updater->checking());
    EXPECT_EQ(fake->checks, 1);
    EXPECT_TRUE(alerts.empty());
}

TEST_F(UpdaterTest, NamesTheProgramByTheFirstNameItHas) {
    EXPECT_EQ(Updater::appName(QStringLiteral("Morvane"), QStringLiteral("morvane")), QStringLiteral("Morvane"));
    EXPECT_EQ(Updater::appName(QString(), QStringLiteral("morvane")), QStringLiteral("morvane"));
    EXPECT_EQ(Updater::appName(QString(), QString()), QStringLiteral("This app"));
    updater = make(feed, QString(), QString(), QString());
    // The two spaces after the first "This app" are right: the version is empty, and the spaces on
    // both sides of it remain.
    EXPECT_EQ(updater->upToDateMessage(),
              QStringLiteral("This app  is the newest version. This app checks for updates on its own and will let "
                             "you know when there’s a new one."));
    EXPECT_EQ(updater->failureMessage(),
              QStringLiteral("Check your internet connection and try again. This app also checks on its own about "
                             "once a day."));
}

TEST(UpdaterAlert, IsAnApplicationModalInformationAlertOverTheRaisedWindow) {
    QMainWindow window;
    window.show();
    UpdateBanner banner;
    Updater::Options options;
    // The presenter, names and version are left unset on purpose, so this test goes through the
    // real message box and the names set in main.
    options.makeUpdater = [](UserDriver& driver) { return std::make_unique<FakeUpdater>(driver); };
    options.standard = std::make_unique<RecordingUserDriver>();
    Updater updater(banner, std::move(options));
    struct Seen {
        QString text, informative;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        Qt::WindowModality modality = Qt::NonModal;
        QStringList buttons;
    } seen;
    // Queued before showAlert because that call blocks until the box is closed. The timer fires in
    // the box's own event loop, where the box is the active modal widget.
    QTimer::singleShot(0, [&seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        // Copied out while the box exists; it is a local of the presenter and is gone once
        // showAlert returns.
        seen = {box->text(), box->informativeText(), box->icon(), box->windowModality(), {}};
        for (QAbstractButton* button : box->buttons()) seen.buttons << button->text();
        // Without this click the box would stay open and showAlert would never return.
        box->buttons().value(0)->click();
    });
    updater.showAlert(Updater::failureTitle(), updater.failureMessage());
    EXPECT_EQ(seen.text, QStringLiteral("Couldn’t check for updates"));
    EXPECT_EQ(seen.informative, failure);
    EXPECT_EQ(seen.icon, QMessageBox::Information);
    EXPECT_EQ(seen.modality, Qt::ApplicationModal);
    EXPECT_EQ(seen.buttons, QStringList{QStringLiteral("OK")});
}

TEST(UpdaterStart, TheDefaultBuildSendsNothingAndOpensNoWindow) {
    // The expectations below hold only for a build with no feed address, so other builds skip the
    // test.
    if (!FeedUpdater::configuredFeed().isEmpty()) GTEST_SKIP() << "this build has an update feed";
    for (QWidget* widget : QApplication::topLevelWidgets()) widget->close();
    // Closing a widget may merely post its deletion, and topLevelWidgets lists a widget until it
    // is destroyed. Without this, windows left by earlier tests could fail the check for an empty
    // list.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The real shared object with its defaults. It stays until the process ends, so later tests
    // run beside it.
    Updater& shared = Updater::shared();
    EXPECT_EQ(&shared, &Updater::shared());
    EXPECT_FALSE(shared.controller().updater().feedURL());
    QCoreApplication::processEvents();
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
    // Even a scheduled check has nothing to do.
    auto* feedUpdater = dynamic_cast<FeedUpdater*>(&shared.controller().updater());
    // shared() passes no factory, so this is the updater the controller makes by default.
    ASSERT_NE(feedUpdater, nullptr);
    EXPECT_FALSE(feedUpdater->nextCheckIn());
    EXPECT_FALSE(feedUpdater->checkIfDue());
    EXPECT_FALSE(feedUpdater->isChecking());
}

class LauncherListener : public QObject {
    Q_OBJECT
public:
    std::vector<QVariantMap> updates;
signals:
    void received();
public slots:
    // Keeps the properties only if the first argument names this program's launcher entry, but
    // emits received for each message. The map arrives still marshalled as a QDBusArgument, hence
    // the qdbus_cast.
    void onUpdate(const QDBusMessage& message) {
        if (message.arguments().value(0).toString() == QLatin1String(LauncherEntryDockTile::appUri))
            updates.push_back(qdbus_cast<QVariantMap>(message.arguments().at(1).value<QDBusArgument>()));
        emit received();
    }
};

// A session bus of the test's own (dbus-daemon at a private address), ended with it.
class PrivateBus {
public:
    // Leaves the address empty if the daemon can't be started or prints nothing, so a test has to
    // check address() before using it.
    PrivateBus() {
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!daemon_.waitForStarted(5000)) return;
        // The address may arrive in pieces, so this waits for a whole line and gives up after 5
        // seconds without new output.
        while (!daemon_.canReadLine() && daemon_.waitForReadyRead(5000)) {
        }
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus() {
        if (daemon_.state() == QProcess::NotRunning) return;
        daemon_.terminate();
        // Asks first and kills only after 5 seconds. The wait that follows lets the process end
        // before its QProcess is destroyed.
        if (!daemon_.waitForFinished(5000)) daemon_.kill();
        daemon_.waitForFinished(5000);
    }
    const QString& address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};

// With a session bus the program's update badge goes to the launcher: the count while an
// update is offered, taken away once the offer is answered.
TEST(UpdaterLauncherBadge, AnOfferedUpdateReachesTheLauncherOverTheSessionBus) {
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    // Declared outside the inner block, so the daemon is ended after the connections have been
    // closed at the bottom of the test.
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    {
        // Two names give two separate connections, so the signal really crosses the bus as it
        // would between two programs; one name would give the same connection twice.
        QDBusConnection program = QDBusConnection::connectToBus(bus.address(), QStringLiteral("badge-program"));
        QDBusConnection launcher = QDBusConnection::connectToBus(bus.address(), QStringLiteral("badge-launcher"));
        ASSERT_TRUE(program.isConnected());
        ASSERT_TRUE(launcher.isConnected());
        LauncherListener listener;
        // The empty service and path match any sender and any object; interface and signal name do
        // the choosing. The SLOT form needs the moc output included at the end of this file.
        ASSERT_TRUE(launcher.connect(QString(), QString(), QString::fromLatin1(LauncherEntryDockTile::interface),
                                     QStringLiteral("Update"), &listener, SLOT(onUpdate(QDBusMessage))));
        QSignalSpy spy(&listener, &LauncherListener::received);

        UpdateBanner banner;
        banner.attachesToWindows = false;  // the bar's place does not matter here
        FakeUpdater* fake = nullptr;
        Updater::Options options;
        options.makeUpdater = [&fake](UserDriver& driver) {
            auto made = std::make_unique<FakeUpdater>(driver);
            fake = made.get();
            return made;
        };
        options.standard = std::make_unique<RecordingUserDriver>();
        options.transport = std::make_shared<FakeTransport>();
        options.bus = program;
        Updater updater(banner, std::move(options));
        ASSERT_NE(fake, nullptr);
        // The bus is connected, so the constructor must have replaced the banner's own tile.
        EXPECT_NE(std::dynamic_pointer_cast<LauncherEntryDockTile>(banner.dockTile()), nullptr);

        UpdateItem item;
        item.displayVersionString = item.versionString = QStringLiteral("2.1");
        fake->updateFound(item, UpdateState{false, UpdateStage::notDownloaded});
        ASSERT_TRUE(banner.offer().has_value());
        // The signal comes back through the event loop, which runs only while the spy waits.
        ASSERT_TRUE(spy.wait(5000));
        ASSERT_EQ(listener.updates.size(), 1u);
        EXPECT_EQ(listener.updates[0].value(QStringLiteral("count")).toLongLong(), 1);
        EXPECT_EQ(listener.updates[0].value(QStringLiteral("count-visible")), QVariant(true));

        banner.finish(UpdateBannerChoice::later);
        // The count is tested first because the second signal may be in already; waiting then
        // would look for a third and time out.
        ASSERT_TRUE(spy.count() >= 2 || spy.wait(5000));
        ASSERT_EQ(listener.updates.size(), 2u);
        EXPECT_EQ(listener.updates[1].value(QStringLiteral("count-visible")), QVariant(false));
        // Taking the badge away sends only the visibility, without a count of 0.
        EXPECT_FALSE(listener.updates[1].contains(QStringLiteral("count")));
    }
    // Qt keeps a named connection open until it is told to drop it. This comes after the block,
    // when the Updater and listener that used the connections are gone.
    QDBusConnection::disconnectFromBus(QStringLiteral("badge-program"));
    QDBusConnection::disconnectFromBus(QStringLiteral("badge-launcher"));
}

// Without a bus the badge stays in memory, as before.
TEST(UpdaterLauncherBadge, WithoutABusTheBadgeStaysInMemory) {
    UpdateBanner banner;
    Updater::Options options;
    options.makeUpdater = [](UserDriver& driver) { return std::make_unique<FakeUpdater>(driver); };
    options.standard = std::make_unique<RecordingUserDriver>();
    options.transport = std::make_shared<FakeTransport>();
    options.bus = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/morvane-bus"),
                                                QStringLiteral("badge-no-bus"));
    Updater updater(banner, std::move(options));
    // With no connected bus the constructor never sets a tile, so the banner still has the one it
    // began with.
    EXPECT_EQ(std::dynamic_pointer_cast<LauncherEntryDockTile>(banner.dockTile()), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<MemoryDockTile>(banner.dockTile()), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    // Must be set before QApplication is made, which picks its platform plugin then. It lets the
    // tests run without a display, while a value given from outside still wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The alert test leaves its names to the defaults, so its expected text depends on the display
    // name set here.
    QApplication::setApplicationName(QStringLiteral("morvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Morvane"));
    QApplication::setApplicationVersion(QStringLiteral("2.0"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "UpdaterTests.moc"
