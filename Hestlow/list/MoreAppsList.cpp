/*
 * Keeps the entries a host application shows and where they came from. A list fills itself in its
 * constructor, from the process-wide memo or the loader's offline feed, and refresh() can later
 * replace that with a newer feed. Both paths go through apply(), which filters for the host; the
 * memo holds the feed unfiltered, so lists with different configurations can share it.
 */
#include "list/MoreAppsList.h"

#include <QDir>
#include <QPointer>

namespace hestlow {

namespace {

std::optional<MoreAppsList::Memo>& memoSlot() {
    static std::optional<MoreAppsList::Memo> slot;
    return slot;
}

}  // namespace

MoreAppsList::MoreAppsList(MoreAppsConfig config, MoreAppsLoader loader, bool useMemo, QObject* parent)
    : QObject(parent), config_(std::move(config)), loader_(std::move(loader)) {
    if (useMemo && memoSlot()) {
        const Memo memo = *memoSlot();
        apply(memo.first, memo.second);
        return;
    }
    auto [feed, source] = loader_.loadOffline();
    if (!feed) return;
    apply(*feed, source);
    // The feed is moved out only after apply() has read it.
    if (useMemo) memoSlot() = Memo{std::move(*feed), source};
}

void MoreAppsList::apply(const MoreAppsFeed& feed, MoreAppsSource source) {
    setApps(displayed(feed.apps, config_));
    setSource(source);
}

void MoreAppsList::refresh(std::function<void()> done) {
    if (!config_.allowsNetwork) {
        if (done) done();
        return;
    }
    QPointer<MoreAppsList> self(this);
    loader_.refresh([self, done = std::move(done)](std::optional<MoreAppsFeed> feed) {
        if (feed) {
            if (self) self->apply(*feed, MoreAppsSource::network);
            // Written even when the list is gone, so that a later list starts from it; such a list
            // reports the source as cache.
            memoSlot() = Memo{std::move(*feed), MoreAppsSource::cache};
        }
        if (done) done();
    });
}

std::vector<MoreAppsEntry> MoreAppsList::displayed(const std::vector<MoreAppsEntry>& entries,
                                                   const MoreAppsConfig& config) {
    std::vector<MoreAppsEntry> kept;
    for (const MoreAppsEntry& entry : entries) {
        if (entry.id == config.thisApp) continue;
        // Drops the entry only when both ids are known and equal; a missing id on either side
        // keeps it.
        if (config.bundleID && entry.bundleId && *config.bundleID == *entry.bundleId) continue;
        if (!config.isDirect && !entry.isAppStoreLink()) continue;
        kept.push_back(entry);
    }
    return kept;
}

const std::optional<MoreAppsList::Memo>& MoreAppsList::memo() { return memoSlot(); }

void MoreAppsList::resetMemoForTesting() { memoSlot().reset(); }

void MoreAppsList::setApps(std::vector<MoreAppsEntry> apps) {
    if (apps == apps_) return;
    apps_ = std::move(apps);
    emit appsChanged();
}

void MoreAppsList::setSource(MoreAppsSource source) {
    if (source == source_) return;
    source_ = source;
    emit sourceChanged();
}

}  // namespace hestlow
