#include "commands/window.hpp"

#include "state/app_state.hpp"
#include "state/time.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <limits>

namespace talvoro {

namespace {

kestrel::Error failed(const char* what, const kestrel::Result<void>& r) {
    return kestrel::make_error(fmt::format("Failed to {}: {}", what, r.message()));
}

}  // namespace

kestrel::WindowOptions main_window_options() {
    kestrel::WindowOptions o;
    o.label = "main";
    o.url = "index.html";
    o.title = "Talvoro Proctor";
    o.inner_size = {1280, 790};
    o.min_inner_size = kestrel::LogicalSize{800, 494};
    o.max_inner_size = kestrel::LogicalSize{1920, 1080};
    o.center = true;
    return o;
}

kestrel::Task<Reply> create_main_window(kestrel::AppHandle app) {
    // The configured "main" window normally exists already; then nothing changes, not even focus.
    if (app.get_window("main")) co_return JsonValue::null();
    auto built = co_await app.core().create_window(main_window_options());
    if (!built) co_return kestrel::make_error(built.message());
    co_return JsonValue::null();
}

kestrel::Task<Reply> enforce_fullscreen(kestrel::WindowPtr window) {
    if (auto r = window->set_fullscreen(true); !r) co_return failed("set fullscreen", r);
    if (auto r = window->set_minimizable(false); !r) co_return failed("set minimizable", r);
    if (auto r = window->set_always_on_top(true); !r) co_return failed("set always on top", r);
    co_return JsonValue::null();
}

kestrel::Task<Reply> handle_focus_change(std::shared_ptr<AppState> state, kestrel::WindowPtr window,
                                         kestrel::AppHandle app, bool focused) {
    if (focused) co_return JsonValue::null();

    // Saturates: a counter that wrapped to 0 would read as "never lost focus".
    std::uint32_t count = state->monitoring_status->write([](MonitoringStatus& m) {
        if (m.focus_lost_count < std::numeric_limits<std::uint32_t>::max()) ++m.focus_lost_count;
        return m.focus_lost_count;
    });

    json payload{{"count", count}, {"timestamp", now_unix_seconds()}};
    if (auto r = app.emit("focus-lost", payload); !r) co_return kestrel::make_error(r.message());

    if (!state->get_current_session()) co_return JsonValue::null();

    co_await kestrel::sleep_for(std::chrono::milliseconds(100));
    (void)window->set_focus();  // a refused refocus changes nothing for the caller
    co_return JsonValue::null();
}

kestrel::Task<Reply> get_window_state(kestrel::WindowPtr window) {
    auto fullscreen = co_await window->is_fullscreen();
    if (!fullscreen)
        co_return kestrel::make_error(fmt::format("Failed to get fullscreen state: {}", fullscreen.message()));
    auto focused = co_await window->is_focused();
    if (!focused) co_return kestrel::make_error(fmt::format("Failed to get focus state: {}", focused.message()));
    auto visible = co_await window->is_visible();
    if (!visible) co_return kestrel::make_error(fmt::format("Failed to get visibility state: {}", visible.message()));
    auto position = co_await window->outer_position();
    auto size = co_await window->outer_size();

    ordered_json out;
    out["is_fullscreen"] = *fullscreen;
    out["is_focused"] = *focused;
    out["is_visible"] = *visible;
    out["position"] = position ? ordered_json::array({position->x, position->y}) : ordered_json(nullptr);
    out["size"] = size ? ordered_json::array({size->width, size->height}) : ordered_json(nullptr);
    co_return JsonValue(out);
}

void register_window(cmd::Registry& reg) {
    reg.add(cmd::command("create_main_window", &create_main_window, cmd::app));
    reg.add(cmd::command("enforce_fullscreen", &enforce_fullscreen, cmd::window));
    reg.add(cmd::command("handle_focus_change", &handle_focus_change, cmd::state, cmd::window, cmd::app,
                         cmd::arg<bool>("focused")));
    reg.add(cmd::command("get_window_state", &get_window_state, cmd::window));
}

}  // namespace talvoro
