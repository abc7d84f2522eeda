/*
 * Puts a yes-or-no question in front of a window's close event, however the close was started.
 * attach() marks the window and installs the guard as its event filter, and eventFilter() then
 * swallows the close event when shouldClose refuses. closeIfAllowed() asks before closing and
 * holds the window in closing_ meanwhile, so the filter lets that close through without a second
 * question.
 */
#include "CloseGuard.h"

#include <QApplication>
#include <QCloseEvent>

namespace ferrowin {

namespace {
constexpr const char* guardedProperty = "ferrowinCloseGuard";
}

CloseGuard& CloseGuard::shared() {
    // Made on first use and never freed: windows may outlive any scope that could own it.
    static CloseGuard* guard = new CloseGuard;
    return *guard;
}

// The property on the window, not main_, records the filter, so a window attached earlier stays
// guarded after main_ moves on. Null only empties main_.
void CloseGuard::attach(QWidget* window) {
    main_ = window;
    if (!window || window->property(guardedProperty).toBool())
        return;
    window->setProperty(guardedProperty, true);
    window->installEventFilter(this);
}

int CloseGuard::filterCount(const QWidget* window) {
    return window && window->property(guardedProperty).toBool() ? 1 : 0;
}

bool CloseGuard::closeIfAllowed(QWidget* window) {
    if (!window)
        window = main_.data();
    if (!window || !(shouldClose ? shouldClose() : true))
        return false;
    closing_ = window; // compared only, never used: the window may delete itself on close
    const bool closed = window->close();
    closing_ = nullptr;
    return closed;
}

void CloseGuard::closeFront() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    QWidget* window = QApplication::activeWindow();
    if (!window)
        window = main_.data();
    if (!window)
        return;
    if (window == main_.data())
        closeIfAllowed(window);
    else
        window->close();
}

bool CloseGuard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Close || !watched->isWidgetType())
        return false;
    auto* window = static_cast<QWidget*>(watched);
    if (window == closing_)
        return false;
    if (shouldClose && !shouldClose()) {
        event->ignore();
        return true;
    }
    return false;
}

} // namespace ferrowin
