#pragma once
// The `generic_lsp` command family: the generic language-server manager's seven commands and the three older
// TypeScript entry points that run on it.

#include "lib/command.hpp"
#include "lib/request_records.hpp"
#include "lsp/command_response.hpp"
#include "lsp/managers.hpp"

#include <kestrel/app_handle.hpp>
#include <kestrel/window.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace talvoro {

void register_generic_lsp(cmd::Registry& reg);

// The bodies of lsp_start_server and lsp_send_message, shared with the compatibility commands. `caller` is the
// application as the calling window reaches it.
kestrel::Task<lsp::LspCommandResponse> start_generic_lsp_server_command(kestrel::AppHandle caller,
                                                                        std::shared_ptr<GenericLspManager> manager,
                                                                        std::string language);
kestrel::Task<lsp::LspCommandResponse> send_generic_lsp_message(std::shared_ptr<GenericLspManager> manager,
                                                                std::string language, std::string message);

kestrel::Task<Reply> lsp_start_server(LspServerRequest request, std::shared_ptr<GenericLspManager> manager,
                                      kestrel::WindowPtr window, kestrel::AppHandle app);
kestrel::Task<Reply> lsp_send_message(LspMessageRequest request, std::shared_ptr<GenericLspManager> manager);
kestrel::Task<Reply> lsp_stop_server(LspServerRequest request, std::shared_ptr<GenericLspManager> manager);
kestrel::Task<Reply> lsp_get_status(std::shared_ptr<GenericLspManager> manager);
kestrel::Task<Reply> lsp_is_ready(LspServerRequest request, std::shared_ptr<GenericLspManager> manager);
kestrel::Task<Reply> lsp_get_supported_languages();
kestrel::Task<Reply> lsp_stop_all_servers(std::shared_ptr<GenericLspManager> manager);

kestrel::Task<Reply> start_typescript_server_compat(std::shared_ptr<GenericLspManager> manager,
                                                    kestrel::WindowPtr window, kestrel::AppHandle app);
kestrel::Task<Reply> get_typescript_completions_compat(std::string uri, std::uint32_t line, std::uint32_t character,
                                                       std::shared_ptr<GenericLspManager> manager);
kestrel::Task<Reply> update_typescript_document_compat(std::string uri, std::string content,
                                                       std::shared_ptr<GenericLspManager> manager);

}  // namespace talvoro
