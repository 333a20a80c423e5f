#include "history_db.hpp"

#include "lib/text.hpp"

#include <sqlite3.h>

#include <limits>

namespace talvoro::browser_history {

namespace {

constexpr std::string_view kChromeSql =
    "SELECT url, title, visit_count, last_visit_time \n"
    "         FROM urls \n"
    "         WHERE last_visit_time > ? \n"
    "         ORDER BY last_visit_time DESC \n"
    "         LIMIT 1000";

constexpr std::string_view kFirefoxSql =
    "SELECT h.url, h.title, h.visit_count, h.last_visit_date \n"
    "         FROM moz_places h \n"
    "         WHERE h.last_visit_date > ? \n"
    "         ORDER BY h.last_visit_date DESC \n"
    "         LIMIT 1000";

std::int64_t clamp_to_i64(__int128 v) {
    constexpr __int128 lo = std::numeric_limits<std::int64_t>::min();
    constexpr __int128 hi = std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(v < lo ? lo : v > hi ? hi : v);
}

// A text column as valid UTF-8, or none (null, another type, ill-formed bytes).
std::optional<std::string> text_column(sqlite3_stmt* st, int col) {
    if (sqlite3_column_type(st, col) != SQLITE_TEXT) return std::nullopt;
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
    const int size = sqlite3_column_bytes(st, col);
    std::string value(bytes ? bytes : "", bytes ? static_cast<std::size_t>(size) : 0);
    if (!text::is_valid_utf8(value)) return std::nullopt;
    return value;
}

std::optional<BrowserHistoryEntry> read_row(sqlite3_stmt* st, Browser b) {
    BrowserHistoryEntry e;
    if (sqlite3_column_type(st, 3) != SQLITE_INTEGER) return std::nullopt;
    e.last_visit_time = to_unix_seconds(b, sqlite3_column_int64(st, 3));
    auto url = text_column(st, 0);
    if (!url) return std::nullopt;
    e.url = std::move(*url);
    if (b == Browser::firefox && sqlite3_column_type(st, 1) == SQLITE_NULL) {
        e.title.clear();
    } else {
        auto title = text_column(st, 1);
        if (!title) return std::nullopt;
        e.title = std::move(*title);
    }
    if (sqlite3_column_type(st, 2) != SQLITE_INTEGER) return std::nullopt;
    const std::int64_t count = sqlite3_column_int64(st, 2);
    if (count < std::numeric_limits<std::int32_t>::min() || count > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    e.visit_count = static_cast<std::int32_t>(count);
    e.browser = std::string(browser_name(b));
    return e;
}

}  // namespace

std::string_view browser_name(Browser b) { return b == Browser::chrome ? "Chrome" : "Firefox"; }

std::string_view history_sql(Browser b) { return b == Browser::chrome ? kChromeSql : kFirefoxSql; }

std::int64_t cutoff_micros(Browser b, std::int64_t now_seconds, std::int64_t hours_back) {
    // In 128 bits, then held to the range: any hoursBack the page sends gives a usable cut-off.
    __int128 v = static_cast<__int128>(now_seconds) * 1'000'000 - static_cast<__int128>(hours_back) * 3'600'000'000;
    if (b == Browser::chrome) v += kChromeEpochOffsetMicros;
    return clamp_to_i64(v);
}

std::int64_t to_unix_seconds(Browser b, std::int64_t stored) {
    __int128 v = stored;
    if (b == Browser::chrome) v -= kChromeEpochOffsetMicros;
    return static_cast<std::int64_t>(v / 1'000'000);  // C++ division truncates toward zero
}

HistoryRead read_history(const std::filesystem::path& db_file, Browser b, std::int64_t cutoff) {
    HistoryRead out;
    sqlite3* db = nullptr;
    // Read-only and without URI names: the copy is only ever read, and its path is never a query string.
    int rc = sqlite3_open_v2(db_file.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        out.error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        return out;
    }
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* st = nullptr;
    const auto sql = history_sql(b);
    rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &st, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_bind_int64(st, 1, cutoff);
    if (rc != SQLITE_OK) {
        out.error = sqlite3_errmsg(db);
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
        if (auto e = read_row(st, b)) out.entries.push_back(std::move(*e));
    }
    sqlite3_reset(st);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

}  // namespace talvoro::browser_history
