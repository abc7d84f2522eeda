#include "UpdateBannerHost.h"

#include <QGuiApplication>

#include <cmath>

namespace tamsel {

QPoint UpdateBannerHost::centeredOrigin(const QRectF& frame, const QSizeF& size) {
    const QPointF centre = frame.center();
    return {static_cast<int>(std::round(centre.x() - size.width() * 0.5)),
            static_cast<int>(std::round(centre.y() - size.height() * 0.5))};
}

void UpdateBannerHost::centerUpdaterWindows(const QRect& frame) {
    // QRect's own centre is off by one pixel (its right edge is inclusive); use the real one.
    const QRectF target(frame.x(), frame.y(), frame.width(), frame.height());
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible() || !window->property("updaterWindow").toBool()) continue;
        const QRect current = window->frameGeometry();
        window->setFramePosition(centeredOrigin(target, QSizeF(current.width(), current.height())));
    }
}

}  // namespace tamsel
