#include "browser.hpp"

#include "services/browser_history/scanner.hpp"
#include "services/browser_history/suspicious.hpp"

#include <kestrel/log.hpp>

namespace talvoro {

namespace bh = browser_history;

namespace {

constexpr std::int64_t kDefaultHoursBack = 24;

// File copies and SQLite block: the scan runs on the blocking pool.
kestrel::Task<bh::BrowserScanResult> run_scan(std::optional<std::int64_t> hours_back) {
    const std::int64_t hours = hours_back.value_or(kDefaultHoursBack);
    auto scan = [hours] { return bh::scan_browsers(hours); };
    auto job = kestrel::run_blocking(scan);
    co_return co_await std::move(job);
}

}  // namespace

kestrel::Task<Reply> scan_browser_history(std::optional<std::int64_t> hours_back, std::shared_ptr<AppState>) {
    auto scan = run_scan(hours_back);
    auto result = co_await std::move(scan);
    co_return JsonValue(bh::to_json(result));
}

kestrel::Task<Reply> get_browser_stats(std::optional<std::int64_t> hours_back) {
    auto scan = run_scan(hours_back);
    auto result = co_await std::move(scan);
    bh::BrowserStats stats;
    stats.total_history_entries = result.history.size();
    stats.total_bookmarks = 0;
    stats.browsers_scanned = result.browsers_found;
    stats.suspicious_entries = bh::count_suspicious(result);
    stats.last_scan_time = result.scan_timestamp;
    co_return JsonValue(bh::to_json(stats));
}

kestrel::Task<Reply> check_suspicious_browser_activity(std::optional<std::int64_t> hours_back,
                                                       std::shared_ptr<AppState>) {
    auto scan = run_scan(hours_back);
    auto result = co_await std::move(scan);
    auto suspicious = ordered_json::array();
    for (const auto& e : result.history) {
        if (bh::is_suspicious_entry(e)) suspicious.push_back(bh::to_json(e));
    }
    kestrel::progress_out(fmt::format("[Browser Scanner] Found {} suspicious browser activities", suspicious.size()));
    co_return JsonValue(suspicious);
}

void register_browser(cmd::Registry& reg) {
    using namespace cmd;
    reg.add(
        command("scan_browser_history", &scan_browser_history, arg<std::optional<std::int64_t>>("hoursBack"), state));
    reg.add(command("get_browser_stats", &get_browser_stats, arg<std::optional<std::int64_t>>("hoursBack")));
    reg.add(command("check_suspicious_browser_activity", &check_suspicious_browser_activity,
                    arg<std::optional<std::int64_t>>("hoursBack"), state));
}

}  // namespace talvoro
