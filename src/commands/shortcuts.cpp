#include "shortcuts.hpp"

#include "lib/monitor_block.hpp"
#include "services/hotkeys/hotkey.hpp"
#include "services/hotkeys/hotkey_manager.hpp"
#include "state/time.hpp"

#include <kestrel/log.hpp>
#include <kestrel/runtime.hpp>

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvoro {
namespace {

using namespace std::chrono_literals;
namespace hk = hotkeys;

constexpr auto poll_period = 50ms;

struct ProhibitedShortcut {
    std::string_view name;
    hk::Modifiers modifiers;
    std::string_view code;
};

// "Cmd" and "Win" both name Super; the Super+Tab row appears twice and the first one wins a press.
constexpr std::array<ProhibitedShortcut, 17> prohibited_shortcuts = {{
    {"Alt+Tab", hk::alt, "Tab"},
    {"Cmd+Tab", hk::super, "Tab"},
    {"Win+Tab", hk::super, "Tab"},
    {"Alt+F4", hk::alt, "F4"},
    {"Cmd+Q", hk::super, "KeyQ"},
    {"Cmd+W", hk::super, "KeyW"},
    {"Ctrl+Alt+Del", hk::control | hk::alt, "Delete"},
    {"Cmd+Space", hk::super, "Space"},
    {"F12", hk::none, "F12"},
    {"Ctrl+Shift+I", hk::control | hk::shift, "KeyI"},
    {"Cmd+Option+I", hk::super | hk::alt, "KeyI"},
    {"Cmd+Shift+5", hk::super | hk::shift, "Digit5"},
    {"Win+G", hk::super, "KeyG"},
    {"Ctrl+Win+Left", hk::super | hk::control, "ArrowLeft"},
    {"Ctrl+Win+Right", hk::super | hk::control, "ArrowRight"},
    {"F3", hk::none, "F3"},
    {"Ctrl+Up", hk::control, "ArrowUp"},
}};

struct ShortcutsMonitorState {
    std::unique_ptr<hk::HotkeyManager> hotkey_manager;
    std::vector<std::pair<std::string, hk::Hotkey>> registered_shortcuts;
    std::uint32_t total_detections = 0;
    std::uint32_t violations_count = 0;
    bool is_monitoring = false;
};

// Every start adds an event task beside the earlier ones; they share the one event queue. Start and stop hold the
// lock across their hotkey calls (on the blocking pool); the grab thread never takes it.
// Never destroyed: at exit the event tasks may still look at it, and destroying a running manager would wait for
// a grab thread that is gone by then. Closing the process closes the X connection, which drops the grabs.
Monitor<ShortcutsMonitorState>& shortcuts_monitor() {
    return family_monitor<ShortcutsMonitorState>(
        {"[Shortcuts Monitor]", &ShortcutsMonitorState::is_monitoring, SecondStart::beside});
}

std::vector<std::string> table_names() {
    std::vector<std::string> names;
    for (const auto& row : prohibited_shortcuts) names.emplace_back(row.name);
    return names;
}

std::vector<std::string> registered_names(const std::optional<ShortcutsMonitorState>& s) {
    if (!s) return table_names();
    std::vector<std::string> names;
    for (const auto& entry : s->registered_shortcuts) names.push_back(entry.first);
    return names;
}

// Blocking: registration waits for the grab thread's answers. None when no row registered, the state untouched.
std::optional<Monitor<ShortcutsMonitorState>::Generation> register_and_install() {
    kestrel::progress_out("[Shortcuts Monitor] Starting global shortcuts monitoring");
    auto manager = std::make_unique<hk::HotkeyManager>();
    kestrel::progress_out(fmt::format("[Shortcuts Monitor] Registering {} shortcuts:", prohibited_shortcuts.size()));
    std::vector<std::pair<std::string, hk::Hotkey>> registered;
    for (const auto& row : prohibited_shortcuts) {
        hk::Hotkey hotkey(row.modifiers, row.code);
        if (auto r = manager->register_hotkey(hotkey)) {
            registered.emplace_back(std::string(row.name), hotkey);
            kestrel::progress_out(fmt::format("  ✅ {}", row.name));
        } else {
            kestrel::progress_out(fmt::format("  ❌ {} - {}", row.name, r.message()));
        }
    }
    if (registered.empty()) return std::nullopt;
    kestrel::progress_out(fmt::format("[Shortcuts Monitor] Successfully registered {} shortcuts", registered.size()));
    // The replaced state's manager goes with it, under the lock, and releases what it held.
    return shortcuts_monitor().start(ShortcutsMonitorState{std::move(manager), std::move(registered)});
}

// The name of a press (the first registered row with its hotkey), counted.
std::string count_press(std::uint32_t id) {
    return shortcuts_monitor().with_state([&](std::optional<ShortcutsMonitorState>& s) {
        std::string name = fmt::format("Unknown_{}", id);
        if (!s) return name;
        for (const auto& [row_name, hotkey] : s->registered_shortcuts) {
            if (hotkey.id() == id) {
                name = row_name;
                break;
            }
        }
        s->total_detections += 1;
        s->violations_count += 1;
        return name;
    });
}

void report_press(const kestrel::AppHandle& app, const std::string& name, std::uint32_t id) {
    auto timestamp = std::uint64_t(now_unix_millis());
    std::string description = fmt::format("Prohibited shortcut detected: {}", name);
    kestrel::progress_out(fmt::format("[Shortcuts Monitor] 🚨 VIOLATION: Shortcut detected - {}", name));

    ordered_json violation;
    violation["timestamp"] = timestamp;
    violation["shortcut_name"] = name;
    violation["modifiers"] = ordered_json::array();
    violation["key"] = "";
    violation["violation_type"] = "global_shortcut_pressed";
    violation["description"] = description;
    shortcuts_monitor().emit_violation(
        app, "shortcut-violation", violation,
        security_violation("global_shortcut_detected", timestamp, description,
                           {{"shortcut_name", name}, {"hotkey_id", id}, {"security_risk", "task_switching_attempt"}}));
}

// One pass of an event task: at most one event, releases included, so a burst is worked off one period at a time.
void shortcut_tick(const kestrel::AppHandle& app) {
    if (auto event = hk::try_take_hotkey_event(); event && event->state == hk::HotkeyState::pressed) {
        std::string name = count_press(event->id);
        report_press(app, name, event->id);
    }
}

}  // namespace

kestrel::Task<Reply> start_shortcuts_monitoring(std::shared_ptr<AppState>, kestrel::AppHandle app) {
    auto generation = co_await kestrel::run_blocking(register_and_install);
    if (!generation) co_return kestrel::make_error("Failed to register any shortcuts");
    std::function<kestrel::Task<void>()> tick = [app = std::move(app)]() -> kestrel::Task<void> {
        shortcut_tick(app);
        co_return;
    };
    shortcuts_monitor().spawn_loop(*generation, {poll_period, loop::Pace::fixed_delay}, std::move(tick),
                                   "[Shortcuts Monitor] Event monitoring stopped");
    co_return JsonValue::null();
}

kestrel::Task<Reply> stop_shortcuts_monitoring() {
    co_await kestrel::run_blocking([] {
        shortcuts_monitor().stop([](ShortcutsMonitorState& s) {
            if (s.hotkey_manager) {
                for (const auto& [name, hotkey] : s.registered_shortcuts) {
                    if (auto r = s.hotkey_manager->unregister_hotkey(hotkey); !r) {
                        kestrel::progress_err(
                            fmt::format("[Shortcuts Monitor] Failed to unregister hotkey {}: {}", name, r.message()));
                    }
                }
                s.hotkey_manager.reset();
            }
            s.registered_shortcuts.clear();
            kestrel::progress_out("[Shortcuts Monitor] Global shortcuts monitoring stopped");
        });
    });
    co_return JsonValue::null();
}

kestrel::Task<Reply> get_shortcuts_stats() {
    auto stats = shortcuts_monitor().with_state([](const std::optional<ShortcutsMonitorState>& s) {
        ordered_json out;
        out["monitoring_active"] = s ? s->is_monitoring : false;
        out["registered_shortcuts"] = registered_names(s);
        out["total_detections"] = s ? s->total_detections : 0u;
        out["violations_count"] = s ? s->violations_count : 0u;
        out["last_detection_time"] = s ? std::uint64_t(now_unix_millis()) : std::uint64_t(0);
        return out;
    });
    co_return JsonValue(stats);
}

kestrel::Task<Reply> is_shortcuts_monitoring_active() { co_return JsonValue(json(shortcuts_monitor().active())); }

kestrel::Task<Reply> get_registered_shortcuts() {
    auto names = shortcuts_monitor().with_state(
        [](const std::optional<ShortcutsMonitorState>& s) { return registered_names(s); });
    co_return JsonValue(json(names));
}

void register_shortcuts(cmd::Registry& reg) {
    using namespace cmd;
    reg.add(command("start_shortcuts_monitoring", &start_shortcuts_monitoring, state, app));
    reg.add(command("stop_shortcuts_monitoring", &stop_shortcuts_monitoring));
    reg.add(command("get_shortcuts_stats", &get_shortcuts_stats));
    reg.add(command("is_shortcuts_monitoring_active", &is_shortcuts_monitoring_active));
    reg.add(command("get_registered_shortcuts", &get_registered_shortcuts));
}

}  // namespace talvoro
