/*
 * Shows the updater's questions, progress and results as Qt windows that do not block the caller.
 * A call that needs an answer builds its window, hands it to present and returns; the answer goes
 * out later, from a slot on the window's finished or canceled signal, wrapped in once. The offer,
 * the ready-to-install box and the progress window are held in QPointers, because windows here
 * delete themselves after closing and the pointers then turn null. One progress window at a time
 * serves checking, downloading, extracting and installing, and a download counts its bytes in
 * received_ against expected_.
 */
#include "StandardUserDriver.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTextDocumentFragment>
#include <QVBoxLayout>
#include <QWindow>

#include <memory>

namespace tamsel {
namespace {

// The context is fixed, so translation files must list these texts under “StandardUserDriver” or
// they stay untranslated.
QString tr(const char* text) { return QCoreApplication::translate("StandardUserDriver", text); }

// Marks a window as the updater's, deletes it when closed, and shows it without blocking.
template <typename Window>
Window* present(Window* window) {
    // From here the window owns itself: closing it schedules its deletion through the event loop,
    // so callers keep the pointer in a QPointer or not at all.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setProperty(updaterWindowProperty, true);
    window->winId();  // makes the native window, so it can carry the mark too
    if (QWindow* handle = window->windowHandle()) handle->setProperty(updaterWindowProperty, true);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

// A function that runs `body` the first time it is called and never again.
std::function<void()> once(std::function<void()> body) {
    // Copies of the returned function share this one holder, so a call through one copy uses up
    // the others too. An empty body makes the call do nothing.
    auto pending = std::make_shared<std::function<void()>>(std::move(body));
    return [pending] {
        if (!*pending) return;
        // The body is taken out and the holder emptied before it runs, so a body that closes its
        // own window, and so calls this again, finds nothing left to run.
        auto run = std::move(*pending);
        *pending = nullptr;
        run();
    };
}

// A missing format counts as HTML, and “HTML” matches in any case; text in another format is shown
// as written, only trimmed.
QString notesText(const UpdateItem& item) {
    if (!item.itemDescription) return {};
    const bool html = !item.itemDescriptionFormat ||
                      item.itemDescriptionFormat->compare(QLatin1String("html"), Qt::CaseInsensitive) == 0;
    // Parsing loads nothing: images would be fetched only when drawn, and this is never drawn.
    return html ? QTextDocumentFragment::fromHtml(*item.itemDescription).toPlainText().trimmed()
                : item.itemDescription->trimmed();
}

// The box starts without buttons: each caller adds its own before passing it to present.
QMessageBox* messageBox(QMessageBox::Icon icon, const QString& title, const QString& text) {
    auto* box = new QMessageBox(icon, title, text, QMessageBox::NoButton);
    box->setWindowModality(Qt::NonModal);
    return box;
}

}  // namespace

bool isUpdaterWindow(const QObject* object) {
    // An object without the property gives an invalid QVariant, which reads as false, as a null
    // object does.
    return object && object->property(updaterWindowProperty).toBool();
}

StandardUserDriver::StandardUserDriver() = default;

// Deletes the held windows without closing them, so finished is not emitted and no reply goes out.
// deleteLater also lets the driver be destroyed from inside a slot of one of these windows. The
// other message boxes are not held here and live until the user closes them.
StandardUserDriver::~StandardUserDriver() {
    for (QWidget* window : {static_cast<QWidget*>(found_.data()), static_cast<QWidget*>(readyToInstall_.data()),
                            static_cast<QWidget*>(progress_.data())})
        if (window) window->deleteLater();
}

void StandardUserDriver::showUpdateFound(const UpdateItem& item, const UpdateState&, UpdateReply reply) {
    // Closing an older offer makes it emit finished, so its session gets its dismiss reply before
    // the new offer is built.
    if (found_) found_->close();
    auto* dialog = new QDialog;
    dialog->setWindowTitle(tr("Software Update"));
    auto* layout = new QVBoxLayout(dialog);
    const QString name = QCoreApplication::applicationName();
    // The two-argument arg fills both places in one pass, so a “%2” inside the program name is not
    // replaced by the version. QLabel guesses whether its text is markup, so both values are
    // escaped to keep tags in them from being rendered.
    layout->addWidget(new QLabel(tr("A new version of %1 is available: %2.")
                                     .arg(name.toHtmlEscaped(), item.displayVersionString.toHtmlEscaped())));
    layout->addWidget(new QLabel(
        item.isInformationOnly ? tr("Install opens the download page. This version has no download; read about it there.")
                               : tr("Install opens the download page. Updates also come from your package manager.")));
    const QString notes = notesText(item);
    auto* notesView = new QPlainTextEdit(notes);
    notesView->setReadOnly(true);
    notesView->setVisible(!notes.isEmpty());
    layout->addWidget(notesView);
    // Kept so that showUpdateReleaseNotes and showUpdateReleaseNotesFailedToDownload can fill the
    // view later. It exists, hidden, even when the item has no notes, and the pointer turns null
    // with the dialog.
    notes_ = notesView;
    auto* buttons = new QDialogButtonBox;
    QPushButton* install = buttons->addButton(tr("Install"), QDialogButtonBox::AcceptRole);
    // A button with DestructiveRole triggers neither accepted nor rejected of the button box, so
    // it needs its own clicked slot below.
    QPushButton* skip = buttons->addButton(tr("Skip This Version"), QDialogButtonBox::DestructiveRole);
    buttons->addButton(tr("Later"), QDialogButtonBox::RejectRole);
    install->setDefault(true);
    layout->addWidget(buttons);

    // Holds the answer until the dialog closes. The slots below must set it before accept(),
    // because accept() emits finished at once and that sends whatever is stored here.
    auto answered = std::make_shared<UpdateChoice>(UpdateChoice::dismiss);
    QObject::connect(install, &QPushButton::clicked, dialog, [dialog, answered] {
        *answered = UpdateChoice::install;
        dialog->accept();
    });
    QObject::connect(skip, &QPushButton::clicked, dialog, [dialog, answered] {
        *answered = UpdateChoice::skip;
        dialog->accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // Escape, Later and closing the window all mean Later; the reply goes out once, on close.
    auto send = once([reply = std::move(reply), answered] { reply(*answered); });
    QObject::connect(dialog, &QDialog::finished, dialog, [send] { send(); });
    found_ = present(dialog);
    // Ends the checking window without running its cancellation, so the check that led to this
    // offer is not cancelled.
    closeProgress();
}

void StandardUserDriver::showUpdateInFocus() {
    if (found_) {
        found_->raise();
        found_->activateWindow();
    }
}

void StandardUserDriver::dismissUpdateInstallation() {
    // The session is over: windows close without answering (nothing waits for the answer).
    for (QWidget* window : {static_cast<QWidget*>(found_.data()), static_cast<QWidget*>(readyToInstall_.data())}) {
        if (!window) continue;
        // Has to come before close(), which makes the dialog emit finished and would send a
        // dismiss reply.
        window->disconnect();
        window->close();
    }
    closeProgress();
}

void StandardUserDriver::showUpdatePermissionRequest(const UpdatePermissionRequest&, UpdatePermissionReply reply) {
    QMessageBox* box = messageBox(QMessageBox::Question, tr("Software Update"),
                                  tr("Check for updates automatically once a day?"));
    QPushButton* yes = box->addButton(tr("Check Automatically"), QMessageBox::AcceptRole);
    box->addButton(tr("Don’t Check"), QMessageBox::RejectRole);
    box->setDefaultButton(yes);
    // The pointer to box is still good when this runs, since finished is emitted before the
    // deferred deletion. Escape and closing the window count as the box's only RejectRole button,
    // so they answer false.
    auto send = once([reply = std::move(reply), box, yes] {
        reply(UpdatePermissionResponse{box->clickedButton() == yes});
    });
    QObject::connect(box, &QDialog::finished, box, [send] { send(); });
    present(box);
}

// Replaces the progress window there was. The 0 to 0 range shows a busy bar until a caller sets a
// real one. The returned pointer is good only until the next call that closes the progress window.
QProgressDialog* StandardUserDriver::progress(const QString& label, UpdateCancellation cancellation) {
    closeProgress();
    auto* dialog = new QProgressDialog(label, tr("Cancel"), 0, 0);
    dialog->setWindowTitle(tr("Software Update"));
    dialog->setWindowModality(Qt::NonModal);
    dialog->setMinimumDuration(0);
    // With auto-close and auto-reset on, reaching the maximum would reset and hide the window
    // while the step is still running.
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    if (cancellation) {
        auto cancel = once(std::move(cancellation));
        // Closing a QProgressDialog emits canceled as well, so close() here brings the signal a
        // second time; once keeps the cancellation from running again.
        QObject::connect(dialog, &QProgressDialog::canceled, dialog, [cancel, dialog] {
            cancel();
            dialog->close();
        });
    } else {
        dialog->setCancelButton(nullptr);
    }
    progress_ = present(dialog);
    return dialog;
}

void StandardUserDriver::closeProgress() {
    if (!progress_) return;
    // Closing emits canceled, so without this the driver would cancel a step whenever it merely
    // moves on to the next window.
    progress_->disconnect();
    progress_->close();
    // The deletion is deferred, so the QPointer would still point to the closed window; clearing
    // it makes later progress calls skip it.
    progress_ = nullptr;
}

void StandardUserDriver::showUserInitiatedUpdateCheck(UpdateCancellation cancellation) {
    progress(tr("Checking for updates…"), std::move(cancellation));
}

void StandardUserDriver::showUpdateReleaseNotes(const QByteArray& data) {
    // Notes that arrive after the offer has been closed and deleted are dropped. Otherwise they
    // replace the item's own text, read as UTF-8 HTML whatever format the item named.
    if (auto* view = qobject_cast<QPlainTextEdit*>(notes_.data())) {
        view->setPlainText(QTextDocumentFragment::fromHtml(QString::fromUtf8(data)).toPlainText().trimmed());
        view->setVisible(true);
    }
}

void StandardUserDriver::showUpdateReleaseNotesFailedToDownload(const UpdateError& error) {
    if (auto* view = qobject_cast<QPlainTextEdit*>(notes_.data())) {
        view->setPlainText(error.description);
        view->setVisible(true);
    }
}

void StandardUserDriver::showUpdateNotFound(const UpdateError& error, UpdateAcknowledgement acknowledgement) {
    closeProgress();
    QMessageBox* box = messageBox(QMessageBox::Information, tr("Software Update"), error.description);
    box->addButton(QMessageBox::Ok);
    // The acknowledgement runs when the user closes the box, not when this method returns.
    auto send = once(std::move(acknowledgement));
    QObject::connect(box, &QDialog::finished, box, [send] { send(); });
    present(box);
}

void StandardUserDriver::showUpdaterError(const UpdateError& error, UpdateAcknowledgement acknowledgement) {
    closeProgress();
    QMessageBox* box = messageBox(QMessageBox::Warning, tr("Update Error"), error.description);
    box->addButton(QMessageBox::Ok);
    auto send = once(std::move(acknowledgement));
    QObject::connect(box, &QDialog::finished, box, [send] { send(); });
    present(box);
}

void StandardUserDriver::showDownloadInitiated(UpdateCancellation cancellation) {
    expected_ = received_ = 0;
    progress(tr("Downloading update…"), std::move(cancellation));
}

void StandardUserDriver::showDownloadDidReceiveExpectedContentLength(std::uint64_t length) {
    expected_ = length;
    received_ = 0;
    // A length of 0 means no known size: the bar stays busy and showDownloadDidReceiveData only
    // counts.
    if (progress_ && length > 0) progress_->setRange(0, 1000);
}

void StandardUserDriver::showDownloadDidReceiveData(std::uint64_t length) {
    // The bar runs in thousandths: 1,000,000 of 4,000,000 bytes gives 250. Taking the smaller of
    // the two counts holds it at 1000 when more arrives than was announced.
    received_ += length;
    if (progress_ && expected_ > 0)
        progress_->setValue(static_cast<int>(std::min<std::uint64_t>(received_, expected_) * 1000 / expected_));
}

void StandardUserDriver::showDownloadDidStartExtractingUpdate() {
    // The empty cancellation leaves this step without a Cancel button.
    progress(tr("Extracting update…"), {})->setRange(0, 1000);
}

void StandardUserDriver::showExtractionReceivedProgress(double fraction) {
    // Uses the same thousandths, so 0.25 becomes 250; fractions outside 0 to 1 are clamped to the
    // ends.
    if (progress_) progress_->setValue(static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 1000));
}

void StandardUserDriver::showReadyToInstallAndRelaunch(UpdateReply reply) {
    closeProgress();
    QMessageBox* box = messageBox(QMessageBox::Information, tr("Software Update"),
                                  tr("The update is ready to install."));
    QPushButton* install = box->addButton(tr("Install and Relaunch"), QMessageBox::AcceptRole);
    QPushButton* later = box->addButton(tr("Later"), QMessageBox::RejectRole);
    box->setDefaultButton(install);
    // Makes Escape and closing the window count as Later, so the reply is then dismiss.
    box->setEscapeButton(later);
    auto send = once([reply = std::move(reply), box, install] {
        reply(box->clickedButton() == install ? UpdateChoice::install : UpdateChoice::dismiss);
    });
    QObject::connect(box, &QDialog::finished, box, [send] { send(); });
    readyToInstall_ = present(box);
}

void StandardUserDriver::showInstallingUpdate(bool applicationTerminated, UpdateRetry retry) {
    QProgressDialog* dialog = progress(tr("Installing update…"), {});
    if (!applicationTerminated && retry) {
        auto again = once(std::move(retry));
        // progress was given no cancellation and removed the button; setting a text makes
        // QProgressDialog create a new one. It appears only while the program is still running and
        // a retry was given.
        dialog->setCancelButtonText(tr("Quit and Install"));
        QObject::connect(dialog, &QProgressDialog::canceled, dialog, [again] { again(); });
    }
}

void StandardUserDriver::showUpdateInstalledAndRelaunched(bool relaunched, UpdateAcknowledgement acknowledgement) {
    closeProgress();
    QMessageBox* box = messageBox(QMessageBox::Information, tr("Software Update"),
                                  relaunched ? tr("The update is installed.")
                                             : tr("The update is installed. Start the program again to use it."));
    box->addButton(QMessageBox::Ok);
    auto send = once(std::move(acknowledgement));
    QObject::connect(box, &QDialog::finished, box, [send] { send(); });
    present(box);
}

}  // namespace tamsel
