// The monitors' building block: the ticker's schedule on an injected clock, the stop signal against sleeping and
// busy loops, statistics read while loops tick, and what a second start does under each choice.
#include "lib/loop.hpp"
#include "lib/monitor_block.hpp"
#include "support/fake_app.hpp"
#include "support/output_capture.hpp"
#include "support/run_task.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

using namespace talvoro;
using namespace std::chrono_literals;
using talvoro::testing::run_task;
using talvoro::testing::StdoutCapture;

namespace {

using Clock = std::chrono::steady_clock;

// A clock that jumps to each deadline it is asked to sleep until; `late` holds it up once after a given tick.
struct FakeTime {
    Clock::time_point now = Clock::time_point{} + 1h;
    std::vector<Clock::time_point> woke;
    std::size_t late_after = 0;  // 1-based tick after which the pass runs late
    Clock::duration lateness{};

    loop::Clock clock() {
        loop::Clock c;
        c.now = [this] { return now; };
        c.sleep_until = [this](Clock::time_point deadline, const loop::StopSignal&,
                               std::uint64_t) -> kestrel::Task<bool> {
            if (deadline > now) now = deadline;
            woke.push_back(now);
            co_return false;
        };
        return c;
    }
    // What a pass does to the time: nothing, or once the hold-up.
    void pass() {
        if (woke.size() == late_after) now += lateness;
    }
};

std::vector<Clock::duration> since(Clock::time_point t0, const std::vector<Clock::time_point>& times) {
    std::vector<Clock::duration> out;
    for (auto t : times) out.push_back(t - t0);
    return out;
}

kestrel::Task<void> ticks(loop::Ticker& ticker, FakeTime& time, int n) {
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(co_await ticker.next(), loop::Tick::scheduled);
        time.pass();
    }
}

struct Counters {
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    bool active = false;
};

}  // namespace

TEST(LoopTickerTest, FixedRateStartsAtOnceAndCatchesUpBackToBack) {
    FakeTime time;
    time.late_after = 2;
    time.lateness = 95s;
    const auto t0 = time.now;
    auto stop = std::make_shared<loop::StopSignal>();
    loop::Ticker ticker(30s, loop::Pace::fixed_rate, stop, time.clock());
    run_task(ticks(ticker, time, 6));
    // Held up 95 s after the second tick: the three ticks due by then come at once, then the schedule resumes.
    EXPECT_EQ(since(t0, time.woke), (std::vector<Clock::duration>{0s, 30s, 125s, 125s, 125s, 150s}));
}

TEST(LoopTickerTest, FixedDelayWaitsAPeriodAfterEachPass) {
    FakeTime time;
    time.late_after = 2;
    time.lateness = 95s;
    const auto t0 = time.now;
    auto stop = std::make_shared<loop::StopSignal>();
    loop::Ticker ticker(30s, loop::Pace::fixed_delay, stop, time.clock());
    run_task(ticks(ticker, time, 4));
    EXPECT_EQ(since(t0, time.woke), (std::vector<Clock::duration>{0s, 30s, 155s, 185s}));
}

TEST(LoopTickerTest, NoCatchUpCountsEachPeriodFromTheTicksStart) {
    // Each pass takes 10 s of a 30 s period; the second one 95 s more. The tick after the late pass comes at
    // once and the missed ones are dropped, not brought back to back.
    FakeTime time;
    time.late_after = 2;
    time.lateness = 95s;
    const auto t0 = time.now;
    auto stop = std::make_shared<loop::StopSignal>();
    loop::Ticker ticker(30s, loop::Pace::no_catch_up, stop, time.clock());
    run_task([&]() -> kestrel::Task<void> {
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(co_await ticker.next(), loop::Tick::scheduled);
            time.now += 10s;
            time.pass();
        }
    }());
    EXPECT_EQ(since(t0, time.woke), (std::vector<Clock::duration>{0s, 30s, 135s, 165s, 195s}));
}

TEST(LoopTickerTest, ARaiseIsNeverLostAndKeepsTheSchedule) {
    auto stop = std::make_shared<loop::StopSignal>();
    loop::Ticker ticker(1h, loop::Pace::fixed_rate, stop);
    auto body = [&]() -> kestrel::Task<void> {
        EXPECT_EQ(co_await ticker.next(), loop::Tick::scheduled);  // the first tick, at once
        // Raised while the loop was not asleep: its next wait ends at once instead of an hour later.
        stop->raise();
        const auto t = Clock::now();
        EXPECT_EQ(co_await ticker.next(), loop::Tick::woken);
        EXPECT_LT(Clock::now() - t, 1s);
    };
    run_task(body());

    // A ticker made after a raise does not see it.
    loop::Ticker later(1h, loop::Pace::fixed_rate, stop);
    auto first = [&]() -> kestrel::Task<loop::Tick> { co_return co_await later.next(); };
    EXPECT_EQ(run_task(first()), loop::Tick::scheduled);
}

TEST(LoopRunTest, StopEndsABusyLoopWithinATickAndASleepingOneAtOnce) {
    // Busy: a 20 ms period; the flag is cleared during a pass and read at the next tick.
    {
        auto stop = std::make_shared<loop::StopSignal>();
        std::atomic<bool> go{true};
        std::atomic<int> passes{0};
        loop::Ticker ticker(20ms, loop::Pace::fixed_rate, stop);
        std::function<bool()> running = [&] { return go.load(); };
        std::function<kestrel::Task<void>()> pass = [&]() -> kestrel::Task<void> {
            if (++passes == 3) go = false;
            co_return;
        };
        run_task(loop::run(std::move(ticker), std::move(running), std::move(pass)));
        EXPECT_EQ(passes.load(), 3);
    }
    // Sleeping: an hour's period; the raise ends the wait and the loop reads its flag at once.
    {
        auto stop = std::make_shared<loop::StopSignal>();
        std::atomic<bool> go{true};
        std::atomic<int> passes{0};
        loop::Ticker ticker(1h, loop::Pace::fixed_rate, stop);
        std::function<bool()> running = [&] { return go.load(); };
        std::function<kestrel::Task<void>()> pass = [&]() -> kestrel::Task<void> {
            ++passes;
            co_return;
        };
        auto done = std::async(std::launch::async,
                               [&] { run_task(loop::run(std::move(ticker), std::move(running), std::move(pass))); });
        while (passes.load() == 0) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(20ms);  // asleep by now
        const auto t = Clock::now();
        go = false;
        stop->raise();
        ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
        EXPECT_LT(Clock::now() - t, 1s);
        EXPECT_EQ(passes.load(), 1);
    }
}

TEST(MonitorBlockTest, StatisticsStayWholeWhileLoopsTick) {
    Monitor<Counters> monitor({"[Test Monitor]", &Counters::active, SecondStart::beside});
    StdoutCapture out;
    auto g = monitor.start(Counters{});
    for (int i = 0; i < 4; ++i) {
        std::function<kestrel::Task<void>()> pass = [&monitor]() -> kestrel::Task<void> {
            monitor.with_state([](std::optional<Counters>& s) {
                ++s->a;
                std::this_thread::yield();
                ++s->b;
            });
            co_return;
        };
        monitor.spawn_loop(g, {1ms}, std::move(pass), "[Test Monitor] loop ended");
    }
    std::uint32_t last = 0;
    for (int i = 0; i < 2000 && last < 400; ++i) {
        auto [a, b] = monitor.with_state([](const std::optional<Counters>& s) { return std::pair(s->a, s->b); });
        ASSERT_EQ(a, b) << "a snapshot caught a tick half done";
        EXPECT_GE(a, last);
        last = a;
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_GE(last, 400u);
    EXPECT_TRUE(monitor.stop());
    EXPECT_TRUE(out.wait_for_line("[Test Monitor] loop ended", 4, 2s));
    EXPECT_FALSE(monitor.active());
}

TEST(MonitorBlockTest, SecondStartBesideOrReplacing) {
    struct Case {
        SecondStart choice;
        std::size_t ended_by_second_start;  // loops ended by the second start itself
    } cases[] = {{SecondStart::beside, 0}, {SecondStart::replace, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice == SecondStart::beside ? "beside" : "replace");
        Monitor<Counters> monitor({"[Test Monitor]", &Counters::active, c.choice});
        StdoutCapture out;
        std::atomic<int> passes[2] = {0, 0};
        auto spawn = [&](Monitor<Counters>::Generation g, int which) {
            std::function<kestrel::Task<void>()> pass = [&monitor, &passes, which]() -> kestrel::Task<void> {
                ++passes[which];
                monitor.with_state([](std::optional<Counters>& s) { ++s->a; });
                co_return;
            };
            monitor.spawn_loop(g, {1h}, std::move(pass), "[Test Monitor] loop ended");
        };
        EXPECT_FALSE(monitor.stop()) << "nothing to stop before the first start";
        spawn(monitor.start(Counters{}), 0);
        while (passes[0].load() == 0) std::this_thread::sleep_for(1ms);
        monitor.with_state([](std::optional<Counters>& s) { s->a = 7; });
        spawn(monitor.start(Counters{}), 1);
        while (passes[1].load() == 0) std::this_thread::sleep_for(1ms);
        // Counters back to 0 for the new start, whatever happens to the earlier loop.
        EXPECT_LE(monitor.with_state([](const std::optional<Counters>& s) { return s->a; }), 1u);
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(out.count_lines("[Test Monitor] loop ended"), c.ended_by_second_start);
        EXPECT_TRUE(monitor.active());

        // One stop ends whatever still runs, each loop writing its line once; the state and counters stay.
        EXPECT_TRUE(monitor.stop());
        EXPECT_TRUE(out.wait_for_line("[Test Monitor] loop ended", 2, 2s));
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(out.count_lines("[Test Monitor] loop ended"), 2u);
        EXPECT_FALSE(monitor.active());
        EXPECT_TRUE(monitor.with_state([](const std::optional<Counters>& s) { return s.has_value(); }));
        EXPECT_EQ(passes[0].load() + passes[1].load(), 2) << "an hour's period: one pass each, at their start";
    }
}

TEST(MonitorBlockTest, ReplaceNeverLeavesTwoLoopsAfterStopAndStart) {
    Monitor<Counters> monitor({"[Test Monitor]", &Counters::active, SecondStart::replace});
    StdoutCapture out;
    // Starts back to back, every other one followed by a stop: each start or stop ends the loop before it.
    for (int round = 0; round < 21; ++round) {
        auto g = monitor.start(Counters{});
        std::function<kestrel::Task<void>()> pass = [&monitor, g]() -> kestrel::Task<void> {
            monitor.with_current(g, [](Counters& s) { ++s.a; });
            co_return;
        };
        monitor.spawn_loop(g, {2ms}, std::move(pass), "[Test Monitor] loop ended");
        if (round % 2) monitor.stop();
    }
    EXPECT_TRUE(out.wait_for_line("[Test Monitor] loop ended", 20, 2s));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(out.count_lines("[Test Monitor] loop ended"), 20u) << "only the last start's loop runs";
    EXPECT_TRUE(monitor.active());
    monitor.stop();
    EXPECT_TRUE(out.wait_for_line("[Test Monitor] loop ended", 21, 2s));
}

TEST(MonitorBlockTest, ViolationPairAndItsFailureLines) {
    auto [fake, app] = talvoro::testing::make_fake_app();
    nlohmann::ordered_json own;
    own["timestamp"] = 5;
    own["description"] = "d";
    auto security = security_violation("idle_time_exceeded", 5, "d", {{"x", 1}});
    EXPECT_EQ(security.dump(),
              R"({"blocked":false,"description":"d","evidence":{"x":1},"timestamp":5,"type":"idle_time_exceeded"})");
    emit_violation(app, "[Test Monitor]", "test-violation", own, security);
    auto events = fake->events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "test-violation");
    EXPECT_EQ(events[0].payload_json, R"({"timestamp":5,"description":"d"})");
    EXPECT_EQ(events[1].name, "securityViolation");
    EXPECT_EQ(events[1].payload_json, security.dump());

    fake->fail_emits(true);
    talvoro::testing::OutputCapture err(2);
    emit_violation(app, "[Test Monitor]", "test-violation", own, security);
    err.restore();
    EXPECT_EQ(err.text(),
              "[Test Monitor] Failed to emit violation: delivery failed\n"
              "[Test Monitor] Failed to emit security violation: delivery failed\n");
}
