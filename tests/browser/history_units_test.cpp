// Pieces of the scan that need no files: time conversion, the cut-off, the SQL texts, the keyword test.

#include "services/browser_history/history_db.hpp"
#include "services/browser_history/suspicious.hpp"
#include "lib/text.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace talvoro {
namespace {

using browser_history::Browser;
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

TEST(HistoryTimeTest, StoredTimesToUnixSecondsTruncateTowardZero) {
    struct Case {
        Browser b;
        std::int64_t stored;
        std::int64_t seconds;
    };
    const Case cases[] = {
        {Browser::chrome, 13'300'000'000'000'000, 1'655'526'400},
        {Browser::chrome, 11'644'473'600'000'000, 0},
        {Browser::chrome, 11'644'473'599'999'999, 0},  // -1 µs before the epoch truncates to 0
        {Browser::chrome, 0, -11'644'473'600},
        {Browser::chrome, kMin, -9'235'016'510'454},  // computed without overflow
        {Browser::firefox, 1'700'000'000'999'999, 1'700'000'000},
        {Browser::firefox, -1'500'000, -1},
        {Browser::firefox, kMax, kMax / 1'000'000},
    };
    for (const auto& c : cases) EXPECT_EQ(browser_history::to_unix_seconds(c.b, c.stored), c.seconds) << c.stored;
}

TEST(HistoryTimeTest, CutOffIsHeldToTheSigned64BitRange) {
    const std::int64_t now = 1'700'000'000;
    struct Case {
        const char* why;
        Browser b;
        std::int64_t hours;
        std::int64_t cutoff;
    };
    const Case cases[] = {
        {"Firefox, one day", Browser::firefox, 24, (now - 86'400) * 1'000'000},
        {"Chrome adds the 1601 offset", Browser::chrome, 24, (now - 86'400) * 1'000'000 + 11'644'473'600'000'000},
        {"negative hours look into the future", Browser::firefox, -1, (now + 3'600) * 1'000'000},
        {"huge window: everything", Browser::chrome, kMax, kMin},
        {"huge negative window: nothing", Browser::chrome, kMin, kMax},
        {"hours x 3.6e9 leaves 64 bits, the difference does not", Browser::firefox, 2'562'047'789,
         -9'221'672'040'400'000'000},
        {"the difference leaves 64 bits too", Browser::firefox, 2'562'520'011, kMin},
    };
    for (const auto& c : cases) EXPECT_EQ(browser_history::cutoff_micros(c.b, now, c.hours), c.cutoff) << c.why;
}

TEST(HistorySqlTest, OneStatementWithOneBoundParameterPerBrowser) {
    EXPECT_EQ(browser_history::history_sql(Browser::chrome),
              "SELECT url, title, visit_count, last_visit_time \n         FROM urls \n         WHERE "
              "last_visit_time > ? \n         ORDER BY last_visit_time DESC \n         LIMIT 1000");
    EXPECT_EQ(browser_history::history_sql(Browser::firefox),
              "SELECT h.url, h.title, h.visit_count, h.last_visit_date \n         FROM moz_places h \n         "
              "WHERE h.last_visit_date > ? \n         ORDER BY h.last_visit_date DESC \n         LIMIT 1000");
}

TEST(SuspiciousEntryTest, KeywordsInUrlOrTitleAfterFullLowerCasing) {
    struct Case {
        const char* why;
        const char* url;
        const char* title;
        bool suspicious;
    };
    const Case cases[] = {
        {"plain page", "https://example.com/", "Weather", false},
        {"mixed case title", "https://example.com/", "LeetCode Two Sum", true},
        {"keyword in the url", "https://STACKOVERFLOW.com/q/1", "", true},
        {"keyword spans the joining space", "https://example.org/data", "structure of things", true},
        {"interview anywhere", "https://example.com/", "My interview tips", true},
        {"last keyword of the list", "https://example.com/", "GitHub Copilot", true},
        {"kelvin sign lower-cases to k", "https://example.com/", "slac\xe2\x84\xaa", true},     // U+212A
        {"dotted capital I keeps its dot", "https://example.com/", "\xc4\xb0nterview", false},  // U+0130
        {"non-ASCII around a keyword", "https://example.com/",
         "\xc3\x9c"
         "ber Zoom",
         true},
        {"near miss", "https://example.com/", "dataset structure", false},
    };
    for (const auto& c : cases) {
        browser_history::BrowserHistoryEntry e{c.url, c.title, 1, 0, "Chrome"};
        EXPECT_EQ(browser_history::is_suspicious_entry(e), c.suspicious) << c.why;
    }
}

TEST(Utf8Test, ValidityAndLossyConversion) {
    EXPECT_TRUE(text::is_valid_utf8("plain"));
    EXPECT_TRUE(text::is_valid_utf8("\xc3\xa9t\xc3\xa9"));
    EXPECT_FALSE(text::is_valid_utf8("\xff"));
    EXPECT_FALSE(text::is_valid_utf8("\xed\xa0\x80"));  // a surrogate
    EXPECT_FALSE(text::is_valid_utf8("\xc0\xaf"));      // overlong
    EXPECT_EQ(text::utf8_lossy("a\xffz"), "a\xef\xbf\xbdz");
    EXPECT_EQ(text::utf8_lossy("\xe2\x82"), "\xef\xbf\xbd");  // a truncated sequence is one replacement
    EXPECT_EQ(text::utf8_lossy("ok"), "ok");
}

}  // namespace
}  // namespace talvoro
