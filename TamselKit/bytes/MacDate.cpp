/*
 * Converts second counts to dates and back by shifting them by the epoch.
 */
#include "bytes/MacDate.h"

namespace tamsel::MacDate {

std::optional<Date> date(std::uint32_t seconds) {
    if (seconds == 0) return std::nullopt;
    return epoch + std::chrono::seconds{seconds};
}

std::uint32_t seconds(std::optional<Date> date) {
    if (!date) return 0;
    auto interval = (*date - epoch).count();
    // Checked before the cast, which would wrap negative intervals into late dates.
    if (interval <= 0) return 0;
    if (interval >= 0xFFFFFFFFLL) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(interval);
}

} // namespace tamsel::MacDate
