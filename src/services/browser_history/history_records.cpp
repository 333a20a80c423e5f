#include "history_records.hpp"

namespace talvoro::browser_history {

nlohmann::ordered_json to_json(const BrowserHistoryEntry& e) {
    nlohmann::ordered_json j;
    j["url"] = e.url;
    j["title"] = e.title;
    j["visit_count"] = e.visit_count;
    j["last_visit_time"] = e.last_visit_time;
    j["browser"] = e.browser;
    return j;
}

nlohmann::ordered_json to_json(const BrowserScanResult& r) {
    nlohmann::ordered_json j;
    auto history = nlohmann::ordered_json::array();
    for (const auto& e : r.history) history.push_back(to_json(e));
    j["history"] = std::move(history);
    j["bookmarks"] = nlohmann::ordered_json::array();
    j["scan_timestamp"] = r.scan_timestamp;
    j["browsers_found"] = r.browsers_found;
    return j;
}

nlohmann::ordered_json to_json(const BrowserStats& s) {
    nlohmann::ordered_json j;
    j["total_history_entries"] = s.total_history_entries;
    j["total_bookmarks"] = s.total_bookmarks;
    j["browsers_scanned"] = s.browsers_scanned;
    j["suspicious_entries"] = s.suspicious_entries;
    j["last_scan_time"] = s.last_scan_time;
    return j;
}

}  // namespace talvoro::browser_history
