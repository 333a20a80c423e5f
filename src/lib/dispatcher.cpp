#include "dispatcher.hpp"

#include "commands/advanced_window.hpp"
#include "commands/auth.hpp"
#include "commands/browser.hpp"
#include "commands/clipboard.hpp"
#include "commands/display.hpp"
#include "commands/evidence.hpp"
#include "commands/evidence_files.hpp"
#include "commands/filesystem.hpp"
#include "commands/generic_lsp.hpp"
#include "commands/idle.hpp"
#include "commands/lsp.hpp"
#include "commands/monitor.hpp"
#include "commands/multimonitor.hpp"
#include "commands/native_capture.hpp"
#include "commands/network.hpp"
#include "commands/permissions.hpp"
#include "commands/shortcuts.hpp"
#include "commands/upload.hpp"
#include "commands/websocket_lsp.hpp"
#include "commands/window.hpp"

#include <kestrel/runtime.hpp>

namespace talvoro {

namespace {

// The command families of this build. A family that lands adds its line here, its name to TALVORO_FAMILIES in
// src/CMakeLists.txt, and takes its commands out of not_available.cpp; the registry refuses any mismatch.
cmd::Registry build_registry() {
    cmd::Registry reg;
    register_auth(reg);
    register_network(reg);
    register_permissions(reg);
    register_display(reg);
    register_window(reg);
    register_advanced_window(reg);
    register_multimonitor(reg);
    register_monitor(reg);
    register_idle(reg);
    register_clipboard(reg);
    register_shortcuts(reg);
    register_filesystem(reg);
    register_browser(reg);
    register_native_capture(reg);
    register_evidence(reg);
    register_websocket_lsp(reg);
    register_lsp(reg);
    register_generic_lsp(reg);
    register_upload(reg);
    register_evidence_files(reg);
    register_not_available(reg);
    reg.require_complete();
    return reg;
}

}  // namespace

const std::array<std::string_view, 107> kCommandNames = {
    "create_main_window",
    "enforce_fullscreen",
    "handle_focus_change",
    "get_window_state",
    "store_jwt_token",
    "retrieve_jwt_token",
    "delete_jwt_token",
    "validate_interview_access",
    "clear_auth_data",
    "get_auto_interview_code",
    "get_screen_sources",
    "check_screen_recording_permission",
    "request_screen_recording_guidance",
    "get_display_info",
    "get_available_screens",
    "start_automatic_interview_capture",
    "start_native_capture",
    "stop_native_capture",
    "get_capture_status",
    "test_screen_capture",
    "scan_prohibited_processes",
    "get_running_processes",
    "check_display_configuration",
    "start_monitoring_loop",
    "create_upload_stream",
    "queue_proctor_data",
    "force_upload_queue",
    "get_upload_status",
    "save_evidence",
    "upload_evidence",
    "cleanup_evidence",
    "capture_violation_screenshot",
    "start_violation_recording",
    "stop_violation_recording",
    "get_interview_evidence",
    "capture_screenshot",
    "check_connectivity",
    "test_api_endpoint",
    "check_camera_permission",
    "check_screen_recording_permission_status",
    "validate_screen_capture_quality",
    "request_permissions",
    "request_screen_recording_permission",
    "request_camera_access",
    "open_system_preferences",
    "lsp_start_server",
    "lsp_send_message",
    "lsp_stop_server",
    "lsp_get_status",
    "lsp_is_ready",
    "lsp_get_supported_languages",
    "lsp_stop_all_servers",
    "start_typescript_server",
    "get_typescript_completions",
    "update_typescript_document",
    "stop_typescript_server",
    "get_lsp_status",
    "spawn_language_server",
    "send_lsp_request",
    "shutdown_language_server",
    "get_lsp_servers",
    "start_typescript_server_compat",
    "get_typescript_completions_compat",
    "update_typescript_document_compat",
    "start_lsp_websocket_proxy",
    "stop_lsp_websocket_proxy",
    "get_lsp_websocket_status",
    "ping_lsp_websocket_proxy",
    "get_all_monitors",
    "create_window_on_monitor",
    "move_window_to_monitor",
    "get_window_monitor",
    "span_window_across_monitors",
    "lock_window_to_monitor",
    "unlock_window_from_monitor",
    "start_idle_monitoring",
    "stop_idle_monitoring",
    "get_idle_time",
    "get_idle_stats",
    "is_idle_monitoring_active",
    "start_clipboard_monitoring",
    "stop_clipboard_monitoring",
    "get_current_clipboard_hash",
    "get_clipboard_stats",
    "is_clipboard_monitoring_active",
    "clear_clipboard",
    "start_file_system_monitoring",
    "stop_file_system_monitoring",
    "get_file_system_stats",
    "is_file_system_monitoring_active",
    "get_watched_directories",
    "start_shortcuts_monitoring",
    "stop_shortcuts_monitoring",
    "get_shortcuts_stats",
    "is_shortcuts_monitoring_active",
    "get_registered_shortcuts",
    "scan_browser_history",
    "get_browser_stats",
    "check_suspicious_browser_activity",
    "get_all_windows",
    "get_active_window",
    "start_window_monitoring",
    "stop_window_monitoring",
    "get_window_stats",
    "is_window_monitoring_active",
    "add_allowed_application",
    "get_allowed_applications",
};

const cmd::Registry& command_registry() {
    static const cmd::Registry registry = build_registry();
    return registry;
}

bool dispatch(kestrel::Invocation& inv) {
    const cmd::Entry* entry = command_registry().find(inv.command);
    if (!entry) return false;
    kestrel::Runtime::get().spawn(entry->handler(std::move(inv)));
    return true;
}

}  // namespace talvoro
