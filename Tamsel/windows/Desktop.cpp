/*
 * Connects the program to the desktop: file panels, the file manager, default applications and the
 * file kinds offered for opening. `make()` starts from the standard services and puts desktop
 * versions in place of some; their panels open over the window given to `setWindow()`. Showing or
 * opening a path goes through the functions in `DesktopRoutes` and ends, when the desktop can't do
 * it, in an alert that names the path. Panels and requests don't wait for an answer, so callbacks
 * hold copies of what they need later.
 */
#include "windows/Desktop.h"

#include "windows/Kit.h"
#include "windows/preview/SoundPlayer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDBusPendingCallWatcher>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QMimeDatabase>
#include <QUrl>

namespace tamsel {

namespace {

// The guarded pointer turns null when the window is destroyed, so later panels open without a
// parent and not over a dangling one.
QPointer<QWidget>& windowSlot() {
    static QPointer<QWidget> window;
    return window;
}

class PanelFolderChooser final : public FolderChooser {
  public:
    // Returns as soon as the panel is open. `then` runs later, once a folder is accepted, and
    // isn't called when the user cancels.
    void chooseFolder(const FolderRequest& request,
                      std::function<void(const std::filesystem::path&)> then) override {
        auto* dialog = new QFileDialog(DesktopServices::window());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        // A read-only panel offers no way to make a new folder.
        dialog->setOption(QFileDialog::ReadOnly, !request.canCreateFolders);
        dialog->setLabelText(QFileDialog::Accept, request.prompt);
        // With no title the message takes its place, and the block below is then skipped.
        dialog->setWindowTitle(request.title.isEmpty() ? request.message : request.title);
        // A message longer than a title goes in the panel's body, above the folders.
        if (!request.title.isEmpty() && !request.message.isEmpty()) {
            // A native panel has no Qt layout to add a label to, so Qt's own dialog is asked for
            // before `layout()` is read.
            dialog->setOption(QFileDialog::DontUseNativeDialog);
            if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
                // An item's place in the grid is lost once it is taken out, so it is noted here
                // first.
                struct Placed {
                    QLayoutItem* item;
                    int row, column, rows, columns;
                };
                std::vector<Placed> placed;
                // Taking an item out moves the others up, so index 0 is read and taken until the
                // grid is empty.
                while (grid->count() > 0) {
                    Placed p{};
                    grid->getItemPosition(0, &p.row, &p.column, &p.rows, &p.columns);
                    p.item = grid->takeAt(0);
                    placed.push_back(p);
                }
                // The number of columns in use: an item at column 1 that spans 2 makes it 3.
                int width = 1;
                for (const Placed& p : placed) width = std::max(width, p.column + p.columns);
                auto* message = new QLabel(request.message);
                message->setObjectName(QStringLiteral("panelMessage"));
                message->setTextFormat(Qt::PlainText);
                message->setWordWrap(true);
                // The message fills row 0 across all columns, and every former item goes back one
                // row lower with its column and spans unchanged.
                grid->addWidget(message, 0, 0, 1, width);
                for (const Placed& p : placed) grid->addItem(p.item, p.row + 1, p.column, p.rows, p.columns);
            }
        }
        if (request.startFolder) dialog->setDirectory(QString::fromStdString(request.startFolder->string()));
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [then](const QString& folder) {
            // Calling an empty `std::function` would throw, hence the first test.
            if (then && !folder.isEmpty()) then(folder.toStdString());
        });
        dialog->open();
    }
};

class PanelSaveChooser final : public SaveChooser {
  public:
    // Works like the folder panel: it returns at once, and `then` gets the path only if the user
    // accepts one.
    void chooseSaveFile(const SaveRequest& request,
                        std::function<void(const std::filesystem::path&)> then) override {
        auto* dialog = new QFileDialog(DesktopServices::window());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->selectFile(request.suggestedName);
        dialog->setWindowTitle(request.message);
        // Without filters in the request the dialog keeps its default.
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

// Services not replaced here stay as `Services::standard()` made them.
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

namespace {
QString text(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }
} // namespace

// `done` learns whether a handler took the file. Without gio it is called before this function
// returns; with gio it is called later from the event loop, so callers must cope with both.
void openWithDefaultHandler(const QString& path, std::function<void(bool)> done) {
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (gio.isEmpty()) {
        done(QDesktopServices::openUrl(QUrl::fromLocalFile(path)));
        return;
    }
    // gio starts the handler and answers at once: status 0 when one took the file.
    auto* process = new QProcess;
    // Two handlers may each want to answer, so they share one copy of the callback.
    auto answer = std::make_shared<std::function<void(bool)>>(std::move(done));
    auto finish = [process, answer](bool ok) {
        // The callback is emptied before it is called, so a second signal finds nothing left to
        // call.
        if (*answer) std::exchange(*answer, nullptr)(ok);
        process->deleteLater();
    };
    // A crash or a status other than 0 counts as not opened.
    QObject::connect(process, &QProcess::finished, process, [process, finish](int code, QProcess::ExitStatus status) {
        finish(status == QProcess::NormalExit && code == 0);
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [finish](QProcess::ProcessError error) {
        // Other errors are left to `finished`, which `QProcess` doesn't emit for a program that
        // never started.
        if (error == QProcess::FailedToStart) finish(false);
    });
    // With all three streams on the null device, gio neither reads from nor prints to the
    // program's own.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start(gio, {QStringLiteral("open"), path});
}

void showPathAlert(const QString& title, const QString& path) {
    QWidget* front = QApplication::activeModalWidget();
    // One alert at a time: this one follows the one on screen.
    if (auto* other = qobject_cast<QMessageBox*>(front)) {
        QObject::connect(other, &QDialog::finished, qApp, [title, path] {
            // The zero timer lets the other handlers of the closing box run first. One of them may
            // put up a new box, and the repeated call then waits for that one too.
            QTimer::singleShot(0, qApp, [title, path] { showPathAlert(title, path); });
        }, Qt::SingleShotConnection);
        return;
    }
    // Placed over the modal dialog in front, if there is one, since that dialog would block an
    // alert opened on the window behind it.
    auto* box = new QMessageBox(front ? front : DesktopServices::window());
    box->setObjectName(QStringLiteral("pathAlert"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Information);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(title);
    box->setText(title);
    box->setInformativeText(QStringLiteral("Nothing on this computer could show it. You\u2019ll find it here:\n\n") + path);
    // Lets the user select the path and copy it.
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box->setStandardButtons(QMessageBox::Ok);
    kit::fitTitle(box);
    box->open();
}

// Asks the file manager over D-Bus to show the item in its folder. If that fails, the folder is
// opened instead, and if that fails too, an alert gives the full path.
void revealInFileManager(const std::filesystem::path& path, const DesktopRoutes& routes) {
    const QString shown = text(path);
    // For "/a/b.img" this is "/a"; a path with no parent part stands for itself.
    const QString folder = text(path.has_parent_path() ? path.parent_path() : path);
    // Captures by value, because it can run long after this function has returned and its
    // arguments are gone.
    auto fallBack = [routes, shown, folder] {
        routes.open(folder, [routes, shown](bool opened) {
            if (!opened) routes.explain(QStringLiteral("Morvane Can\u2019t Show the Folder"), shown);
        });
    };
    QDBusConnection bus = routes.bus();
    if (!bus.isConnected()) {
        fallBack();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(shown).toString(QUrl::FullyEncoded)} << QString();
    // The call doesn't block. A file manager that gives no answer within 10 seconds counts as an
    // error and leads to the fallback.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 10000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, fallBack] {
        // Deleted later, not at once, as the watcher is still emitting the signal that runs this.
        watcher->deleteLater();
        if (watcher->isError()) fallBack();
    });
}

void openWithDesktop(const std::filesystem::path& file, const DesktopRoutes& routes) {
    const QString shown = text(file);
    // The alert's title has just the file name, while its body gets the whole path.
    routes.open(shown, [routes, shown](bool opened) {
        if (!opened)
            routes.explain(QStringLiteral("Morvane Can\u2019t Open \u201C%1\u201D").arg(QFileInfo(shown).fileName()), shown);
    });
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
        // A name may be an alias, and the database answers with the type's main name. Two wanted
        // names can thus meet in one type, which is listed once.
        const QMimeType type = database.mimeTypeForName(QString::fromLatin1(name));
        if (type.isValid() && !names.contains(type.name())) names.push_back(type.name());
    }
    return names;
}

QStringList acceptedNameFilters() {
    // The names each kind goes by, most usual first. A classic file often has none and is
    // found under "All files".
    static const std::pair<const char*, const char*> kinds[] = {
        {"DiskCopy 4.2 image", "*.image *.dsk *.img *.dc42 *.diskcopy42"},
        {"Disk Copy 6 image (NDIF)", "*.img *.image *.smi *.ndif"},
        {"UDIF disk image", "*.dmg *.smi *.img"},
        {"CD image", "*.iso *.toast *.cdr"},
        {"Raw disk image", "*.img *.dsk *.hda *.hfv *.ima *.vfd *.flp"},
        {"MacBinary file", "*.bin *.macbin"},
        {"BinHex file", "*.hqx"},
        {"MacPaint picture", "*.pntg *.mac *.pnt"},
        {"PICT picture", "*.pict *.pct *.pic"},
        {"WordPerfect document", "*.wpd *.wp *.wp4 *.wp5 *.wp51 *.w51 *.wp6 *.wp7 *.wp8 *.wp42 *.wpt"},
        {"MacWrite document", "*.mw *.mcw"},
        {"WriteNow document", "*.wn"},
        {"AppleWorks document", "*.cws"},
    };
    // Collects each pattern once for the combined filter, as kinds share some: "*.img" stands
    // under several of them.
    QStringList every;
    QStringList filters;
    for (const auto& [title, patterns] : kinds) {
        const QString list = QString::fromLatin1(patterns);
        for (const QString& pattern : list.split(QLatin1Char(' ')))
            if (!every.contains(pattern)) every.push_back(pattern);
        // Gives the form the file dialog parses, such as "MacBinary file (*.bin *.macbin)".
        filters.push_back(QStringLiteral("%1 (%2)").arg(QString::fromLatin1(title), list));
    }
    // Built after the loop, when all patterns are known, and put first, where the dialog takes its
    // initial filter from.
    filters.push_front(QStringLiteral("Everything Morvane opens (%1)").arg(every.join(QLatin1Char(' '))));
    filters.push_back(QStringLiteral("All files (*)"));
    return filters;
}

namespace {
const QString openPanelKey = QStringLiteral("openPanel/folder");
}

// A stored folder that is gone, or is no longer a folder, gives way to the home folder; the
// setting itself is left unchanged.
QString openPanelFolder(const QSettings& settings) {
    const QString folder = settings.value(openPanelKey).toString();
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
    return QDir::homePath();
}

// Stores the folder, not the file: "/a/b.img" leaves "/a". An empty name keeps the folder stored
// before.
void rememberOpenPanelFolder(QSettings& settings, const QString& chosenFile) {
    if (chosenFile.isEmpty()) return;
    settings.setValue(openPanelKey, QFileInfo(chosenFile).absolutePath());
}

} // namespace tamsel
