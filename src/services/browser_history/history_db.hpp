#pragma once
// Reads the visits of one copied browser database with SQLite: read-only, the cut-off bound as a
// parameter, at most 1000 rows, newest first.

#include "history_records.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoro::browser_history {

enum class Browser { chrome, firefox };

// "Chrome" or "Firefox".
std::string_view browser_name(Browser b);

// The one-parameter query of each browser's history table.
std::string_view history_sql(Browser b);

// Chrome counts microseconds since 1601-01-01 UTC, Firefox since the Unix epoch.
inline constexpr std::int64_t kChromeEpochOffsetMicros = 11'644'473'600'000'000;

// The cut-off in the browser's own time unit for "the last `hours_back` hours" before `now_seconds`,
// held to the signed 64-bit range.
std::int64_t cutoff_micros(Browser b, std::int64_t now_seconds, std::int64_t hours_back);

// A stored visit time as Unix seconds, truncated toward zero.
std::int64_t to_unix_seconds(Browser b, std::int64_t stored);

struct HistoryRead {
    std::vector<BrowserHistoryEntry> entries;  // query order
    // SQLite's text when the database could not be opened or the query not prepared or bound.
    std::optional<std::string> error;
};

// Rows that break the column rules are skipped; a failing step ends the walk, keeping the rows before it.
HistoryRead read_history(const std::filesystem::path& db_file, Browser b, std::int64_t cutoff);

}  // namespace talvoro::browser_history
