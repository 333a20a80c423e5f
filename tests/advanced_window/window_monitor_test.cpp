// The window monitor: its process-wide state through start, stop and a second start, the allow-list, the
// fixed answers, and the loops that each log the stopped line once when they see the flag cleared.

#include "commands/advanced_window.hpp"
#include "support/fake_desktop.hpp"
#include "services/window_monitor/window_monitor_state.hpp"
#include "state/app_state.hpp"
#include "state/time.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace talvoro {
namespace {

using testing::FakeDesktop;
using testing::run_task;
using testing::StdoutCapture;
using testing::text_of;
using Lines = std::vector<std::string>;

constexpr const char* kDefaults = R"(["Talvoro Proctor","Talvoro","kestrel","System Preferences","Control Panel"])";
constexpr const char* kStopped = "[Window Monitor] Window monitoring stopped";

std::size_t count_of(const Lines& lines, const std::string& line) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// Polls (bounded) until `n` stopped lines have been written.
bool wait_for_stopped_lines(const StdoutCapture& out, std::size_t n) {
    for (int i = 0; i < 300; ++i) {
        if (count_of(out.lines(), kStopped) >= n) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class WindowMonitorTest : public ::testing::Test {
protected:
    void SetUp() override { window_monitor::reset_for_test(); }

    std::string start() { return text_of(run_task(start_window_monitoring(state, d.app))); }
    std::string stop() { return text_of(run_task(stop_window_monitoring())); }
    std::string active() { return text_of(run_task(is_window_monitoring_active())); }
    std::string allowed() { return text_of(run_task(get_allowed_applications())); }
    std::string add(std::string name) { return text_of(run_task(add_allowed_application(std::move(name)))); }
    nlohmann::json stats() { return nlohmann::json::parse(text_of(run_task(get_window_stats()))); }

    FakeDesktop d;
    std::shared_ptr<AppState> state = std::make_shared<AppState>();
};

TEST_F(WindowMonitorTest, BeforeAnyStartReportsDefaultsAndChangesNothing) {
    StdoutCapture out;
    EXPECT_EQ(active(), "false");
    EXPECT_EQ(text_of(run_task(get_window_stats())),
              R"({"monitoring_active":false,"total_windows":0,"visible_windows":0,"window_switches":0,)"
              R"("violations_count":0,"last_switch_time":0})");
    EXPECT_EQ(allowed(), kDefaults);
    EXPECT_EQ(add("Terminal"), "null");
    EXPECT_EQ(allowed(), kDefaults);  // no state was installed by the read or the add
    EXPECT_EQ(stop(), "null");
    EXPECT_EQ(active(), "false");
    EXPECT_TRUE(out.lines().empty());
}

TEST_F(WindowMonitorTest, RunningStoppedAndRestarted) {
    StdoutCapture out;
    std::int64_t before = now_unix_millis();
    EXPECT_EQ(start(), "null");
    EXPECT_EQ(active(), "true");
    std::string raw = text_of(run_task(get_window_stats()));
    auto s = nlohmann::json::parse(raw);
    EXPECT_EQ(raw, R"({"monitoring_active":true,"total_windows":0,"visible_windows":0,"window_switches":0,)"
                   R"("violations_count":0,"last_switch_time":)" +
                       s["last_switch_time"].dump() + "}");
    EXPECT_GE(s["last_switch_time"].get<std::int64_t>(), before);
    EXPECT_LE(s["last_switch_time"].get<std::int64_t>(), now_unix_millis());

    // Byte-equal names are kept out; another case is another name.
    EXPECT_EQ(add("Control Panel"), "null");
    EXPECT_EQ(add("control panel"), "null");
    EXPECT_EQ(add("control panel"), "null");
    EXPECT_EQ(allowed(),
              R"(["Talvoro Proctor","Talvoro","kestrel","System Preferences","Control Panel","control panel"])");

    // A stop keeps the list and still reports the current time.
    EXPECT_EQ(stop(), "null");
    EXPECT_EQ(active(), "false");
    EXPECT_EQ(stats()["monitoring_active"], false);
    EXPECT_GE(stats()["last_switch_time"].get<std::int64_t>(), before);
    EXPECT_EQ(count_of(out.lines(), "[Window Monitor] Added allowed application: control panel"), 1u);
    ASSERT_TRUE(wait_for_stopped_lines(out, 2));  // the stop's own line and the loop's
    EXPECT_EQ(add("notes"), "null");
    EXPECT_EQ(nlohmann::json::parse(allowed()).back(), "notes");

    // A start after a stop resets the list.
    EXPECT_EQ(start(), "null");
    EXPECT_EQ(allowed(), kDefaults);
    EXPECT_EQ(stop(), "null");
    ASSERT_TRUE(wait_for_stopped_lines(out, 4));

    EXPECT_EQ(out.lines(), (Lines{"[Window Monitor] Starting window monitoring",
                                  "[Window Monitor] Added allowed application: control panel", kStopped, kStopped,
                                  "[Window Monitor] Added allowed application: notes",
                                  "[Window Monitor] Starting window monitoring", kStopped, kStopped}));
}

TEST_F(WindowMonitorTest, SecondStartDropsAddedNamesAndEachLoopLogsItsEnd) {
    StdoutCapture out;
    EXPECT_EQ(start(), "null");
    EXPECT_EQ(add("Terminal"), "null");
    EXPECT_EQ(start(), "null");  // a second loop beside the first
    EXPECT_EQ(allowed(), kDefaults);
    EXPECT_EQ(stop(), "null");
    // One line from the stop and one from each of the two loops, within a tick.
    ASSERT_TRUE(wait_for_stopped_lines(out, 3));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(count_of(out.lines(), kStopped), 3u);
}

TEST_F(WindowMonitorTest, FixedAnswersRunningOrNot) {
    EXPECT_EQ(text_of(run_task(get_active_window())), "null");
    EXPECT_EQ(text_of(run_task(get_all_windows())), "[]");
    StdoutCapture out;
    EXPECT_EQ(start(), "null");
    EXPECT_EQ(text_of(run_task(get_active_window())), "null");
    EXPECT_EQ(text_of(run_task(get_all_windows())), "[]");
    EXPECT_EQ(stop(), "null");
    ASSERT_TRUE(wait_for_stopped_lines(out, 2));
}

}  // namespace
}  // namespace talvoro
