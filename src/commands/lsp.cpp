#include "commands/lsp.hpp"

#include "lib/text.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace talvoro {

using lsp::LspCommandResponse;
using nlohmann::json;

namespace {

Reply answer(const LspCommandResponse& r) { return JsonValue(lsp::to_json(r)); }

LspCommandResponse invalid_format() { return LspCommandResponse::failed("Invalid or unsupported LSP request format"); }

// A non-negative JSON integer, taken modulo 2^32; a fraction or an exponent does not count.
std::optional<std::uint32_t> position_number(const json& v) {
    if (!v.is_number_unsigned()) return std::nullopt;
    return static_cast<std::uint32_t>(v.get<std::uint64_t>());
}

const json* member(const json& v, const char* key) {
    if (!v.is_object()) return nullptr;
    auto it = v.find(key);
    return it == v.end() ? nullptr : &*it;
}

}  // namespace

bool is_typescript_language(const std::string& language) {
    const std::string lower = text::utf8_to_lower(language);
    return lower == "typescript" || lower == "javascript";
}

LegacyCompletion read_legacy_completion(const std::string& language, const std::string& message) {
    LegacyCompletion out;
    auto j = json::parse(message, nullptr, false);
    const json* method = member(j, "method");
    if (!method || !method->is_string()) return out;
    if (method->get<std::string>() != "textDocument/completion") {
        out.unsupported_method = method->get<std::string>();
        return out;
    }
    const json* params = member(j, "params");
    const json* document = params ? member(*params, "textDocument") : nullptr;
    const json* uri = document ? member(*document, "uri") : nullptr;
    const json* position = params ? member(*params, "position") : nullptr;
    const json* line = position ? member(*position, "line") : nullptr;
    const json* character = position ? member(*position, "character") : nullptr;
    if (!uri || !uri->is_string() || !line || !character) return out;
    auto l = position_number(*line);
    auto c = position_number(*character);
    if (!l || !c) return out;
    out.request = LspCompletionRequest{language, uri->get<std::string>(), *l, *c, std::nullopt};
    return out;
}

kestrel::Task<Reply> spawn_language_server(std::string language, std::shared_ptr<LspManager> manager,
                                           kestrel::WindowPtr, kestrel::AppHandle app) {
    if (!is_typescript_language(language)) {
        co_return answer(LspCommandResponse::failed(
            fmt::format("Language server not yet supported for: {}. Currently only TypeScript/JavaScript is supported.",
                        language)));
    }
    co_return answer(co_await start_typescript_language_server(app, manager));
}

kestrel::Task<Reply> start_typescript_server(std::shared_ptr<LspManager> manager, kestrel::WindowPtr,
                                             kestrel::AppHandle app) {
    co_return answer(co_await start_typescript_language_server(app, manager));
}

kestrel::Task<Reply> shutdown_language_server(std::string language, std::shared_ptr<LspManager> manager) {
    if (!is_typescript_language(language))
        co_return answer(LspCommandResponse::failed("Language server not supported for: " + language));
    co_return answer(co_await shutdown_typescript_language_server(manager));
}

kestrel::Task<Reply> stop_typescript_server(std::shared_ptr<LspManager> manager) {
    co_return answer(co_await shutdown_typescript_language_server(manager));
}

kestrel::Task<Reply> get_lsp_status(std::shared_ptr<LspManager> manager) {
    // Two looks at the slot, as the answer has two fields; a start or stop between them can part them.
    const bool ready = co_await typescript_server_ready(manager);
    const bool ready_again = co_await typescript_server_ready(manager);
    json data;
    data["servers"] = {{"typescript", ready ? "ready" : "not_started"}};
    data["typescript_ready"] = ready_again;
    co_return answer(LspCommandResponse::ok("LSP status retrieved", std::move(data)));
}

kestrel::Task<Reply> get_lsp_servers(std::shared_ptr<LspManager> manager) {
    const bool ready = co_await typescript_server_ready(manager);
    co_return JsonValue(ready ? json::array({"typescript"}) : json::array());
}

kestrel::Task<Reply> update_typescript_document(LspUpdateDocumentRequest request, std::shared_ptr<LspManager> manager) {
    auto failed = co_await sync_typescript_document(manager, request.uri, request.content);
    if (failed) {
        co_return answer(LspCommandResponse::failed("Failed to update document: " + lsp::describe_lsp_error(*failed)));
    }
    co_return answer(LspCommandResponse::ok("Document updated successfully"));
}

kestrel::Task<Reply> get_typescript_completions(LspCompletionRequest request, std::shared_ptr<LspManager> manager) {
    co_return answer(co_await request_typescript_completions(std::move(request), manager));
}

kestrel::Task<Reply> send_lsp_request(LegacyLspRequest request, std::shared_ptr<LspManager> manager) {
    if (!is_typescript_language(request.language)) co_return answer(invalid_format());
    LegacyCompletion legacy = read_legacy_completion(request.language, request.message);
    if (legacy.unsupported_method) {
        co_return answer(
            LspCommandResponse::failed(fmt::format("LSP method '{}' not yet supported", *legacy.unsupported_method)));
    }
    if (!legacy.request) co_return answer(invalid_format());
    co_return answer(co_await request_typescript_completions(std::move(*legacy.request), manager));
}

void register_lsp(cmd::Registry& reg) {
    using namespace cmd;
    reg.add(command("start_typescript_server", &start_typescript_server, ts_lsp, window, app));
    reg.add(command("get_typescript_completions", &get_typescript_completions, arg<LspCompletionRequest>("request"),
                    ts_lsp));
    reg.add(command("update_typescript_document", &update_typescript_document, arg<LspUpdateDocumentRequest>("request"),
                    ts_lsp));
    reg.add(command("stop_typescript_server", &stop_typescript_server, ts_lsp));
    reg.add(command("get_lsp_status", &get_lsp_status, ts_lsp));
    reg.add(
        command("spawn_language_server", &spawn_language_server, arg<std::string>("language"), ts_lsp, window, app));
    reg.add(command("send_lsp_request", &send_lsp_request, arg<LegacyLspRequest>("request"), ts_lsp));
    reg.add(command("shutdown_language_server", &shutdown_language_server, arg<std::string>("language"), ts_lsp));
    reg.add(command("get_lsp_servers", &get_lsp_servers, ts_lsp));
}

}  // namespace talvoro
