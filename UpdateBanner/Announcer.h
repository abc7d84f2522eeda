// Tells assistive technology that something appeared.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace tamsel {

class Announcer {
public:
    virtual ~Announcer() = default;
    virtual void announce(const QString& text) = 0;
};

// Qt has no announcement event, so the text becomes the accessible name of a size-less
// notification object under the target, and the name change is posted for it
// (QAccessible::NameChanged), which screen readers speak. The target is what `target` returns:
// the bar while it is placed; when it returns null, the active window; with neither, the
// application object.
class AccessibleAnnouncer final : public Announcer {
public:
    using Target = std::function<QObject*()>;
    explicit AccessibleAnnouncer(Target target = {});

    void announce(const QString& text) override;

    // The notification object that carries announcements under `target`, made on first use.
    static QObject* announcementObject(QObject* target);

private:
    Target target_;
};

}  // namespace tamsel
