#include "commands/generic_lsp.hpp"

#include <kestrel/log.hpp>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace talvoro {

using lsp::LspCommandResponse;
using nlohmann::json;

namespace {

constexpr const char* kTag = "[Generic LSP Command] ";
constexpr const char* kTypeScript = "typescript";

void out(const std::string& line) { kestrel::progress_out(kTag + line); }

Reply answer(const LspCommandResponse& r) { return JsonValue(lsp::to_json(r)); }

}  // namespace

kestrel::Task<LspCommandResponse> start_generic_lsp_server_command(kestrel::AppHandle caller,
                                                                   std::shared_ptr<GenericLspManager> manager,
                                                                   std::string language) {
    out("Starting server for language: " + language);
    auto started = co_await start_generic_lsp_server(manager, language);
    if (!started) {
        co_return LspCommandResponse::failed(fmt::format("Failed to start {} server: {}", language, started.message()));
    }
    (void)lsp::emit_lsp_server_ready(caller, language);
    co_return LspCommandResponse::ok(fmt::format("{} language server started successfully", language));
}

kestrel::Task<LspCommandResponse> send_generic_lsp_message(std::shared_ptr<GenericLspManager> manager,
                                                           std::string language, std::string message) {
    out(fmt::format("Sending message to {}: {}", language, message));
    auto sent = co_await send_to_generic_lsp_server(manager, language, message);
    if (!sent) {
        co_return LspCommandResponse::failed(
            fmt::format("Failed to send message to {} server: {}", language, sent.message()));
    }
    co_return LspCommandResponse::ok(fmt::format("Message sent to {} server", language));
}

kestrel::Task<Reply> lsp_start_server(LspServerRequest request, std::shared_ptr<GenericLspManager> manager,
                                      kestrel::WindowPtr, kestrel::AppHandle app) {
    co_return answer(co_await start_generic_lsp_server_command(app, manager, request.language));
}

kestrel::Task<Reply> lsp_send_message(LspMessageRequest request, std::shared_ptr<GenericLspManager> manager) {
    co_return answer(co_await send_generic_lsp_message(manager, request.language, request.message));
}

kestrel::Task<Reply> lsp_stop_server(LspServerRequest request, std::shared_ptr<GenericLspManager> manager) {
    out("Stopping server for language: " + request.language);
    co_await stop_generic_lsp_server(manager, request.language);
    co_return answer(LspCommandResponse::ok(fmt::format("{} language server stopped successfully", request.language)));
}

kestrel::Task<Reply> lsp_get_status(std::shared_ptr<GenericLspManager> manager) {
    auto statuses = co_await generic_lsp_statuses(manager);
    json servers = json::object();
    json active = json::array();
    for (const auto& [language, text] : statuses) {
        servers[language] = text;
        if (text == "ready") active.push_back(language);
    }
    json data;
    data["active_count"] = active.size();
    data["active_servers"] = std::move(active);
    data["servers"] = std::move(servers);
    co_return answer(LspCommandResponse::ok("LSP status retrieved", std::move(data)));
}

kestrel::Task<Reply> lsp_is_ready(LspServerRequest request, std::shared_ptr<GenericLspManager> manager) {
    const bool ready = co_await generic_lsp_is_ready(manager, request.language);
    json data;
    data["language"] = request.language;
    data["ready"] = ready;
    co_return answer(LspCommandResponse::ok(fmt::format("{} server ready status checked", request.language), data));
}

kestrel::Task<Reply> lsp_get_supported_languages() {
    json data;
    data["languages"] = json::array({"go", "rust"});
    co_return answer(LspCommandResponse::ok("Supported languages retrieved", std::move(data)));
}

kestrel::Task<Reply> lsp_stop_all_servers(std::shared_ptr<GenericLspManager> manager) {
    out("Stopping all language servers");
    const std::vector<std::string> languages = co_await generic_lsp_languages(manager);
    for (const auto& language : languages) co_await stop_generic_lsp_server(manager, language);
    co_return answer(LspCommandResponse::ok("All language servers stopped successfully"));
}

kestrel::Task<Reply> start_typescript_server_compat(std::shared_ptr<GenericLspManager> manager, kestrel::WindowPtr,
                                                    kestrel::AppHandle app) {
    out("Legacy compatibility: starting TypeScript server");
    co_return answer(co_await start_generic_lsp_server_command(app, manager, kTypeScript));
}

kestrel::Task<Reply> update_typescript_document_compat(std::string uri, std::string content,
                                                       std::shared_ptr<GenericLspManager> manager) {
    out("Legacy compatibility: TypeScript document update");
    json change = {
        {"jsonrpc", "2.0"},
        {"method", "textDocument/didChange"},
        {"params",
         {{"contentChanges", json::array({{{"text", content}}})}, {"textDocument", {{"uri", uri}, {"version", 1}}}}}};
    std::string text;
    try {
        text = change.dump();
    } catch (const std::exception& e) {
        co_return kestrel::make_error(fmt::format("Failed to serialize document update: {}", e.what()));
    }
    co_return answer(co_await send_generic_lsp_message(manager, kTypeScript, text));
}

kestrel::Task<Reply> get_typescript_completions_compat(std::string uri, std::uint32_t line, std::uint32_t character,
                                                       std::shared_ptr<GenericLspManager> manager) {
    out("Legacy compatibility: TypeScript completion request");
    // The id stays 42: the answer carries no data, and callers pick the reply out of "lsp-notification" by it.
    json request = {
        {"id", 42},
        {"jsonrpc", "2.0"},
        {"method", "textDocument/completion"},
        {"params", {{"position", {{"character", character}, {"line", line}}}, {"textDocument", {{"uri", uri}}}}}};
    std::string text;
    try {
        text = request.dump();
    } catch (const std::exception& e) {
        co_return kestrel::make_error(fmt::format("Failed to serialize completion request: {}", e.what()));
    }
    co_return answer(co_await send_generic_lsp_message(manager, kTypeScript, text));
}

void register_generic_lsp(cmd::Registry& reg) {
    using namespace cmd;
    reg.add(command("lsp_start_server", &lsp_start_server, arg<LspServerRequest>("request"), generic_lsp, window, app));
    reg.add(command("lsp_send_message", &lsp_send_message, arg<LspMessageRequest>("request"), generic_lsp));
    reg.add(command("lsp_stop_server", &lsp_stop_server, arg<LspServerRequest>("request"), generic_lsp));
    reg.add(command("lsp_get_status", &lsp_get_status, generic_lsp));
    reg.add(command("lsp_is_ready", &lsp_is_ready, arg<LspServerRequest>("request"), generic_lsp));
    reg.add(command("lsp_get_supported_languages", &lsp_get_supported_languages));
    reg.add(command("lsp_stop_all_servers", &lsp_stop_all_servers, generic_lsp));
    reg.add(command("start_typescript_server_compat", &start_typescript_server_compat, generic_lsp, window, app));
    reg.add(command("get_typescript_completions_compat", &get_typescript_completions_compat, arg<std::string>("uri"),
                    arg<std::uint32_t>("line"), arg<std::uint32_t>("character"), generic_lsp));
    reg.add(command("update_typescript_document_compat", &update_typescript_document_compat, arg<std::string>("uri"),
                    arg<std::string>("content"), generic_lsp));
}

}  // namespace talvoro
