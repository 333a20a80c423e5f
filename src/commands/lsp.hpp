#pragma once
// The `lsp` command family: the TypeScript language-server manager's nine commands.

#include "lib/command.hpp"
#include "lib/request_records.hpp"
#include "lsp/managers.hpp"

#include <kestrel/app_handle.hpp>
#include <kestrel/window.hpp>

#include <memory>
#include <optional>
#include <string>

namespace talvoro {

void register_lsp(cmd::Registry& reg);

// TypeScript or JavaScript, in any letter case.
bool is_typescript_language(const std::string& language);

// The completion request inside a legacy JSON-RPC text, or none when the text is not one.
struct LegacyCompletion {
    std::optional<LspCompletionRequest> request;
    std::optional<std::string> unsupported_method;  // a well-formed request of another method
};
LegacyCompletion read_legacy_completion(const std::string& language, const std::string& message);

kestrel::Task<Reply> spawn_language_server(std::string language, std::shared_ptr<LspManager> manager,
                                           kestrel::WindowPtr window, kestrel::AppHandle app);
kestrel::Task<Reply> start_typescript_server(std::shared_ptr<LspManager> manager, kestrel::WindowPtr window,
                                             kestrel::AppHandle app);
kestrel::Task<Reply> shutdown_language_server(std::string language, std::shared_ptr<LspManager> manager);
kestrel::Task<Reply> stop_typescript_server(std::shared_ptr<LspManager> manager);
kestrel::Task<Reply> get_lsp_status(std::shared_ptr<LspManager> manager);
kestrel::Task<Reply> get_lsp_servers(std::shared_ptr<LspManager> manager);
kestrel::Task<Reply> update_typescript_document(LspUpdateDocumentRequest request, std::shared_ptr<LspManager> manager);
kestrel::Task<Reply> get_typescript_completions(LspCompletionRequest request, std::shared_ptr<LspManager> manager);
kestrel::Task<Reply> send_lsp_request(LegacyLspRequest request, std::shared_ptr<LspManager> manager);

}  // namespace talvoro
