/*
 * Zero-size child widgets that learn about their window from their own events and pass it to a
 * callback. WindowReader reports the window itself, which guardWindow() uses to attach it to the
 * close guard. WindowUndoReader looks up the window's undo group when shown, follows its signal
 * and reports the active stack.
 */
#include "WindowReader.h"

#include "CloseGuard.h"

#include <QEvent>
#include <QUndoGroup>
#include <QUndoStack>

namespace ferrowin {

namespace {
void makeInvisible(QWidget* widget) {
    // The widget is shrunk to nothing rather than hidden, because a hidden widget would get no
    // Show event.
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    widget->setFocusPolicy(Qt::NoFocus);
    widget->setFixedSize(0, 0);
}
} // namespace

WindowReader::WindowReader(Found found, QWidget* parent) : QWidget(parent), found_(std::move(found)) {
    makeInvisible(this);
}

void WindowReader::setFound(Found found) {
    found_ = std::move(found);
    if (parentWidget() && isVisible())
        report();
}

void WindowReader::report() {
    if (found_ && parentWidget())
        found_(window());
}

bool WindowReader::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // Changing the parent hides a widget, so the window's visibility is tested here instead of the
    // reader's own.
    if (event->type() == QEvent::Show || (event->type() == QEvent::ParentChange && parentWidget() && window()->isVisible()))
        report();
    return handled;
}

WindowReader* guardWindow(QWidget* view) {
    return new WindowReader([](QWidget* window) { CloseGuard::shared().attach(window); }, view);
}

WindowUndoReader::WindowUndoReader(Found found, QWidget* parent) : QWidget(parent), found_(std::move(found)) {
    makeInvisible(this);
}

void WindowUndoReader::follow(QUndoGroup* group) {
    if (group == group_)
        return;
    // Drops the previous group's signal, so that only the group now followed can report.
    QObject::disconnect(connection_);
    group_ = group;
    if (group)
        connection_ = connect(group, &QUndoGroup::activeStackChanged, this, &WindowUndoReader::changed);
}

void WindowUndoReader::changed(QUndoStack* stack) {
    // last_ empties itself when its stack is destroyed, so a later change to no stack is not
    // reported.
    if (reported_ && stack == last_.data())
        return;
    reported_ = true;
    last_ = stack;
    if (found_)
        found_(stack);
}

bool WindowUndoReader::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::Show && parentWidget()) {
        follow(window()->findChild<QUndoGroup*>());
        // The appearance always reports, as the first value.
        reported_ = false;
        changed(group_ ? group_->activeStack() : nullptr);
    }
    return handled;
}

} // namespace ferrowin
