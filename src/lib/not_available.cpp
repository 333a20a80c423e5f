// Commands whose family is not built yet. Each still decodes its parameters and supplied objects like any
// other call, then answers "{name} is not available in this build". A family that lands deletes its lines.

#include "command.hpp"
#include "dispatcher.hpp"
#include "request_records.hpp"

namespace talvoro {

using namespace cmd;
using std::optional;
using std::string;
using std::uint32_t;
using std::uint64_t;
using std::int64_t;
using std::vector;

#define NA(name, ...) reg.add(command(#name, NotAvailable{#name} __VA_OPT__(, ) __VA_ARGS__))

void register_not_available(Registry& reg) {
    NA(create_main_window, app);
    NA(enforce_fullscreen, window);
    NA(handle_focus_change, state, window, arg<bool>("focused"));
    NA(get_window_state, window);
    NA(store_jwt_token, state, arg<string>("token"), arg<string>("interviewUuid"), arg<string>("email"));
    NA(retrieve_jwt_token, state);
    NA(delete_jwt_token, state);
    NA(validate_interview_access, state, arg<string>("token"));
    NA(clear_auth_data, state);
    NA(get_auto_interview_code);
    NA(get_screen_sources);
    NA(check_screen_recording_permission);
    NA(request_screen_recording_guidance);
    NA(get_display_info);
    NA(get_available_screens);
    NA(start_automatic_interview_capture, state);
    NA(start_native_capture, state, arg<optional<uint32_t>>("screenId"));
    NA(stop_native_capture, state);
    NA(get_capture_status, state);
    NA(test_screen_capture, arg<optional<uint32_t>>("screenId"));
    NA(scan_prohibited_processes, state);
    NA(get_running_processes);
    NA(check_display_configuration, state, window);
    NA(start_monitoring_loop, state, window);
    NA(create_upload_stream, state, window);
    NA(queue_proctor_data, state, arg<ProctorDataChunk>("chunk"));
    NA(force_upload_queue, state);
    NA(get_upload_status, state);
    NA(save_evidence, state, arg<EvidenceData>("evidence"));
    NA(upload_evidence, state, arg<string>("evidenceId"), arg<string>("interviewUuid"));
    NA(cleanup_evidence, state);
    NA(capture_violation_screenshot, state, arg<string>("violationType"), arg<string>("interviewUuid"));
    NA(start_violation_recording, state, arg<string>("violationType"), arg<string>("interviewUuid"));
    NA(stop_violation_recording, state, arg<string>("violationType"), arg<string>("interviewUuid"));
    NA(get_interview_evidence, state, arg<string>("interviewUuid"));
    NA(capture_screenshot);
    NA(check_connectivity);
    NA(test_api_endpoint, arg<string>("endpoint"));
    NA(check_camera_permission);
    NA(check_screen_recording_permission_status);
    NA(validate_screen_capture_quality);
    NA(request_permissions);
    NA(request_screen_recording_permission);
    NA(request_camera_access);
    NA(open_system_preferences, arg<string>("settingsUrl"));
    NA(lsp_start_server, arg<LspServerRequest>("request"), generic_lsp, window);
    NA(lsp_send_message, arg<LspMessageRequest>("request"), generic_lsp);
    NA(lsp_stop_server, arg<LspServerRequest>("request"), generic_lsp);
    NA(lsp_get_status, generic_lsp);
    NA(lsp_is_ready, arg<LspServerRequest>("request"), generic_lsp);
    NA(lsp_get_supported_languages);
    NA(lsp_stop_all_servers, generic_lsp);
    NA(start_typescript_server, ts_lsp, window);
    NA(get_typescript_completions, arg<LspCompletionRequest>("request"), ts_lsp);
    NA(update_typescript_document, arg<LspUpdateDocumentRequest>("request"), ts_lsp);
    NA(stop_typescript_server, ts_lsp);
    NA(get_lsp_status, ts_lsp);
    NA(spawn_language_server, arg<string>("language"), ts_lsp, window);
    NA(send_lsp_request, arg<LegacyLspRequest>("request"), ts_lsp);
    NA(shutdown_language_server, arg<string>("language"), ts_lsp);
    NA(get_lsp_servers, ts_lsp);
    NA(start_typescript_server_compat, generic_lsp, window);
    NA(get_typescript_completions_compat, arg<string>("uri"), arg<uint32_t>("line"), arg<uint32_t>("character"),
       generic_lsp);
    NA(update_typescript_document_compat, arg<string>("uri"), arg<string>("content"), generic_lsp);
    NA(start_lsp_websocket_proxy, proxy_state, app);
    NA(stop_lsp_websocket_proxy, proxy_state);
    NA(get_lsp_websocket_status, proxy_state);
    NA(ping_lsp_websocket_proxy, proxy_state);
    NA(get_all_monitors, app);
    NA(create_window_on_monitor, app, arg<string>("windowLabel"), arg<uint32_t>("monitorId"), arg<bool>("fullscreen"));
    NA(move_window_to_monitor, app, arg<string>("windowLabel"), arg<uint32_t>("monitorId"), arg<bool>("fullscreen"));
    NA(get_window_monitor, app, arg<string>("windowLabel"));
    NA(span_window_across_monitors, app, arg<string>("windowLabel"), arg<vector<uint32_t>>("monitorIds"));
    NA(lock_window_to_monitor, app, arg<string>("windowLabel"), arg<uint32_t>("monitorId"));
    NA(unlock_window_from_monitor, app, arg<string>("windowLabel"));
    NA(start_idle_monitoring, arg<uint64_t>("thresholdMinutes"), state, app);
    NA(stop_idle_monitoring);
    NA(get_idle_time);
    NA(get_idle_stats);
    NA(is_idle_monitoring_active);
    NA(start_clipboard_monitoring, state, app);
    NA(stop_clipboard_monitoring);
    NA(get_current_clipboard_hash);
    NA(get_clipboard_stats);
    NA(is_clipboard_monitoring_active);
    NA(clear_clipboard);
    NA(start_shortcuts_monitoring, state, app);
    NA(stop_shortcuts_monitoring);
    NA(get_shortcuts_stats);
    NA(is_shortcuts_monitoring_active);
    NA(get_registered_shortcuts);
    NA(get_all_windows);
    NA(get_active_window);
    NA(start_window_monitoring, state, app);
    NA(stop_window_monitoring);
    NA(get_window_stats);
    NA(is_window_monitoring_active);
    NA(add_allowed_application, arg<string>("appName"));
    NA(get_allowed_applications);
}

}  // namespace talvoro
