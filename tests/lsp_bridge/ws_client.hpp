#pragma once
// An editor's WebSocket connection to the proxy, as a test drives it: a Beast client on a thread of its own
// that keeps every text message it receives; sends wait for their write.

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace talvoro::lsp::testing {

namespace ws_detail {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

inline void set_origin(websocket::stream<beast::tcp_stream>& ws, std::optional<std::string> origin) {
    ws.set_option(websocket::stream_base::decorator([origin](websocket::request_type& req) {
        if (origin) req.set(http::field::origin, *origin);
    }));
}
}  // namespace ws_detail

// The HTTP status with which the proxy answers an upgrade request carrying `origin` (none: no header).
inline unsigned handshake_status(std::uint16_t port, std::optional<std::string> origin) {
    using namespace ws_detail;
    asio::io_context ioc;
    websocket::stream<beast::tcp_stream> ws(ioc);
    beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(10));
    beast::get_lowest_layer(ws).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    set_origin(ws, std::move(origin));
    websocket::response_type response;
    beast::error_code ec;
    ws.handshake(response, "127.0.0.1:" + std::to_string(port), "/lsp", ec);
    return response.result_int();
}

class WsClient {
public:
    explicit WsClient(std::uint16_t port, std::optional<std::string> origin = std::nullopt, std::string path = "/lsp")
        : ws_(ioc_), work_(boost::asio::make_work_guard(ioc_)) {
        using namespace ws_detail;
        beast::get_lowest_layer(ws_).connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
        beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true));
        set_origin(ws_, std::move(origin));
        ws_.handshake("127.0.0.1:" + std::to_string(port), path);
        ws_.text(true);
        read_next();
        thread_ = std::thread([this] { ioc_.run(); });
    }
    ~WsClient() {
        work_.reset();
        boost::asio::post(ioc_, [this] {
            boost::system::error_code ignored;
            ws_detail::beast::get_lowest_layer(ws_).socket().close(ignored);
        });
        thread_.join();
    }
    WsClient(const WsClient&) = delete;
    WsClient& operator=(const WsClient&) = delete;

    // One text (or binary) message; waits until it is written.
    void send(const std::string& text, bool binary = false) {
        auto done = std::make_shared<std::promise<boost::system::error_code>>();
        auto body = std::make_shared<std::string>(text);
        boost::asio::post(ioc_, [this, done, body, binary] {
            ws_.binary(binary);
            ws_.async_write(boost::asio::buffer(*body),
                            [done, body](boost::system::error_code ec, std::size_t) { done->set_value(ec); });
        });
        auto ec = done->get_future().get();
        if (ec) throw std::runtime_error("send failed: " + ec.message());
    }

    // A close message; waits until the close has finished.
    void close() {
        std::promise<void> done;
        boost::asio::post(ioc_, [this, &done] {
            ws_.async_close(ws_detail::websocket::close_code::normal,
                            [&done](boost::system::error_code) { done.set_value(); });
        });
        done.get_future().wait();
    }

    // The TCP connection ends without a close message.
    void drop() {
        std::promise<void> done;
        boost::asio::post(ioc_, [this, &done] {
            boost::system::error_code ignored;
            ws_detail::beast::get_lowest_layer(ws_).socket().shutdown(ws_detail::tcp::socket::shutdown_both, ignored);
            ws_detail::beast::get_lowest_layer(ws_).socket().close(ignored);
            done.set_value();
        });
        done.get_future().wait();
    }

    std::vector<std::string> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    // How many received messages hold `needle`.
    std::size_t count(const std::string& needle) const {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (auto& m : messages_) n += m.find(needle) != std::string::npos;
        return n;
    }
    // The first received message holding `needle`, waiting for it with a bound.
    std::optional<std::string> wait_for(const std::string& needle,
                                        std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        std::unique_lock lock(mutex_);
        std::optional<std::string> found;
        cv_.wait_for(lock, limit, [&] {
            for (auto& m : messages_)
                if (m.find(needle) != std::string::npos) {
                    found = m;
                    return true;
                }
            return false;
        });
        return found;
    }
    // Waits until `n` messages have arrived; false when they did not within the bound.
    bool wait_for_count(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, limit, [&] { return messages_.size() >= n; });
    }
    // Whether the proxy ended the connection.
    bool ended() const {
        std::lock_guard lock(mutex_);
        return ended_;
    }

private:
    using io_context = boost::asio::io_context;
    void read_next() {
        ws_.async_read(buffer_, [this](boost::system::error_code ec, std::size_t) {
            std::lock_guard lock(mutex_);
            if (ec) {
                ended_ = true;
                cv_.notify_all();
                return;
            }
            messages_.push_back(ws_detail::beast::buffers_to_string(buffer_.data()));
            buffer_.consume(buffer_.size());
            cv_.notify_all();
            read_next();
        });
    }

    io_context ioc_;
    ws_detail::websocket::stream<ws_detail::beast::tcp_stream> ws_;
    boost::asio::executor_work_guard<io_context::executor_type> work_;
    ws_detail::beast::flat_buffer buffer_;
    std::thread thread_;
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    std::vector<std::string> messages_;
    bool ended_ = false;
};

}  // namespace talvoro::lsp::testing
