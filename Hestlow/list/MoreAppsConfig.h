// What the host application tells the more-apps library about itself.
#pragma once

#include <QString>

#include <optional>

namespace hestlow {

struct MoreAppsConfig {
    QString thisApp;    // the host's own entry id in the feed; also the default link source
    QString utmSource;  // the source tag added to links on the maker's site
    bool isDirect = true;  // sold by the maker directly rather than through the App Store
    std::optional<QString> bundleID;
    bool allowsNetwork = false;

    MoreAppsConfig(QString thisApp, QString utmSource, bool isDirect, const std::optional<QString>& bundleID,
                   bool allowsNetwork);
    // The link source left out: it is thisApp.
    MoreAppsConfig(const QString& thisApp, bool isDirect, const std::optional<QString>& bundleID, bool allowsNetwork);

    bool operator==(const MoreAppsConfig&) const = default;
};

}  // namespace hestlow
