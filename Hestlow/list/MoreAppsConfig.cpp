/*
 * Builds the host's description that the list filters by; the shorter constructor delegates to the
 * full one and passes thisApp twice, so the link source equals the entry id.
 */
#include "list/MoreAppsConfig.h"

namespace hestlow {

MoreAppsConfig::MoreAppsConfig(QString thisApp, QString utmSource, bool isDirect,
                               const std::optional<QString>& bundleID, bool allowsNetwork)
    : thisApp(std::move(thisApp)), utmSource(std::move(utmSource)), isDirect(isDirect),
      bundleID(bundleID), allowsNetwork(allowsNetwork) {}

MoreAppsConfig::MoreAppsConfig(const QString& thisApp, bool isDirect,
                               const std::optional<QString>& bundleID, bool allowsNetwork)
    : MoreAppsConfig(thisApp, thisApp, isDirect, bundleID, allowsNetwork) {}

}  // namespace hestlow
