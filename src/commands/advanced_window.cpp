#include "commands/advanced_window.hpp"

#include "services/window_monitor/window_monitor_state.hpp"
#include "state/time.hpp"

#include <kestrel/log.hpp>

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <optional>

namespace talvoro {

namespace wm = window_monitor;
using State = std::optional<wm::WindowMonitorState>;

namespace {
constexpr const char* kStoppedLine = "[Window Monitor] Window monitoring stopped";
constexpr auto kPollPeriod = std::chrono::seconds(1);
}  // namespace

kestrel::Task<Reply> get_all_windows() { co_return JsonValue(json::array()); }

kestrel::Task<Reply> get_active_window() { co_return JsonValue::null(); }

kestrel::Task<Reply> start_window_monitoring(std::shared_ptr<AppState>, kestrel::AppHandle app) {
    kestrel::progress_out("[Window Monitor] Starting window monitoring");
    auto& monitor = wm::monitor();
    const auto generation = monitor.start(wm::window_monitor_defaults());
    // The loop only checks whether it should still run; it holds the handle without using it.
    std::function<kestrel::Task<void>()> tick = [app = std::move(app)]() -> kestrel::Task<void> { co_return; };
    monitor.spawn_loop(generation, {kPollPeriod}, std::move(tick), kStoppedLine);
    co_return JsonValue::null();
}

kestrel::Task<Reply> stop_window_monitoring() {
    wm::monitor().stop([](wm::WindowMonitorState&) { kestrel::progress_out(kStoppedLine); });
    co_return JsonValue::null();
}

kestrel::Task<Reply> get_window_stats() {
    ordered_json stats = wm::monitor().with_state([](const State& s) {
        ordered_json out;
        out["monitoring_active"] = s ? s->monitoring_active : false;
        out["total_windows"] = std::uint32_t{0};
        out["visible_windows"] = std::uint32_t{0};
        out["window_switches"] = s ? s->window_switches : 0u;
        out["violations_count"] = s ? s->violations_count : 0u;
        // Reported as the current time whenever a state exists; no switch is tracked.
        out["last_switch_time"] = s ? static_cast<std::uint64_t>(now_unix_millis()) : std::uint64_t{0};
        return out;
    });
    co_return JsonValue(stats);
}

kestrel::Task<Reply> is_window_monitoring_active() { co_return JsonValue(json(wm::monitor().active())); }

kestrel::Task<Reply> add_allowed_application(std::string app_name) {
    wm::monitor().with_state([&](State& s) {
        if (!s) return;
        for (const auto& entry : s->allowed_applications) {
            if (entry == app_name) return;
        }
        s->allowed_applications.push_back(app_name);
        kestrel::progress_out(fmt::format("[Window Monitor] Added allowed application: {}", app_name));
    });
    co_return JsonValue::null();
}

kestrel::Task<Reply> get_allowed_applications() {
    auto names = wm::monitor().with_state(
        [](const State& s) { return s ? s->allowed_applications : wm::default_allowed_applications(); });
    co_return JsonValue(json(names));
}

void register_advanced_window(cmd::Registry& reg) {
    reg.add(cmd::command("get_all_windows", &get_all_windows));
    reg.add(cmd::command("get_active_window", &get_active_window));
    reg.add(cmd::command("start_window_monitoring", &start_window_monitoring, cmd::state, cmd::app));
    reg.add(cmd::command("stop_window_monitoring", &stop_window_monitoring));
    reg.add(cmd::command("get_window_stats", &get_window_stats));
    reg.add(cmd::command("is_window_monitoring_active", &is_window_monitoring_active));
    reg.add(cmd::command("add_allowed_application", &add_allowed_application, cmd::arg<std::string>("appName")));
    reg.add(cmd::command("get_allowed_applications", &get_allowed_applications));
}

}  // namespace talvoro
