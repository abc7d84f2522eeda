#include "windows/Desktop.h"

#include "windows/preview/SoundPlayer.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMimeDatabase>
#include <QUrl>

namespace tamsel {

namespace {

QPointer<QWidget>& windowSlot() {
    static QPointer<QWidget> window;
    return window;
}

class PanelFolderChooser final : public FolderChooser {
  public:
    void chooseFolder(const FolderRequest& request,
                      std::function<void(const std::filesystem::path&)> then) override {
        auto* dialog = new QFileDialog(DesktopServices::window());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        dialog->setOption(QFileDialog::ReadOnly, !request.canCreateFolders);
        dialog->setLabelText(QFileDialog::Accept, request.prompt);
        dialog->setWindowTitle(request.message);
        if (request.startFolder) dialog->setDirectory(QString::fromStdString(request.startFolder->string()));
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [then](const QString& folder) {
            if (then && !folder.isEmpty()) then(folder.toStdString());
        });
        dialog->open();
    }
};

class PanelSaveChooser final : public SaveChooser {
  public:
    void chooseSaveFile(const SaveRequest& request,
                        std::function<void(const std::filesystem::path&)> then) override {
        auto* dialog = new QFileDialog(DesktopServices::window());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->selectFile(request.suggestedName);
        dialog->setWindowTitle(request.message);
        if (!request.nameFilters.isEmpty()) dialog->setNameFilters(request.nameFilters);
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [then](const QString& file) {
            if (then && !file.isEmpty()) then(file.toStdString());
        });
        dialog->open();
    }
};

class FileManagerRevealer final : public Revealer {
  public:
    void reveal(const std::filesystem::path& path) override { revealInFileManager(path); }
};

// Every preview update ends the sound the preview was playing.
class PreviewSoundStopper final : public SoundStopper {
  public:
    void stop() override { SoundPlayer::stopShared(); }
};

class NoAccessNeeded final : public ScopedAccess {
  public:
    bool start(const std::filesystem::path&) override { return false; }
    void stop(const std::filesystem::path&) override {}
};

} // namespace

Services DesktopServices::make() {
    Services services = Services::standard();
    services.folders = std::make_shared<PanelFolderChooser>();
    services.saves = std::make_shared<PanelSaveChooser>();
    services.revealer = std::make_shared<FileManagerRevealer>();
    services.sounds = std::make_shared<PreviewSoundStopper>();
    return services;
}

void DesktopServices::setWindow(QWidget* window) { windowSlot() = window; }
QWidget* DesktopServices::window() { return windowSlot(); }

void revealInFileManager(const std::filesystem::path& path) {
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(path.string()));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{url.toString()} << QString();
        const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
        if (reply.type() == QDBusMessage::ReplyMessage) return;
    }
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : path;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
}

QStringList acceptedMimeTypes() {
    // The generic disk image and plain data first, then the kinds Morvane expects; a kind
    // this system's MIME database doesn't know is left out.
    static const char* const wanted[] = {
        "application/x-raw-disk-image", "application/octet-stream", "application/x-apple-diskimage",
        "application/x-roxio-toast",    "application/x-cd-image",   "application/x-macbinary",
        "application/mac-binhex40",     "image/x-macpaint",         "image/x-pict",
        "application/vnd.wordperfect",
    };
    QMimeDatabase database;
    QStringList names;
    for (const char* name : wanted) {
        const QMimeType type = database.mimeTypeForName(QString::fromLatin1(name));
        if (type.isValid() && !names.contains(type.name())) names.push_back(type.name());
    }
    return names;
}

QStringList acceptedNameFilters() {
    QMimeDatabase database;
    QStringList filters;
    for (const QString& name : acceptedMimeTypes()) {
        const QMimeType type = database.mimeTypeForName(name);
        if (type.globPatterns().isEmpty()) continue;
        filters.push_back(type.filterString());
    }
    filters.push_back(QStringLiteral("All files (*)"));
    return filters;
}

} // namespace tamsel
