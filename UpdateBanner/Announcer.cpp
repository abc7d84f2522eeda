/*
 * Turns a text into something a screen reader can pick up, by way of a child object that holds the
 * text. announce chooses a target, has announcementObject find or make the child there, stores the
 * text and sends a name-change event. The factory installed on that path wraps the child in an
 * accessible interface, which reads the stored text back as its name.
 */
#include "Announcer.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QGuiApplication>
#include <QWindow>

namespace tamsel {
namespace {

class Announcement : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    QString text;
};

class AccessibleAnnouncement final : public QAccessibleObject {
public:
    explicit AccessibleAnnouncement(Announcement* announcement)
        : QAccessibleObject(announcement) {}

    QAccessibleInterface* parent() const override {
        QObject* owner = object() ? object()->parent() : nullptr;
        return owner ? QAccessible::queryAccessibleInterface(owner) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    // Only the name carries the text; other kinds get an empty string, as does a name query once
    // the object is gone.
    QString text(QAccessible::Text kind) const override {
        auto* announcement = static_cast<Announcement*>(object());
        return announcement && kind == QAccessible::Name ? announcement->text : QString();
    }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override { return {}; }
};

QAccessibleInterface* makeInterface(const QString&, QObject* object) {
    if (auto* announcement = qobject_cast<Announcement*>(object))
        return new AccessibleAnnouncement(announcement);
    // Null tells Qt that this factory doesn't handle the object, so it goes on looking elsewhere.
    return nullptr;
}

void installFactoryOnce() {
    static const bool installed = [] {
        QAccessible::installFactory(&makeInterface);
        return true;
    }();
    (void)installed;
}

}  // namespace

AccessibleAnnouncer::AccessibleAnnouncer(Target target) : target_(std::move(target)) {}

QObject* AccessibleAnnouncer::announcementObject(QObject* target) {
    installFactoryOnce();
    // Searching direct children only keeps an announcement belonging to a nested object from being
    // taken for this target's own.
    auto* announcement = target->findChild<Announcement*>(QString(), Qt::FindDirectChildrenOnly);
    if (!announcement) {
        // The target owns the new object and deletes it with itself.
        announcement = new Announcement(target);
        announcement->setObjectName(QStringLiteral("UpdateBannerAnnouncement"));
    }
    return announcement;
}

void AccessibleAnnouncer::announce(const QString& text) {
    QObject* target = target_ ? target_() : nullptr;
    if (!target) target = QGuiApplication::focusWindow();
    if (!target) target = QCoreApplication::instance();
    if (!target) return;
    auto* announcement = static_cast<Announcement*>(announcementObject(target));
    // The text must be in place before the event goes out, since the event names only the object
    // and a listener reads the name from it.
    announcement->text = text;
    QAccessibleEvent event(announcement, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

}  // namespace tamsel

#include "Announcer.moc"
