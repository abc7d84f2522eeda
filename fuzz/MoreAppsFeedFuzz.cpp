// The feed decoder on untrusted bytes: the first byte is the entry limit, the rest the
// document. A feed it accepts must validate again and come back unchanged from encoding
// and decoding.
#include "feed/MoreAppsFeed.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::int64_t maxApps = data[0];
    const QByteArray document(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    hestlow::MoreAppsFeed feed;
    try {
        feed = hestlow::MoreAppsValidator::decode(document, maxApps);
    } catch (const hestlow::MoreAppsError&) {
        return 0;
    }
    try {
        hestlow::MoreAppsValidator::validate(feed, maxApps);
        if (hestlow::MoreAppsValidator::decode(hestlow::MoreAppsValidator::encode(feed), maxApps) != feed)
            std::abort();
    } catch (const hestlow::MoreAppsError&) {
        std::abort();
    }
    for (const auto& entry : feed.apps) {
        (void)entry.taggedURL(QStringLiteral("morvane"));
        (void)entry.isAppStoreLink();
    }
    return 0;
}
