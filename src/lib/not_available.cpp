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
    NA(create_upload_stream, state, window);
    NA(queue_proctor_data, state, arg<ProctorDataChunk>("chunk"));
    NA(force_upload_queue, state);
    NA(get_upload_status, state);
    NA(save_evidence, state, arg<EvidenceData>("evidence"));
    NA(upload_evidence, state, arg<string>("evidenceId"), arg<string>("interviewUuid"));
    NA(cleanup_evidence, state);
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
}

}  // namespace talvoro
