// The application icon's badge. The desktop has no Dock; the label lives in memory and, where
// the desktop listens, goes out as a Unity launcher-entry count over the session bus.
#pragma once

#include <QDBusConnection>
#include <QString>

#include <optional>

namespace tamsel {

class DockTile {
public:
    virtual ~DockTile() = default;
    // The label now shown, or none.
    virtual std::optional<QString> badgeLabel() const = 0;
    // Shows `label`, or removes the badge for none.
    virtual void setBadgeLabel(const std::optional<QString>& label) = 0;
};

// The badge held in memory: the current label is the last one set here.
class MemoryDockTile : public DockTile {
public:
    std::optional<QString> badgeLabel() const override { return label_; }
    void setBadgeLabel(const std::optional<QString>& label) override { label_ = label; }

private:
    std::optional<QString> label_;
};

// A memory badge that also sends com.canonical.Unity.LauncherEntry.Update for the application's
// desktop entry: a count label as "count" with "count-visible" true; no label (or one that is no
// count) as "count-visible" false. Without a connected bus it is a memory badge.
class LauncherEntryDockTile : public MemoryDockTile {
public:
    static constexpr const char* appUri = "application://com.pellow4213.tamsel.desktop";
    static constexpr const char* objectPath = "/com/pellow4213/tamsel/LauncherEntry";
    static constexpr const char* interface = "com.canonical.Unity.LauncherEntry";

    explicit LauncherEntryDockTile(QDBusConnection bus = QDBusConnection::sessionBus());

    void setBadgeLabel(const std::optional<QString>& label) override;

private:
    QDBusConnection bus_;
};

}  // namespace tamsel
