#include "clipboard.hpp"

#include "lib/monitor_block.hpp"
#include "services/clipboard/content_digest.hpp"
#include "services/clipboard/x11_clipboard.hpp"
#include "state/time.hpp"

#include <kestrel/log.hpp>
#include <kestrel/runtime.hpp>

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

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

// Every start adds a poll loop beside the earlier ones, all comparing against the one last digest. The lock is
// taken only on the blocking pool: the statistics command holds it across a clipboard read, and no task of the
// runtime should wait behind that (the loops' own check does not take it).
Monitor<ClipboardMonitorState>& clipboard_monitor() {
    return family_monitor<ClipboardMonitorState>(
        {"[Clipboard Monitor]", &ClipboardMonitorState::is_active, SecondStart::beside});
}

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

// Blocking: one tick's reading and compare-and-update; the change to report, if any.
std::optional<ContentReading> poll_once() {
    auto reading = clipboard_content_hash();
    if (!reading) {
        kestrel::progress_err(fmt::format("[Clipboard Monitor] Error reading clipboard: {}", reading.message()));
        return std::nullopt;
    }
    const bool report = clipboard_monitor().with_state([&](std::optional<ClipboardMonitorState>& s) {
        if (!s || reading->digest == s->last_content_hash) return false;
        s->last_content_hash = reading->digest;
        s->total_changes += 1;
        // The first change after a start is only counted, and a clipboard that lost its text is never reported.
        if (s->total_changes < 2 || reading->digest.empty()) return false;
        s->violations_count += 1;
        return true;
    });
    if (!report) return std::nullopt;
    return std::move(reading).value();
}

void report_change(const kestrel::AppHandle& app, const ContentReading& r) {
    auto timestamp = std::uint64_t(now_unix_millis());
    std::string what = r.length > 0 ? fmt::format("{} characters", r.length) : "cleared";
    std::string description = fmt::format("Clipboard content changed during interview ({})", what);
    kestrel::progress_out(fmt::format("[Clipboard Monitor] 🚨 VIOLATION: Clipboard content changed - {} chars, hash: {}",
                                      r.length, short_hash(r.digest)));

    ordered_json violation;
    violation["timestamp"] = timestamp;
    violation["content_hash"] = r.digest;
    violation["content_length"] = r.length;
    violation["violation_type"] = "clipboard_changed";
    violation["description"] = description;
    clipboard_monitor().emit_violation(
        app, "clipboard-violation", violation,
        security_violation("clipboard_access", timestamp, description,
                           {{"content_hash", r.digest}, {"content_length", r.length}, {"change_detected", true}}));
}

kestrel::Task<void> clipboard_tick(kestrel::AppHandle app) {
    auto change = co_await kestrel::run_blocking(poll_once);
    if (change) report_change(app, *change);
}

}  // namespace

kestrel::Task<Reply> start_clipboard_monitoring(std::shared_ptr<AppState>, kestrel::AppHandle app) {
    kestrel::progress_out("[Clipboard Monitor] Starting clipboard monitoring");
    struct Started {
        std::string baseline;
        Monitor<ClipboardMonitorState>::Generation generation;
    };
    Started started = co_await kestrel::run_blocking([] {
        std::string digest;
        if (auto r = clipboard_content_hash()) digest = r->digest;
        auto generation = clipboard_monitor().start(ClipboardMonitorState{digest});
        return Started{digest, generation};
    });
    kestrel::progress_out(fmt::format("[Clipboard Monitor] Baseline established with hash: {}",
                                      started.baseline.empty() ? std::string("empty") : short_hash(started.baseline)));
    std::function<kestrel::Task<void>()> tick = [app = std::move(app)] { return clipboard_tick(app); };
    clipboard_monitor().spawn_loop(started.generation, {poll_period}, std::move(tick),
                                   "[Clipboard Monitor] Monitoring stopped");
    co_return JsonValue::null();
}

kestrel::Task<Reply> stop_clipboard_monitoring() {
    co_await kestrel::run_blocking([] {
        clipboard_monitor().stop(
            [](ClipboardMonitorState&) { kestrel::progress_out("[Clipboard Monitor] Clipboard monitoring stopped"); });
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
        return clipboard_monitor().with_state([](const std::optional<ClipboardMonitorState>& s) {
            auto reading = clipboard_content_hash();
            std::string current = reading ? reading->digest : std::string();
            ordered_json stats;
            stats["monitoring_active"] = s ? s->is_active : false;
            stats["total_changes"] = s ? s->total_changes : 0u;
            stats["violations_count"] = s ? s->violations_count : 0u;
            stats["last_change_time"] = s ? std::uint64_t(now_unix_millis()) : std::uint64_t(0);
            stats["current_content_hash"] = current;
            return Reply(JsonValue(stats));
        });
    });
}

kestrel::Task<Reply> is_clipboard_monitoring_active() { co_return JsonValue(json(clipboard_monitor().active())); }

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
