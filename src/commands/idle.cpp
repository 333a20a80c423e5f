#include "commands/idle.hpp"

#include "services/idle/idle_time.hpp"
#include "state/time.hpp"

#include <kestrel/log.hpp>


#include <fmt/format.h>

#include <chrono>
#include <limits>
#include <mutex>
#include <optional>

namespace talvoro {

namespace {

constexpr std::uint64_t kMsPerMinute = 60000;

struct IdleMonitorState {
    std::uint64_t threshold_ms = 0;
    std::uint64_t total_idle_time_ms = 0;  // the latest tick's measurement, not a sum
    std::uint32_t idle_violations_count = 0;
    bool is_active = false;
};

// None until the first start; a stop only clears `is_active`.
struct IdleMonitor {
    std::mutex mutex;
    std::optional<IdleMonitorState> state;
};

IdleMonitor& idle_monitor() {
    static IdleMonitor monitor;
    return monitor;
}

std::uint64_t now_ms() { return static_cast<std::uint64_t>(now_unix_millis()); }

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
    v["description"] = fmt::format("User idle for {} minutes, exceeding {}-minute limit", idle_ms / kMsPerMinute,
                                   threshold_ms / kMsPerMinute);
    return v;
}

nlohmann::json idle_security_payload(std::uint64_t timestamp, std::uint64_t idle_ms, std::uint64_t threshold_ms) {
    return {
        {"type", "idle_time_exceeded"},
        {"timestamp", timestamp},
        {"description", fmt::format("User idle for {} minutes, exceeding {}-minute limit", idle_ms / kMsPerMinute,
                                    threshold_ms / kMsPerMinute)},
        {"evidence", {{"idle_duration_ms", idle_ms}, {"threshold_ms", threshold_ms}}},
        {"blocked", false},
    };
}

kestrel::Task<void> idle_poll_loop(kestrel::AppHandle app, std::uint64_t threshold_ms) {
    auto& monitor = idle_monitor();
    kestrel::Interval interval(std::chrono::seconds(1));
    for (;;) {
        co_await interval.tick();

        bool running;
        {
            std::lock_guard lock(monitor.mutex);
            running = monitor.state && monitor.state->is_active;
        }
        if (!running) {
            kestrel::progress_out("[Idle Monitor] Monitoring stopped");
            co_return;
        }

        const std::uint64_t idle_ms = co_await kestrel::run_blocking([] { return idle::system_idle_time_ms(); });
        const std::uint64_t timestamp = now_ms();
        {
            std::lock_guard lock(monitor.mutex);
            if (!monitor.state) continue;
            monitor.state->total_idle_time_ms = idle_ms;
            // Later starts may have changed the threshold; every loop compares with the current one.
            if (idle_ms <= monitor.state->threshold_ms) continue;
            monitor.state->idle_violations_count += 1;
        }

        kestrel::progress_out(
            fmt::format("[Idle Monitor] 🚨 VIOLATION: Idle time exceeded - {} minutes", idle_ms / kMsPerMinute));
        if (auto sent = app.emit("idle-violation", idle_violation_payload(timestamp, idle_ms, threshold_ms)); !sent) {
            kestrel::progress_err(fmt::format("[Idle Monitor] Failed to emit violation: {}", sent.message()));
        }
        if (auto sent = app.emit("securityViolation", idle_security_payload(timestamp, idle_ms, threshold_ms));
            !sent) {
            kestrel::progress_err(fmt::format("[Idle Monitor] Failed to emit security violation: {}", sent.message()));
        }
    }
}

kestrel::Task<Reply> start_idle_monitoring(std::uint64_t threshold_minutes, std::shared_ptr<AppState>,
                                           kestrel::AppHandle app) {
    const std::uint64_t threshold_ms = idle_threshold_ms(threshold_minutes);
    kestrel::progress_out(
        fmt::format("[Idle Monitor] Starting idle monitoring with {}-minute threshold", threshold_minutes));
    {
        auto& monitor = idle_monitor();
        std::lock_guard lock(monitor.mutex);
        monitor.state = IdleMonitorState{threshold_ms, 0, 0, true};
    }
    kestrel::Runtime::get().spawn(idle_poll_loop(app, threshold_ms));
    co_return JsonValue::null();
}

kestrel::Task<Reply> stop_idle_monitoring() {
    auto& monitor = idle_monitor();
    std::lock_guard lock(monitor.mutex);
    if (monitor.state) {
        monitor.state->is_active = false;
        kestrel::progress_out("[Idle Monitor] Idle monitoring stopped");
    }
    co_return JsonValue::null();
}

kestrel::Task<Reply> is_idle_monitoring_active() {
    auto& monitor = idle_monitor();
    std::lock_guard lock(monitor.mutex);
    co_return JsonValue(nlohmann::json(monitor.state && monitor.state->is_active));
}

kestrel::Task<Reply> get_idle_time() {
    const std::uint64_t idle_ms = co_await kestrel::run_blocking([] { return idle::system_idle_time_ms(); });
    co_return JsonValue(nlohmann::json(idle_ms));
}

kestrel::Task<Reply> get_idle_stats() {
    // The lock is held across the measurement, so this runs as one piece on the blocking pool.
    auto stats = co_await kestrel::run_blocking([] {
        auto& monitor = idle_monitor();
        std::lock_guard lock(monitor.mutex);
        const std::uint64_t idle_ms = idle::system_idle_time_ms();
        const std::uint64_t now = now_ms();
        nlohmann::ordered_json s;
        s["current_idle_ms"] = idle_ms;
        if (monitor.state) {
            s["last_activity_time"] = now >= idle_ms ? now - idle_ms : 0;
            s["total_idle_time_ms"] = monitor.state->total_idle_time_ms;
            s["idle_violations_count"] = monitor.state->idle_violations_count;
            s["monitoring_active"] = monitor.state->is_active;
        } else {
            s["last_activity_time"] = now;
            s["total_idle_time_ms"] = 0;
            s["idle_violations_count"] = 0;
            s["monitoring_active"] = false;
        }
        return s;
    });
    co_return JsonValue(stats);
}

void register_idle(cmd::Registry& reg) {
    using namespace cmd;
    reg.add(command("start_idle_monitoring", &start_idle_monitoring, arg<std::uint64_t>("thresholdMinutes"), state,
                    app));
    reg.add(command("stop_idle_monitoring", &stop_idle_monitoring));
    reg.add(command("get_idle_time", &get_idle_time));
    reg.add(command("get_idle_stats", &get_idle_stats));
    reg.add(command("is_idle_monitoring_active", &is_idle_monitoring_active));
}

}  // namespace talvoro
