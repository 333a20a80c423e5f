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
    NA(start_automatic_interview_capture, state);
    NA(start_native_capture, state, arg<optional<uint32_t>>("screenId"));
    NA(stop_native_capture, state);
    NA(get_capture_status, state);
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
    NA(start_lsp_websocket_proxy, proxy_state, app);
    NA(stop_lsp_websocket_proxy, proxy_state);
    NA(get_lsp_websocket_status, proxy_state);
    NA(ping_lsp_websocket_proxy, proxy_state);
}

}  // namespace talvoro
