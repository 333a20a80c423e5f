#include "lsp/websocket_proxy.hpp"

#include "lsp/client_session.hpp"

#include <kestrel/log.hpp>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <fmt/format.h>

#include <pthread.h>

#include <cerrno>
#include <thread>

namespace talvoro {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

void out(const std::string& line) { kestrel::progress_out("[WebSocket LSP Proxy] " + line); }

// Failures of one accept that say nothing about the listener: the loop goes on (after a pause when the
// process is out of descriptors or memory, which a closing connection gives back).
enum class AcceptFailure { Retry, RetryLater, Fatal };
AcceptFailure classify(const boost::system::error_code& ec) {
    if (ec == asio::error::connection_aborted || ec == asio::error::try_again || ec == asio::error::interrupted)
        return AcceptFailure::Retry;
    if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
        (ec.category() == boost::system::system_category() && ec.value() == ENFILE))
        return AcceptFailure::RetryLater;
    return AcceptFailure::Fatal;
}

// The editor connections' own thread. A connection's message loop and its sender share the WebSocket, and a
// message read, handled and written to its server hops between no threads on its way. The few connections
// (one per editor language) share it; what waits (a server's start, the file system) runs elsewhere.
asio::any_io_executor connection_executor() {
    struct Io {
        asio::io_context context{1};
        asio::executor_work_guard<asio::io_context::executor_type> work{context.get_executor()};
        std::thread thread{[this] {
            ::pthread_setname_np(::pthread_self(), "lsp-proxy-io");
            context.run();
        }};
    };
    static Io* io = new Io();  // lives until the process ends, like the connections it serves
    return io->context.get_executor();
}

// Runs until an accept fails for good or the process ends; holds the listener and its own reference to the map.
kestrel::Task<void> run_accept_loop(std::shared_ptr<tcp::acceptor> listener, lsp::ConnectionMapPtr map) {
    for (;;) {
        auto [ec, socket] = co_await listener->async_accept(connection_executor(), use_tuple);
        if (ec) {
            auto failure = classify(ec);
            if (failure == AcceptFailure::Fatal) co_return;
            if (failure == AcceptFailure::RetryLater) co_await kestrel::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        boost::system::error_code ignored;
        // The messages are small and each one waits for the other side: no delaying of small writes.
        socket.set_option(tcp::no_delay(true), ignored);
        auto peer = socket.remote_endpoint(ignored);
        out(fmt::format("New connection from {}:{}", peer.address().to_string(), peer.port()));
        auto executor = socket.get_executor();
        asio::co_spawn(executor, lsp::run_client_session(std::move(socket), map), [](std::exception_ptr e) {
            if (!e) return;
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& x) {
                kestrel::progress_err(std::string("[WebSocket LSP Proxy] Connection error: ") + x.what());
            } catch (...) {
                kestrel::progress_err("[WebSocket LSP Proxy] Connection error: unknown exception");
            }
        });
    }
}

ProxyStartError start_error(const char* step, const boost::system::error_code& ec) {
    return {fmt::format("{}: {}", step, ec.message()),
            fmt::format("{} failed: {} (code {}, category {})", step, ec.message(), ec.value(), ec.category().name())};
}

}  // namespace

std::string proxy_url(std::uint16_t port) { return fmt::format("ws://127.0.0.1:{}/lsp", port); }

WebSocketLspProxy::~WebSocketLspProxy() { out("Dropping proxy server"); }

void WebSocketLspProxy::stop_all_connections() {
    for (auto& record : connections_->take_all()) {
        out(fmt::format("Stopping {} server", record->language()));
        record->stop();
    }
}

ProxyStart start_websocket_lsp_proxy(lsp::ConnectionOptions options) {
    auto ex = kestrel::Runtime::get().executor();
    auto listener = std::make_shared<tcp::acceptor>(ex);
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
    boost::system::error_code ec;
    listener->open(endpoint.protocol(), ec);
    if (ec) return start_error("Failed to create the listening socket", ec);
    listener->set_option(asio::socket_base::reuse_address(true), ec);
    if (ec) return start_error("Failed to turn on address reuse", ec);
    listener->bind(endpoint, ec);
    if (ec) return start_error("Failed to bind to 127.0.0.1:0", ec);
    listener->listen(128, ec);
    if (ec) return start_error("Failed to listen", ec);
    auto local = listener->local_endpoint(ec);
    if (ec) return start_error("Failed to read the local address", ec);

    auto map = std::make_shared<lsp::ConnectionMap>(options);
    kestrel::Runtime::get().spawn(run_accept_loop(std::move(listener), map));
    out(fmt::format("Started on port {}", local.port()));
    return std::make_unique<WebSocketLspProxy>(std::move(map), local.port());
}

kestrel::Task<void> start_websocket_transport(kestrel::AppHandle app, std::shared_ptr<WebSocketProxyState> slot,
                                              std::chrono::milliseconds delay) {
    kestrel::progress_out("[App Setup] 🔗 Starting WebSocket transport layer...");
    co_await kestrel::sleep_for(delay);
    auto started = start_websocket_lsp_proxy();
    if (auto* failed = std::get_if<ProxyStartError>(&started)) {
        kestrel::progress_err("[App Setup] ❌ Failed to start WebSocket transport: " + failed->text);
        co_return;
    }
    auto proxy = std::move(std::get<std::unique_ptr<WebSocketLspProxy>>(started));
    const std::uint16_t port = proxy->port();
    const std::string url = proxy->url();
    kestrel::progress_out(fmt::format("[App Setup] ✅ WebSocket transport ready on port {} - URL: {}", port, url));
    std::lock_guard lock(*slot->mutex);
    // A proxy a start command stored meanwhile is released (its servers are not stopped).
    auto replaced = std::exchange(*slot->proxy, std::move(proxy));
    replaced.reset();
    nlohmann::json payload;
    payload["port"] = port;
    payload["url"] = url;
    (void)app.emit("lsp-transport-ready", payload);
}

}  // namespace talvoro
