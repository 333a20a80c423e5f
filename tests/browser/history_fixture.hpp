#pragma once
// Browser databases made by the tests: Chrome's `urls` and Firefox's `moz_places`, filled with bound values.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace talvoro::test {

// A column value as stored: NULL, integer, real or text (text bytes as given, even when not UTF-8).
using Cell = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

struct Visit {
    Cell url;
    Cell title;
    Cell visit_count;
    Cell time;  // Chrome: µs since 1601; Firefox: µs since 1970
};

inline constexpr std::int64_t kChromeOffset = 11'644'473'600'000'000;

// µs values of a visit `seconds_ago` before `now` (Unix seconds), in each browser's unit.
inline std::int64_t chrome_time(std::int64_t now, std::int64_t seconds_ago) {
    return (now - seconds_ago) * 1'000'000 + kChromeOffset;
}
inline std::int64_t firefox_time(std::int64_t now, std::int64_t seconds_ago) { return (now - seconds_ago) * 1'000'000; }

class Db {
public:
    explicit Db(const std::filesystem::path& file) {
        std::filesystem::create_directories(file.parent_path());
        if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
    }
    ~Db() { sqlite3_close(db_); }
    Db(const Db&) = delete;

    void exec(const std::string& sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            std::string e = err ? err : "?";
            sqlite3_free(err);
            throw std::runtime_error(e);
        }
    }
    void insert(const std::string& sql, const std::vector<Cell>& cells) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const int col = static_cast<int>(i) + 1;
            std::visit(
                [&](const auto& v) {
                    using T = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<T, std::nullptr_t>)
                        sqlite3_bind_null(st, col);
                    else if constexpr (std::is_same_v<T, std::int64_t>)
                        sqlite3_bind_int64(st, col, v);
                    else if constexpr (std::is_same_v<T, double>)
                        sqlite3_bind_double(st, col, v);
                    else
                        sqlite3_bind_text(st, col, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
                },
                cells[i]);
        }
        const int rc = sqlite3_step(st);
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
    }
    sqlite3* handle() { return db_; }

private:
    sqlite3* db_ = nullptr;
};

inline void make_chrome_history(const std::filesystem::path& profile, const std::vector<Visit>& visits) {
    Db db(profile / "History");
    db.exec(
        "CREATE TABLE IF NOT EXISTS urls(id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR, "
        "visit_count INTEGER DEFAULT 0 NOT NULL, typed_count INTEGER DEFAULT 0 NOT NULL, "
        "last_visit_time INTEGER NOT NULL, hidden INTEGER DEFAULT 0 NOT NULL)");
    db.exec("BEGIN");
    for (const auto& v : visits)
        db.insert("INSERT INTO urls(url, title, visit_count, last_visit_time) VALUES(?, ?, ?, ?)",
                  {v.url, v.title, v.visit_count, v.time});
    db.exec("COMMIT");
}

// Firefox keeps places.sqlite in write-ahead-log mode; everything here is checkpointed into the main file.
inline void make_firefox_places(const std::filesystem::path& profile, const std::vector<Visit>& visits) {
    Db db(profile / "places.sqlite");
    db.exec("PRAGMA journal_mode=WAL");
    db.exec(
        "CREATE TABLE IF NOT EXISTS moz_places(id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR, "
        "rev_host LONGVARCHAR, visit_count INTEGER DEFAULT 0, hidden INTEGER DEFAULT 0 NOT NULL, "
        "typed INTEGER DEFAULT 0 NOT NULL, frecency INTEGER DEFAULT -1 NOT NULL, last_visit_date INTEGER, "
        "guid TEXT)");
    db.exec("BEGIN");
    for (const auto& v : visits)
        db.insert("INSERT INTO moz_places(url, title, visit_count, last_visit_date) VALUES(?, ?, ?, ?)",
                  {v.url, v.title, v.visit_count, v.time});
    db.exec("COMMIT");
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

}  // namespace talvoro::test
