#include "commands/idle.hpp"

#include "lib/monitor_block.hpp"
#include "services/idle/idle_time.hpp"
#include "state/time.hpp"

#include <kestrel/log.hpp>

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <limits>
#include <optional>

namespace talvoro {

namespace {

constexpr std::uint64_t kMsPerMinute = 60000;
constexpr auto kPollPeriod = std::chrono::seconds(1);

struct IdleMonitorState {
    std::uint64_t threshold_ms = 0;
    std::uint64_t total_idle_time_ms = 0;  // the latest tick's measurement, not a sum
    std::uint32_t idle_violations_count = 0;
    bool is_active = false;
};

// Every start adds a loop beside the earlier ones, and all of them work on the state of the latest start.
Monitor<IdleMonitorState>& idle_monitor() {
    return family_monitor<IdleMonitorState>({"[Idle Monitor]", &IdleMonitorState::is_active, SecondStart::beside});
}

std::uint64_t now_ms() { return static_cast<std::uint64_t>(now_unix_millis()); }

std::string idle_description(std::uint64_t idle_ms, std::uint64_t threshold_ms) {
    return fmt::format("User idle for {} minutes, exceeding {}-minute limit", idle_ms / kMsPerMinute,
                       threshold_ms / kMsPerMinute);
}

// One tick of a poll loop started with `threshold_ms`: measure, record, and report a time above the threshold.
kestrel::Task<void> idle_tick(kestrel::AppHandle app, std::uint64_t threshold_ms) {
    const std::uint64_t idle_ms = co_await kestrel::run_blocking([] { return idle::system_idle_time_ms(); });
    const std::uint64_t timestamp = now_ms();
    const bool exceeded = idle_monitor().with_state([&](std::optional<IdleMonitorState>& s) {
        if (!s) return false;
        s->total_idle_time_ms = idle_ms;
        // Later starts may have changed the threshold; every loop compares with the current one.
        if (idle_ms <= s->threshold_ms) return false;
        s->idle_violations_count += 1;
        return true;
    });
    if (!exceeded) co_return;

    kestrel::progress_out(
        fmt::format("[Idle Monitor] 🚨 VIOLATION: Idle time exceeded - {} minutes", idle_ms / kMsPerMinute));
    idle_monitor().emit_violation(app, "idle-violation", idle_violation_payload(timestamp, idle_ms, threshold_ms),
                                  idle_security_payload(timestamp, idle_ms, threshold_ms));
}

}  // namespace

std::uint64_t idle_threshold_ms(std::uint64_t minutes) {
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    return minutes > max / kMsPerMinute ? max : minutes * kMsPerMinute;
}

nlohmann::ordered_json idle_violation_payload(std::uint64_t timestamp, std::uint64_t idle_ms,
                                              std::uint64_t threshold_ms) {
    nlohmann::ordered_json v;
    v["timestamp"] = timestamp;
    v["idle_duration_ms"] = idle_ms;
    v["violation_type"] = "idle_time_exceeded";
    v["description"] = idle_description(idle_ms, threshold_ms);
    return v;
}

nlohmann::json idle_security_payload(std::uint64_t timestamp, std::uint64_t idle_ms, std::uint64_t threshold_ms) {
    return security_violation("idle_time_exceeded", timestamp, idle_description(idle_ms, threshold_ms),
                              {{"idle_duration_ms", idle_ms}, {"threshold_ms", threshold_ms}});
}

kestrel::Task<Reply> start_idle_monitoring(std::uint64_t threshold_minutes, std::shared_ptr<AppState>,
                                           kestrel::AppHandle app) {
    const std::uint64_t threshold_ms = idle_threshold_ms(threshold_minutes);
    kestrel::progress_out(
        fmt::format("[Idle Monitor] Starting idle monitoring with {}-minute threshold", threshold_minutes));
    auto& monitor = idle_monitor();
    const auto generation = monitor.start(IdleMonitorState{threshold_ms});
    // The loop keeps the threshold it was started with for its own reports.
    std::function<kestrel::Task<void>()> tick = [app, threshold_ms] { return idle_tick(app, threshold_ms); };
    monitor.spawn_loop(generation, {kPollPeriod}, std::move(tick), "[Idle Monitor] Monitoring stopped");
    co_return JsonValue::null();
}

kestrel::Task<Reply> stop_idle_monitoring() {
    idle_monitor().stop([](IdleMonitorState&) { kestrel::progress_out("[Idle Monitor] Idle monitoring stopped"); });
    co_return JsonValue::null();
}

kestrel::Task<Reply> is_idle_monitoring_active() { co_return JsonValue(nlohmann::json(idle_monitor().active())); }

kestrel::Task<Reply> get_idle_time() {
    const std::uint64_t idle_ms = co_await kestrel::run_blocking([] { return idle::system_idle_time_ms(); });
    co_return JsonValue(nlohmann::json(idle_ms));
}

kestrel::Task<Reply> get_idle_stats() {
    // The lock is held across the measurement, so this runs as one piece on the blocking pool.
    auto stats = co_await kestrel::run_blocking([] {
        return idle_monitor().with_state([](const std::optional<IdleMonitorState>& state) {
            const std::uint64_t idle_ms = idle::system_idle_time_ms();
            const std::uint64_t now = now_ms();
            nlohmann::ordered_json s;
            s["current_idle_ms"] = idle_ms;
            if (state) {
                s["last_activity_time"] = now >= idle_ms ? now - idle_ms : 0;
                s["total_idle_time_ms"] = state->total_idle_time_ms;
                s["idle_violations_count"] = state->idle_violations_count;
                s["monitoring_active"] = state->is_active;
            } else {
                s["last_activity_time"] = now;
                s["total_idle_time_ms"] = 0;
                s["idle_violations_count"] = 0;
                s["monitoring_active"] = false;
            }
            return s;
        });
    });
    co_return JsonValue(stats);
}

void register_idle(cmd::Registry& reg) {
    using namespace cmd;
    reg.add(
        command("start_idle_monitoring", &start_idle_monitoring, arg<std::uint64_t>("thresholdMinutes"), state, app));
    reg.add(command("stop_idle_monitoring", &stop_idle_monitoring));
    reg.add(command("get_idle_time", &get_idle_time));
    reg.add(command("get_idle_stats", &get_idle_stats));
    reg.add(command("is_idle_monitoring_active", &is_idle_monitoring_active));
}

}  // namespace talvoro
