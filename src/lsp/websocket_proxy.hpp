#pragma once
// The local WebSocket endpoint for the editor's language-server traffic, and the managed slot that holds it.
// A proxy record holds its port and its servers; the listener and its accept loop are not part of it and keep
// accepting after the record is released (the page keeps the first URL it was given for its whole life).

#include "lsp/proxy_connection.hpp"

#include <kestrel/app_handle.hpp>
#include <kestrel/result.hpp>
#include <kestrel/runtime.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

namespace talvoro {

// "ws://127.0.0.1:{port}/lsp"
std::string proxy_url(std::uint16_t port);

class WebSocketLspProxy {
public:
    WebSocketLspProxy(lsp::ConnectionMapPtr connections, std::uint16_t port)
        : connections_(std::move(connections)), port_(port) {}
    // Writes "Dropping proxy server"; the servers live on while the accept loop or a session holds the map.
    ~WebSocketLspProxy();
    WebSocketLspProxy(const WebSocketLspProxy&) = delete;
    WebSocketLspProxy& operator=(const WebSocketLspProxy&) = delete;

    std::uint16_t port() const { return port_; }
    std::string url() const { return proxy_url(port_); }
    const lsp::ConnectionMapPtr& connections() const { return connections_; }

    // Any thread. Takes every server out of the map and stops it; the map stays, empty.
    void stop_all_connections();

private:
    lsp::ConnectionMapPtr connections_;
    std::uint16_t port_;
};

// A start that failed: the error's text, and its diagnostic form (code and category) for the log.
struct ProxyStartError {
    std::string text;
    std::string details;
};
using ProxyStart = std::variant<std::unique_ptr<WebSocketLspProxy>, ProxyStartError>;

// Any thread. Listens on 127.0.0.1 with a port the system chooses (address reuse on, backlog 128) and starts
// the accept loop as a task of its own; the new proxy already accepts connections.
ProxyStart start_websocket_lsp_proxy(lsp::ConnectionOptions options = {});

// Managed slot shared by the transport start-up task and the proxy commands. Holders never suspend while they
// hold the mutex: a start binds synchronously.
struct WebSocketProxyState {
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::unique_ptr<WebSocketLspProxy>> proxy = std::make_shared<std::unique_ptr<WebSocketLspProxy>>();
};

// The start-up task: waits `delay` (1.5 s), starts a proxy, stores it in the slot and announces it with
// `lsp-transport-ready`.
kestrel::Task<void> start_websocket_transport(kestrel::AppHandle app, std::shared_ptr<WebSocketProxyState> slot,
                                              std::chrono::milliseconds delay = std::chrono::milliseconds(1500));

}  // namespace talvoro
