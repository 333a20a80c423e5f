// The idle monitor on a real X server: real idle time, real violations, input from xdotool.
#include "commands/idle.hpp"
#include "support/output_capture.hpp"
#include "services/idle/idle_time.hpp"
#include "state/time.hpp"
#include "support/fake_app.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

using namespace talvoro;
using namespace std::chrono_literals;
using talvoro::testing::call_command;

namespace {

std::string call_ok(const kestrel::AppHandle& app, const std::string& name, const std::string& payload = "{}") {
    auto r = call_command(app, name, payload);
    EXPECT_TRUE(r && r->ok) << name << ": " << (r ? r->text : "not found");
    return r ? r->text : "";
}

std::vector<std::string> keys_of(const nlohmann::ordered_json& o) {
    std::vector<std::string> out;
    for (auto it = o.begin(); it != o.end(); ++it) out.push_back(it.key());
    return out;
}

// Waits (bounded) until the user has been idle for at least `ms`.
bool wait_idle(std::uint64_t ms) {
    for (int i = 0; i < 500; ++i) {
        if (idle::system_idle_time_ms() >= ms) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

}  // namespace

TEST(IdleDesktopTest, ThresholdZeroReportsEverySecondInOrder) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs inside the private desktop";
    ASSERT_TRUE(wait_idle(1));
    auto [fake, app] = talvoro::testing::make_fake_app();
    app.manage(std::make_shared<AppState>());
    talvoro::testing::StdoutCapture out;
    EXPECT_EQ(call_ok(app, "start_idle_monitoring", R"({"thresholdMinutes":0})"), "null");
    ASSERT_TRUE(fake->wait_for_events("securityViolation", 1, 2s));
    ASSERT_TRUE(fake->wait_for_events("securityViolation", 2, 3s));  // and again a second later
    EXPECT_EQ(call_ok(app, "stop_idle_monitoring"), "null");
    EXPECT_TRUE(out.wait_for_line("[Idle Monitor] Monitoring stopped"));
    out.restore();

    auto events = fake->events();
    ASSERT_GE(events.size(), 4u);
    std::uint64_t previous_idle = 0;
    for (std::size_t i = 0; i + 1 < events.size(); i += 2) {
        ASSERT_EQ(events[i].name, "idle-violation");
        ASSERT_EQ(events[i + 1].name, "securityViolation");
        EXPECT_TRUE(events[i].target.empty() && events[i + 1].target.empty());  // to every window
        auto own = nlohmann::ordered_json::parse(events[i].payload_json);
        auto shared = nlohmann::ordered_json::parse(events[i + 1].payload_json);
        EXPECT_EQ(keys_of(own),
                  (std::vector<std::string>{"timestamp", "idle_duration_ms", "violation_type", "description"}));
        EXPECT_EQ(keys_of(shared),
                  (std::vector<std::string>{"blocked", "description", "evidence", "timestamp", "type"}));
        EXPECT_EQ(keys_of(shared["evidence"]), (std::vector<std::string>{"idle_duration_ms", "threshold_ms"}));
        const auto idle_ms = own["idle_duration_ms"].get<std::uint64_t>();
        EXPECT_GT(idle_ms, 0u);
        EXPECT_GE(idle_ms, previous_idle);  // no input: the idle time only grows
        previous_idle = idle_ms;
        EXPECT_EQ(own["violation_type"], "idle_time_exceeded");
        EXPECT_EQ(own["description"],
                  "User idle for " + std::to_string(idle_ms / 60000) + " minutes, exceeding 0-minute limit");
        EXPECT_EQ(shared["type"], "idle_time_exceeded");
        EXPECT_EQ(shared["timestamp"], own["timestamp"]);
        EXPECT_EQ(shared["description"], own["description"]);
        EXPECT_EQ(shared["evidence"]["idle_duration_ms"], idle_ms);
        EXPECT_EQ(shared["evidence"]["threshold_ms"], 0);
        EXPECT_EQ(shared["blocked"], false);
    }
    EXPECT_GE(out.count_lines("[Idle Monitor] 🚨 VIOLATION: Idle time exceeded - 0 minutes"), 2u);

    auto stats = nlohmann::ordered_json::parse(call_ok(app, "get_idle_stats"));
    EXPECT_EQ(keys_of(stats), (std::vector<std::string>{"current_idle_ms", "last_activity_time", "total_idle_time_ms",
                                                        "idle_violations_count", "monitoring_active"}));
    EXPECT_EQ(stats["idle_violations_count"].get<std::size_t>(), events.size() / 2);
    EXPECT_EQ(stats["total_idle_time_ms"].get<std::uint64_t>(), previous_idle);  // the latest tick, not a sum
    EXPECT_EQ(stats["monitoring_active"], false);
}

// Measurements from the poll loops, the commands and other threads at the same time, each on its own X
// connection: every one answers, and the heap survives.
TEST(IdleDesktopTest, ConcurrentMeasurementsAreSafe) {
    auto [fake, app] = talvoro::testing::make_fake_app();
    app.manage(std::make_shared<AppState>());
    talvoro::testing::StdoutCapture quiet;
    for (int i = 0; i < 3; ++i) call_ok(app, "start_idle_monitoring", R"({"thresholdMinutes":60})");
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 150; ++i) {
                if (t % 2 == 0) {
                    (void)idle::system_idle_time_ms();
                    ++answered;
                } else if (auto r = call_command(app, t == 1 ? "get_idle_time" : "get_idle_stats"); r && r->ok) {
                    ++answered;
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    call_ok(app, "stop_idle_monitoring");
    EXPECT_TRUE(quiet.wait_for_line("[Idle Monitor] Monitoring stopped", 3));
    EXPECT_EQ(answered.load(), 6 * 150);
}

TEST(IdleDesktopTest, InputResetsTheIdleTime) {
    auto [fake, app] = talvoro::testing::make_fake_app();
    app.manage(std::make_shared<AppState>());
    ASSERT_TRUE(wait_idle(300));
    const auto before = std::stoull(call_ok(app, "get_idle_time"));
    EXPECT_GE(before, 300u);
    static int x = 10;
    x = x == 10 ? 20 : 10;
    ASSERT_EQ(std::system(("xdotool mousemove " + std::to_string(x) + " " + std::to_string(x)).c_str()), 0);
    const auto after = std::stoull(call_ok(app, "get_idle_time"));
    EXPECT_LT(after, before);
    EXPECT_LT(after, 300u);

    // The statistics place the last input at now minus the idle time.
    const auto t0 = static_cast<std::uint64_t>(now_unix_millis());
    auto stats = nlohmann::json::parse(call_ok(app, "get_idle_stats"));
    const auto t1 = static_cast<std::uint64_t>(now_unix_millis());
    const auto sum = stats["last_activity_time"].get<std::uint64_t>() + stats["current_idle_ms"].get<std::uint64_t>();
    EXPECT_GE(sum, t0);
    EXPECT_LE(sum, t1);
}

// The smallest threshold in minutes whose product with 60000 passes the u64 range: wrapped round it would be
// 8384 ms, so a candidate idle for nine seconds would be reported. Saturated, nothing is.
TEST(IdleDesktopTest, AHugeThresholdNeverWrapsToASmallOne) {
    auto [fake, app] = talvoro::testing::make_fake_app();
    app.manage(std::make_shared<AppState>());
    talvoro::testing::StdoutCapture out;
    EXPECT_EQ(call_ok(app, "start_idle_monitoring", R"({"thresholdMinutes":307445734561826})"), "null");
    for (int i = 0; i < 3000 && idle::system_idle_time_ms() < 9500; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_GE(idle::system_idle_time_ms(), 9500u) << "something moved the pointer";
    // Two more ticks above the wrapped figure.
    std::this_thread::sleep_for(2s);
    auto stats = nlohmann::json::parse(call_ok(app, "get_idle_stats"));
    EXPECT_EQ(call_ok(app, "stop_idle_monitoring"), "null");
    EXPECT_TRUE(out.wait_for_line("[Idle Monitor] Monitoring stopped"));
    out.restore();
    EXPECT_TRUE(fake->events().empty()) << fake->events().front().payload_json;
    EXPECT_EQ(stats["idle_violations_count"], 0);
    EXPECT_GE(stats["total_idle_time_ms"].get<std::uint64_t>(), 9500u);  // the loop did measure
}
