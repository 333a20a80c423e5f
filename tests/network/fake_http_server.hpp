#pragma once
// A scripted HTTP/1.1 server on 127.0.0.1 (plain, or TLS with a fresh self-signed certificate) for the
// connectivity and upload tests. Each request (its path, or the whole request) picks what the server does: answer
// raw bytes and close, or answer (possibly nothing) and hold the connection open until the server stops. Every
// request is kept, head and body, with the time it arrived.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <vector>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace talvoro::testing {

struct Reply {
    std::string bytes;                   // written as they are
    bool hold = false;                   // keep the connection open afterwards
    std::chrono::milliseconds delay{0};  // before the bytes are written
};

// One request as it arrived.
struct Received {
    std::string method;
    std::string path;
    std::string head;  // the request line and headers, up to the blank line
    std::string body;  // Content-Length bytes of it
    std::chrono::steady_clock::time_point at;

    // The value of header `name` (any case), or none.
    std::optional<std::string> header(std::string_view name) const;
};

// A certificate chain and its key, as PEM files, for a TLS server whose certificate a client can be told to trust.
struct TlsFiles {
    std::string certificate_chain;
    std::string private_key;
};

class FakeHttpServer {
public:
    using Script = std::function<Reply(const std::string& path)>;
    using RequestScript = std::function<Reply(const Received& request)>;

    explicit FakeHttpServer(Script script, bool tls = false);
    explicit FakeHttpServer(RequestScript script);
    FakeHttpServer(Script script, const TlsFiles& tls);
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    unsigned short port() const { return port_; }
    // "http://127.0.0.1:PORT" + path (https for a TLS server).
    std::string url(std::string_view path) const;
    // Requests whose head was read completely.
    int requests() const { return requests_.load(); }
    // Every request whose head was read, in order of arrival.
    std::vector<Received> received() const;
    // Connections accepted (a TLS client that gives up during the handshake still counts here).
    int connections() const { return connections_.load(); }

    // Common replies.
    static Reply status(int code, std::string_view reason);
    static Reply redirect(std::string_view location);

private:
    FakeHttpServer(RequestScript script, std::unique_ptr<boost::asio::ssl::context> tls);
    Reply answer(Received request);

    // Declared before the io_context: connections still open at the end are destroyed with it and use these.
    std::unique_ptr<boost::asio::ssl::context> tls_;
    RequestScript script_;
    mutable std::mutex received_mutex_;
    std::vector<Received> received_;
    std::atomic<int> requests_{0};
    std::atomic<int> connections_{0};
    unsigned short port_ = 0;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::thread thread_;
};

// A port on 127.0.0.1 on which nothing listens.
unsigned short refused_port();

}  // namespace talvoro::testing
