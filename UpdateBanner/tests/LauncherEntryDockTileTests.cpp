/*
 * Checks what the dock tile sends over D-Bus, using a bus daemon started for the test alone. One
 * connection carries the tile's signals and a second one receives them into a listener, whose
 * stored messages are then compared field by field. The other test gives the tile a connection
 * that never opened and checks that the label is still remembered.
 */
#include "DockTile.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace tamsel;

namespace {

// Stores each message before it emits received, so a test woken by the signal finds the message
// already in the list.
class Listener : public QObject {
    Q_OBJECT
public:
    std::vector<QDBusMessage> messages;
signals:
    void received();
public slots:
    void onUpdate(const QDBusMessage& message) {
        messages.push_back(message);
        emit received();
    }
};

// A private session bus for one test, ended with it.
class PrivateBus {
public:
    // On failure the address stays empty instead of raising an error, so a test must check
    // address() before it connects.
    PrivateBus() {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) return;
        // With --nofork the daemon stays a child of this process and the destructor can end it;
        // --print-address=1 writes the address to standard output, where it is read below.
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1")});
        if (!daemon_.waitForStarted(5000)) return;
        // Output may arrive in pieces, so this waits for a whole line. It gives up when five
        // seconds pass without data or the daemon ends.
        while (!daemon_.canReadLine() && daemon_.waitForReadyRead(5000)) {
        }
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus() {
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.terminate();
            // A daemon that ignores the polite request for five seconds is killed; the second wait
            // lets the process end before the QProcess is destroyed.
            if (!daemon_.waitForFinished(5000)) daemon_.kill();
            daemon_.waitForFinished(5000);
        }
    }
    const QString& address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};

// The map arrives still packed as a QDBusArgument and has to be unpacked by type. It is the second
// argument, after the application's address.
QVariantMap properties(const QDBusMessage& message) {
    return qdbus_cast<QVariantMap>(message.arguments().at(1).value<QDBusArgument>());
}

}  // namespace

TEST(LauncherEntryDockTile, SendsTheCountAndItsRemoval) {
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    {
        // The connections and the tile live in an inner block so that they are gone before the
        // names are disconnected below. Two names give two separate connections to the same bus.
        QDBusConnection sender = QDBusConnection::connectToBus(bus.address(), "tile-sender");
        QDBusConnection receiver = QDBusConnection::connectToBus(bus.address(), "tile-listener");
        ASSERT_TRUE(sender.isConnected());
        ASSERT_TRUE(receiver.isConnected());
        Listener listener;
        // Empty service and path accept the signal from any sender and object, so the path is
        // checked separately on the message.
        ASSERT_TRUE(receiver.connect(QString(), QString(),
                                     QString::fromLatin1(LauncherEntryDockTile::interface),
                                     QStringLiteral("Update"), &listener,
                                     SLOT(onUpdate(QDBusMessage))));
        QSignalSpy spy(&listener, &Listener::received);

        LauncherEntryDockTile tile(sender);
        tile.setBadgeLabel(QStringLiteral("1"));
        ASSERT_TRUE(spy.wait(5000));
        tile.setBadgeLabel(std::nullopt);
        // Both signals may have arrived during the first wait; waiting again would then time out
        // although nothing is lacking.
        ASSERT_TRUE(spy.count() >= 2 || spy.wait(5000));

        ASSERT_EQ(listener.messages.size(), 2u);
        const QDBusMessage& shown = listener.messages[0];
        EXPECT_EQ(shown.member(), QStringLiteral("Update"));
        EXPECT_EQ(shown.path(), QString::fromLatin1(LauncherEntryDockTile::objectPath));
        EXPECT_EQ(shown.signature(), QStringLiteral("sa{sv}"));
        EXPECT_EQ(shown.arguments().at(0).toString(),
                  QStringLiteral("application://com.pellow4213.tamsel.desktop"));
        QVariantMap on = properties(shown);
        // The type is checked by itself, because toLongLong would also accept a narrower integer.
        EXPECT_EQ(on.value(QStringLiteral("count")).metaType(), QMetaType::fromType<qlonglong>());
        EXPECT_EQ(on.value(QStringLiteral("count")).toLongLong(), 1);
        EXPECT_EQ(on.value(QStringLiteral("count-visible")), QVariant(true));

        QVariantMap off = properties(listener.messages[1]);
        EXPECT_EQ(off.value(QStringLiteral("count-visible")), QVariant(false));
        // The removal only hides the count and sends no number with it.
        EXPECT_FALSE(off.contains(QStringLiteral("count")));
        EXPECT_EQ(tile.badgeLabel(), std::nullopt);
    }
    QDBusConnection::disconnectFromBus("tile-sender");
    QDBusConnection::disconnectFromBus("tile-listener");
}

TEST(LauncherEntryDockTile, WithoutABusItIsAMemoryBadge) {
    // No socket exists at this path, so the connection fails and the tile has nowhere to send.
    QDBusConnection none =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/morvane-bus"),
                                      "tile-nobus");
    ASSERT_FALSE(none.isConnected());
    LauncherEntryDockTile tile(none);
    tile.setBadgeLabel(QStringLiteral("1"));
    EXPECT_EQ(tile.badgeLabel(), QStringLiteral("1"));
    tile.setBadgeLabel(std::nullopt);
    EXPECT_EQ(tile.badgeLabel(), std::nullopt);
    QDBusConnection::disconnectFromBus("tile-nobus");
}

#include "LauncherEntryDockTileTests.moc"
