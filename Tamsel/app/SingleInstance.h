#pragma once

#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

class QLocalServer;

namespace tamsel {

// One running Morvane per user session. The first launch listens on a user-only local
// socket; a later launch hands it its files (or, with none, asks it to come forward) and
// exits. A message is a 4-byte big-endian length and that many bytes of absolute paths in
// UTF-8, separated by NUL bytes; anything longer than the cap, or not such paths, is
// dropped unread.
class SingleInstance : public QObject {
    Q_OBJECT
  public:
    static constexpr qint64 maxMessage = 1 << 20;

    // Where the socket lives: $XDG_RUNTIME_DIR, or else a folder of our own (mode 0700)
    // under the temporary folder.
    static QString defaultSocketPath();

    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Sends `files` (absolute paths; empty asks for a raise) to a running instance. False
    // when none answers.
    bool handOff(const std::vector<std::filesystem::path>& files, int timeoutMs = 2000) const;
    // Starts listening; a stale socket left by a crash is replaced. False when it can't.
    bool listen();
    // Stops listening and removes the socket, so that a launch from now on starts afresh
    // (called as the program begins to quit).
    void close();

  signals:
    // A later launch's files, in its order; never empty.
    void filesReceived(const std::vector<std::filesystem::path>& files);
    // A later launch without files.
    void raiseRequested();

  private:
    void accept();
    QString path_;
    QLocalServer* server_ = nullptr;
};

// Message framing, shared with the tests.
QByteArray singleInstanceMessage(const std::vector<std::filesystem::path>& files);
// What one whole message (length included) asks for: files to open, or none for a raise.
// Nothing for junk: a wrong length, a size over the cap, text that isn't UTF-8 or a path
// that isn't absolute.
std::optional<std::vector<std::filesystem::path>> readSingleInstanceMessage(const QByteArray& message);

} // namespace tamsel
