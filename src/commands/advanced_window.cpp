#include "commands/advanced_window.hpp"

#include "services/window_monitor/window_monitor_state.hpp"
#include "state/time.hpp"

#include <kestrel/log.hpp>


#include <fmt/format.h>

#include <chrono>
#include <optional>

namespace talvoro {

namespace wm = window_monitor;
using State = std::optional<wm::WindowMonitorState>;

namespace {
constexpr const char* kStoppedLine = "[Window Monitor] Window monitoring stopped";
}

kestrel::Task<Reply> get_all_windows() { co_return JsonValue(json::array()); }

kestrel::Task<Reply> get_active_window() { co_return JsonValue::null(); }

kestrel::Task<Reply> start_window_monitoring(std::shared_ptr<AppState>, kestrel::AppHandle app) {
    kestrel::progress_out("[Window Monitor] Starting window monitoring");
    wm::with_state([](State& s) {
        s = wm::window_monitor_defaults();
        s->monitoring_active = true;
    });
    kestrel::Runtime::get().spawn(window_monitor_loop(std::move(app)));
    co_return JsonValue::null();
}

kestrel::Task<void> window_monitor_loop(kestrel::AppHandle app) {
    kestrel::Interval interval(std::chrono::seconds(1));
    for (;;) {
        co_await interval.tick();
        bool running = wm::with_state([](State& s) { return s && s->monitoring_active; });
        if (!running) break;
    }
    kestrel::progress_out(kStoppedLine);
    app = {};  // held for the loop's life, released as it ends
}

kestrel::Task<Reply> stop_window_monitoring() {
    wm::with_state([](State& s) {
        if (!s) return;
        s->monitoring_active = false;
        kestrel::progress_out(kStoppedLine);
    });
    co_return JsonValue::null();
}

kestrel::Task<Reply> get_window_stats() {
    struct Read {
        bool active = false;
        std::uint32_t switches = 0;
        std::uint32_t violations = 0;
        std::uint64_t last_switch_time = 0;
    };
    Read r = wm::with_state([](State& s) {
        Read out;
        if (s) {
            out.active = s->monitoring_active;
            out.switches = s->window_switches;
            out.violations = s->violations_count;
            // Reported as the current time whenever a state exists; no switch is tracked.
            out.last_switch_time = static_cast<std::uint64_t>(now_unix_millis());
        }
        return out;
    });
    ordered_json stats;
    stats["monitoring_active"] = r.active;
    stats["total_windows"] = std::uint32_t{0};
    stats["visible_windows"] = std::uint32_t{0};
    stats["window_switches"] = r.switches;
    stats["violations_count"] = r.violations;
    stats["last_switch_time"] = r.last_switch_time;
    co_return JsonValue(stats);
}

kestrel::Task<Reply> is_window_monitoring_active() {
    bool running = wm::with_state([](State& s) { return s && s->monitoring_active; });
    co_return JsonValue(json(running));
}

kestrel::Task<Reply> add_allowed_application(std::string app_name) {
    wm::with_state([&](State& s) {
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
    auto names = wm::with_state([](State& s) { return s ? s->allowed_applications : wm::default_allowed_applications(); });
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
