#pragma once
// The local WebSocket endpoint for the editor's language-server traffic, and the managed slot that holds it.

#include <kestrel/app_handle.hpp>
#include <kestrel/result.hpp>
#include <kestrel/runtime.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace talvoro {

class WebSocketLspProxy {
public:
    ~WebSocketLspProxy();
    std::uint16_t port() const { return port_; }
    std::optional<kestrel::AppHandle> app_handle;

    // Starts listening on 127.0.0.1 with a port the system chooses; the accept loop runs as a task.
    static kestrel::Result<std::unique_ptr<WebSocketLspProxy>> start();

    struct Listener;

private:
    std::uint16_t port_ = 0;
    std::shared_ptr<Listener> listener_;
};

// Managed slot shared by the transport start-up task and the proxy commands. Tasks hold the mutex only for
// short swaps, never across a suspension.
struct WebSocketProxyState {
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::unique_ptr<WebSocketLspProxy>> proxy = std::make_shared<std::unique_ptr<WebSocketLspProxy>>();
};

// The start-up task: waits 1.5 s, starts a proxy, stores it in the slot and announces it.
kestrel::Task<void> start_websocket_transport(kestrel::AppHandle app, std::shared_ptr<WebSocketProxyState> slot);

}  // namespace talvoro
