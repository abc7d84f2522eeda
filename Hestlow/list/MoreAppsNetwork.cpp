/*
 * Decides whether the process may use the network from the sandbox's key file. computeAllowed()
 * finds the file and hands its bytes to sharesNetwork(), and allowed() keeps the first result.
 */
#include "list/MoreAppsNetwork.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace hestlow::MoreAppsNetwork {

namespace {

// The key file is small; a larger one is not a Flatpak's and shares nothing.
constexpr qint64 maxInfoBytes = 64 * 1024;

// For "shared=network;ipc;" under "[Context]" the value splits into "network", "ipc" and an empty
// item, and the first matches; the same key in another group is skipped.
bool sharesNetwork(const QByteArray& keyFile) {
    bool inContext = false;
    for (const QByteArray& rawLine : keyFile.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        if (line.startsWith('[')) {
            inContext = line == "[Context]";
            continue;
        }
        if (!inContext) continue;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0 || line.left(equals).trimmed() != "shared") continue;
        for (const QByteArray& item : line.mid(equals + 1).split(';'))
            if (item.trimmed() == "network") return true;
    }
    return false;
}

}  // namespace

bool computeAllowed(const QString& root) {
    const QString path = QDir(root).filePath(QStringLiteral(".flatpak-info"));
    const QFileInfo info(path);
    if (!info.exists()) return isAllowed(false, false);
    // Stays false when the file exists but can't be opened or is too large, which refuses the
    // network.
    bool networkClient = false;
    QFile file(path);
    if (info.isFile() && file.open(QIODevice::ReadOnly) && file.size() <= maxInfoBytes)
        networkClient = sharesNetwork(file.read(maxInfoBytes));
    return isAllowed(true, networkClient);
}

bool allowed() {
    static const bool value = computeAllowed();
    return value;
}

}  // namespace hestlow::MoreAppsNetwork
