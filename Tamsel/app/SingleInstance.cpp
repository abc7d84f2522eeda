/*
 * Passes the files of a later launch over a local socket to the launch already running. handOff is
 * the sending side and blocks while it waits; listen, accept and close are the receiving side, and
 * accept works through signals of the event loop. Both sides must be given the same path. The
 * caller has to try handOff before listen, because listen deletes a socket file it can't bind
 * over, which is right only when nobody has answered there.
 */
#include "SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStringDecoder>
#include <QTimer>
#include <QtEndian>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace tamsel {

QString SingleInstance::defaultSocketPath() {
    const QString name = QStringLiteral("com.pellow4213.tamsel.socket");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(QString::fromLocal8Bit(runtime)).isDir())
        return QDir(QString::fromLocal8Bit(runtime)).filePath(name);
    // A folder only this user can enter, so no one else can put a socket in our way.
    const QString folder = QDir(QDir::tempPath()).filePath(QStringLiteral("morvane-%1").arg(::getuid()));
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    // The result of mkdir isn't looked at, since the folder usually exists already; this check
    // decides instead. lstat doesn't follow a symbolic link, so a link under this name fails
    // S_ISDIR even if it leads to a folder.
    struct stat info {};
    if (::lstat(QFile::encodeName(folder).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
        info.st_uid == ::getuid()) {
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        return QDir(folder).filePath(name);
    }
    // Someone else holds that name: a folder of this process's own.
    const QString own = QDir(QDir::tempPath()).filePath(QStringLiteral("morvane-%1-%2").arg(::getuid()).arg(::getpid()));
    ::mkdir(QFile::encodeName(own).constData(), 0700);
    return QDir(own).filePath(name);
}

SingleInstance::SingleInstance(QString socketPath, QObject* parent) : QObject(parent), path_(std::move(socketPath)) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::handOff(const std::vector<std::filesystem::path>& files, int timeoutMs) const {
    QLocalSocket socket;
    socket.connectToServer(path_);
    // Each of the three waits gets the whole timeout, so with 2000 ms the call can block for about
    // 6 seconds.
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(singleInstanceMessage(files));
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    // The first instance answers once it has the message.
    socket.waitForReadyRead(timeoutMs);
    return true;
}

bool SingleInstance::listen() {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path_)) {
        // Nobody answered handOff, so a socket file left there is stale.
        QLocalServer::removeServer(path_);
        if (!server_->listen(path_)) return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::close() {
    // Lets close be called before listen or more than once.
    if (!server_) return;
    server_->close();
    delete server_;
    server_ = nullptr;
}

void SingleInstance::accept() {
    // One newConnection signal may stand for several waiting connections, so the queue is emptied
    // each time.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // What has come so far; cleared once a message is complete or refused.
        struct Reading {
            QByteArray bytes;
            bool finished = false;
        };
        // Shared, because the readyRead handler outlives this pass of the loop and needs the same
        // buffer at each call.
        auto reading = std::make_shared<Reading>();
        auto* deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, socket, &QLocalSocket::abort);
        // The 5 seconds run from the accept and aren't restarted by arriving bytes, so a slow
        // sender can't hold the connection open. The timer is the socket's child and goes with it.
        deadline->start(5000);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, reading] {
            if (reading->finished) {
                socket->readAll();
                return;
            }
            // Reads no further than the largest message allowed, so the buffer stays within 4 +
            // 1048576 bytes whatever is sent.
            reading->bytes.append(socket->read(4 + maxMessage - reading->bytes.size()));
            if (reading->bytes.size() < 4) return;
            const quint32 length = qFromBigEndian<quint32>(reading->bytes.constData());
            // With a stated length of 10, 14 bytes are a whole message, 12 wait for more and 15
            // are refused.
            if (length > maxMessage || reading->bytes.size() > 4 + static_cast<qint64>(length)) {
                reading->finished = true;
                reading->bytes.clear();
                socket->abort();
                return;
            }
            if (reading->bytes.size() < 4 + static_cast<qint64>(length)) return;
            const std::optional<std::vector<std::filesystem::path>> files =
                readSingleInstanceMessage(reading->bytes);
            reading->finished = true;
            reading->bytes.clear();
            // Answered before the signals go out, so the later launch needn't wait while their
            // slots open files.
            socket->write("k");
            socket->flush();
            socket->disconnectFromServer();
            if (!files) return; // not ours
            if (files->empty()) emit raiseRequested();
            else emit filesReceived(*files);
        });
    }
}

} // namespace tamsel
