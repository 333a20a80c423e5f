#include "clipboard.hpp"

#include "services/clipboard/content_digest.hpp"
#include "services/clipboard/x11_clipboard.hpp"
#include "state/time.hpp"

#include <kestrel/log.hpp>
#include <kestrel/runtime.hpp>

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace talvoro {
namespace {

using namespace std::chrono_literals;

constexpr auto poll_period = 500ms;

struct ClipboardMonitorState {
    std::string last_content_hash;
    std::uint32_t total_changes = 0;
    std::uint32_t violations_count = 0;
    bool is_active = false;
};

// Locked only on the blocking pool: the statistics command holds it across a clipboard read, and no task of
// the runtime should wait behind that.
// Never destroyed: poll loops may still run while the process exits.
std::mutex& g_mutex = *new std::mutex;
std::optional<ClipboardMonitorState>& g_monitor = *new std::optional<ClipboardMonitorState>;

struct ContentReading {
    std::string digest;  // empty when the clipboard holds no readable text
    std::uint64_t length = 0;
};

// Blocking. Opens a connection for this one read and closes it again.
kestrel::Result<ContentReading> clipboard_content_hash() {
    auto clipboard = clipboard::X11Clipboard::open();
    if (!clipboard) return kestrel::make_error(fmt::format("Failed to access clipboard: {}", clipboard.message()));
    auto text = clipboard.value()->read_text();
    if (!text) return ContentReading{};
    return ContentReading{clipboard::sha256_hex(text->utf8), text->utf8.size()};
}

std::string short_hash(const std::string& digest) { return digest.substr(0, 8); }

// What one tick of a poll loop found.
struct Stop {};
struct Quiet {};
struct Changed {
    ContentReading reading;
};
using Tick = std::variant<Stop, Quiet, Changed>;

// Blocking: one tick of the poll loop up to the emission.
Tick poll_once() {
    {
        std::lock_guard lock(g_mutex);
        if (!g_monitor || !g_monitor->is_active) return Stop{};
    }
    auto reading = clipboard_content_hash();
    if (!reading) {
        kestrel::progress_err(fmt::format("[Clipboard Monitor] Error reading clipboard: {}", reading.message()));
        return Quiet{};
    }
    std::lock_guard lock(g_mutex);
    if (!g_monitor || reading->digest == g_monitor->last_content_hash) return Quiet{};
    g_monitor->last_content_hash = reading->digest;
    g_monitor->total_changes += 1;
    // The first change after a start is only counted, and a clipboard that lost its text is never reported.
    if (g_monitor->total_changes < 2 || reading->digest.empty()) return Quiet{};
    g_monitor->violations_count += 1;
    return Changed{std::move(reading).value()};
}

void report_change(const kestrel::AppHandle& app, const ContentReading& r) {
    auto timestamp = std::uint64_t(now_unix_millis());
    std::string what = r.length > 0 ? fmt::format("{} characters", r.length) : "cleared";
    std::string description = fmt::format("Clipboard content changed during interview ({})", what);
    kestrel::progress_out(
        fmt::format("[Clipboard Monitor] 🚨 VIOLATION: Clipboard content changed - {} chars, hash: {}",
                    r.length, short_hash(r.digest)));

    ordered_json violation;
    violation["timestamp"] = timestamp;
    violation["content_hash"] = r.digest;
    violation["content_length"] = r.length;
    violation["violation_type"] = "clipboard_changed";
    violation["description"] = description;
    if (auto sent = app.emit("clipboard-violation", violation); !sent) {
        kestrel::progress_err(fmt::format("[Clipboard Monitor] Failed to emit violation: {}", sent.message()));
    }

    json security = {
        {"type", "clipboard_access"},
        {"timestamp", timestamp},
        {"description", description},
        {"evidence", {{"content_hash", r.digest}, {"content_length", r.length}, {"change_detected", true}}},
        {"blocked", false},
    };
    if (auto sent = app.emit("securityViolation", security); !sent) {
        kestrel::progress_err(fmt::format("[Clipboard Monitor] Failed to emit security violation: {}", sent.message()));
    }
}

kestrel::Task<void> clipboard_poll_loop(kestrel::AppHandle app) {
    kestrel::Interval interval(poll_period);
    for (;;) {
        co_await interval.tick();
        Tick tick = co_await kestrel::run_blocking(poll_once);
        if (std::holds_alternative<Stop>(tick)) break;
        if (auto* changed = std::get_if<Changed>(&tick)) report_change(app, changed->reading);
    }
    kestrel::progress_out("[Clipboard Monitor] Monitoring stopped");
}

}  // namespace

kestrel::Task<Reply> start_clipboard_monitoring(std::shared_ptr<AppState>, kestrel::AppHandle app) {
    kestrel::progress_out("[Clipboard Monitor] Starting clipboard monitoring");
    std::string baseline = co_await kestrel::run_blocking([] {
        std::string digest;
        if (auto r = clipboard_content_hash()) digest = r->digest;
        std::lock_guard lock(g_mutex);
        g_monitor = ClipboardMonitorState{digest, 0, 0, true};
        return digest;
    });
    kestrel::progress_out(fmt::format("[Clipboard Monitor] Baseline established with hash: {}",
                                      baseline.empty() ? std::string("empty") : short_hash(baseline)));
    kestrel::Runtime::get().spawn(clipboard_poll_loop(std::move(app)));
    co_return JsonValue::null();
}

kestrel::Task<Reply> stop_clipboard_monitoring() {
    co_await kestrel::run_blocking([] {
        std::lock_guard lock(g_mutex);
        if (!g_monitor) return;
        g_monitor->is_active = false;
        kestrel::progress_out("[Clipboard Monitor] Clipboard monitoring stopped");
    });
    co_return JsonValue::null();
}

kestrel::Task<Reply> get_current_clipboard_hash() {
    auto reading = co_await kestrel::run_blocking(clipboard_content_hash);
    if (!reading) co_return kestrel::make_error(reading.message());
    co_return JsonValue(json(reading->digest));
}

kestrel::Task<Reply> get_clipboard_stats() {
    co_return co_await kestrel::run_blocking([] {
        std::lock_guard lock(g_mutex);
        auto reading = clipboard_content_hash();
        std::string current = reading ? reading->digest : std::string();
        ordered_json stats;
        stats["monitoring_active"] = g_monitor ? g_monitor->is_active : false;
        stats["total_changes"] = g_monitor ? g_monitor->total_changes : 0u;
        stats["violations_count"] = g_monitor ? g_monitor->violations_count : 0u;
        stats["last_change_time"] = g_monitor ? std::uint64_t(now_unix_millis()) : std::uint64_t(0);
        stats["current_content_hash"] = current;
        return Reply(JsonValue(stats));
    });
}

kestrel::Task<Reply> is_clipboard_monitoring_active() {
    bool active = co_await kestrel::run_blocking([] {
        std::lock_guard lock(g_mutex);
        return g_monitor && g_monitor->is_active;
    });
    co_return JsonValue(json(active));
}

kestrel::Task<Reply> clear_clipboard() {
    co_return co_await kestrel::run_blocking([]() -> Reply {
        auto clipboard = clipboard::X11Clipboard::open();
        if (!clipboard) return kestrel::make_error(fmt::format("Failed to access clipboard: {}", clipboard.message()));
        if (auto cleared = clipboard.value()->clear(); !cleared) {
            return kestrel::make_error(fmt::format("Failed to clear clipboard: {}", cleared.message()));
        }
        clipboard.value().reset();
        kestrel::progress_out("[Clipboard Monitor] Clipboard cleared for security");
        return JsonValue::null();
    });
}

void register_clipboard(cmd::Registry& reg) {
    using namespace cmd;
    reg.add(command("start_clipboard_monitoring", &start_clipboard_monitoring, state, app));
    reg.add(command("stop_clipboard_monitoring", &stop_clipboard_monitoring));
    reg.add(command("get_current_clipboard_hash", &get_current_clipboard_hash));
    reg.add(command("get_clipboard_stats", &get_clipboard_stats));
    reg.add(command("is_clipboard_monitoring_active", &is_clipboard_monitoring_active));
    reg.add(command("clear_clipboard", &clear_clipboard));
}

}  // namespace talvoro
