// Links: UpdateKit
// The update feed comes from the network. Any bytes must be refused or read; a feed that is
// read must come back equal from writing and reading it again, and hand on only an https
// download address.
#include "UpdateFeed.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray document(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<tamsel::UpdateFeed> feed = tamsel::UpdateFeedReader::decode(document);
    if (!feed) return 0;
    if (tamsel::UpdateFeedReader::decode(tamsel::UpdateFeedReader::encode(*feed)) != feed) std::abort();
    if (!tamsel::UpdateFeedReader::isVersion(feed->version)) std::abort();
    if (tamsel::UpdateFeedReader::compareVersions(feed->version, feed->version) != 0) std::abort();
    const tamsel::UpdateItem item = tamsel::UpdateFeedReader::item(*feed);
    if (!item.downloadURL || !tamsel::UpdateFeedReader::isSafeWebAddress(*item.downloadURL)) std::abort();
    return 0;
}
