// The update bar as the user sees it: an icon, the longest message that fits, and one button
// per action of the offer, each with its window-wide shortcut (Ctrl+Alt+Shift+N/S/L/I). What's
// New opens a popover with the release notes as plain text, or, when the notes are empty, the
// release-notes page in the browser. Every decision goes back to the banner. GUI thread only.
#pragma once

#include "UpdateBanner.h"

#include <QFrame>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <map>

class QLabel;
class QPushButton;
class QScrollArea;

namespace tamsel {

// Opens an address in the user's browser.
using UpdateBannerOpener = std::function<void(const QUrl&)>;

// The popover of What's New: title, the notes (selectable, wrapped, scrolling past 320 px),
// "Open Release Notes" when there is an address, Close (Escape) and Install (Return).
class UpdateBannerNotesPopover : public QFrame {
    Q_OBJECT
public:
    UpdateBannerNotesPopover(const UpdateBanner::Offer& offer, std::optional<QUrl> openable, QWidget* parent);

    QLabel* titleLabel() const { return title_; }
    QLabel* notesLabel() const { return notes_; }
    QScrollArea* notesArea() const { return area_; }
    QPushButton* releaseNotesButton() const { return link_; }
    QPushButton* closeButton() const { return close_; }
    QPushButton* installButton() const { return install_; }

signals:
    void installChosen();
    void releaseNotesChosen();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* title_;
    QLabel* notes_;
    QScrollArea* area_;
    QPushButton* link_ = nullptr;
    QPushButton* close_;
    QPushButton* install_;
};

class UpdateBannerView : public QWidget {
    Q_OBJECT
public:
    enum class MessageForm { titleAndDetail, title, shortMessage };

    // `opener` defaults to QDesktopServices::openUrl; whatever it is, it only ever sees an
    // absolute https address with a host.
    explicit UpdateBannerView(UpdateBanner& banner, UpdateBannerOpener opener = {}, QWidget* parent = nullptr);

    // The address the view may open: absolute https with a host; anything else is none.
    static std::optional<QUrl> openableAddress(const std::optional<QUrl>& address);

    // The form the message has at the current width.
    MessageForm messageForm() const { return form_; }
    QWidget* message() const { return message_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* detailLabel() const { return detail_; }
    // The buttons in order, and the one of an action (null when the offer lacks it).
    QList<QPushButton*> buttons() const;
    QPushButton* button(UpdateBannerAction action) const;
    UpdateBannerNotesPopover* popover() const { return popover_; }

    QString installTitle() const;
    void showWhatsNew();
    void choose(UpdateBannerChoice choice);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void fitMessage();
    void open(const QUrl& url);

    UpdateBanner& banner_;
    UpdateBannerOpener opener_;
    QWidget* content_ = nullptr;
    QWidget* message_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* detail_ = nullptr;
    QString titleText_, detailText_, shortText_;
    MessageForm form_ = MessageForm::titleAndDetail;
    std::map<UpdateBannerAction, QPushButton*> buttons_;
    QPointer<UpdateBannerNotesPopover> popover_;
};

}  // namespace tamsel
