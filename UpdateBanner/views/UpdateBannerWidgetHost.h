// Places the update bar in one of the application's widget windows. A window that offers a
// bar slot (a child named "updateBannerSlot" with a vertical layout; the main window has one
// atop its content) takes the bar in it and its content moves down; any other window gets the
// bar as an overlay pinned to the top of its content, raised, refitted when it resizes. While
// observing, the bar moves on when its window hides, closes or is minimised, and an unplaced
// bar is placed when a window becomes active. GUI thread only.
#pragma once

#include "UpdateBannerHost.h"
#include "UpdateBannerLogic.h"
#include "views/UpdateBannerView.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace tamsel {

class UpdateBannerWidgetHost final : public QObject, public UpdateBannerHost {
    Q_OBJECT
public:
    explicit UpdateBannerWidgetHost(UpdateBanner& banner, UpdateBannerOpener opener = {});
    ~UpdateBannerWidgetHost() override;

    // The name of the child through which a window offers its bar slot.
    static constexpr const char* slotName = "updateBannerSlot";

    // The facts the rules read of a top-level widget; `main` is the last active normal window.
    static UpdateWindowCandidate candidate(QWidget* window, const QWidget* main);
    // The application's top-level windows, front to back: the most recently active first,
    // then the others.
    std::vector<QWidget*> orderedWindows() const;
    QWidget* pickWidget() const;

    void detach() override;
    void observe() override;
    void attach(QWindow* window) override;
    void attach(QWidget* window);
    void stop() override;
    QWindow* window() const override;
    QWindow* pickWindow() const override;
    QObject* bar() const override { return view_; }
    void centerUpdaterWindows(const QRect& frame) override;
    void attachIfNeeded();

    QWidget* barWindow() const { return window_; }
    UpdateBannerView* view() const { return view_; }
    std::optional<UpdateBannerPlacement> placement() const { return placement_; }
    bool observing() const { return observing_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void windowWentAway();
    void fitOverlay();

    UpdateBanner& banner_;
    UpdateBannerOpener opener_;
    QPointer<QWidget> window_;
    QPointer<QWidget> overlayParent_;
    QPointer<UpdateBannerView> view_;
    std::optional<UpdateBannerPlacement> placement_;
    std::vector<QPointer<QWidget>> activated_;  // most recent first
    QPointer<QWidget> main_;
    bool observing_ = false;
};

// Makes every later banner place its bar in widget windows.
void installUpdateBannerWidgetHost(UpdateBannerOpener opener = {});

}  // namespace tamsel
