#include "lsp/managers.hpp"

#include <kestrel/log.hpp>

#include <fmt/format.h>

namespace talvoro {

using lsp::LspCommandResponse;
using lsp::LspError;

namespace {

constexpr const char* kLanguage = "typescript";

std::string error_text(LspError::Kind kind, std::string text = {}) {
    return lsp::describe_lsp_error(LspError{kind, std::move(text)});
}

}  // namespace

LspManager::LspManager(kestrel::AppHandle app, lsp::TypeScriptOptions opts)
    : app_handle(app), options(std::move(opts)) {}

LspManager::~LspManager() { kestrel::progress_out("[LSP] LspManager dropping, cleaning up resources"); }

kestrel::Task<LspCommandResponse> start_typescript_language_server(kestrel::AppHandle caller,
                                                                   std::shared_ptr<LspManager> manager) {
    auto slot = co_await manager->server->lock();
    if (*slot) {
        // A server that has gone is not kept as if it ran.
        if (auto status = (*slot)->child->try_wait(); status && *status) {
            kestrel::progress_out(
                fmt::format("[LSP] TypeScript language server has exited ({}), starting it again", **status));
            slot->reset();
        }
    }
    if (!*slot) {
        kestrel::progress_out("[LSP] Starting TypeScript language server...");
        auto made = co_await lsp::create_typescript_server(manager->options);
        if (!made) {
            slot.unlock();
            co_return LspCommandResponse::failed("Failed to start TypeScript server: " +
                                                 error_text(LspError::Kind::ServerFailed, made.message()));
        }
        *slot = std::move(made).value();
        if (auto app = manager->app_handle.lock()) (void)lsp::emit_lsp_server_ready(*app, kLanguage);
        kestrel::progress_out("[LSP] TypeScript language server started successfully");
    }
    slot.unlock();
    (void)lsp::emit_lsp_server_ready(caller, kLanguage);
    co_return LspCommandResponse::ok("TypeScript language server started successfully");
}

kestrel::Task<LspCommandResponse> shutdown_typescript_language_server(std::shared_ptr<LspManager> manager) {
    auto slot = co_await manager->server->lock();
    std::unique_ptr<lsp::TypeScriptServer> record = std::move(*slot);
    if (!record) co_return LspCommandResponse::ok("TypeScript language server stopped successfully");
    auto stopped = co_await lsp::shutdown_typescript_server(*record);
    if (!stopped) {
        record.reset();
        co_return LspCommandResponse::failed("Failed to stop TypeScript server: " +
                                             error_text(LspError::Kind::ServerFailed, stopped.message()));
    }
    kestrel::progress_out("[LSP] TypeScript language server stopped");
    record.reset();
    co_return LspCommandResponse::ok("TypeScript language server stopped successfully");
}

kestrel::Task<LspCommandResponse> request_typescript_completions(LspCompletionRequest request,
                                                                 std::shared_ptr<LspManager> manager) {
    auto slot = co_await manager->server->lock();
    auto failed = [](const std::string& text) {
        return LspCommandResponse::failed("Completion request failed: " + text);
    };
    if (!*slot) co_return failed(error_text(LspError::Kind::NotStarted));
    if (!(*slot)->initialized) co_return failed(error_text(LspError::Kind::ProtocolError, "Server not initialized"));
    auto result = co_await lsp::complete(**slot, manager->options, request.uri, request.line, request.character);
    if (!result) co_return failed(error_text(LspError::Kind::ProtocolError, result.message()));
    const std::size_t n = result->items.size();
    co_return LspCommandResponse::ok(fmt::format("Retrieved {} completion items", n), lsp::to_json(*result));
}

kestrel::Task<std::optional<LspError>> sync_typescript_document(std::shared_ptr<LspManager> manager, std::string uri,
                                                                std::string text) {
    auto slot = co_await manager->server->lock();
    if (!*slot) co_return LspError{LspError::Kind::NotStarted, {}};
    if (!(*slot)->initialized) co_return LspError{LspError::Kind::ProtocolError, "Server not initialized"};
    auto written = co_await lsp::sync_document(**slot, uri, text);
    if (!written) co_return LspError{LspError::Kind::ProtocolError, written.message()};
    co_return std::nullopt;
}

kestrel::Task<bool> typescript_server_ready(std::shared_ptr<LspManager> manager) {
    auto slot = co_await manager->server->lock();
    co_return *slot && (*slot)->initialized;
}

}  // namespace talvoro
