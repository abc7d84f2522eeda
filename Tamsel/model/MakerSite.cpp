/*
 * Returns the built-in site address, or the process-wide replacement when one is set, with any
 * trailing slashes cut at each call.
 */
#include "model/MakerSite.h"

namespace tamsel {

namespace {
std::optional<QString>& override() {
    static std::optional<QString> site;
    return site;
}
}  // namespace

QString makerSite() {
    QString site = override() ? *override() : QStringLiteral(MORVANE_MAKER_SITE);
    while (site.endsWith(QLatin1Char('/'))) site.chop(1);
    return site;
}

void setMakerSiteForTesting(std::optional<QString> site) { override() = std::move(site); }

}  // namespace tamsel
