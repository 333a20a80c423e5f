#include "shortcuts.hpp"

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
#include <mutex>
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

// Start and stop hold it across their hotkey calls (on the blocking pool); the grab thread never takes it.
std::mutex g_mutex;
std::optional<ShortcutsMonitorState> g_monitor;

std::vector<std::string> table_names() {
    std::vector<std::string> names;
    for (const auto& row : prohibited_shortcuts) names.emplace_back(row.name);
    return names;
}

std::vector<std::string> registered_names_locked() {
    if (!g_monitor) return table_names();
    std::vector<std::string> names;
    for (const auto& entry : g_monitor->registered_shortcuts) names.push_back(entry.first);
    return names;
}

// Blocking: registration waits for the grab thread's answers. False when no row registered.
bool register_and_install() {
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
    if (registered.empty()) return false;
    kestrel::progress_out(fmt::format("[Shortcuts Monitor] Successfully registered {} shortcuts", registered.size()));
    ShortcutsMonitorState fresh{std::move(manager), std::move(registered), 0, 0, true};
    std::lock_guard lock(g_mutex);
    // The replaced state's manager goes with it and releases what it held.
    g_monitor = std::move(fresh);
    return true;
}

bool monitoring() {
    std::lock_guard lock(g_mutex);
    return g_monitor && g_monitor->is_monitoring;
}

std::string count_press(std::uint32_t id) {
    std::lock_guard lock(g_mutex);
    std::string name = fmt::format("Unknown_{}", id);
    if (g_monitor) {
        for (const auto& [row_name, hotkey] : g_monitor->registered_shortcuts) {
            if (hotkey.id() == id) {
                name = row_name;
                break;
            }
        }
        g_monitor->total_detections += 1;
        g_monitor->violations_count += 1;
    }
    return name;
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
    if (auto sent = app.emit("shortcut-violation", violation); !sent) {
        kestrel::progress_err(fmt::format("[Shortcuts Monitor] Failed to emit violation: {}", sent.message()));
    }

    json security = {
        {"type", "global_shortcut_detected"},
        {"timestamp", timestamp},
        {"description", description},
        {"evidence", {{"shortcut_name", name}, {"hotkey_id", id}, {"security_risk", "task_switching_attempt"}}},
        {"blocked", false},
    };
    if (auto sent = app.emit("securityViolation", security); !sent) {
        kestrel::progress_err(fmt::format("[Shortcuts Monitor] Failed to emit security violation: {}", sent.message()));
    }
}

kestrel::Task<void> shortcut_event_loop(kestrel::AppHandle app) {
    while (monitoring()) {
        // One event per pass, releases included: a burst is worked off one period at a time.
        if (auto event = hk::try_take_hotkey_event(); event && event->state == hk::HotkeyState::pressed) {
            std::string name = count_press(event->id);
            report_press(app, name, event->id);
        }
        co_await kestrel::sleep_for(poll_period);
    }
    kestrel::progress_out("[Shortcuts Monitor] Event monitoring stopped");
}

}  // namespace

kestrel::Task<Reply> start_shortcuts_monitoring(std::shared_ptr<AppState>, kestrel::AppHandle app) {
    bool started = co_await kestrel::run_blocking(register_and_install);
    if (!started) co_return kestrel::make_error("Failed to register any shortcuts");
    kestrel::Runtime::get().spawn(shortcut_event_loop(std::move(app)));
    co_return JsonValue::null();
}

kestrel::Task<Reply> stop_shortcuts_monitoring() {
    co_await kestrel::run_blocking([] {
        std::lock_guard lock(g_mutex);
        if (!g_monitor) return;
        g_monitor->is_monitoring = false;
        if (g_monitor->hotkey_manager) {
            for (const auto& [name, hotkey] : g_monitor->registered_shortcuts) {
                if (auto r = g_monitor->hotkey_manager->unregister_hotkey(hotkey); !r) {
                    kestrel::progress_err(
                        fmt::format("[Shortcuts Monitor] Failed to unregister hotkey {}: {}", name, r.message()));
                }
            }
            g_monitor->hotkey_manager.reset();
        }
        g_monitor->registered_shortcuts.clear();
        kestrel::progress_out("[Shortcuts Monitor] Global shortcuts monitoring stopped");
    });
    co_return JsonValue::null();
}

kestrel::Task<Reply> get_shortcuts_stats() {
    std::lock_guard lock(g_mutex);
    ordered_json stats;
    stats["monitoring_active"] = g_monitor ? g_monitor->is_monitoring : false;
    stats["registered_shortcuts"] = registered_names_locked();
    stats["total_detections"] = g_monitor ? g_monitor->total_detections : 0u;
    stats["violations_count"] = g_monitor ? g_monitor->violations_count : 0u;
    stats["last_detection_time"] = g_monitor ? std::uint64_t(now_unix_millis()) : std::uint64_t(0);
    co_return JsonValue(stats);
}

kestrel::Task<Reply> is_shortcuts_monitoring_active() { co_return JsonValue(json(monitoring())); }

kestrel::Task<Reply> get_registered_shortcuts() {
    std::lock_guard lock(g_mutex);
    co_return JsonValue(json(registered_names_locked()));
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
