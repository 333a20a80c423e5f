// The idle monitor without an X display: the state machine, the payloads and the threshold arithmetic.
// The first test must run before anything starts the monitor in this process.
#include "commands/idle.hpp"
#include "support/output_capture.hpp"
#include "state/time.hpp"
#include "support/fake_app.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

using namespace talvoro;
using talvoro::testing::call_command;

namespace {

// No display for this binary: every measurement is 0. Done before main, so before any thread exists.
const int no_display = [] { return ::unsetenv("DISPLAY"); }();

constexpr auto kU64Max = std::numeric_limits<std::uint64_t>::max();

std::pair<std::shared_ptr<talvoro::testing::FakeApp>, kestrel::AppHandle> app_with_state() {
    auto [fake, app] = talvoro::testing::make_fake_app();
    app.manage(std::make_shared<AppState>());
    return {fake, app};
}

std::string call_ok(const kestrel::AppHandle& app, const std::string& name, const std::string& payload = "{}") {
    auto r = call_command(app, name, payload);
    EXPECT_TRUE(r && r->ok) << name << ": " << (r ? r->text : "not found");
    return r ? r->text : "";
}

}  // namespace

TEST(IdleMonitorTest, BeforeAnyStart) {
    auto [fake, app] = app_with_state();
    EXPECT_EQ(call_ok(app, "is_idle_monitoring_active"), "false");
    EXPECT_EQ(call_ok(app, "get_idle_time"), "0");

    const auto before = static_cast<std::uint64_t>(now_unix_millis());
    auto stats = nlohmann::ordered_json::parse(call_ok(app, "get_idle_stats"));
    const auto after = static_cast<std::uint64_t>(now_unix_millis());
    auto last = stats["last_activity_time"].get<std::uint64_t>();
    EXPECT_GE(last, before);  // the current time itself, nothing subtracted
    EXPECT_LE(last, after);
    stats["last_activity_time"] = 0;
    EXPECT_EQ(stats.dump(), R"({"current_idle_ms":0,"last_activity_time":0,"total_idle_time_ms":0,)"
                            R"("idle_violations_count":0,"monitoring_active":false})");

    talvoro::testing::StdoutCapture out;
    EXPECT_EQ(call_ok(app, "stop_idle_monitoring"), "null");
    out.restore();
    EXPECT_EQ(out.text(), "");  // nothing to stop, nothing logged
}

TEST(IdleMonitorTest, ThresholdInMillisecondsSaturates) {
    struct {
        std::uint64_t minutes, ms;
    } cases[] = {
        {0, 0},
        {5, 300000},
        {kU64Max / 60000, kU64Max / 60000 * 60000},  // the largest exact product
        {kU64Max / 60000 + 1, kU64Max},              // would wrap round to a small threshold
        {kU64Max, kU64Max},
    };
    for (auto& c : cases) EXPECT_EQ(idle_threshold_ms(c.minutes), c.ms) << c.minutes;
}

TEST(IdleMonitorTest, ViolationPayloads) {
    // 7 minutes 59 seconds against a 5-minute limit: whole minutes, remainder dropped.
    EXPECT_EQ(idle_violation_payload(1700000000000, 479000, 300000).dump(),
              R"({"timestamp":1700000000000,"idle_duration_ms":479000,"violation_type":"idle_time_exceeded",)"
              R"("description":"User idle for 7 minutes, exceeding 5-minute limit"})");
    EXPECT_EQ(idle_security_payload(1700000000000, 479000, 300000).dump(),
              R"({"blocked":false,"description":"User idle for 7 minutes, exceeding 5-minute limit",)"
              R"("evidence":{"idle_duration_ms":479000,"threshold_ms":300000},"timestamp":1700000000000,)"
              R"("type":"idle_time_exceeded"})");
    EXPECT_EQ(idle_violation_payload(1, kU64Max, kU64Max)["description"],
              "User idle for 307445734561825 minutes, exceeding 307445734561825-minute limit");
}

TEST(IdleMonitorTest, StartAndStopWithoutADisplay) {
    auto [fake, app] = app_with_state();
    talvoro::testing::StdoutCapture out;
    EXPECT_EQ(call_ok(app, "start_idle_monitoring", R"({"thresholdMinutes":5})"), "null");
    EXPECT_EQ(call_ok(app, "is_idle_monitoring_active"), "true");
    EXPECT_EQ(call_ok(app, "stop_idle_monitoring"), "null");
    EXPECT_EQ(call_ok(app, "is_idle_monitoring_active"), "false");
    // The loop notices at its next tick, within a second.
    EXPECT_TRUE(out.wait_for_line("[Idle Monitor] Monitoring stopped"));
    EXPECT_EQ(call_ok(app, "stop_idle_monitoring"), "null");  // a second stop logs again

    // The largest threshold is taken, not refused, and wraps to nothing small.
    EXPECT_EQ(call_ok(app, "start_idle_monitoring", R"({"thresholdMinutes":18446744073709551615})"), "null");
    EXPECT_EQ(call_ok(app, "stop_idle_monitoring"), "null");
    EXPECT_TRUE(out.wait_for_line("[Idle Monitor] Monitoring stopped", 2));
    out.restore();

    EXPECT_EQ(out.count_lines("[Idle Monitor] Starting idle monitoring with 5-minute threshold"), 1u);
    EXPECT_EQ(out.count_lines("[Idle Monitor] Starting idle monitoring with 18446744073709551615-minute threshold"),
              1u);
    EXPECT_EQ(out.count_lines("[Idle Monitor] Idle monitoring stopped"), 3u);
    EXPECT_TRUE(fake->events().empty());  // an idle time of 0 never exceeds a threshold

    auto stats = nlohmann::json::parse(call_ok(app, "get_idle_stats"));
    EXPECT_EQ(stats["monitoring_active"], false);
    EXPECT_EQ(stats["idle_violations_count"], 0);
}

TEST(IdleMonitorTest, RefusesBadThresholdsBeforeRunning) {
    auto [fake, app] = app_with_state();
    struct {
        const char* payload;
        const char* error;
    } cases[] = {
        {R"({"thresholdMinutes":-1})",
         "invalid args `thresholdMinutes` for command `start_idle_monitoring`: invalid value: integer `-1`, expected "
         "u64"},
        {R"({})",
         "invalid args `thresholdMinutes` for command `start_idle_monitoring`: command start_idle_monitoring missing "
         "required key thresholdMinutes"},
    };
    for (auto& c : cases) {
        auto r = call_command(app, "start_idle_monitoring", c.payload);
        ASSERT_TRUE(r);
        EXPECT_FALSE(r->ok) << c.payload;
        EXPECT_EQ(r->text, c.error);
    }
}
