/*
 * Keeps the badge label in memory and mirrors it to the bus as an Update signal. The memory copy
 * is set first, so badgeLabel() is right even when no bus is connected.
 */
#include "DockTile.h"

#include <QDBusMessage>
#include <QVariantMap>

namespace tamsel {

LauncherEntryDockTile::LauncherEntryDockTile(QDBusConnection bus) : bus_(std::move(bus)) {}

void LauncherEntryDockTile::setBadgeLabel(const std::optional<QString>& label) {
    MemoryDockTile::setBadgeLabel(label);
    if (!bus_.isConnected()) return;
    QVariantMap properties;
    bool isCount = false;
    // The label "3" gives count 3 and isCount true; "new" or no label leaves isCount false, which
    // hides the count.
    qint64 count = label ? label->toLongLong(&isCount) : 0;
    if (isCount) {
        // The launcher-entry protocol carries the count as a signed 64-bit integer.
        properties.insert(QStringLiteral("count"), QVariant::fromValue<qint64>(count));
        properties.insert(QStringLiteral("count-visible"), true);
    } else {
        properties.insert(QStringLiteral("count-visible"), false);
    }
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(objectPath),
                                                     QString::fromLatin1(interface),
                                                     QStringLiteral("Update"));
    signal << QString::fromLatin1(appUri) << properties;
    // A signal has no reply, so this queues the message without waiting.
    bus_.send(signal);
}

}  // namespace tamsel
