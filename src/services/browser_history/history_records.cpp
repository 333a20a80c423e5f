#include "history_records.hpp"

#include "lib/args.hpp"

namespace talvoro::args {

template <>
struct RecordTraits<browser_history::BrowserHistoryEntry> {
    using E = browser_history::BrowserHistoryEntry;
    static constexpr std::string_view name = "BrowserHistoryEntry";
    static constexpr auto fields =
        std::make_tuple(field("url", &E::url), field("title", &E::title), field("visit_count", &E::visit_count),
                        field("last_visit_time", &E::last_visit_time), field("browser", &E::browser));
};

template <>
struct RecordTraits<browser_history::BrowserStats> {
    using S = browser_history::BrowserStats;
    static constexpr std::string_view name = "BrowserStats";
    static constexpr auto fields = std::make_tuple(
        field("total_history_entries", &S::total_history_entries), field("total_bookmarks", &S::total_bookmarks),
        field("browsers_scanned", &S::browsers_scanned), field("suspicious_entries", &S::suspicious_entries),
        field("last_scan_time", &S::last_scan_time));
};

}  // namespace talvoro::args

namespace talvoro::browser_history {

nlohmann::ordered_json to_json(const BrowserHistoryEntry& e) { return args::encode(e); }

nlohmann::ordered_json to_json(const BrowserScanResult& r) {
    nlohmann::ordered_json j;
    j["history"] = args::encode(r.history);
    j["bookmarks"] = nlohmann::ordered_json::array();  // never collected
    j["scan_timestamp"] = r.scan_timestamp;
    j["browsers_found"] = r.browsers_found;
    return j;
}

nlohmann::ordered_json to_json(const BrowserStats& s) { return args::encode(s); }

}  // namespace talvoro::browser_history
