#include "heartbeat.hpp"

#include "lib/loop.hpp"
#include "state/time.hpp"

#include <boost/asio/steady_timer.hpp>
#include <fmt/format.h>

#include <cmath>

namespace talvoro {

HeartbeatPayloads heartbeat_payloads(const MemoryInfo& m, std::int64_t unix_seconds) {
    // Saturates: a reading with more available than total must not wrap around.
    std::uint64_t used = m.total > m.available ? m.total - m.available : 0;
    double percentage = static_cast<double>(used) / static_cast<double>(m.total) * 100.0;
    HeartbeatPayloads out;
    out.health = nlohmann::json{
        {"memory_used_kb", used},
        {"memory_total_kb", m.total},
        {"memory_percentage", std::isfinite(percentage) ? nlohmann::json(percentage) : nlohmann::json(nullptr)},
        {"timestamp", unix_seconds}};
    if (percentage > 80.0) {
        out.warning = nlohmann::json{{"type", "high_memory_usage"},
                                     {"message", fmt::format("Memory usage is high: {:.1f}%", percentage)},
                                     {"severity", "warning"}};
    }
    return out;
}

void heartbeat_tick(const kestrel::AppHandle& app, const std::function<MemoryInfo()>& probe) {
    auto main_exists = [&] { return app.get_window("main") != nullptr; };
    if (main_exists()) {
        (void)app.emit("monitoring-heartbeat", nlohmann::json{{"status", "active"}, {"timestamp", now_unix_seconds()}});
    }
    MemoryInfo m = probe();
    auto p = heartbeat_payloads(m, 0);
    if (main_exists()) {
        p.health["timestamp"] = now_unix_seconds();
        (void)app.emit("system-health", p.health);
    }
    if (p.warning && main_exists()) (void)app.emit("system-warning", *p.warning);
}

HeartbeatClock real_heartbeat_clock() {
    HeartbeatClock c;
    c.now = [] { return std::chrono::steady_clock::now(); };
    c.sleep_until = [](std::chrono::steady_clock::time_point t) -> kestrel::Task<void> {
        boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, t);
        co_await timer.async_wait(boost::asio::use_awaitable);
    };
    return c;
}

kestrel::Task<void> run_heartbeat(kestrel::AppHandle app, HeartbeatClock clock, std::function<MemoryInfo()> probe,
                                  std::optional<std::uint64_t> max_ticks) {
    constexpr auto period = std::chrono::seconds(30);
    // A fixed schedule: when the task was held up, the deadlines already passed come due back to back.
    loop::Clock ticks_clock;
    ticks_clock.now = clock.now;
    ticks_clock.sleep_until = [sleep = clock.sleep_until](loop::TimePoint deadline, const loop::StopSignal&,
                                                          std::uint64_t) -> kestrel::Task<bool> {
        co_await sleep(deadline);
        co_return false;
    };
    loop::Ticker ticker(period, loop::Pace::fixed_rate, std::make_shared<loop::StopSignal>(), std::move(ticks_clock));
    for (std::uint64_t ticks = 0; !max_ticks || ticks < *max_ticks; ++ticks) {
        (void)co_await ticker.next();
        heartbeat_tick(app, probe);
    }
}

}  // namespace talvoro
