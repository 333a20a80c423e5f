#pragma once
// Records of the browser-history scan, written with their fields in declared order.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace talvoro::browser_history {

struct BrowserHistoryEntry {
    std::string url;
    std::string title;
    std::int32_t visit_count = 0;
    std::int64_t last_visit_time = 0;  // Unix seconds
    std::string browser;
};

struct BrowserScanResult {
    std::vector<BrowserHistoryEntry> history;  // newest first
    std::uint64_t scan_timestamp = 0;          // Unix ms, end of the scan
    std::vector<std::string> browsers_found;
};

struct BrowserStats {
    std::uint64_t total_history_entries = 0;
    std::uint64_t total_bookmarks = 0;
    std::vector<std::string> browsers_scanned;
    std::uint64_t suspicious_entries = 0;
    std::uint64_t last_scan_time = 0;
};

nlohmann::ordered_json to_json(const BrowserHistoryEntry& e);
nlohmann::ordered_json to_json(const BrowserScanResult& r);
nlohmann::ordered_json to_json(const BrowserStats& s);

}  // namespace talvoro::browser_history
