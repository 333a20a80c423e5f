#include "websocket_proxy.hpp"

#include <kestrel/log.hpp>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>

namespace talvoro {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

struct WebSocketLspProxy::Listener {
    explicit Listener(asio::any_io_executor ex) : acceptor(ex) {}
    tcp::acceptor acceptor;
};

namespace {

// Until the language servers are bridged, a client gets the handshake and a close frame that says why.
asio::awaitable<void> serve_client(tcp::socket socket) {
    websocket::stream<beast::tcp_stream> ws(std::move(socket));
    ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    auto [ec] = co_await ws.async_accept(use_tuple);
    if (ec) co_return;
    websocket::close_reason reason(websocket::close_code::try_again_later,
                                   "language servers are not available in this build");
    co_await ws.async_close(reason, use_tuple);
}

asio::awaitable<void> accept_loop(std::shared_ptr<WebSocketLspProxy::Listener> listener) {
    auto ex = co_await asio::this_coro::executor;
    while (listener->acceptor.is_open()) {
        auto [ec, socket] = co_await listener->acceptor.async_accept(use_tuple);
        if (ec) {
            if (ec == asio::error::operation_aborted || !listener->acceptor.is_open()) co_return;
            continue;
        }
        asio::co_spawn(ex, serve_client(std::move(socket)), asio::detached);
    }
}

}  // namespace

WebSocketLspProxy::~WebSocketLspProxy() {
    kestrel::progress_out("[WebSocket LSP Proxy] Dropping proxy server");
    if (listener_) {
        // Close on the listener's own executor so the pending accept is cancelled safely.
        auto l = listener_;
        asio::post(l->acceptor.get_executor(), [l] {
            beast::error_code ignored;
            l->acceptor.close(ignored);
        });
    }
}

kestrel::Result<std::unique_ptr<WebSocketLspProxy>> WebSocketLspProxy::start() {
    auto ex = kestrel::Runtime::get().executor();
    auto listener = std::make_shared<Listener>(ex);
    beast::error_code ec;
    auto address = asio::ip::make_address("127.0.0.1", ec);
    if (ec) return kestrel::make_error(fmt::format("Failed to parse address: {}", ec.message()));
    tcp::endpoint endpoint(address, 0);
    listener->acceptor.open(endpoint.protocol(), ec);
    if (ec) return kestrel::make_error(fmt::format("Failed to create socket: {}", ec.message()));
    listener->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (ec) return kestrel::make_error(fmt::format("Failed to set address reuse: {}", ec.message()));
    listener->acceptor.bind(endpoint, ec);
    if (ec) return kestrel::make_error(fmt::format("Failed to bind to 127.0.0.1:0: {}", ec.message()));
    listener->acceptor.listen(128, ec);
    if (ec) return kestrel::make_error(fmt::format("Failed to listen: {}", ec.message()));
    auto local = listener->acceptor.local_endpoint(ec);
    if (ec) return kestrel::make_error(fmt::format("Failed to read local address: {}", ec.message()));

    auto proxy = std::unique_ptr<WebSocketLspProxy>(new WebSocketLspProxy());
    proxy->port_ = local.port();
    proxy->listener_ = listener;
    asio::co_spawn(ex, accept_loop(listener), asio::detached);
    kestrel::progress_out(fmt::format("[WebSocket LSP Proxy] Started on port {}", proxy->port_));
    return proxy;
}

kestrel::Task<void> start_websocket_transport(kestrel::AppHandle app, std::shared_ptr<WebSocketProxyState> slot) {
    kestrel::progress_out("[App Setup] 🔗 Starting WebSocket transport layer...");
    co_await kestrel::sleep_for(std::chrono::seconds(1) + std::chrono::nanoseconds(500'000'000));
    auto started = WebSocketLspProxy::start();
    if (!started) {
        kestrel::progress_err("[App Setup] ❌ Failed to start WebSocket transport: " + started.message());
        co_return;
    }
    auto proxy = std::move(started).value();
    std::uint16_t port = proxy->port();
    std::string url = fmt::format("ws://127.0.0.1:{}/lsp", port);
    kestrel::progress_out(fmt::format("[App Setup] ✅ WebSocket transport ready on port {} - URL: {}", port, url));
    proxy->app_handle = app;
    std::unique_ptr<WebSocketLspProxy> replaced;
    {
        std::lock_guard lock(*slot->mutex);
        replaced = std::exchange(*slot->proxy, std::move(proxy));
        nlohmann::ordered_json payload;
        payload["port"] = port;
        payload["url"] = url;
        (void)app.emit("lsp-transport-ready", payload);
        // The replaced proxy is dropped while the lock is held, as the slot's swap is one step.
        replaced.reset();
    }
}

}  // namespace talvoro
