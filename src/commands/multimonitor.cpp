#include "commands/multimonitor.hpp"

#include <kestrel/log.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace talvoro {

namespace placement {

namespace {
std::int32_t clamp_i32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}
// Truncates toward zero, like the 32-bit arithmetic it replaces, but cannot overflow.
std::int64_t centred(std::int64_t origin, std::int64_t outer, std::int64_t inner) {
    return origin + (outer - inner) / 2;
}
}  // namespace

kestrel::PhysicalPosition centre_on(const kestrel::Monitor& monitor, kestrel::PhysicalSize box) {
    return {clamp_i32(centred(monitor.position.x, monitor.size.width, box.width)),
            clamp_i32(centred(monitor.position.y, monitor.size.height, box.height))};
}

BoundingBox bounding_box(const std::vector<kestrel::Monitor>& monitors, const std::vector<std::uint32_t>& ids) {
    BoundingBox b{std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max(),
                  std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min()};
    for (auto id : ids) {
        const auto& m = monitors.at(id);
        b.left = std::min<std::int64_t>(b.left, m.position.x);
        b.top = std::min<std::int64_t>(b.top, m.position.y);
        b.right = std::max<std::int64_t>(b.right, std::int64_t{m.position.x} + m.size.width);
        b.bottom = std::max<std::int64_t>(b.bottom, std::int64_t{m.position.y} + m.size.height);
    }
    return b;
}

bool same_geometry(const kestrel::Monitor& a, const kestrel::Monitor& b) {
    return a.position.x == b.position.x && a.position.y == b.position.y && a.size.width == b.size.width &&
           a.size.height == b.size.height;
}

}  // namespace placement

namespace {

using kestrel::make_error;

constexpr auto kWait = std::chrono::milliseconds(100);
constexpr kestrel::PhysicalSize kDefaultBox{1280, 790};

void log(const std::string& line) { kestrel::progress_out(line); }

kestrel::Error failed(const char* what, const std::string& why) {
    return make_error(fmt::format("Failed to {}: {}", what, why));
}
kestrel::Error not_found(const std::string& label) { return make_error(fmt::format("Window '{}' not found", label)); }
kestrel::Error no_monitor(std::uint32_t id) { return make_error(fmt::format("Monitor {} not found", id)); }

std::uint32_t clamp_u32(std::int64_t v) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, std::numeric_limits<std::uint32_t>::max()));
}

// Runs one posted window request; a failure names the action.
#define TRY_REQUEST(expr, what)                                          \
    do {                                                                 \
        if (auto r_ = (expr); !r_) co_return failed(what, r_.message()); \
    } while (0)

// Shared by move and lock: the window on the monitor, full screen there or centred, shown and focused.
kestrel::Task<kestrel::Result<void>> move_window_to_monitor_impl(kestrel::AppHandle app, std::string label,
                                                                 std::uint32_t monitor_id, bool fullscreen) {
    log(fmt::format("[MULTIMONITOR] Moving window '{}' to monitor {}", label, monitor_id));
    auto window = app.get_window(label);
    if (!window) co_return not_found(label);
    auto monitors = co_await app.core().available_monitors();
    if (!monitors) co_return failed("get monitors", monitors.message());
    if (monitor_id >= monitors->size()) co_return no_monitor(monitor_id);
    const kestrel::Monitor monitor = (*monitors)[monitor_id];

    if (fullscreen) {
        TRY_REQUEST(window->set_position(monitor.position), "set position");
        // The window manager full-screens a window on the monitor it is on: let the move land first.
        co_await kestrel::sleep_for(kWait);
        TRY_REQUEST(window->set_fullscreen(true), "set fullscreen");
    } else {
        auto is_fullscreen = co_await window->is_fullscreen();
        if (is_fullscreen && *is_fullscreen) {
            TRY_REQUEST(window->set_fullscreen(false), "exit fullscreen");
            co_await kestrel::sleep_for(kWait);
        }
        auto size = co_await window->outer_size();
        auto box = size ? *size : kDefaultBox;
        TRY_REQUEST(window->set_position(placement::centre_on(monitor, box)), "set position");
    }
    TRY_REQUEST(window->show(), "show window");
    TRY_REQUEST(window->set_focus(), "focus window");
    log(fmt::format("[MULTIMONITOR] Window '{}' moved to monitor {}", label, monitor_id));
    co_return kestrel::success();
}

Reply to_reply(kestrel::Result<void> r) {
    if (!r) return r.error();
    return JsonValue::null();
}

}  // namespace

kestrel::Task<Reply> get_all_monitors(kestrel::AppHandle app) {
    log("[MULTIMONITOR] Getting all monitors...");
    auto monitors = co_await app.core().available_monitors();
    if (!monitors) co_return failed("get monitors", monitors.message());
    auto primary = co_await app.core().primary_monitor();
    if (!primary) co_return failed("get primary monitor", primary.message());

    ordered_json list = ordered_json::array();
    for (std::size_t i = 0; i < monitors->size(); ++i) {
        const auto& m = (*monitors)[i];
        std::string name = m.name ? *m.name : fmt::format("Display {}", i + 1);
        // By geometry: names may be missing or shared, and no primary means none is primary.
        bool is_primary = primary->has_value() && placement::same_geometry(**primary, m);
        log(fmt::format("[MULTIMONITOR] Monitor {}: {} at ({}, {}) size {}x{} scale {}", i, name, m.position.x,
                        m.position.y, m.size.width, m.size.height, m.scale_factor));
        ordered_json info;
        info["id"] = static_cast<std::uint32_t>(i);
        info["name"] = name;
        info["position"] = ordered_json::array({m.position.x, m.position.y});
        info["size"] = ordered_json::array({m.size.width, m.size.height});
        info["scale_factor"] = m.scale_factor;
        info["is_primary"] = is_primary;
        list.push_back(std::move(info));
    }
    log(fmt::format("[MULTIMONITOR] Found {} monitors", monitors->size()));
    co_return JsonValue(list);
}

kestrel::Task<Reply> get_window_monitor(kestrel::AppHandle app, std::string window_label) {
    auto window = app.get_window(window_label);
    if (!window) co_return not_found(window_label);
    auto current = co_await window->current_monitor();
    if (!current) co_return failed("get current monitor", current.message());
    if (!current->has_value()) co_return JsonValue::null();
    auto monitors = co_await app.core().available_monitors();
    if (!monitors) co_return failed("get monitors", monitors.message());
    for (std::size_t i = 0; i < monitors->size(); ++i) {
        if (placement::same_geometry((*monitors)[i], **current))
            co_return JsonValue(json(static_cast<std::uint32_t>(i)));
    }
    co_return JsonValue::null();
}

kestrel::Task<Reply> move_window_to_monitor(kestrel::AppHandle app, std::string window_label, std::uint32_t monitor_id,
                                            bool fullscreen) {
    co_return to_reply(co_await move_window_to_monitor_impl(app, std::move(window_label), monitor_id, fullscreen));
}

kestrel::Task<Reply> lock_window_to_monitor(kestrel::AppHandle app, std::string window_label,
                                            std::uint32_t monitor_id) {
    log(fmt::format("[MULTIMONITOR] Locking window '{}' to monitor {}", window_label, monitor_id));
    if (auto moved = co_await move_window_to_monitor_impl(app, window_label, monitor_id, true); !moved) {
        co_return moved.error();
    }
    auto window = app.get_window(window_label);
    if (!window) co_return not_found(window_label);
    TRY_REQUEST(window->set_minimizable(false), "set minimizable");
    TRY_REQUEST(window->set_always_on_top(true), "set always on top");
    TRY_REQUEST(window->set_closable(false), "set closable");
    log(fmt::format("[MULTIMONITOR] Window locked to monitor {}", monitor_id));
    co_return JsonValue::null();
}

kestrel::Task<Reply> unlock_window_from_monitor(kestrel::AppHandle app, std::string window_label) {
    log(fmt::format("[MULTIMONITOR] Unlocking window '{}'", window_label));
    auto window = app.get_window(window_label);
    if (!window) co_return not_found(window_label);
    TRY_REQUEST(window->set_fullscreen(false), "exit fullscreen");
    TRY_REQUEST(window->set_minimizable(true), "set minimizable");
    TRY_REQUEST(window->set_always_on_top(false), "unset always on top");
    TRY_REQUEST(window->set_closable(true), "set closable");
    TRY_REQUEST(window->set_decorations(true), "set decorations");
    log("[MULTIMONITOR] Window unlocked");
    co_return JsonValue::null();
}

kestrel::Task<Reply> span_window_across_monitors(kestrel::AppHandle app, std::string window_label,
                                                 std::vector<std::uint32_t> monitor_ids) {
    log(fmt::format("[MULTIMONITOR] Spanning window '{}' across monitors: [{}]", window_label,
                    fmt::join(monitor_ids, ", ")));
    if (monitor_ids.empty()) co_return make_error("No monitors specified");
    auto window = app.get_window(window_label);
    if (!window) co_return not_found(window_label);
    auto monitors = co_await app.core().available_monitors();
    if (!monitors) co_return failed("get monitors", monitors.message());
    for (auto id : monitor_ids) {
        if (id >= monitors->size()) co_return no_monitor(id);
    }
    auto box = placement::bounding_box(*monitors, monitor_ids);
    log(fmt::format("[MULTIMONITOR] Spanning area: ({}, {}) to ({}, {}), size: {}x{}", box.left, box.top, box.right,
                    box.bottom, box.width(), box.height()));

    auto is_fullscreen = co_await window->is_fullscreen();
    if (is_fullscreen && *is_fullscreen) {
        TRY_REQUEST(window->set_fullscreen(false), "exit fullscreen");
        co_await kestrel::sleep_for(kWait);
    }
    TRY_REQUEST(window->set_decorations(false), "set decorations");
    // Monitor corners are 32-bit, so left and top fit; only the sizes need clamping.
    TRY_REQUEST(window->set_position({static_cast<std::int32_t>(box.left), static_cast<std::int32_t>(box.top)}),
                "set position");
    TRY_REQUEST(window->set_size({clamp_u32(box.width()), clamp_u32(box.height())}), "set size");
    TRY_REQUEST(window->show(), "show window");
    TRY_REQUEST(window->set_focus(), "focus window");
    log(fmt::format("[MULTIMONITOR] Window spanned successfully across {} monitors", monitor_ids.size()));
    co_return JsonValue::null();
}

kestrel::Task<Reply> create_window_on_monitor(kestrel::AppHandle app, std::string window_label,
                                              std::uint32_t monitor_id, bool fullscreen) {
    log(fmt::format("[MULTIMONITOR] Creating window '{}' on monitor {}", window_label, monitor_id));
    if (app.get_window(window_label)) co_return make_error(fmt::format("Window '{}' already exists", window_label));
    auto monitors = co_await app.core().available_monitors();
    if (!monitors) co_return failed("get monitors", monitors.message());
    if (monitor_id >= monitors->size()) co_return no_monitor(monitor_id);
    const kestrel::Monitor monitor = (*monitors)[monitor_id];

    kestrel::PhysicalPosition pos = monitor.position;
    kestrel::PhysicalSize size = monitor.size;
    if (!fullscreen) {
        size = kDefaultBox;
        pos = placement::centre_on(monitor, size);
    }
    log(fmt::format("[MULTIMONITOR] Window position: ({}, {}), size: {}x{}", pos.x, pos.y, size.width, size.height));

    // The builder takes logical pixels; the monitor's are physical.
    double scale = std::isfinite(monitor.scale_factor) && monitor.scale_factor > 0 ? monitor.scale_factor : 1.0;
    kestrel::WindowOptions options;
    options.label = window_label;
    options.url = "index.html";
    options.title = "Talvoro Proctor";
    options.inner_size = {size.width / scale, size.height / scale};
    options.position = kestrel::LogicalPosition{pos.x / scale, pos.y / scale};
    options.max_inner_size = kestrel::LogicalSize{1920, 1080};
    options.fullscreen = fullscreen;
    options.decorations = !fullscreen;
    auto created = co_await app.core().create_window(std::move(options));
    if (!created) co_return failed("create window", created.message());
    TRY_REQUEST((*created)->show(), "show window");
    log(fmt::format("[MULTIMONITOR] Window '{}' created successfully on monitor {}", window_label, monitor_id));
    co_return JsonValue::null();
}

void register_multimonitor(cmd::Registry& reg) {
    using cmd::arg;
    reg.add(cmd::command("get_all_monitors", &get_all_monitors, cmd::app));
    reg.add(cmd::command("create_window_on_monitor", &create_window_on_monitor, cmd::app,
                         arg<std::string>("windowLabel"), arg<std::uint32_t>("monitorId"), arg<bool>("fullscreen")));
    reg.add(cmd::command("move_window_to_monitor", &move_window_to_monitor, cmd::app, arg<std::string>("windowLabel"),
                         arg<std::uint32_t>("monitorId"), arg<bool>("fullscreen")));
    reg.add(cmd::command("get_window_monitor", &get_window_monitor, cmd::app, arg<std::string>("windowLabel")));
    reg.add(cmd::command("span_window_across_monitors", &span_window_across_monitors, cmd::app,
                         arg<std::string>("windowLabel"), arg<std::vector<std::uint32_t>>("monitorIds")));
    reg.add(cmd::command("lock_window_to_monitor", &lock_window_to_monitor, cmd::app, arg<std::string>("windowLabel"),
                         arg<std::uint32_t>("monitorId")));
    reg.add(cmd::command("unlock_window_from_monitor", &unlock_window_from_monitor, cmd::app,
                         arg<std::string>("windowLabel")));
}

}  // namespace talvoro
