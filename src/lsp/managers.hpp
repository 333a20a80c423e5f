#pragma once
// The two command-driven language-server managers as the set-up step registers them: the TypeScript manager
// (one typescript-language-server) here, the generic one (one server per language key) in generic_lsp.hpp.

#include "lib/request_records.hpp"
#include "lsp/app_link.hpp"
#include "lsp/async_mutex.hpp"
#include "lsp/command_response.hpp"
#include "lsp/generic_lsp.hpp"
#include "lsp/typescript_server.hpp"

#include <kestrel/app_handle.hpp>
#include <kestrel/runtime.hpp>

#include <memory>
#include <optional>
#include <string>

namespace talvoro {

class LspManager {
public:
    explicit LspManager(kestrel::AppHandle app, lsp::TypeScriptOptions options = {});
    ~LspManager();
    LspManager(const LspManager&) = delete;
    LspManager& operator=(const LspManager&) = delete;

    using Slot = lsp::AsyncLocked<std::unique_ptr<lsp::TypeScriptServer>>;

    const lsp::AppLink app_handle;  // "lsp-server-ready" when a new server has been stored
    const std::shared_ptr<Slot> server = std::make_shared<Slot>();
    const lsp::TypeScriptOptions options;
};

// Each takes the server slot for its whole run, so they happen one at a time. `caller` is the application as
// the calling window reaches it.
kestrel::Task<lsp::LspCommandResponse> start_typescript_language_server(kestrel::AppHandle caller,
                                                                        std::shared_ptr<LspManager> manager);
kestrel::Task<lsp::LspCommandResponse> shutdown_typescript_language_server(std::shared_ptr<LspManager> manager);
// Uses the request's uri, line and character.
kestrel::Task<lsp::LspCommandResponse> request_typescript_completions(LspCompletionRequest request,
                                                                      std::shared_ptr<LspManager> manager);
kestrel::Task<std::optional<lsp::LspError>> sync_typescript_document(std::shared_ptr<LspManager> manager,
                                                                     std::string uri, std::string text);

// A server is in the slot and has been initialized.
kestrel::Task<bool> typescript_server_ready(std::shared_ptr<LspManager> manager);

}  // namespace talvoro
