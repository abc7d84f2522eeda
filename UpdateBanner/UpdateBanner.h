// The one model of the update bar: the offer it shows and the function that gets the user's
// answer. It asks its host to place the bar, badges the application icon while an offer waits,
// announces the bar to assistive technology, and remembers the frame of the bar's window when an
// offer ends. GUI thread only.
#pragma once

#include "Announcer.h"
#include "DockTile.h"
#include "UpdateBannerHost.h"
#include "UpdateBannerLogic.h"

#include <QObject>
#include <QRect>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace tamsel {

class UpdateBanner : public QObject {
    Q_OBJECT
public:
    struct Offer {
        QString appName;         // the application's name as shown (UpdateBanner::appName())
        QString version;         // the offered version, as the update framework shows it
        QString currentVersion;  // the running version
        QString notes;           // release notes as plain text; may be empty
        std::optional<QUrl> notesURL;
        UpdateBannerStage stage = UpdateBannerStage::notDownloaded;

        bool hasNotes() const { return !notes.isEmpty() || notesURL.has_value(); }
        std::vector<UpdateBannerAction> actions() const {
            return UpdateBannerLogic::actions(stage, hasNotes());
        }
        friend bool operator==(const Offer&, const Offer&) = default;
    };

    using Handler = std::function<void(UpdateBannerChoice)>;

    // `hostFactory` makes the host on first use; empty means the application-wide factory (see
    // setDefaultHostFactory), and without that a host that places nothing.
    explicit UpdateBanner(UpdateBannerHostFactory hostFactory = {}, QObject* parent = nullptr);
    ~UpdateBanner() override;

    // The banner of the process, made on first use on the GUI thread and kept until it ends.
    static UpdateBanner& shared();
    // The factory later banners (the shared one among them) make their host with.
    static void setDefaultHostFactory(UpdateBannerHostFactory factory);

    const std::optional<Offer>& offer() const { return offer_; }

    bool isEnabled = true;          // when false every update goes to the standard windows
    bool attachesToWindows = true;  // the bar is placed in a window of the application
    Handler handler;                // called once with the answer to the current offer
    std::optional<QRect> lastFrame; // the bar's window frame when the last offer ended
    bool badgeIsOurs = false;       // the badge now showing was set by the banner
    bool usesDockBadge = true;      // the banner may badge the icon and announce the bar

    // The language the banner's texts are looked up in (the application's language rule).
    QString language = QStringLiteral("en");

    UpdateBannerHost& host();
    // The host if it has been made, else null; makes nothing.
    UpdateBannerHost* existingHost() const { return host_.get(); }

    std::shared_ptr<DockTile> dockTile() const { return dockTile_; }
    void setDockTile(std::shared_ptr<DockTile> tile);
    std::shared_ptr<Announcer> announcer() const { return announcer_; }
    void setAnnouncer(std::shared_ptr<Announcer> announcer);

    void present(const Offer& offer, Handler handler);
    void finish(UpdateBannerChoice choice);
    void updateBadge();
    void clearBadge();
    void announce(const QString& text);

    // Ends the current offer without an answer: the handler is dropped uncalled, the bar leaves
    // its window and the badge goes (for the update framework dismissing an installation).
    void dismiss();

    // The running application's name: its display name, else its application name, else the
    // program's file name.
    static QString appName();
    // Presents an offer of the running application with these version and notes, answering
    // nothing (for trying the bar without an update framework).
    void present(const QString& version, const QString& notes);

signals:
    void offerChanged();

private:
    void setOffer(std::optional<Offer> offer);

    std::optional<Offer> offer_;
    UpdateBannerHostFactory hostFactory_;
    std::unique_ptr<UpdateBannerHost> host_;
    std::shared_ptr<DockTile> dockTile_;
    std::shared_ptr<Announcer> announcer_;
};

}  // namespace tamsel
