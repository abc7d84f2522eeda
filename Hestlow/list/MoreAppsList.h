// The list model that the more-apps views read: the entries to show, filtered for the host
// application, and where they came from. Lives on the GUI thread; `apps` and `source`
// signal only when their value changes.
#pragma once

#include "feed/MoreAppsFeed.h"
#include "list/MoreAppsConfig.h"
#include "loader/MoreAppsLoader.h"

#include <QObject>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace hestlow {

class MoreAppsList : public QObject {
    Q_OBJECT
public:
    using Memo = std::pair<MoreAppsFeed, MoreAppsSource>;

    // Starts from the memo (when useMemo), else the cache, else the copy in the resources.
    MoreAppsList(MoreAppsConfig config, MoreAppsLoader loader, bool useMemo, QObject* parent = nullptr);

    const std::vector<MoreAppsEntry>& apps() const { return apps_; }
    MoreAppsSource source() const { return source_; }
    const MoreAppsConfig& config() const { return config_; }

    void apply(const MoreAppsFeed& feed, MoreAppsSource source);
    // Fetches a newer feed when the configuration allows network use; `done` runs once the
    // list has taken the result (at once when the network is off).
    void refresh(std::function<void()> done = {});

    static std::vector<MoreAppsEntry> displayed(const std::vector<MoreAppsEntry>& entries,
                                                const MoreAppsConfig& config);

    // The process-wide feed shared by every list; GUI thread only.
    static const std::optional<Memo>& memo();
    static void resetMemoForTesting();

signals:
    void appsChanged();
    void sourceChanged();

private:
    void setApps(std::vector<MoreAppsEntry> apps);
    void setSource(MoreAppsSource source);

    std::vector<MoreAppsEntry> apps_;
    MoreAppsSource source_ = MoreAppsSource::none;
    MoreAppsConfig config_;
    MoreAppsLoader loader_;
};

}  // namespace hestlow
