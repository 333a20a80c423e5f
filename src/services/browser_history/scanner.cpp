#include "scanner.hpp"

#include "history_db.hpp"
#include "scratch_dir.hpp"
#include "suspicious.hpp"

#include "services/fs_watch/user_dirs.hpp"
#include "lib/text.hpp"
#include "state/time.hpp"

#include <kestrel/log.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <system_error>

namespace talvoro::browser_history {

namespace {

namespace fs = std::filesystem;

struct ScanContext {
    std::int64_t hours_back;
    std::optional<ScratchDir> scratch;  // made on the first profile that has a database
    bool scratch_failed = false;
    BrowserScanResult result;
    std::size_t chrome_entries = 0;
};

const fs::path* scratch_path(ScanContext& ctx) {
    if (!ctx.scratch && !ctx.scratch_failed) {
        if (auto made = ScratchDir::create()) {
            ctx.scratch.emplace(std::move(*made));
        } else {
            ctx.scratch_failed = true;
        }
    }
    return ctx.scratch ? &ctx.scratch->path() : nullptr;
}

void scan_profile(ScanContext& ctx, Browser b, const fs::path& profile) {
    std::error_code ec;
    const auto st = fs::status(profile, ec);
    if (ec || !fs::exists(st)) return;
    const auto name = browser_name(b);
    kestrel::progress_out(
        fmt::format("[Browser Scanner] Scanning {} profile: {}", name, text::utf8_lossy(profile.native())));

    const fs::path db_file = profile / (b == Browser::chrome ? "History" : "places.sqlite");
    if (!fs::exists(db_file, ec)) return;
    const fs::path* dir = scratch_path(ctx);
    if (!dir) return;
    const fs::path copy = *dir / (b == Browser::chrome ? "chrome_history_temp.db" : "firefox_places_temp.db");
    fs::copy_file(db_file, copy, fs::copy_options::overwrite_existing, ec);
    if (ec) return;

    const std::int64_t cutoff = cutoff_micros(b, now_unix_seconds(), ctx.hours_back);
    HistoryRead read = read_history(copy, b, cutoff);
    // SQLite may leave -wal/-shm files beside a read-only copy; the whole folder goes at the end of the scan.
    fs::remove(copy, ec);
    if (read.error) {
        kestrel::progress_err(fmt::format("[Browser Scanner] {} scan error: {}", name, *read.error));
        return;
    }
    if (read.entries.empty()) return;

    auto& found = ctx.result.browsers_found;
    if (b == Browser::chrome || std::find(found.begin(), found.end(), name) == found.end()) found.emplace_back(name);
    const std::size_t count = read.entries.size();
    auto& history = ctx.result.history;
    history.insert(history.end(), std::make_move_iterator(read.entries.begin()),
                   std::make_move_iterator(read.entries.end()));
    if (b == Browser::chrome) {
        ctx.chrome_entries = history.size();
        kestrel::progress_out(fmt::format("  ✅ Found {} Chrome history entries", ctx.chrome_entries));
    } else {
        kestrel::progress_out(fmt::format("  ✅ Found {} Firefox history entries", count));
    }
}

}  // namespace

std::uint64_t count_suspicious(const BrowserScanResult& r) {
    return static_cast<std::uint64_t>(std::count_if(r.history.begin(), r.history.end(), is_suspicious_entry));
}

BrowserScanResult scan_browsers(std::int64_t hours_back) {
    kestrel::progress_out(fmt::format("[Browser Scanner] Scanning browser history for last {} hours", hours_back));
    ScanContext ctx{hours_back, std::nullopt, false, {}, 0};

    if (auto home = fs_watch::home_folder()) {
        for (const char* p : {"Default", "Profile 1"})
            scan_profile(ctx, Browser::chrome, *home / ".config/google-chrome" / p);

        std::error_code ec;
        const fs::path firefox = *home / ".mozilla/firefox";
        std::vector<fs::path> profiles;
        for (fs::directory_iterator it(firefox, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code type_ec;
            // The entry's own type: a symbolic link to a folder is not a profile.
            if (it->symlink_status(type_ec).type() == fs::file_type::directory) profiles.push_back(it->path());
        }
        for (const auto& p : profiles) scan_profile(ctx, Browser::firefox, p);
    }
    ctx.scratch.reset();  // removes the private folder and anything SQLite left in it

    auto& history = ctx.result.history;
    std::stable_sort(history.begin(), history.end(),
                     [](const auto& a, const auto& b) { return a.last_visit_time > b.last_visit_time; });

    std::uint64_t suspicious = 0;
    for (const auto& e : history) suspicious += is_suspicious_entry(e) ? 1 : 0;
    if (suspicious > 0) {
        kestrel::progress_out(fmt::format("[Browser Scanner] 🚨 Found {} suspicious browser entries", suspicious));
        for (const auto& e : history) {
            if (is_suspicious_entry(e)) kestrel::progress_out(fmt::format("  🚨 SUSPICIOUS: {} - {}", e.url, e.title));
        }
    }
    ctx.result.scan_timestamp = static_cast<std::uint64_t>(now_unix_millis());
    kestrel::progress_out(fmt::format("[Browser Scanner] Scan complete: {} browsers, {} history entries, {} suspicious",
                                      ctx.result.browsers_found.size(), history.size(), suspicious));
    return std::move(ctx.result);
}

}  // namespace talvoro::browser_history
