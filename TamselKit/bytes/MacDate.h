#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace tamsel {

// A point in time, UTC, to the second.
using Date = std::chrono::sys_seconds;

// Classic time stamps: unsigned seconds since 1904-01-01 00:00 UTC, 0 meaning none.
// No time-zone adjustment either way.
namespace MacDate {

// 1904-01-01 00:00:00 UTC.
inline constexpr Date epoch{std::chrono::seconds{-2082844800}};

std::optional<Date> date(std::uint32_t seconds);
// No date, or a date at or before the epoch, gives 0; later dates clamp to 0xFFFFFFFF.
std::uint32_t seconds(std::optional<Date> date);

} // namespace MacDate
} // namespace tamsel
