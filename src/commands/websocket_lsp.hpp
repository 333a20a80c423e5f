#pragma once
// The `websocket_lsp` command family: start, stop, report and ping the local WebSocket proxy in its managed
// slot. Every answer is an LspCommandResponse, never an error string.

#include "lib/command.hpp"
#include "lsp/command_response.hpp"
#include "lsp/websocket_proxy.hpp"

#include <kestrel/app_handle.hpp>

#include <functional>
#include <memory>

namespace talvoro {

void register_websocket_lsp(cmd::Registry& reg);

namespace websocket_lsp {

using Starter = std::function<ProxyStart()>;

// The command bodies over a slot; `start` makes a new proxy (start_websocket_lsp_proxy, or a stand-in).
lsp::LspCommandResponse start_proxy(WebSocketProxyState& slot, const Starter& start);
lsp::LspCommandResponse stop_proxy(WebSocketProxyState& slot);
lsp::LspCommandResponse proxy_status(WebSocketProxyState& slot);
lsp::LspCommandResponse ping_proxy(WebSocketProxyState& slot);

kestrel::Task<Reply> start_lsp_websocket_proxy(std::shared_ptr<WebSocketProxyState> proxy_state,
                                               kestrel::AppHandle app);
kestrel::Task<Reply> stop_lsp_websocket_proxy(std::shared_ptr<WebSocketProxyState> proxy_state);
kestrel::Task<Reply> get_lsp_websocket_status(std::shared_ptr<WebSocketProxyState> proxy_state);
kestrel::Task<Reply> ping_lsp_websocket_proxy(std::shared_ptr<WebSocketProxyState> proxy_state);

}  // namespace websocket_lsp
}  // namespace talvoro
