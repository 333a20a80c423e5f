// Whole scans over a fixture home folder with Chrome and Firefox databases made here with SQLite.

#include "commands/browser.hpp"
#include "support/folders.hpp"
#include "history_fixture.hpp"
#include "services/browser_history/scanner.hpp"
#include "state/time.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

namespace talvoro {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;
using test::chrome_time;
using test::firefox_time;
using test::Visit;

constexpr std::int64_t kHour = 3600;

std::string file_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class ScanTest : public ::testing::Test {
protected:
    fs::path chrome(const char* profile) const { return home_ / ".config/google-chrome" / profile; }
    fs::path firefox(const char* profile) const { return home_ / ".mozilla/firefox" / profile; }
    std::vector<std::string> tmp_entries() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(tmp_)) out.push_back(e.path().filename().string());
        return out;
    }
    json scan(std::optional<std::int64_t> hours) {
        auto r = test::run_task(scan_browser_history(hours, nullptr));
        EXPECT_TRUE(r.ok());
        EXPECT_EQ(tmp_entries(), std::vector<std::string>{}) << "the temporary folder is empty again";
        return json::parse(r.value().text());
    }
    static std::vector<std::string> urls(const json& result) {
        std::vector<std::string> out;
        for (const auto& e : result["history"]) out.push_back(e["url"]);
        return out;
    }

    test::TempTree tree_;
    fs::path home_ = tree_ / "home";
    fs::path tmp_ = tree_ / "tmp";
    test::ScopedEnv home_env_{"HOME", home_.string()};
    test::ScopedEnv tmp_env_{"TMPDIR", tmp_.string()};
    std::int64_t now_ = now_unix_seconds();
    bool made_ = [this] {
        fs::create_directories(home_);
        fs::create_directories(tmp_);
        return true;
    }();
};

TEST_F(ScanTest, ListsTheWindowNewestFirstAcrossProfilesAndMarksSuspiciousVisits) {
    const std::string sql_title = "Robert'); DROP TABLE urls;-- \"quoted\"";
    test::make_chrome_history(
        chrome("Default"),
        {
            {"https://example.com/a", "Plain page", std::int64_t{3}, chrome_time(now_, 1 * kHour)},
            {"https://leetcode.com/problems/two-sum", "LeetCode Two Sum", std::int64_t{5},
             chrome_time(now_, 2 * kHour)},
            {"https://old.example.com/", "Old", std::int64_t{1}, chrome_time(now_, 30 * kHour)},
            {"https://example.com/q?x='1' OR 1=1", sql_title, std::int64_t{1}, chrome_time(now_, 3 * kHour)},
            // Rows that break the column rules are skipped:
            {"https://example.com/no-title", nullptr, std::int64_t{1}, chrome_time(now_, 90 * 60)},
            {"https://example.com/big", "Big", std::int64_t{1} << 31, chrome_time(now_, 70 * 60)},
            {std::string("https://example.com/\xff"), "Bad bytes", std::int64_t{1}, chrome_time(now_, 80 * 60)},
            {"https://example.com/text-time", "T", std::int64_t{1}, std::string("yesterday")},
            {"https://example.com/real-count", "R", 1.5, chrome_time(now_, 100 * 60)},
        });
    test::make_chrome_history(chrome("Profile 1"), {
                                                       {"https://docs.example.org/data", "structure of things",
                                                        std::int64_t{1}, chrome_time(now_, 4 * kHour)},
                                                   });
    test::make_firefox_places(firefox("abcd.default-release"),
                              {
                                  {"https://mozilla.org/", nullptr, std::int64_t{2}, firefox_time(now_, kHour / 2)},
                                  {"https://old.mozilla.org/", "Old", std::int64_t{2}, firefox_time(now_, 48 * kHour)},
                              });
    fs::create_directories(firefox("Crash Reports"));
    // A link to a profile is not a profile: its visits would be listed twice.
    fs::create_directory_symlink(firefox("abcd.default-release"), firefox("linked"));
    const std::string chrome_before = file_text(chrome("Default") / "History");

    ::testing::internal::CaptureStdout();
    const json r = scan(std::nullopt);
    const std::string out = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(urls(r), (std::vector<std::string>{
                           "https://mozilla.org/", "https://example.com/a", "https://leetcode.com/problems/two-sum",
                           "https://example.com/q?x='1' OR 1=1", "https://docs.example.org/data"}));
    EXPECT_EQ(r["history"][0]["title"], "");
    EXPECT_EQ(r["history"][0]["browser"], "Firefox");
    EXPECT_EQ(r["history"][0]["last_visit_time"], now_ - kHour / 2);
    EXPECT_EQ(r["history"][1]["last_visit_time"], now_ - kHour);
    EXPECT_EQ(r["history"][2]["visit_count"], 5);
    EXPECT_EQ(r["history"][3]["title"], sql_title);
    EXPECT_EQ(r["browsers_found"], json::array({"Chrome", "Chrome", "Firefox"}));
    EXPECT_EQ(r["bookmarks"], json::array());
    EXPECT_EQ(file_text(chrome("Default") / "History"), chrome_before) << "the browser's own file is untouched";

    const std::string h = home_.string();
    for (const std::string& line : std::vector<std::string>{
             "[Browser Scanner] Scanning browser history for last 24 hours\n"
             "[Browser Scanner] Scanning Chrome profile: " +
                 h +
                 "/.config/google-chrome/Default\n"
                 "  ✅ Found 3 Chrome history entries\n"
                 "[Browser Scanner] Scanning Chrome profile: " +
                 h +
                 "/.config/google-chrome/Profile 1\n"
                 "  ✅ Found 4 Chrome history entries\n",
             "[Browser Scanner] Scanning Firefox profile: " + h + "/.mozilla/firefox/Crash Reports\n",
             "[Browser Scanner] Scanning Firefox profile: " + h +
                 "/.mozilla/firefox/abcd.default-release\n"
                 "  ✅ Found 1 Firefox history entries\n",
             "[Browser Scanner] 🚨 Found 2 suspicious browser entries\n"
             "  🚨 SUSPICIOUS: https://leetcode.com/problems/two-sum - LeetCode Two Sum\n"
             "  🚨 SUSPICIOUS: https://docs.example.org/data - structure of things\n"
             "[Browser Scanner] Scan complete: 3 browsers, 5 history entries, 2 suspicious\n",
         }) {
        EXPECT_NE(out.find(line), std::string::npos) << line << "\nnot in:\n" << out;
    }
    EXPECT_EQ(out.find("firefox/linked"), std::string::npos);
}

TEST_F(ScanTest, AnswerIsTheDeclaredRecordWithTheScanTimeAtTheEnd) {
    test::make_chrome_history(chrome("Default"), {{"https://a.example/", "A", std::int64_t{7}, chrome_time(now_, 60)}});
    const auto before = static_cast<std::uint64_t>(now_unix_millis());
    auto r = test::run_task(scan_browser_history(std::nullopt, nullptr));
    const auto after = static_cast<std::uint64_t>(now_unix_millis());
    const auto parsed = ordered_json::parse(r.value().text());
    const auto ts = parsed["scan_timestamp"].get<std::uint64_t>();
    EXPECT_GE(ts, before);
    EXPECT_LE(ts, after);
    EXPECT_EQ(r.value().text(), fmt::format(R"({{"history":[{{"url":"https://a.example/","title":"A","visit_count":7,)"
                                            R"("last_visit_time":{},"browser":"Chrome"}}],"bookmarks":[],)"
                                            R"("scan_timestamp":{},"browsers_found":["Chrome"]}})",
                                            now_ - 60, ts));
}

TEST_F(ScanTest, HoursBackSetsTheWindowAndFarOutOfRangeValuesAreClamped) {
    test::make_chrome_history(chrome("Default"),
                              {
                                  {"https://future/", "F", std::int64_t{1}, chrome_time(now_, -2 * kHour)},
                                  {"https://half-hour/", "H", std::int64_t{1}, chrome_time(now_, kHour / 2)},
                                  {"https://23h/", "D", std::int64_t{1}, chrome_time(now_, 23 * kHour)},
                                  {"https://25h/", "E", std::int64_t{1}, chrome_time(now_, 25 * kHour)},
                                  {"https://year-1700/", "Y", std::int64_t{1}, std::int64_t{3'155'760'000'000'000}},
                              });
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    struct Case {
        std::optional<std::int64_t> hours;
        std::size_t entries;
    };
    const Case cases[] = {{std::nullopt, 3}, {24, 3}, {1, 2}, {26, 4}, {-1, 1}, {-3, 0}, {kMax, 5}, {kMin, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(scan(c.hours)["history"].size(), c.entries) << (c.hours ? std::to_string(*c.hours) : "none");
    }
}

TEST_F(ScanTest, EachDatabaseGivesItsNewestThousand) {
    std::vector<Visit> visits;
    for (int i = 0; i < 1500; ++i)
        visits.push_back({"https://v/" + std::to_string(i), "V", std::int64_t{1}, chrome_time(now_, 10 + i)});
    test::make_chrome_history(chrome("Default"), visits);
    const json r = scan(std::nullopt);
    ASSERT_EQ(r["history"].size(), 1000u);
    EXPECT_EQ(r["history"][0]["url"], "https://v/0");
    EXPECT_EQ(r["history"][999]["url"], "https://v/999");
}

TEST_F(ScanTest, DatabaseLockedByTheBrowserIsReadFromItsCopy) {
    test::make_chrome_history(chrome("Default"), {{"https://committed/", "C", std::int64_t{1}, chrome_time(now_, 60)}});
    test::Db browser(chrome("Default") / "History");
    browser.exec("BEGIN EXCLUSIVE");
    browser.insert("INSERT INTO urls(url, title, visit_count, last_visit_time) VALUES(?, ?, ?, ?)",
                   {std::string("https://uncommitted/"), std::string("U"), std::int64_t{1}, chrome_time(now_, 30)});
    EXPECT_EQ(urls(scan(std::nullopt)), std::vector<std::string>{"https://committed/"});
    browser.exec("ROLLBACK");
}

TEST_F(ScanTest, MissingBrowsersGiveAnEmptyWellFormedAnswer) {
    fs::create_directories(chrome("Profile 2"));  // not one of the two profiles read
    ::testing::internal::CaptureStdout();
    const json r = scan(48);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[Browser Scanner] Scanning browser history for last 48 hours\n"
              "[Browser Scanner] Scan complete: 0 browsers, 0 history entries, 0 suspicious\n");
    EXPECT_EQ(r["history"], json::array());
    EXPECT_EQ(r["bookmarks"], json::array());
    EXPECT_EQ(r["browsers_found"], json::array());
}

TEST_F(ScanTest, UnreadableDatabasesAreReportedAndTheScanGoesOn) {
    fs::create_directories(chrome("Default"));
    std::ofstream(chrome("Default") / "History") << "this is not a database, just some text long enough";
    test::make_chrome_history(chrome("Profile 1"), {{"https://ok/", "OK", std::int64_t{1}, chrome_time(now_, 60)}});
    {
        test::Db wrong(firefox("p1") / "places.sqlite");
        wrong.exec("CREATE TABLE other(x)");
    }
    ::testing::internal::CaptureStderr();
    const json r = scan(std::nullopt);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(urls(r), std::vector<std::string>{"https://ok/"});
    EXPECT_EQ(err,
              "[Browser Scanner] Chrome scan error: file is not a database\n"
              "[Browser Scanner] Firefox scan error: no such table: moz_places\n");
}

// The copies used to have fixed names in the shared temporary folder: a planted link there redirected the
// copy, and two scans at once shared the files.
TEST_F(ScanTest, PlantedLinksInTheTemporaryFolderAreNotFollowed) {
    test::make_chrome_history(chrome("Default"), {{"https://a/", "A", std::int64_t{1}, chrome_time(now_, 60)}});
    const fs::path victim = tree_ / "victim.txt";
    std::ofstream(victim) << "precious";
    fs::create_symlink(victim, tmp_ / "chrome_history_temp.db");
    auto r = test::run_task(scan_browser_history(std::nullopt, nullptr));
    EXPECT_EQ(json::parse(r.value().text())["history"].size(), 1u);
    EXPECT_EQ(file_text(victim), "precious");
    EXPECT_TRUE(fs::is_symlink(tmp_ / "chrome_history_temp.db"));
}

TEST_F(ScanTest, ConcurrentScansDoNotShareCopies) {
    std::vector<Visit> visits;
    for (int i = 0; i < 300; ++i)
        visits.push_back({"https://v/" + std::to_string(i), "V", std::int64_t{1}, chrome_time(now_, 10 + i)});
    test::make_chrome_history(chrome("Default"), visits);
    test::make_firefox_places(firefox("p"), {{"https://f/", "F", std::int64_t{1}, firefox_time(now_, 5)}});
    std::vector<std::size_t> sizes(6);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < sizes.size(); ++i)
        threads.emplace_back([&, i] { sizes[i] = browser_history::scan_browsers(24).history.size(); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(sizes, std::vector<std::size_t>(6, 301));
    EXPECT_EQ(tmp_entries(), std::vector<std::string>{});
}

TEST_F(ScanTest, StatsAndSuspiciousCommandsRunTheirOwnScan) {
    test::make_chrome_history(chrome("Default"),
                              {
                                  {"https://example.com/", "Plain", std::int64_t{1}, chrome_time(now_, 60)},
                                  {"https://chatgpt.com/", "ChatGPT", std::int64_t{2}, chrome_time(now_, 120)},
                                  {"https://example.com/i", "Interview prep", std::int64_t{3}, chrome_time(now_, 180)},
                              });
    test::FakeApp app;

    const auto before = static_cast<std::uint64_t>(now_unix_millis());
    auto stats = test::call(app, "get_browser_stats", "{}");
    ASSERT_TRUE(stats.ok) << stats.text;
    const auto s = ordered_json::parse(stats.text);
    EXPECT_GE(s["last_scan_time"].get<std::uint64_t>(), before);
    EXPECT_EQ(stats.text, fmt::format(R"({{"total_history_entries":3,"total_bookmarks":0,"browsers_scanned":)"
                                      R"(["Chrome"],"suspicious_entries":2,"last_scan_time":{}}})",
                                      s["last_scan_time"].get<std::uint64_t>()));

    ::testing::internal::CaptureStdout();
    auto suspicious = test::call(app, "check_suspicious_browser_activity", R"({"hoursBack":null})");
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(suspicious.ok) << suspicious.text;
    EXPECT_EQ(suspicious.text,
              fmt::format(R"([{{"url":"https://chatgpt.com/","title":"ChatGPT","visit_count":2,"last_visit_time":{},)"
                          R"("browser":"Chrome"}},{{"url":"https://example.com/i","title":"Interview prep",)"
                          R"("visit_count":3,"last_visit_time":{},"browser":"Chrome"}}])",
                          now_ - 120, now_ - 180));
    EXPECT_NE(out.find("[Browser Scanner] Found 2 suspicious browser activities\n"), std::string::npos);

    auto scanned = test::call(app, "scan_browser_history", R"({"hoursBack":1})");
    EXPECT_EQ(json::parse(scanned.text)["history"].size(), 3u);
    EXPECT_EQ(test::call(app, "scan_browser_history", R"({"hoursBack":1.5})").text,
              "invalid args `hoursBack` for command `scan_browser_history`: invalid type: floating point `1.5`, "
              "expected i64");
    EXPECT_EQ(tmp_entries(), std::vector<std::string>{});
}

}  // namespace
}  // namespace talvoro
