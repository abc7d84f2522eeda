// Places the update bar in one of the application's windows. One host per banner, made the
// first time the banner needs it by the factory the application installs (the widget layer);
// without one the banner gets a host that places nothing.
#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QWindow>

#include <functional>
#include <memory>

namespace tamsel {

class UpdateBanner;

class UpdateBannerHost {
public:
    virtual ~UpdateBannerHost() = default;

    // Removes the bar from its window, if any.
    virtual void detach() = 0;
    // Starts watching windows (closing, miniaturising, becoming active), once.
    virtual void observe() = 0;
    // Places the bar in `window`.
    virtual void attach(QWindow* window) = 0;
    // detach(), then stops watching windows.
    virtual void stop() = 0;
    // The window that holds the bar now, or null.
    virtual QWindow* window() const = 0;
    // The window that would carry the bar now, or null when none could.
    virtual QWindow* pickWindow() const = 0;
    // The placed bar itself, where the announcement goes; null while unplaced.
    virtual QObject* bar() const { return nullptr; }
    // Moves every visible window of the updater so that it is centred on `frame` (screen
    // coordinates); sizes stay. The updater's windows carry the property `updaterWindow`.
    virtual void centerUpdaterWindows(const QRect& frame);

    // Where a window of `size` goes to be centred on `frame`: each coordinate rounded to the
    // nearest whole point, halves away from zero.
    static QPoint centeredOrigin(const QRectF& frame, const QSizeF& size);
};

// Makes the host of a banner; the banner owns what it returns.
using UpdateBannerHostFactory = std::function<std::unique_ptr<UpdateBannerHost>(UpdateBanner&)>;

// A host that never places the bar: no window is eligible.
class NoUpdateBannerHost final : public UpdateBannerHost {
public:
    void detach() override {}
    void observe() override {}
    void attach(QWindow*) override {}
    void stop() override {}
    QWindow* window() const override { return nullptr; }
    QWindow* pickWindow() const override { return nullptr; }
};

}  // namespace tamsel
