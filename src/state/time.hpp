#pragma once
// Clock readings and the RFC 3339 text used in records and results.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talvoro {

using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;

UtcTime utc_now();
std::int64_t unix_millis(UtcTime t);
std::int64_t unix_seconds(UtcTime t);
std::int64_t now_unix_millis();
std::int64_t now_unix_seconds();

// "YYYY-MM-DDTHH:MM:SS" in UTC, then 3, 6 or 9 fraction digits (the fewest that hold the fraction exactly;
// none when it is zero), then "Z".
std::string format_rfc3339(UtcTime t);

// Parses an RFC 3339 date-time with any offset ("Z", "+05:30", "-08:00") and 0 to 9 fraction digits.
std::optional<UtcTime> parse_rfc3339(std::string_view text);

}  // namespace talvoro
