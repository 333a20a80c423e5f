// The 30-second process-monitoring loop and the on-request display-configuration check.

#include "commands/monitor.hpp"

#include "commands/monitor_debug.hpp"
#include "lib/loop.hpp"
#include "state/time.hpp"

#include <kestrel/log.hpp>

#include <fmt/format.h>

#include <cmath>
#include <functional>

namespace talvoro {

nlohmann::json monitor_description(const kestrel::Monitor& m, bool with_name) {
    nlohmann::json d;
    if (with_name) d["name"] = m.name.value_or("Unknown");
    d["position"] = {{"x", m.position.x}, {"y", m.position.y}};
    d["scale_factor"] = std::isfinite(m.scale_factor) ? nlohmann::json(m.scale_factor) : nlohmann::json(nullptr);
    d["size"] = {{"height", m.size.height}, {"width", m.size.width}};
    return d;
}

nlohmann::ordered_json display_configuration(const std::vector<kestrel::Monitor>& monitors, bool with_name) {
    nlohmann::ordered_json c;
    c["display_count"] = static_cast<std::uint64_t>(monitors.size());
    c["has_multiple_monitors"] = monitors.size() > 1;
    c["primary_display"] = monitors.empty() ? nlohmann::ordered_json(nullptr)
                                            : nlohmann::ordered_json(monitor_description(monitors.front(), with_name));
    return c;
}

namespace {

// One pass: scan the processes, report prohibited ones, then warn when more than one monitor is connected.
kestrel::Task<void> monitoring_pass(kestrel::AppHandle app) {
    ProcessScanResult result;
    {
        auto snapshot = co_await kestrel::run_blocking([] { return system_info::take_snapshot(); });
        result = loop_scan(snapshot);
    }
    kestrel::progress_out(fmt::format("{}Scan result prepared: {}", kScanLogPrefix, debug_notation(result)));
    if (!result.violations.empty()) (void)app.emit("security-violations", to_json(result));

    auto monitors = co_await app.core().available_monitors();
    if (!monitors || monitors->empty()) co_return;
    if (monitors->size() >= 2) (void)app.emit("display-warning", display_configuration(*monitors, true));
}

}  // namespace

kestrel::Task<void> run_monitoring_loop(kestrel::AppHandle app, std::shared_ptr<Locked<MonitoringStatus>> status,
                                        std::chrono::steady_clock::duration period) {
    // The session's flag is the only stop: it is read at every tick, so nothing wakes this loop early.
    auto no_stop = std::make_shared<loop::StopSignal>();
    loop::Ticker ticker(period, loop::Pace::fixed_rate, no_stop);
    std::function<bool()> running = [status] {
        return status->read([](const MonitoringStatus& s) { return s.is_active; });
    };
    std::function<kestrel::Task<void>()> pass = [app] { return monitoring_pass(app); };
    co_await loop::run(std::move(ticker), std::move(running), std::move(pass));
}

kestrel::Task<Reply> start_monitoring_loop(std::shared_ptr<AppState> state, kestrel::WindowPtr,
                                           kestrel::AppHandle app) {
    state->monitoring_status->write([](MonitoringStatus& s) {
        s.is_active = true;
        s.last_update = utc_now();
    });
    kestrel::Runtime::get().spawn(run_monitoring_loop(app, state->monitoring_status));
    co_return JsonValue::null();
}

kestrel::Task<Reply> check_display_configuration(std::shared_ptr<AppState> state, kestrel::WindowPtr,
                                                 kestrel::AppHandle app) {
    auto monitors = co_await app.core().available_monitors();
    if (!monitors) co_return kestrel::make_error(fmt::format("Failed to get monitors: {}", monitors.message()));
    const auto count = static_cast<std::uint64_t>(monitors->size());
    state->monitoring_status->write([&](MonitoringStatus& s) { s.monitor_count = count; });
    if (count > 1) {
        nlohmann::json warning = {
            {"message", "Multiple displays detected. Please use only one monitor during the interview."},
            {"severity", "medium"},
            {"type", "multiple_displays"},
        };
        if (auto sent = app.emit("security-warning", warning); !sent) co_return kestrel::make_error(sent.message());
    }
    co_return JsonValue(display_configuration(*monitors, false));
}

}  // namespace talvoro
