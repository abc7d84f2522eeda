/*
 * Chooses a top-level window by the rules in UpdateBannerLogic and puts an UpdateBannerView into
 * it, in the window's slot or as an overlay. An application-wide event filter records which
 * windows were active, and that order feeds the next choice; this goes on even when the host is
 * not observing. window_ marks the bar as placed: attachIfNeeded() does nothing while it is set,
 * and detach() clears it. While observing, losing the window detaches the bar and a new window is
 * sought on the next turn of the event loop.
 */
#include "views/UpdateBannerWidgetHost.h"

#include "StandardUserDriver.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLayout>
#include <QMainWindow>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace tamsel {

namespace {

// A child with the right name but another kind of layout does not count as a slot, and the window
// then gets an overlay.
QWidget* slotOf(QWidget* window) {
    auto* slot = window->findChild<QWidget*>(QLatin1String(UpdateBannerWidgetHost::slotName));
    return slot && qobject_cast<QVBoxLayout*>(slot->layout()) ? slot : nullptr;
}

bool isNormalWindow(const QWidget* window) {
    return window->windowType() == Qt::Window && !qobject_cast<const QDialog*>(window) &&
           !(window->windowFlags() & Qt::WindowStaysOnTopHint);
}

}  // namespace

UpdateBannerWidgetHost::UpdateBannerWidgetHost(UpdateBanner& banner, UpdateBannerOpener opener)
    : banner_(banner), opener_(std::move(opener)) {
    // One application-wide filter: it keeps the activation order and, while observing,
    // follows the bar's window.
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

UpdateBannerWidgetHost::~UpdateBannerWidgetHost() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
    // The view is a child of its window's widgets, so if that window was destroyed first, this
    // QPointer is already null.
    if (view_) view_->deleteLater();
}

UpdateWindowCandidate UpdateBannerWidgetHost::candidate(QWidget* window, const QWidget* main) {
    UpdateWindowCandidate c;
    // The widget's address serves as the id. It is unique only among living windows, which is
    // enough because ids are compared within one pick.
    c.id = static_cast<qint64>(reinterpret_cast<quintptr>(window));
    c.isVisible = window->isVisible();
    c.isMiniaturized = window->isMinimized();
    c.isKey = window == QApplication::activeWindow();
    c.isMain = main && window == main;
    c.canBecomeMain = window->windowType() == Qt::Window && !qobject_cast<QDialog*>(window);
    c.isNormalLevel = !(window->windowFlags() & Qt::WindowStaysOnTopHint);
    c.isSheet = qobject_cast<QDialog*>(window) && window->parentWidget() && window->windowModality() == Qt::WindowModal;
    c.isPanel = qobject_cast<QDialog*>(window) || window->windowType() == Qt::Tool;
    // The updater mark may sit on the widget or on its native window, and the latter exists only
    // once the widget has been created on the platform.
    c.isUpdaterWindow = isUpdaterWindow(window) || (window->windowHandle() && isUpdaterWindow(window->windowHandle()));
    // For widget windows the bar slot plays the part of the title bar in the shared rules.
    c.hasTitleBar = slotOf(window) != nullptr;
    const QRect frame = window->frameGeometry();
    c.width = frame.width();
    c.height = frame.height();
    return c;
}

// If B and then A were active most recently and the application lists A, C, B, the result is B, A,
// C. Deleted windows, and widgets that are no longer top-level, drop out of the remembered order.
std::vector<QWidget*> UpdateBannerWidgetHost::orderedWindows() const {
    std::vector<QWidget*> ordered;
    const QWidgetList all = QApplication::topLevelWidgets();
    for (const QPointer<QWidget>& window : activated_)
        if (window && window->isWindow() && all.contains(window.data())) ordered.push_back(window);
    for (QWidget* window : all)
        if (std::find(ordered.begin(), ordered.end(), window) == ordered.end()) ordered.push_back(window);
    return ordered;
}

QWidget* UpdateBannerWidgetHost::pickWidget() const {
    const std::vector<QWidget*> windows = orderedWindows();
    std::vector<UpdateWindowCandidate> candidates;
    candidates.reserve(windows.size());
    for (QWidget* window : windows) candidates.push_back(candidate(window, main_));
    const std::optional<qint64> picked = UpdateBannerLogic::pick(candidates);
    if (!picked) return nullptr;
    // Both vectors were filled in the same order, so an index in one is valid in the other.
    for (std::size_t i = 0; i < windows.size(); ++i)
        if (candidates[i].id == *picked) return windows[i];
    return nullptr;
}

QWindow* UpdateBannerWidgetHost::pickWindow() const {
    QWidget* window = pickWidget();
    return window ? window->windowHandle() : nullptr;
}

QWindow* UpdateBannerWidgetHost::window() const { return window_ ? window_->windowHandle() : nullptr; }

void UpdateBannerWidgetHost::attach(QWindow* window) {
    if (!window) return;
    // The overload for QWidget does the work. A native window that belongs to no top-level widget
    // leaves the bar unplaced.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->windowHandle() == window) return attach(widget);
}

// An earlier bar is not taken down, so a caller must detach first if one is placed;
// attachIfNeeded() makes sure of that by testing window_.
void UpdateBannerWidgetHost::attach(QWidget* window) {
    if (!window) return;
    auto* view = new UpdateBannerView(banner_, opener_);
    // The bar is at least 30 px high: a hint of 26 gives 30, a hint of 38 stays 38.
    const int height = std::max(view->sizeHint().height(), 30);
    view->setFixedHeight(height);
    const UpdateBannerPlacement where = UpdateBannerLogic::placement(slotOf(window) != nullptr);
    if (where == UpdateBannerPlacement::titlebarAccessory) {
        // In the slot above the content, which moves down to make room.
        QWidget* slot = slotOf(window);
        slot->layout()->addWidget(view);
        view->show();
    } else {
        auto* mainWindow = qobject_cast<QMainWindow*>(window);
        // In a main window the overlay goes on the central widget, so it does not cover the menu
        // bar or toolbars.
        QWidget* content = mainWindow ? mainWindow->centralWidget() : window;
        // Returning before the members are set leaves the host unplaced, so a later activation can
        // try again.
        if (!content) {
            delete view;
            return;
        }
        view->setParent(content);
        // Set only for overlays; eventFilter() refits the bar when this widget resizes, while a
        // slot's layout does that by itself.
        overlayParent_ = content;
        view->setGeometry(0, 0, content->width(), height);
        view->raise();
        view->show();
    }
    view_ = view;
    window_ = window;
    placement_ = where;
}

void UpdateBannerWidgetHost::fitOverlay() {
    if (!view_ || !overlayParent_) return;
    view_->setGeometry(0, 0, overlayParent_->width(), view_->height());
    view_->raise();
}

void UpdateBannerWidgetHost::detach() {
    // The bar may be in the middle of its own button's click: hide it now, delete it later.
    if (view_) {
        // Kept before setParent(nullptr) cuts the link, because the old parent must be told
        // afterwards.
        QWidget* holder = view_->parentWidget();
        view_->hide();
        view_->setParent(nullptr);
        view_->deleteLater();
        // An emptied slot gives its room back to the content.
        if (holder) holder->updateGeometry();
    }
    view_ = nullptr;
    window_ = nullptr;
    overlayParent_ = nullptr;
    placement_.reset();
}

void UpdateBannerWidgetHost::observe() { observing_ = true; }

void UpdateBannerWidgetHost::stop() {
    detach();
    observing_ = false;
}

// window_ is a QPointer, so a destroyed window counts as no window and the bar may be placed
// again.
void UpdateBannerWidgetHost::attachIfNeeded() {
    if (!banner_.offer() || window_) return;
    if (QWidget* window = pickWidget()) attach(window);
}

void UpdateBannerWidgetHost::windowWentAway() {
    detach();
    // The event arrives while the window is still going away, so the choice waits until that has
    // finished. observing_ is tested again because stop() may come in between, and with this
    // object as context the timer call is dropped if the host is destroyed.
    QTimer::singleShot(0, this, [this] {
        if (observing_) attachIfNeeded();
    });
}

bool UpdateBannerWidgetHost::eventFilter(QObject* watched, QEvent* event) {
    // The filter receives events for every object in the GUI thread; this test is what makes the
    // static_cast below valid.
    if (!watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::WindowActivate:
        if (!widget->isWindow()) break;
        // Moves the window to the front without listing it twice: with A, B in the list,
        // activating B gives B, A.
        activated_.erase(std::remove(activated_.begin(), activated_.end(), widget), activated_.end());
        activated_.insert(activated_.begin(), widget);
        // Dialogs and stay-on-top windows leave main_ alone, so it still names the window the user
        // was working in.
        if (isNormalWindow(widget)) main_ = widget;
        if (observing_ && !window_) attachIfNeeded();
        break;
    case QEvent::Hide:  // also after a close that went through
        if (observing_ && window_ && widget == window_) windowWentAway();
        break;
    case QEvent::WindowStateChange:
        if (observing_ && window_ && widget == window_ && widget->isMinimized()) windowWentAway();
        break;
    case QEvent::Resize:
        if (overlayParent_ && widget == overlayParent_) fitOverlay();
        break;
    default: break;
    }
    return false;
}

void UpdateBannerWidgetHost::centerUpdaterWindows(const QRect& frame) {
    const QRectF target(frame.x(), frame.y(), frame.width(), frame.height());
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || !isUpdaterWindow(window)) continue;
        const QRect current = window->frameGeometry();
        // For a top-level widget move() places the frame, so the size used for centring includes
        // the frame too.
        window->move(centeredOrigin(target, QSizeF(current.width(), current.height())));
    }
}

void installUpdateBannerWidgetHost(UpdateBannerOpener opener) {
    // The factory keeps its own copy of the opener and passes it to each host, so it outlives this
    // call.
    UpdateBanner::setDefaultHostFactory([opener](UpdateBanner& banner) -> std::unique_ptr<UpdateBannerHost> {
        return std::make_unique<UpdateBannerWidgetHost>(banner, opener);
    });
}

}  // namespace tamsel
