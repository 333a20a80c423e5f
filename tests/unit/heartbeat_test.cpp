#include "services/heartbeat.hpp"
#include "state/time.hpp"
#include "support/fake_app.hpp"
#include "support/stub_window.hpp"

#include <gtest/gtest.h>

#include <future>

using namespace talvoro;

namespace {
constexpr std::uint64_t GiB = 1ull << 30;

}  // namespace

TEST(HeartbeatTest, PayloadTable) {
    struct {
        const char* why;
        MemoryInfo m;
        nlohmann::json percentage;
        std::uint64_t used;
        const char* warning;  // nullptr: none
    } cases[] = {
        {"16 GiB with 4 available", {16 * GiB, 4 * GiB}, 75.0, 12 * GiB, nullptr},
        {"exactly 80 % warns not", {100 * 1024, 20 * 1024}, 80.0, 80 * 1024, nullptr},
        {"80.01 % warns and rounds",
         {1000000 * 1024, 199900 * 1024},
         80.01,
         800100ull * 1024,
         "Memory usage is high: 80.0%"},
        {"85.26 % rounds to one digit",
         {10000 * 1024, 1474 * 1024},
         85.26,
         8526ull * 1024,
         "Memory usage is high: 85.3%"},
        {"unreadable figures", {0, 0}, nullptr, 0, nullptr},
        {"more available than total saturates", {1024, 4096}, 0.0, 0, nullptr},
    };
    for (auto& c : cases) {
        auto p = heartbeat_payloads(c.m, 1700000000);
        EXPECT_EQ(p.health["memory_total_kb"], c.m.total) << c.why;
        EXPECT_EQ(p.health["memory_used_kb"], c.used) << c.why;
        if (c.percentage.is_null()) {
            EXPECT_TRUE(p.health["memory_percentage"].is_null()) << c.why;
        } else {
            EXPECT_NEAR(p.health["memory_percentage"].get<double>(), c.percentage.get<double>(), 1e-9) << c.why;
        }
        EXPECT_EQ(p.health["timestamp"], 1700000000) << c.why;
        if (c.warning) {
            ASSERT_TRUE(p.warning) << c.why;
            EXPECT_EQ(p.warning->dump(), std::string(R"({"message":")") + c.warning +
                                             R"(","severity":"warning","type":"high_memory_usage"})");
        } else {
            EXPECT_FALSE(p.warning) << c.why;
        }
    }
    // Keys come out sorted.
    EXPECT_EQ(heartbeat_payloads({2048, 1024}, 5).health.dump(),
              R"({"memory_percentage":50.0,"memory_total_kb":2048,"memory_used_kb":1024,"timestamp":5})");
}

TEST(HeartbeatTest, EmitsOnlyWhileMainExistsButProbesEveryTick) {
    auto [fake, app] = talvoro::testing::make_fake_app();
    int probes = 0;
    auto probe = [&] {
        ++probes;
        return MemoryInfo{100, 10};
    };
    heartbeat_tick(app, probe);
    EXPECT_EQ(probes, 1);
    EXPECT_TRUE(fake->events().empty());

    fake->add_window(std::make_shared<talvoro::testing::StubWindow>());
    heartbeat_tick(app, probe);
    EXPECT_EQ(probes, 2);
    auto events = fake->events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].name, "monitoring-heartbeat");
    EXPECT_EQ(events[0].payload()["status"], "active");
    EXPECT_NEAR(events[0].payload()["timestamp"].get<double>(), now_unix_seconds(), 2);
    EXPECT_EQ(events[1].name, "system-health");
    EXPECT_EQ(events[2].name, "system-warning");
    EXPECT_EQ(events[2].payload()["message"], "Memory usage is high: 90.0%");
}

TEST(HeartbeatTest, FirstTickAtOnceThenEveryThirtySecondsWithBursts) {
    using clock = std::chrono::steady_clock;
    auto [fake, app] = talvoro::testing::make_fake_app();
    auto t0 = clock::time_point{} + std::chrono::hours(1);
    auto now = t0;
    std::vector<clock::time_point> woke;
    HeartbeatClock c;
    c.now = [&] { return now; };
    c.sleep_until = [&](clock::time_point deadline) -> kestrel::Task<void> {
        if (deadline > now) now = deadline;
        woke.push_back(now);
        // After the second tick the task is held up for 95 s.
        if (woke.size() == 2) now += std::chrono::seconds(95);
        co_return;
    };
    std::promise<void> done;
    // The coroutine lambda and the memory reader are named: a temporary closure would be gone (and its captures
    // with it) while the task is still suspended.
    auto memory = [] { return MemoryInfo{100, 50}; };
    auto body = [&]() -> kestrel::Task<void> {
        co_await run_heartbeat(app, c, memory, 6);
        done.set_value();
    };
    kestrel::Runtime::get().spawn(body());
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    using std::chrono::seconds;
    std::vector<clock::time_point> expected = {
        t0, t0 + seconds(30), t0 + seconds(125), t0 + seconds(125), t0 + seconds(125), t0 + seconds(150)};
    EXPECT_EQ(woke, expected);
}
