#include "lsp/client_session.hpp"

#include "lsp/protocol.hpp"
#include "lsp/session_router.hpp"

#include <kestrel/log.hpp>

#include <boost/asio/as_tuple.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>

namespace talvoro::lsp {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
// A client that connects and never finishes its upgrade request is let go after this.
constexpr std::chrono::seconds kRequestTime{30};

// Over the bare socket: the connection's own time limits are the WebSocket layer's (a TCP stream with time
// limits would arm a timer around every read).
using WebSocket = websocket::stream<tcp::socket>;

std::string error_text(const boost::system::error_code& ec) {
    if (ec == asio::error::eof || ec == http::error::end_of_stream)
        return "the client closed the connection without a close message";
    if (ec.category() == boost::system::system_category() || ec.category() == boost::system::generic_category())
        return os_error_text(ec.value());
    return ec.message();
}

// The refusal, when the request's Origin is not one of ours.
std::optional<std::string> origin_refusal(const http::request<http::empty_body>& request) {
    auto [first, last] = request.equal_range(http::field::origin);
    if (first == last) return std::nullopt;
    if (std::next(first) != last) return std::string("the handshake carries more than one Origin header");
    std::string_view origin(first->value().data(), first->value().size());
    if (origin_allowed(origin)) return std::nullopt;
    return fmt::format("handshake refused: Origin {} may not use the language-server proxy", quote_text(origin));
}

kestrel::Task<void> refuse(beast::tcp_stream& stream, const http::request<http::empty_body>& request) {
    http::response<http::string_body> response{http::status::forbidden, request.version()};
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.keep_alive(false);
    response.body() = "This origin may not use the language-server proxy.\n";
    response.prepare_payload();
    stream.expires_after(std::chrono::seconds(5));
    co_await http::async_write(stream, response, use_tuple);
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

// The sender task: writes each queued message as one text message, until the session closes the queue or a
// write fails.
kestrel::Task<void> send_outgoing_messages(std::shared_ptr<OutgoingQueue> queue, std::shared_ptr<WebSocket> ws) {
    for (;;) {
        auto batch = co_await queue->take_all();
        if (!batch) co_return;  // stopped by the session: nothing more to say
        for (auto& message : *batch) {
            if (queue->closed()) co_return;
            auto [ec, n] = co_await ws->async_write(asio::buffer(message), use_tuple);
            if (ec) {
                queue->close();
                kestrel::progress_out("[WebSocket LSP Proxy] WebSocket send failed, client disconnected");
                kestrel::progress_out("[WebSocket LSP Proxy] WebSocket sender task terminated");
                co_return;
            }
        }
    }
}

}  // namespace

bool origin_allowed(std::optional<std::string_view> origin, bool development_build) {
    if (!origin) return true;
    if (*origin == "kestrel://localhost") return true;
    return development_build && *origin == "http://localhost:1420";
}

kestrel::Task<kestrel::Result<void>> handle_client_connection(tcp::socket socket, ConnectionMapPtr map) {
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    http::request_parser<http::empty_body> parser;
    stream.expires_after(kRequestTime);
    auto [read_ec, read_n] = co_await http::async_read(stream, buffer, parser, use_tuple);
    if (read_ec) co_return kestrel::make_error(error_text(read_ec));
    http::request<http::empty_body> request = parser.release();
    if (auto refusal = origin_refusal(request)) {
        co_await refuse(stream, request);
        co_return kestrel::make_error(*refusal);
    }

    stream.expires_never();
    auto ws = std::make_shared<WebSocket>(stream.release_socket());
    ws->set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws->text(true);
    auto [accept_ec] = co_await ws->async_accept(request, use_tuple);
    if (accept_ec) co_return kestrel::make_error(error_text(accept_ec));

    auto queue = std::make_shared<OutgoingQueue>();
    auto exec = co_await asio::this_coro::executor;
    asio::co_spawn(exec, send_outgoing_messages(queue, ws), asio::detached);
    // However the loop ends, the sender stops and every subscription of this client ends at its next message.
    struct CloseQueue {
        std::shared_ptr<OutgoingQueue> queue;
        ~CloseQueue() { queue->close(); }
    } close_queue{queue};

    auto more_input = [ws] {
        boost::system::error_code ec;
        return ws->next_layer().available(ec) > 0;
    };
    SessionRouter router(std::move(map), queue->sender(), more_input);
    beast::flat_buffer incoming;
    for (;;) {
        auto [ec, n] = co_await ws->async_read(incoming, use_tuple);
        if (ec == websocket::error::closed) {
            kestrel::progress_out("[WebSocket LSP Proxy] Client disconnected");
            break;
        }
        if (ec) co_return kestrel::make_error(error_text(ec));
        if (!ws->got_text()) {
            incoming.consume(incoming.size());
            continue;
        }
        std::string text = beast::buffers_to_string(incoming.data());
        incoming.consume(incoming.size());
        co_await router.handle(std::move(text));
    }
    co_return kestrel::success();
}

kestrel::Task<void> run_client_session(tcp::socket socket, ConnectionMapPtr map) {
    kestrel::Result<void> r = kestrel::success();
    try {
        r = co_await handle_client_connection(std::move(socket), std::move(map));
    } catch (const std::exception& e) {
        r = kestrel::make_error(e.what());
    }
    if (!r) kestrel::progress_err("[WebSocket LSP Proxy] Connection error: " + r.message());
}

}  // namespace talvoro::lsp
