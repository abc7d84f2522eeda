/*
 * Runs an offer from its presentation to its end. present stores the offer and its handler, then
 * badges the icon, has the host place the bar and announces it. finish and dismiss both undo this,
 * but only finish passes an answer to the handler. The host is made when host() is first called
 * and then kept.
 */
#include "UpdateBanner.h"

#include "UpdateBannerTexts.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>

namespace tamsel {
namespace {

const QString ourBadge = QStringLiteral("1");

// A local static is constructed on the first call, so a factory can be set even while other files'
// statics are still being initialised.
UpdateBannerHostFactory& defaultHostFactory() {
    static UpdateBannerHostFactory factory;
    return factory;
}

}  // namespace

UpdateBanner::UpdateBanner(UpdateBannerHostFactory hostFactory, QObject* parent)
    : QObject(parent),
      hostFactory_(std::move(hostFactory)),
      dockTile_(std::make_shared<MemoryDockTile>()),
      announcer_(std::make_shared<AccessibleAnnouncer>(
          [this]() -> QObject* { return host_ ? host_->bar() : nullptr; })) {}

UpdateBanner::~UpdateBanner() = default;

UpdateBanner& UpdateBanner::shared() {
    // Kept until the process ends, as the update machinery may still call it while quitting.
    static UpdateBanner* banner = new UpdateBanner;
    return *banner;
}

void UpdateBanner::setDefaultHostFactory(UpdateBannerHostFactory factory) {
    defaultHostFactory() = std::move(factory);
}

// The banner's own factory wins over the default one. With no factory, or one that returns null,
// the placeholder host is used, so the reference is always valid. A default factory set after this
// has no effect on a banner that already has its host.
UpdateBannerHost& UpdateBanner::host() {
    if (!host_) {
        const UpdateBannerHostFactory& make = hostFactory_ ? hostFactory_ : defaultHostFactory();
        if (make) host_ = make(*this);
        if (!host_) host_ = std::make_unique<NoUpdateBannerHost>();
    }
    return *host_;
}

void UpdateBanner::setDockTile(std::shared_ptr<DockTile> tile) {
    // A null tile is ignored, so dockTile_ can be used without a check.
    if (tile) dockTile_ = std::move(tile);
}

void UpdateBanner::setAnnouncer(std::shared_ptr<Announcer> announcer) {
    if (announcer) announcer_ = std::move(announcer);
}

void UpdateBanner::setOffer(std::optional<Offer> offer) {
    // An equal offer emits nothing, though present still replaces the handler and places the bar
    // again.
    if (offer == offer_) return;
    offer_ = std::move(offer);
    emit offerChanged();
}

void UpdateBanner::present(const Offer& offer, Handler newHandler) {
    setOffer(offer);
    handler = std::move(newHandler);  // an earlier offer's handler is dropped uncalled
    updateBadge();
    if (attachesToWindows) {
        UpdateBannerHost& placer = host();
        placer.detach();
        placer.observe();
        if (QWindow* window = placer.pickWindow()) placer.attach(window);
    }
    // This comes after the bar is attached, so the announcer can find the bar as its target.
    if (usesDockBadge) {
        announce(UpdateBannerTexts::text(
                     "%1 %2 is available. The update bar is at the top of the window.", language)
                     .arg(offer.appName, offer.version));
    }
}

void UpdateBanner::finish(UpdateBannerChoice choice) {
    // The handler is moved out first and called last, when the old offer is fully cleared. It may
    // therefore present a new offer without having that one torn down here.
    Handler kept = std::move(handler);
    // The frame is taken before the host stops; if the host has no window, the one it would pick
    // stands in.
    QWindow* window = host().window();
    if (!window) window = host().pickWindow();
    lastFrame = window ? std::optional<QRect>(window->frameGeometry()) : std::nullopt;
    setOffer(std::nullopt);
    handler = nullptr;
    host().stop();
    clearBadge();
    if (kept) kept(choice);
}

void UpdateBanner::dismiss() {
    // Dropped before offerChanged goes out, so no listener can reach it. Unlike finish, this
    // leaves lastFrame alone.
    handler = nullptr;
    setOffer(std::nullopt);
    host().stop();
    clearBadge();
}

void UpdateBanner::updateBadge() {
    if (!usesDockBadge) return;
    // No label from the logic means the tile and badgeIsOurs stay as they are.
    if (auto label = UpdateBannerLogic::badgeLabel(dockTile_->badgeLabel(), ourBadge)) {
        dockTile_->setBadgeLabel(*label);
        badgeIsOurs = true;
    }
}

void UpdateBanner::clearBadge() {
    if (!usesDockBadge) return;
    if (UpdateBannerLogic::shouldClearBadge(dockTile_->badgeLabel(), ourBadge, badgeIsOurs))
        dockTile_->setBadgeLabel(std::nullopt);
    // Reset even when the badge was left showing, so ownership doesn't carry over to the next
    // offer.
    badgeIsOurs = false;
}

void UpdateBanner::announce(const QString& text) { announcer_->announce(text); }

QString UpdateBanner::appName() {
    // Display names belong to GUI applications; a core application, or none, goes straight to the
    // application name.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QString display = QGuiApplication::applicationDisplayName();
        if (!display.isEmpty()) return display;
    }
    QString name = QCoreApplication::applicationName();
    if (!name.isEmpty()) return name;
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

void UpdateBanner::present(const QString& version, const QString& notes) {
    Offer offer;
    offer.appName = appName();
    offer.version = version;
    offer.currentVersion = QCoreApplication::applicationVersion();
    if (offer.currentVersion.isEmpty()) offer.currentVersion = QStringLiteral("0.0");
    offer.notes = notes;
    // The stage and notes address keep their defaults, and the empty handler lets finish run as
    // usual.
    present(offer, [](UpdateBannerChoice) {});
}

}  // namespace tamsel
