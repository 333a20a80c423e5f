#include "permissions.hpp"

#include "lib/spawn_attributes.hpp"

#include <kestrel/log.hpp>
#include <kestrel/runtime.hpp>

#include <fmt/format.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace talvoro {
namespace permissions {

using kestrel::progress_out;

namespace {

constexpr const char* kCameraLine = "[PERMISSIONS] Non-macOS: Camera permission handled by browser";
constexpr const char* kScreenLine = "[PERMISSIONS] Non-macOS: Screen recording permission not restricted";

ordered_json quality_result(bool can_capture, bool is_blank, std::uint64_t monitor_count, std::string message) {
    ordered_json r;
    r["can_capture"] = can_capture;
    r["is_blank"] = is_blank;
    r["monitor_count"] = monitor_count;
    r["message"] = std::move(message);
    return r;
}

// The settings pages the web interface asks for; anything else is not handed to the opener.
bool is_known_settings_page(const std::string& page) { return page == "camera" || page == "screen_recording"; }

// Reaps exactly this child, so no zombie is left and no other child's exit status is taken.
void reap_in_background(pid_t pid) {
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace

ordered_json permission_status(const std::string& type, bool granted, bool requires_prompt) {
    ordered_json s;
    s["permission_type"] = type;
    s["is_granted"] = granted;
    s["requires_system_prompt"] = requires_prompt;
    return s;
}

bool is_blank_capture(std::span<const std::uint8_t> rgba) {
    if (rgba.empty()) return false;
    const auto zeros = std::count(rgba.begin(), rgba.end(), std::uint8_t{0});
    return double(zeros) / double(rgba.size()) > 0.95;
}

kestrel::Task<Reply> request_camera_access() { co_return JsonValue(permission_status("camera", true, false)); }

kestrel::Task<Reply> request_screen_recording_permission() {
    co_return JsonValue(permission_status("screen_recording", true, false));
}

kestrel::Task<Reply> check_camera_permission() {
    progress_out(kCameraLine);
    co_return JsonValue(permission_status("camera", true, false));
}

kestrel::Task<Reply> check_screen_recording_permission_status() {
    progress_out(kScreenLine);
    co_return JsonValue(permission_status("screen_recording", true, false));
}

kestrel::Task<Reply> request_permissions() {
    progress_out("[PERMISSIONS] Requesting all required permissions");
    progress_out(kCameraLine);
    const bool camera = permission_status("camera", true, false)["is_granted"].get<bool>();
    progress_out(kScreenLine);
    const bool screen = permission_status("screen_recording", true, false)["is_granted"].get<bool>();
    const bool mic = permission_status("microphone", true, false)["is_granted"].get<bool>();
    const bool all = camera && screen && mic;
    progress_out(fmt::format("[PERMISSIONS] Permission summary: camera={}, screen={}, mic={}, all={}", camera, screen,
                             mic, all));
    ordered_json r;
    r["camera"] = camera;
    r["screen_recording"] = screen;
    r["microphone"] = mic;
    r["all_granted"] = all;
    co_return JsonValue(r);
}

kestrel::Task<Reply> validate_screen_capture_quality(capture::ScreenSource& screens) {
    progress_out("[PERMISSIONS] Validating screen capture quality");
    auto listed = screens.monitors();
    if (!listed)
        co_return JsonValue(quality_result(false, false, 0, "Failed to enumerate monitors: " + listed.message()));
    std::vector<capture::Monitor> monitors = std::move(listed).value();
    if (monitors.empty()) co_return JsonValue(quality_result(false, false, 0, "No monitors found"));
    const std::uint64_t n = monitors.size();

    std::optional<kestrel::Result<capture::RgbaImage>> grabbed;
    std::string task_error;
    // Named before the co_await: GCC 12 mishandles a capturing lambda temporary inside a co_await expression
    // (the moved-from capture's owner was freed wrongly).
    auto job = [&screens, first = monitors.front()] { return screens.capture(first); };
    try {
        auto r = co_await kestrel::run_blocking(std::move(job));
        grabbed.emplace(std::move(r));
    } catch (const std::exception& e) {
        task_error = e.what();
    } catch (...) {
        task_error = "unknown failure";
    }
    if (!grabbed) co_return JsonValue(quality_result(false, false, n, "Capture task error: " + task_error));
    if (!*grabbed) {
        progress_out("[PERMISSIONS] Capture quality check: capture failed - " + grabbed->message());
        co_return JsonValue(quality_result(false, false, n, "Screen capture failed: " + grabbed->message()));
    }
    if (is_blank_capture(grabbed->value().pixels)) {
        progress_out(
            "[PERMISSIONS] Capture quality check: BLANK image detected - full screen recording permission "
            "required");
        co_return JsonValue(quality_result(
            true, true, n,
            "Screen capture returns blank frames. Please grant full Screen Recording permission in System Preferences "
            "\u2192 Privacy & Security \u2192 Screen Recording, then restart the app."));
    }
    progress_out("[PERMISSIONS] Capture quality check: real image captured successfully");
    co_return JsonValue(quality_result(true, false, n, "Screen capture working correctly"));
}

kestrel::Task<Reply> open_system_preferences(std::string settings_url) {
    progress_out("[PERMISSIONS] Opening Linux settings for: " + settings_url);
    if (!is_known_settings_page(settings_url))
        co_return kestrel::make_error("Failed to open settings: unsupported settings page");
    // One argument, no shell; the child inherits our standard streams and environment.
    std::array<char*, 3> argv{const_cast<char*>("xdg-open"), settings_url.data(), nullptr};
    pid_t pid = 0;
    const int rc = [&] {
        const SpawnAttributes attr;
        return posix_spawnp(&pid, "xdg-open", nullptr, attr.get(), argv.data(), environ);
    }();
    if (rc != 0)
        co_return kestrel::make_error("Failed to open settings: " +
                                      std::error_code(rc, std::generic_category()).message());
    reap_in_background(pid);
    co_return JsonValue::null();
}

}  // namespace permissions

void register_permissions(cmd::Registry& reg) {
    using cmd::arg;
    using cmd::command;
    reg.add(command("check_camera_permission", &permissions::check_camera_permission));
    reg.add(
        command("check_screen_recording_permission_status", &permissions::check_screen_recording_permission_status));
    reg.add(command("validate_screen_capture_quality",
                    [] { return permissions::validate_screen_capture_quality(capture::x11_screens()); }));
    reg.add(command("request_permissions", &permissions::request_permissions));
    reg.add(command("request_screen_recording_permission", &permissions::request_screen_recording_permission));
    reg.add(command("request_camera_access", &permissions::request_camera_access));
    reg.add(command("open_system_preferences", &permissions::open_system_preferences, arg<std::string>("settingsUrl")));
}

}  // namespace talvoro
