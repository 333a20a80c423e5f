#pragma once
// One scan of the candidate's Chrome and Firefox history: each database is copied into a private folder
// and the copy is read; nothing is kept between scans. Blocking: run it off the task pool.

#include "history_records.hpp"

#include <cstdint>

namespace talvoro::browser_history {

// The visits of the last `hours_back` hours, newest first, with the suspicious ones logged. Never fails.
BrowserScanResult scan_browsers(std::int64_t hours_back);

// The count of suspicious entries of a scan.
std::uint64_t count_suspicious(const BrowserScanResult& r);

}  // namespace talvoro::browser_history
